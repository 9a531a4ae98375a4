#include "cli/terminal_front_end.h"

#include <cstdio>

#include "engine/messages.h"
#include "engine/upgrade_worker.h"
#include "strings/terminal_text.h"

namespace corva::cli {

void TerminalFrontEnd::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto event = std::make_shared<Event>();
  event->message = message;
  event->wParam = wParam;
  event->lParam = lParam;
  event->posted = std::chrono::steady_clock::now();
  if (CUpgradeWorker* worker = worker_.load()) {
    // This runs on the engine thread, so the worker can be read here.
    event->engineIdle = worker->IsIdle();
    event->romType = worker->m_current_rom_type;
    event->imageSize = worker->m_nImageSize;
    event->imagesLeft = (worker->m_next_rom_type != UNKNOWN_ROM_TYPE) + (worker->m_after_next_rom_type != UNKNOWN_ROM_TYPE);
  }
  mainLoop_.Post(&session_, platform::Message{kEvent, 0, 0, event});
}

int TerminalFrontEnd::Confirm(const std::string& text, int stringId) {
  auto question = std::make_shared<Question>(Question{text, stringId});
  if (answer_ == IDYES || answer_ == IDNO) {
    // Still shown, so the transcript says what was answered.
    mainLoop_.Post(&session_, platform::Message{kQuestion, static_cast<uintptr_t>(answer_), 0, question});
    return answer_;
  }
  const intptr_t result = mainLoop_.Send(&session_, platform::Message{kQuestion, 0, 0, question});
  return result == IDYES ? IDYES : IDNO;
}

void TerminalFrontEnd::ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon, bool wait) {
  mainLoop_.Post(&session_, platform::Message{kNotice, 0, 0, std::make_shared<std::string>(text)});
}

void TerminalFrontEnd::DockIdentified(const DockReport& report) {
  if (report.loaderSwitch) loaderSwitchAnnounced_.store(true);
  mainLoop_.Post(&session_, platform::Message{kReport, 0, 0, std::make_shared<DockReport>(report)});
}

void TerminalFrontEnd::LoaderImei(const std::string& imei) {
  mainLoop_.Post(&session_, platform::Message{kImei, 0, 0, std::make_shared<std::string>(imei)});
}

void TerminalFrontEnd::ImageWritten(int32_t romType) {
  mainLoop_.Post(&session_, platform::Message{kImageWritten, static_cast<uintptr_t>(romType), 0, nullptr});
}

void TerminalFrontEnd::FirmwareTaken(const FirmwareFacts& facts) {
  mainLoop_.Post(&session_, platform::Message{kFirmware, 0, 0, std::make_shared<FirmwareFacts>(facts)});
}

void TerminalFrontEnd::DebugOutput(const std::string& text) {
  std::fputs(EscapeControls(text, LineEnds::Keep).c_str(), stderr);
}

}  // namespace corva::cli
