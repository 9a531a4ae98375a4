// A private folder for one test, removed with everything in it at the end, and a scope that
// points the upgrader's temporary folder ($XDG_RUNTIME_DIR) into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corva::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file in the folder and returns its path.
  std::string Write(const std::string& name, const std::vector<uint8_t>& data) const;

 private:
  std::string path_;
};

// Sets an environment variable for the life of the scope.
class EnvScope {
 public:
  EnvScope(const char* name, const std::string& value);
  ~EnvScope();

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace corva::test
