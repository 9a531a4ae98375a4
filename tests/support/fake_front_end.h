// A front end for tests: records every notification, answers questions from a script.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/front_end.h"
#include "engine/messages.h"

namespace corva::test {

struct Posted {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

struct Box {
  std::string text;
  std::string title;
  BoxIcon icon;
  bool wait;
};

class FakeFrontEnd final : public FrontEnd {
 public:
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void PortSelected(const std::string& port, int baud) override;
  int Confirm(const std::string& text, int stringId) override;
  bool RunPortSetup(PortChoice* choice) override;
  void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon, bool wait) override;
  void DebugOutput(const std::string& text) override;
  void DockIdentified(const DockReport& report) override { reports.push_back(report); }
  void ImageWritten(int32_t romType) override { imagesWritten.push_back(romType); }
  void FirmwareTaken(const FirmwareFacts& facts) override { firmware.push_back(facts); }

  // Script: answers to the next questions (IDYES / IDNO); IDNO when the script is empty.
  std::deque<int> answers;
  // Script: the port dialog's answer; cancelled when unset.
  bool portSetupOk = false;
  PortChoice portSetupChoice;

  // Record.
  std::vector<Posted> posted() const;
  std::vector<std::pair<std::string, int>> questions;  // text or "", string id
  std::vector<Box> boxes;
  std::vector<std::pair<std::string, int>> portsSelected;
  int portSetupRuns = 0;
  std::string debugOutput;
  std::vector<DockReport> reports;
  std::vector<int32_t> imagesWritten;  // ImageWritten's ROM types, in order
  std::vector<FirmwareFacts> firmware;  // FirmwareTaken's, one per Start with a file

  // The string ids of the WM_USER_BTN_CTRL and WM_USER_END messages, in order (0s left out).
  std::vector<int> Messages() const;
  // The outcome the window would show last: the last non-zero id of BTN_CTRL or END.
  int LastMessage() const;
  std::vector<int> StatusLines() const;
  size_t Count(uint32_t message) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Posted> posted_;
};

}  // namespace corva::test
