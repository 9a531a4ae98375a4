// The current user's identity and folders and files that only this user may open.
#pragma once

#include <windows.h>

#include <string>

namespace corva::platform::win32 {

// Security attributes whose DACL grants full access to the current user alone (protected: nothing
// inherited from the parent). `ok()` is false when the user's SID cannot be read.
class PrivateSecurity {
 public:
  PrivateSecurity();
  ~PrivateSecurity();
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  bool ok() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES* attributes() { return ok() ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// The SID of the user this process runs as, as text ("S-1-5-21-..."); empty when unknown.
std::wstring CurrentUserSid();

// Whether the open object `handle` is private to the current user: its DACL lets nobody else in
// (allow entries only for the user, LocalSystem and the Administrators group) and it is owned by
// the user or by the Administrators group (an elevated run's folder); IsPrivateDescriptor decides.
bool IsPrivateObject(HANDLE handle);

}  // namespace corva::platform::win32
