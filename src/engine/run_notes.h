// What a front end learns from the engine's log lines beyond the message contract, and the
// texts it shows about them. The window and the command line both read the lines through these
// functions, so they say the same thing.
#pragma once

#include "engine/log.h"

namespace corva {

// A port open refused for lack of permission (EACCES): "... Port Open fail err-code[13]".
bool IsPortPermissionDenied(const LogLine& line);

// What the user can do about it, in one paragraph (no line breaks).
const char* PortPermissionHint();

// The dock was told to switch into its loader ("AT+UPAPP\r", "AT+UPBOOT\r") or the module into
// its upgrade mode ("AT+WUPG\r"): from here until the run ends, leaving the program can leave a
// dock that no longer runs its application.
bool IsLoaderSwitch(const LogLine& line);

}  // namespace corva
