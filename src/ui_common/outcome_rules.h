// What a run's end means for the dock, as every front end that shows an outcome class tells it
// (the command line's exit status, its JSON result, station mode's table and summary): a pure
// rule over what the front end saw of the run.
#pragma once

#include <string>

#include "engine/dock_report.h"

namespace corva {

// The classes of an outcome, worst last.
enum class OutcomeClass {
  Success,      // the firmware was written
  Refused,      // refused, wrong firmware, battery low, the user said no: nothing was written
  NoDevice,     // no dock or no connection: nothing was written
  WriteFailed,  // failed while writing: the dock may be half written or in its loader
};

// How the run stood when it ended, as the front end saw it.
enum class RunEndState {
  Ended,         // a write run that ended by itself
  IdentifyOnly,  // an identify-only run (it never switches the dock into its loader)
  Stopped,       // stopped by the user before its end (station mode's second Ctrl+C)
};

struct RunEndFacts {
  int messageId = 0;         // the last message the run showed, 0 for none
  bool switchSent = false;   // the dock was told to switch into its loader (or its module to upgrade)
  bool reported = false;     // the dock was identified (its report was made)
  RunEndState state = RunEndState::Ended;
};

// The class of a message id alone: what a run that ends with it did to the dock when nothing
// else is known.
OutcomeClass OutcomeClassOfMessage(int messageId);

// The class of a run's end. A success message is a success. Any other end after the dock was
// told to switch into its loader (a time-out of the dock's return, a cable lost during the
// download, a loader that refused, a later image refused, a stop) is a failure while writing:
// the dock may be half written or waiting in its loader, whatever the message says. Before the
// switch the message decides; an identify-only run without a message succeeded when it reported
// the dock; a run stopped before the switch was refused.
OutcomeClass OutcomeClassOfRun(const RunEndFacts& facts);

// The text of a run stopped before its end (Ctrl+C, a termination, the window closed), by its
// class: "stopped while writing" (the dock may be half written or in its loader) or "stopped
// before writing".
const char* StoppedOutcomeText(OutcomeClass outcome);

// The text of an end that showed no message: the engine's last notice (the cable lost, the
// loader's battery notice) when there was one, "failed while writing" for a failure without one,
// else empty.
std::string OutcomeTextWithoutMessage(OutcomeClass outcome, const std::string& lastNotice);

// "nothing written: the dock already runs BT/Wi-Fi module 2.0.11, stack 1.0.27" (each image of
// the plan named) when the dock's report has every image of the run up to date; empty otherwise.
std::string UpToDateText(const DockReport& report);

// The text a run's end is shown and kept with: the message's on one line; without one, a stop's
// (StoppedOutcomeText), the last notice, "failed while writing", the dock's being up to date
// (`report`, when the dock was identified), "dock identified, nothing written" for an identify
// run, else "nothing written". Never empty.
std::string OutcomeTextOfRun(const RunEndFacts& facts, const std::string& lastNotice, const DockReport* report);

}  // namespace corva
