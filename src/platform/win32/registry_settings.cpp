/*
 * Stores integers and strings as registry values, with one key per section below the object's base
 * path. Both getters go through ReadValue and return the caller's fallback when it finds nothing;
 * both setters encode their value and pass it to Write. Types convert on reading: a stored number
 * can be fetched as text, and decimal text as a number. The object's mutex makes its reads and
 * writes take turns.
 */
#include "platform/win32/registry_settings.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/wide.h"

namespace corva::platform::win32 {

namespace {

// Reads one value: its type and bytes. False when the section or the value is missing.
bool ReadValue(HKEY root, const std::wstring& sectionPath, const std::wstring& name, DWORD* type,
               std::vector<unsigned char>* data) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, sectionPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  // With no buffer this query only reports the size; the second one fetches the bytes. If the
  // value grows in between, the second fails and the value counts as missing.
  LONG result = RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size);
  if (result == ERROR_SUCCESS) {
    data->assign(size, 0);
    result = RegQueryValueExW(key, name.c_str(), nullptr, type, data->data(), &size);
    data->resize(size);
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

std::string StringOf(DWORD type, const std::vector<unsigned char>& data) {
  if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
    DWORD value;
    std::memcpy(&value, data.data(), sizeof value);
    // The cast keeps negative numbers: 0xFFFFFFFF becomes "-1".
    return std::to_string(static_cast<int>(value));
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();  // the stored terminator
  return Narrow(text);
}

}  // namespace

RegistrySettings::RegistrySettings(std::string keyPath, HKEY root) : keyPath_(std::move(keyPath)), root_(root) {}

int RegistrySettings::GetInt(const std::string& section, const std::string& key, int fallback) const {
  std::lock_guard lock(mutex_);
  DWORD type = 0;
  std::vector<unsigned char> data;
  if (!ReadValue(root_, Widen(keyPath_ + "\\" + section), Widen(key), &type, &data)) return fallback;
  if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
    DWORD value;
    std::memcpy(&value, data.data(), sizeof value);
    return static_cast<int>(value);
  }
  const std::string text = StringOf(type, data);
  char* end = nullptr;
  // Leading digits are enough: "12ab" gives 12, while "abc" leaves `end` at the start and gives
  // the fallback.
  const long n = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() ? fallback : static_cast<int>(n);
}

std::string RegistrySettings::GetString(const std::string& section, const std::string& key,
                                        const std::string& fallback) const {
  std::lock_guard lock(mutex_);
  DWORD type = 0;
  std::vector<unsigned char> data;
  if (!ReadValue(root_, Widen(keyPath_ + "\\" + section), Widen(key), &type, &data)) return fallback;
  // StringOf would turn other types, such as binary data, into an empty string and the fallback
  // would be lost.
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_DWORD) return fallback;
  return StringOf(type, data);
}

void RegistrySettings::SetInt(const std::string& section, const std::string& key, int value) {
  const DWORD data = static_cast<DWORD>(value);
  Write(section, key, REG_DWORD, &data, sizeof data);
}

void RegistrySettings::SetString(const std::string& section, const std::string& key, const std::string& value) {
  const std::wstring text = Widen(value);
  // The size is in bytes and includes the terminator: "ab" takes (2 + 1) * 2 = 6.
  Write(section, key, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool RegistrySettings::Write(const std::string& section, const std::string& key, DWORD type, const void* data,
                             DWORD size) {
  // Locked here, so SetInt and SetString must not hold the mutex themselves: it is not recursive.
  std::lock_guard lock(mutex_);
  HKEY handle = nullptr;
  if (RegCreateKeyExW(root_, Widen(keyPath_ + "\\" + section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool ok = RegSetValueExW(handle, Widen(key).c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
                  ERROR_SUCCESS;
  RegCloseKey(handle);
  return ok;
}

}  // namespace corva::platform::win32
