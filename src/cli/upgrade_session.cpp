#include "cli/upgrade_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>

#include "cli/outcome.h"
#include "cli/progress_display.h"
#include "cli/terminal_front_end.h"
#include "engine/string_table.h"
#include "engine/upgrade_proc.h"
#include "platform/port_directories.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "platform/thread_event_loop.h"
#include "platform/wall_clock.h"

namespace corva::cli {

namespace {

constexpr uint32_t kFlushed = 10;  // the engine has finished what it was doing (lParam: idle)

std::string OneLine(std::string text) {
  for (auto& c : text) {
    if (c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

const char* KindName(int32_t romType) {
  switch (romType) {
    case APP_ROM_TYPE: return "stack";
    case BOOT_ROM_TYPE: return "bootloader";
    case RM5200_ROM_TYPE: return "BT/Wi-Fi module";
    default: return "image";
  }
}

// Runs on the engine thread: answers once everything queued before it there is done.
class Flush final : public platform::MessageTarget {
 public:
  Flush(CUpgradeProc& proc, platform::EventLoop& mainLoop, platform::MessageTarget& session)
      : proc_(proc), mainLoop_(mainLoop), session_(session) {}
  intptr_t HandleMessage(const platform::Message&) override {
    CUpgradeWorker* worker = proc_.worker();
    mainLoop_.Post(&session_, platform::Message{kFlushed, 0, worker && worker->IsIdle() ? 1 : 0, nullptr});
    return 0;
  }

 private:
  CUpgradeProc& proc_;
  platform::EventLoop& mainLoop_;
  platform::MessageTarget& session_;
};

class Session final : public platform::MessageTarget {
 public:
  Session(platform::ThreadEventLoop& loop, bool terminal)
      : loop_(loop), progress_(stdout, terminal) {}

  void SetFlush(CUpgradeProc* proc, Flush* flush) {
    proc_ = proc;
    flush_ = flush;
  }

  intptr_t HandleMessage(const platform::Message& message) override {
    switch (message.id) {
      case kEvent:
        OnEvent(*static_cast<const Event*>(message.payload.get()));
        return 0;
      case kQuestion:
        return Ask(*static_cast<const Question*>(message.payload.get()), static_cast<int>(message.wParam));
      case kNotice:
        progress_.Break();
        std::printf("notice: %s\n", OneLine(*static_cast<const std::string*>(message.payload.get())).c_str());
        std::fflush(stdout);
        return 0;
      case kFlushed:
        loop_.Quit();
        return 0;
      default:
        return 0;
    }
  }

  int lastMessage() const { return lastMessage_; }

 private:
  void OnEvent(const Event& e) {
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
        progress_.Break();
        std::printf("%s\n", status.c_str());
        std::fflush(stdout);
        return;
      }
      case WM_USER_PROG_SETUP:
        // The range is set when the loader has accepted the setup; earlier set-ups only prepare.
        if (e.lParam == UPGRADE_PART && imagesStarted_ > 0 && !inImage_) {
          inImage_ = true;
          progress_.BeginImage(KindName(image_.romType), imagesStarted_, imagesStarted_ + image_.imagesLeft,
                               image_.imageSize, static_cast<uint32_t>(e.wParam));
        }
        return;
      case WM_USER_PROG_PROC:
        if (inImage_) progress_.Update(static_cast<uint32_t>(e.lParam));
        return;
      case WM_USER_END:
        ShowMessage(static_cast<int>(e.lParam));
        return;
      case WM_USER_BTN_CTRL:
        if (e.lParam != 0) ShowMessage(static_cast<int>(e.lParam));
        if (e.wParam == BTN_ENABLE && proc_) {
          // The run is over. Let the engine finish the handler that said so (a success message
          // may still follow) before ending.
          proc_->loop().Post(flush_, platform::Message{});
        }
        return;
      default:
        return;
    }
  }

  void ShowMessage(int id) {
    progress_.Break();
    inImage_ = false;
    lastMessage_ = id;
    std::printf("message %d: %s\n", id, OneLine(MessageText(id)).c_str());
    std::fflush(stdout);
  }

  int Ask(const Question& q, int presetAnswer) {
    progress_.Break();
    const std::string text = OneLine(q.text.empty() ? MessageText(q.stringId) : q.text);
    if (presetAnswer != 0) {
      std::printf("question: %s [%s]\n", text.c_str(), presetAnswer == IDYES ? "yes" : "no");
      std::fflush(stdout);
      return presetAnswer;
    }
    if (!isatty(STDIN_FILENO)) {
      std::printf("question: %s [no: standard input is not a terminal]\n", text.c_str());
      std::fflush(stdout);
      return IDNO;
    }
    for (;;) {
      std::printf("%s [y/n] ", text.c_str());
      std::fflush(stdout);
      std::string reply;
      if (!std::getline(std::cin, reply)) return IDNO;
      if (reply == "y" || reply == "Y" || reply == "yes") return IDYES;
      if (reply == "n" || reply == "N" || reply == "no") return IDNO;
    }
  }

  platform::ThreadEventLoop& loop_;
  ProgressDisplay progress_;
  CUpgradeProc* proc_ = nullptr;
  Flush* flush_ = nullptr;
  std::string status_;
  int lastMessage_ = 0;
  int imagesStarted_ = 0;
  Event image_;  // the engine as the download of the current image started
  bool inImage_ = false;
};

}  // namespace

int RunUpgrade(const Options& options) {
  const std::string resolved = platform::ReadableAbsolutePath(options.firmware);
  if (resolved.empty()) {
    std::fprintf(stderr, "corvadock-cli: cannot read the firmware file %s\n", options.firmware.c_str());
    return kExitUsage;
  }

  platform::ThreadEventLoop mainLoop;
  mainLoop.BindToCurrentThread();
  Session session(mainLoop, isatty(STDOUT_FILENO) != 0);
  TerminalFrontEnd frontEnd(mainLoop, session, options.answer);

  auto ports = platform::CreatePortDirectory(options.portDir);
  auto serialBackend = platform::CreateSerialBackend(ports.get());
  auto userSettings = platform::CreateUserSettings();
  platform::SerialBackend& serial = *serialBackend;
  platform::Settings& settings = *userSettings;
  platform::SystemWallClock clock;

  std::ofstream logFile;
  if (!options.logFile.empty()) {
    logFile.open(options.logFile, std::ios::trunc);
    if (!logFile) {
      std::fprintf(stderr, "corvadock-cli: cannot write the log file %s\n", options.logFile.c_str());
      return kExitUsage;
    }
  }
  std::atomic<bool> permissionDenied{false};

  int status;
  {
    CUpgradeProc proc({serial, *ports, settings, clock, frontEnd});
    Flush flush(proc, mainLoop, session);
    session.SetFlush(&proc, &flush);
    proc.Start();
    CUpgradeWorker* worker = proc.worker();
    frontEnd.SetWorker(worker);
    // Lines of the engine thread, as the log window shows them: those the worker wrote while it
    // was built, then every later one. The engine is idle here, so none falls in between.
    std::mutex logMutex;
    auto writeLine = [&](const LogLine& line) {
      const std::string formatted = FormatLogLine(line);
      std::lock_guard lock(logMutex);
      if (logFile.is_open()) logFile << formatted << std::flush;
      if (options.verbose) std::fputs(formatted.c_str(), stderr);
      if (line.text.find("err-code[13]") != std::string::npos) permissionDenied.store(true);
    };
    for (const auto& line : worker->log().Lines()) writeLine(line);
    worker->log().AddListener(writeLine);

    // The engine is idle: the two direct calls of the main window are safe now.
    if (!options.port.empty()) worker->SelectPort(options.port, options.baud);
    worker->SetFilePath(resolved);
    const intptr_t forced = (options.forceBtWifi ? START_FORCE_BT_WIFI : 0) |
                            (options.forceStack ? START_FORCE_STACK : 0) | (options.forceBoot ? START_FORCE_BOOT : 0);
    proc.Post(WM_USER_START_UPGRADE, 0, forced);
    mainLoop.Run();

    frontEnd.SetWorker(nullptr);
    proc.Post(WM_CLOSE, 0, 0);
    proc.Join();
    status = ExitStatusFor(session.lastMessage());
  }

  if (permissionDenied.load()) {
    std::fprintf(stderr,
                 "hint: a serial port could not be opened (permission denied). Add your user to the dialout "
                 "group (sudo usermod -aG dialout $USER, then log in again) or install the project's udev rule.\n");
  }
  const int id = session.lastMessage();
  std::printf("result %d: %s\n", id, id == 0 ? "" : OneLine(MessageText(id)).c_str());
  std::fflush(stdout);
  return status;
}

}  // namespace corva::cli
