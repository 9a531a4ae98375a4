// Whether a folder's security descriptor keeps it private to the user, as a decision over the
// descriptor's owner and its access entries (read from the system on Windows).
#pragma once

#include <vector>

namespace corva::platform {

// Whose a security identifier is, as far as the decision goes.
enum class SidKind {
  User,            // the user this process runs as
  System,          // LocalSystem
  Administrators,  // the built-in Administrators group
  Other,           // anyone else, or a group the user is in
};

struct AccessEntry {
  bool allows = true;  // an allow entry; a deny entry only takes access away
  SidKind who = SidKind::Other;
};

// A folder is private when it has an access list, only the user, LocalSystem and the
// Administrators group are let in, and it belongs to the user or to the Administrators group
// (what an elevated process makes by default). Any other owner could rewrite its access list.
bool IsPrivateDescriptor(SidKind owner, bool hasAccessList, const std::vector<AccessEntry>& entries);

}  // namespace corva::platform
