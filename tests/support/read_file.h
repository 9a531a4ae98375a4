// The bytes of a file as one string, for the tests that check a file is left exactly as it was;
// empty when it cannot be read.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace corva::test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace corva::test
