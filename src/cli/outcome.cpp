#include "cli/outcome.h"

namespace corva::cli {

ExitStatus ExitStatusFor(int id) {
  switch (id) {
    case 149: case 150: case 209: case 210:
      return kExitSuccess;
    case 142: case 143: case 147: case 201: case 222:
      return kExitNoDevice;
    case 145: case 146: case 182: case 199: case 211: case 212: case 213: case 214: case 215: case 227: case 228:
      return kExitWriteFailed;
    default:
      return kExitRefused;
  }
}

ExitStatus ExitStatusOfRun(int lastMessage, bool identify, bool reported) {
  // An identify-only run that reached the loader switch ends without a message.
  if (identify && lastMessage == 0) return reported ? kExitSuccess : kExitRefused;
  return ExitStatusFor(lastMessage);
}

}  // namespace corva::cli
