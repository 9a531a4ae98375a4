#include "cli/outcome.h"

namespace corva::cli {

ExitStatus ExitStatusOfClass(OutcomeClass outcome) {
  switch (outcome) {
    case OutcomeClass::Success: return kExitSuccess;
    case OutcomeClass::UpToDate: return kExitUpToDate;
    case OutcomeClass::Refused: return kExitRefused;
    case OutcomeClass::NoDevice: return kExitNoDevice;
    case OutcomeClass::WriteFailed: return kExitWriteFailed;
  }
  return kExitRefused;
}

ExitStatus ExitStatusFor(int id) { return ExitStatusOfClass(OutcomeClassOfMessage(id)); }

ExitStatus ExitStatusOfRun(const RunEndFacts& facts) { return ExitStatusOfClass(OutcomeClassOfRun(facts)); }

}  // namespace corva::cli
