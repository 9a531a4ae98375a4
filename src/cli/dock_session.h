// One engine's run as the command line follows it, on the terminal's loop (the main thread): the
// engine's notifications turned into the output's events, the questions answered, and the end
// of the run detected. Station mode has one per dock.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/run_history.h"
#include "cli/run_output.h"
#include "cli/terminal_front_end.h"
#include "engine/upgrade_proc.h"
#include "platform/event_loop.h"
#include "ui_common/outcome_rules.h"

namespace corva::cli {

class DockSession final : public platform::MessageTarget {
 public:
  // `onFinished` runs on the terminal's loop once the run is over and the engine has finished
  // the handler that ended it. `prompts`: questions without a preset answer may be asked on the
  // terminal (else they are answered no).
  DockSession(platform::EventLoop& mainLoop, RunOutput& output, std::function<void()> onFinished, bool prompts);
  ~DockSession() override;

  // The engine whose end is awaited; its thread must be running. The engine must be gone before
  // the session is.
  void Attach(CUpgradeProc* proc);
  // The run's row in the history, filled as the engine reports; it must outlive the session's
  // handling of this run's messages. The caller ends it.
  void SetRow(RunRow* row) { row_ = row; }
  // Asked while a question waits on the terminal: true when the run is to stop now (Ctrl+C),
  // which answers the question no. Called on the terminal's loop, inside the question.
  void SetStopCheck(std::function<bool()> stopRequested) { stopRequested_ = std::move(stopRequested); }

  intptr_t HandleMessage(const platform::Message& message) override;

  int lastMessage() const { return lastMessage_; }
  const std::optional<DockReport>& report() const { return report_; }
  // The dock was told to switch into its loader in this run (its report said the switch follows).
  bool switchSent() const { return report_.has_value() && report_->loaderSwitch; }
  // The engine's last notice (a message box of its own, such as the cable lost), one line.
  const std::string& lastNotice() const { return lastNotice_; }
  // The line the run's refusal of its firmware file adds (the file and the reason); empty when none.
  const std::string& firmwareNote() const { return firmwareNote_; }
  // What the run's end was, for the outcome rule.
  RunEndFacts EndFacts(RunEndState state) const {
    return RunEndFacts{lastMessage_, switchSent(), report_.has_value(), state,
                       report_.has_value() && ReportsUpToDate(*report_)};
  }
  // The outcome's text: the last message's, else that of a dock up to date (UpToDateText), else
  // what OutcomeTextWithoutMessage gives.
  std::string OutcomeText(OutcomeClass outcome) const;
  const std::string& status() const { return status_; }
  // The download under way: image n of m, its segments written and its segment count.
  int image() const { return imagesStarted_; }
  int images() const { return imagesTotal_; }
  uint32_t segmentsDone() const { return segmentsDone_; }
  uint32_t segmentCount() const { return segmentCount_; }
  bool inImage() const { return inImage_; }

 private:
  void OnEvent(const Event& e);
  void ShowMessage(int id);
  int Ask(const Question& q, int presetAnswer);
  // A line typed on the terminal, or nullopt when standard input ended or the run is being stopped.
  std::optional<std::string> ReadReply();

  class Flush;
  platform::EventLoop& mainLoop_;
  RunOutput& output_;
  std::function<void()> onFinished_;
  bool prompts_;
  CUpgradeProc* proc_ = nullptr;
  std::unique_ptr<Flush> flush_;
  std::string status_;
  int lastMessage_ = 0;
  int imagesStarted_ = 0;
  int imagesTotal_ = 0;
  uint32_t segmentsDone_ = 0;
  uint32_t segmentCount_ = 0;
  Event image_;  // the engine as the download of the current image started
  bool inImage_ = false;
  std::optional<DockReport> report_;
  std::string lastNotice_;
  std::string firmwareNote_;
  RunRow* row_ = nullptr;
  std::function<bool()> stopRequested_;
};

}  // namespace corva::cli
