/*
 * Builds security attributes that give new objects to the current user alone, and checks whether
 * an open object is already private in that way. Both directions start from the user's SID, read
 * from the process token. The check sorts the owner and the access entries into kinds of SID and
 * leaves the verdict to IsPrivateDescriptor. Whatever cannot be read counts as a failure: no
 * attributes, or not private.
 */
#include "platform/win32/security.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/private_folder_rule.h"

namespace corva::platform::win32 {

namespace {

std::vector<unsigned char> TokenUserInfo() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // Expected to fail; it only fills in the size. The buffer then holds a TOKEN_USER together with
  // the SID it points to, so that SID is valid only while the vector lives.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  const bool ok = size > 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size);
  CloseHandle(token);
  if (!ok) info.clear();
  return info;
}

bool IsSidText(PSID sid, const wchar_t* text) {
  PSID other = nullptr;
  if (!ConvertStringSidToSidW(text, &other)) return false;
  const bool same = EqualSid(sid, other);
  LocalFree(other);
  return same;
}

}  // namespace

std::wstring CurrentUserSid() {
  const auto info = TokenUserInfo();
  if (info.empty()) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(info.data())->User.Sid, &text)) return {};
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

PrivateSecurity::PrivateSecurity() {
  const std::wstring sid = CurrentUserSid();
  if (sid.empty()) return;
  // O: owned by the user, also when the process runs elevated (its default owner is then the
  // Administrators group); P: protected from inheritance; OICI: the same for everything made
  // inside; FA: full access.
  // (The owner goes last: wine's reader takes the letters after a SID up to the end as its own.)
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")O:" + sid;
  // The system allocates the descriptor and the destructor frees it. After a failure attributes()
  // returns null, which Windows create calls take as default security, so callers must check ok()
  // first.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

PrivateSecurity::~PrivateSecurity() {
  if (descriptor_) LocalFree(descriptor_);
}

bool IsPrivateObject(HANDLE handle) {
  const auto info = TokenUserInfo();
  if (info.empty()) return false;
  PSID user = reinterpret_cast<const TOKEN_USER*>(info.data())->User.Sid;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  auto kind = [user](PSID sid) {
    // The user comes first: a process running as LocalSystem sees its own SID as User, not System.
    if (EqualSid(sid, user)) return SidKind::User;
    if (IsSidText(sid, L"S-1-5-18")) return SidKind::System;
    if (IsSidText(sid, L"S-1-5-32-544")) return SidKind::Administrators;
    return SidKind::Other;
  };
  bool readable = owner != nullptr;
  std::vector<AccessEntry> entries;
  // A null DACL, which grants everyone access, has no entries to walk; the rule learns of it
  // through its second argument.
  for (DWORD i = 0; readable && dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) {
      readable = false;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      entries.push_back({true, kind(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart)});
    } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      entries.push_back({false, kind(&static_cast<ACCESS_DENIED_ACE*>(ace)->SidStart)});
    }
  }
  // `owner` and `dacl` point into `descriptor`, so the decision has to be made before it is freed.
  const bool ok = readable && IsPrivateDescriptor(kind(owner), dacl != nullptr, entries);
  LocalFree(descriptor);
  return ok;
}

}  // namespace corva::platform::win32
