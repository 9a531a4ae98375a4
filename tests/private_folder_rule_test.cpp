// The temporary folder's privacy decision over a security descriptor's owner and access entries.
#include <gtest/gtest.h>

#include "platform/private_folder_rule.h"

namespace corva::platform {
namespace {

// An owner passes as User or Administrators, and an allowing entry must name User, System or
// Administrators. Both conditions have to hold: LocalSystem as owner is refused even when the
// entries admit the user alone.
TEST(PrivateFolderRule, OwnerAndAccessEntries) {
  using K = SidKind;
  // The first field is true for an allowing entry and false for a denying one, which is why Other
  // is harmless in othersDenied.
  const std::vector<AccessEntry> userOnly = {{true, K::User}};
  const std::vector<AccessEntry> userSystemAdmins = {{true, K::User}, {true, K::System}, {true, K::Administrators}};
  const std::vector<AccessEntry> othersToo = {{true, K::User}, {true, K::Other}};
  const std::vector<AccessEntry> othersDenied = {{false, K::Other}, {true, K::User}};
  struct Case {
    const char* name;
    SidKind owner;
    // Kept apart from an empty list because Windows reads them in opposite ways: a descriptor
    // without an access list lets everyone in, an empty list lets nobody in. So false is refused
    // and true with no entries is accepted.
    bool hasAccessList;
    std::vector<AccessEntry> entries;
    bool accepted;
  };
  const Case cases[] = {
      {"the user's, the user's alone", K::User, true, userOnly, true},
      {"the user's, with system and administrators", K::User, true, userSystemAdmins, true},
      {"the user's, open to others", K::User, true, othersToo, false},
      {"the user's, others denied", K::User, true, othersDenied, true},
      {"the user's, no access list", K::User, false, {}, false},
      {"the user's, an empty access list", K::User, true, {}, true},
      {"an elevated run's (Administrators), the user's alone", K::Administrators, true, userOnly, true},
      {"an elevated run's, with system and administrators", K::Administrators, true, userSystemAdmins, true},
      {"an elevated run's, open to others", K::Administrators, true, othersToo, false},
      {"an elevated run's, no access list", K::Administrators, false, {}, false},
      {"someone else's, the user's alone", K::Other, true, userOnly, false},
      {"someone else's, open to others", K::Other, true, othersToo, false},
      {"LocalSystem's", K::System, true, userOnly, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPrivateDescriptor(c.owner, c.hasAccessList, c.entries), c.accepted) << c.name;
  }
}

}  // namespace
}  // namespace corva::platform
