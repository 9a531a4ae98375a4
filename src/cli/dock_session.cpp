#include "cli/dock_session.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "strings/string_table.h"
#include "strings/terminal_text.h"
#include "engine/upgrade_worker.h"
#include "platform/system.h"

namespace corva::cli {

namespace {
constexpr uint32_t kFlushed = 10;  // the engine has finished what it was doing
}  // namespace

// Runs on the engine thread: answers once everything queued before it there is done.
class DockSession::Flush final : public platform::MessageTarget {
 public:
  Flush(platform::EventLoop& mainLoop, platform::MessageTarget& session) : mainLoop_(mainLoop), session_(session) {}
  intptr_t HandleMessage(const platform::Message&) override {
    mainLoop_.Post(&session_, platform::Message{kFlushed, 0, 0, nullptr});
    return 0;
  }

 private:
  platform::EventLoop& mainLoop_;
  platform::MessageTarget& session_;
};

DockSession::DockSession(platform::EventLoop& mainLoop, RunOutput& output, std::function<void()> onFinished,
                         bool prompts)
    : mainLoop_(mainLoop),
      output_(output), onFinished_(std::move(onFinished)), prompts_(prompts) {}

// Defined here because Flush is a complete type at this point and flush_ has to delete it.
DockSession::~DockSession() = default;

void DockSession::Attach(CUpgradeProc* proc) { proc_ = proc; }

intptr_t DockSession::HandleMessage(const platform::Message& message) {
  switch (message.id) {
    case kEvent:
      OnEvent(*static_cast<const Event*>(message.payload.get()));
      return 0;
    case kQuestion:
      return Ask(*static_cast<const Question*>(message.payload.get()), static_cast<int>(message.wParam));
    case kNotice:
      lastNotice_ = OneLine(*static_cast<const std::string*>(message.payload.get()));
      output_.Notice(lastNotice_);
      return 0;
    case kReport:
      report_ = *static_cast<const DockReport*>(message.payload.get());
      if (row_) row_->Dock(*report_);
      output_.Dock(*report_);
      return 0;
    case kImei:
      if (row_) row_->Imei(*static_cast<const std::string*>(message.payload.get()));
      output_.Imei(*static_cast<const std::string*>(message.payload.get()));
      return 0;
    case kImageWritten:
      // Images are written only after the report that planned them.
      if (row_ && report_) row_->ImageWritten(static_cast<int32_t>(message.wParam), *report_);
      if (report_) output_.ImageWritten(static_cast<int32_t>(message.wParam));
      return 0;
    case kFirmware: {
      const auto& facts = *static_cast<const FirmwareFacts*>(message.payload.get());
      firmwareNote_ = facts.note;
      output_.Firmware(facts);
      // A file refused for what it is: its name and the reason follow the refusal's message.
      if (!facts.note.empty()) output_.Detail(facts.note);
      return 0;
    }
    case kFlushed:
      if (onFinished_) onFinished_();
      return 0;
    default:
      return 0;
  }
}

void DockSession::OnEvent(const Event& e) {
  switch (e.message) {
    case WM_USER_STATIC_LOG_CTRL: {
      const int id = static_cast<int>(e.lParam);
      // These lines start the download of one image.
      if (id == IDS_UPGRADE_IN_PROGRESS || id == IDS_BOOT_UPGRADE_IN_PROGRESS || id == IDS_BTWIFI_UPGRADE_IN_PROGRESS) {
        ++imagesStarted_;
        image_ = e;
        inImage_ = false;
      }
      const char* text = LoadString(id);
      if (!text) return;
      const std::string status = OneLine(text);
      if (status == status_) return;
      status_ = status;
      output_.Status(id, status);
      return;
    }
    case WM_USER_PROG_SETUP:
      // The range is set when the loader has accepted the setup; earlier set-ups only prepare.
      if (e.lParam == UPGRADE_PART && imagesStarted_ > 0 && !inImage_) {
        inImage_ = true;
        imagesTotal_ = imagesStarted_ + image_.imagesLeft;
        segmentsDone_ = 0;
        segmentCount_ = static_cast<uint32_t>(e.wParam);
        output_.BeginImage(ImageKindName(image_.romType), imagesStarted_, imagesTotal_, image_.imageSize,
                           segmentCount_);
      }
      return;
    case WM_USER_PROG_PROC:
      if (inImage_) {
        segmentsDone_ = static_cast<uint32_t>(e.lParam);
        output_.Progress(segmentsDone_, e.posted);
      }
      return;
    case WM_USER_END:
      ShowMessage(static_cast<int>(e.lParam));
      return;
    case WM_USER_BTN_CTRL:
      if (e.lParam != 0) ShowMessage(static_cast<int>(e.lParam));
      if (e.wParam == BTN_ENABLE && proc_) {
        // The run is over. Let the engine finish the handler that said so (a success message
        // may still follow) before ending.
        if (!flush_) flush_ = std::make_unique<Flush>(mainLoop_, *this);
        proc_->loop().Post(flush_.get(), platform::Message{});
      }
      return;
    default:
      return;
  }
}

std::string DockSession::OutcomeText(OutcomeClass outcome) const {
  return corva::OutcomeText(outcome, lastMessage_, lastNotice_, report_ ? &*report_ : nullptr);
}

void DockSession::ShowMessage(int id) {
  // Closes the image, so progress that arrives after the message is dropped until another set-up
  // opens one.
  inImage_ = false;
  lastMessage_ = id;
  output_.Message(id, OneLine(MessageText(id)));
}

int DockSession::Ask(const Question& q, int presetAnswer) {
  const std::string text = OneLine(q.text.empty() ? MessageText(q.stringId) : q.text);
  if (presetAnswer != 0) {
    output_.Question(q.stringId, text, presetAnswer == IDYES, "option");
    return presetAnswer;
  }
  if (!prompts_ || !isatty(STDIN_FILENO)) {
    output_.Question(q.stringId, text, false, "no terminal");
    return IDNO;
  }
  output_.Break();
  for (;;) {
    std::FILE* prompt = output_.PromptStream();
    std::fprintf(prompt, "%s [y/n] ", EscapeControls(text).c_str());
    std::fflush(prompt);
    const std::optional<std::string> line = ReadReply();
    if (!line && stopRequested_ && stopRequested_()) {
      std::fputc('\n', prompt);  // the prompt's line ends unanswered
      output_.Question(q.stringId, text, false, "stop request");
      return IDNO;
    }
    const std::string reply = line.value_or("");
    int answer = line ? 0 : IDNO;
    if (reply == "y" || reply == "Y" || reply == "yes") answer = IDYES;
    if (reply == "n" || reply == "N" || reply == "no") answer = IDNO;
    if (answer != 0) {
      output_.Question(q.stringId, text, answer == IDYES, "terminal");
      return answer;
    }
  }
}

std::optional<std::string> DockSession::ReadReply() {
  // The terminal is watched a tenth of a second at a time, so that Ctrl+C is not held up by a
  // question nobody answers. A line already read into the stream's buffer is taken at once.
  while (std::cin.rdbuf()->in_avail() <= 0) {
    if (stopRequested_ && stopRequested_()) return std::nullopt;
    if (platform::WaitForStandardInput(100)) break;  // something to read, or the end: getline says which
  }
  std::string reply;
  if (!std::getline(std::cin, reply)) return std::nullopt;
  return reply;
}

}  // namespace corva::cli
