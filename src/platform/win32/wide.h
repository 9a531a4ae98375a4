// Text at the Win32 boundary: the program keeps UTF-8 everywhere, the W calls take UTF-16.
#pragma once

#include <string>

namespace corva::platform::win32 {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
std::string Narrow(const wchar_t* utf16, size_t length);

}  // namespace corva::platform::win32
