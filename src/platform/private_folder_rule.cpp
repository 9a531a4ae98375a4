#include "platform/private_folder_rule.h"

namespace corva::platform {

bool IsPrivateDescriptor(SidKind owner, bool hasAccessList, const std::vector<AccessEntry>& entries) {
  if (owner != SidKind::User && owner != SidKind::Administrators) return false;
  if (!hasAccessList) return false;  // no access list at all lets everyone in
  for (const AccessEntry& e : entries) {
    if (e.allows && e.who == SidKind::Other) return false;
  }
  return true;
}

}  // namespace corva::platform
