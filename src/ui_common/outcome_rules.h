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
  UpToDate,     // nothing written: the dock already runs the images the run compared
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
  bool upToDate = false;     // the report said the dock already runs the images (ReportsUpToDate)
};

// The run stops before writing because the dock already runs the images it compared (the same
// stack, the user not asking to write it again), and no image was refused, is to be written, or
// was left behind the stop with versions known to differ.
bool ReportsUpToDate(const DockReport& report);
// Such a run's text: "nothing written: the dock already runs stack 1.0.27", each image named, and
// the images the run did not get to look at.
std::string UpToDateText(const DockReport& report);
// An identify-only run's text: "would write stack 1.0.20 -> 1.0.27", each image to write named;
// with none, "nothing to write: the dock already runs stack 1.0.27"; with no image judged,
// "identified: nothing written".
std::string IdentifiedText(const DockReport& report);

// The class of a message id alone: what a run that ends with it did to the dock when nothing
// else is known.
OutcomeClass OutcomeClassOfMessage(int messageId);

// The class of a run's end. A success message is a success. Any other end after the dock was
// told to switch into its loader (a time-out of the dock's return, a cable lost during the
// download, a loader that refused, a later image refused, a stop) is a failure while writing:
// the dock may be half written or waiting in its loader, whatever the message says. Before the
// switch the message decides; an identify-only run without a message succeeded when it reported
// the dock; a write run that ended without a message on a dock that is up to date wrote nothing
// it needed to; a run stopped before the switch was refused.
OutcomeClass OutcomeClassOfRun(const RunEndFacts& facts);

// The text of a run stopped before its end (Ctrl+C, a termination, the window closed), by its
// class: "stopped while writing" (the dock may be half written or in its loader) or "stopped
// before writing".
const char* StoppedOutcomeText(OutcomeClass outcome);

// The text of an end that showed no message: the engine's last notice (the cable lost, the
// loader's battery notice) when there was one, else what the class says (never empty).
std::string OutcomeTextWithoutMessage(OutcomeClass outcome, const std::string& lastNotice);

// The text an end of `outcome` is shown and kept with: the message's (`messageId`) on one line;
// without one, for a dock up to date UpToDateText and for an identify run IdentifiedText of
// `report` (the dock's report, null when there was none), else OutcomeTextWithoutMessage of
// `lastNotice`. Never empty.
std::string OutcomeText(OutcomeClass outcome, int messageId, const std::string& lastNotice, const DockReport* report);
// The same for a run's end as a whole: a stopped run by StoppedOutcomeText, whatever message it
// showed before.
std::string OutcomeTextOfRun(const RunEndFacts& facts, const std::string& lastNotice, const DockReport* report);

}  // namespace corva
