// What a compatibility rule hands back besides its decision: the message the user is shown and
// the line the log gets. The worker posts the message and writes the line.
#pragma once

namespace corva {

// The result of a compatibility table lookup, as the tables hold it.
enum class CompatCell : int {
  Refuse = 1,
  SameKind = 4,    // the same kind on both sides: compare the versions
  ModeChange = 5,  // the device changes product mode
};

struct CompatNote {
  int messageId = 0;          // the string id posted with the buttons given back; 0 for none
  const char* log = nullptr;  // the log line; nullptr for none
  bool alert = false;         // the line is logged in red, else in black
};

}  // namespace corva
