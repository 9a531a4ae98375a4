/*
 * Gives a test a uniquely named folder that is deleted with its owner, and an environment variable
 * override that is undone at scope end.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/files.h"

namespace corva::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/corva-test-XXXXXX";
  // mkdtemp fills in the six X's in place, so the pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() { platform::DeleteTree(path_); }

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& data) const {
  const std::string file = path_ + "/" + name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return file;
}

EnvScope::EnvScope(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    // Tells a variable that was set but empty from an unset one, which the destructor must remove.
    had_ = true;
    old_ = old;
  }
  setenv(name, value.c_str(), 1);
}

EnvScope::~EnvScope() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace corva::test
