// corvadock-upgrader.exe: the Windows window over the upgrade engine.
//
//   corvadock-upgrader.exe [FIRMWARE]        the window; a file given (Explorer's "Open with",
//                                            a file dropped on the program) is put in the path box
//   corvadock-upgrader.exe --probe REPORT    opens the window as usual, writes what it created to
//                                            REPORT once the engine is ready, then exits as the
//                                            Exit button does (a check that needs no hands)
//       --probe-dpi DPI                      first tells the window it moved to a screen of DPI
//                                            (WM_DPICHANGED), as Windows does
//       --probe-second-start                 first presses Start while another window's run holds
//                                            the one-download mutex; the box's text goes to REPORT
//       --probe-run                          first presses Start and waits for the run's end, every
//                                            box answered Yes or OK (its text goes to REPORT); then
//                                            opens the History dialog and reports what it lists
//       --probe-history-filter TEXT          the History dialog's filter box, applied
//       --probe-history-export CSV           the History dialog's export, written to CSV
//       --probe-history-hold SECONDS         the History dialog stays shown that long (a screenshot)
//   corvadock-upgrader.exe --probe-keys LOG  the window as usual (its menus shown for real), and
//                                            each opening of the window's menu written to LOG with
//                                            the control that had the focus and where it opened:
//                                            keys typed by another program are seen as the user's
//   Each probe also asks the window whether the session may end (WM_QUERYENDSESSION) while idle,
//   during a download and after it, and reports the answers and the log file.
#include "ui_win32/win32_api.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>

#include "engine/log.h"
#include "engine/upgrade_proc.h"
#include "platform/port_directories.h"
#include "platform/system.h"
#include "platform/wall_clock.h"
#include "platform/win32/wide.h"
#include "ui_win32/history_dialog.h"
#include "ui_win32/log_window.h"
#include "ui_win32/main_window.h"
#include "ui_win32/single_run.h"
#include "ui_common/history_recorder.h"
#include "ui_common/log_file.h"
#include "ui_common/run_watch.h"
#include "ui_win32/win32_front_end.h"

namespace corva::win {
namespace {

// The engine as the window runs it: the engine thread on this machine's serial ports, registry
// port list and settings, with the window's front end in between.
class EngineHost final : public EngineLink {
 public:
  EngineHost(platform::Settings& settings, Win32FrontEnd& frontEnd)
      : ports_(platform::CreatePortDirectory()),
        serial_(platform::CreateSerialBackend(ports_.get())),
        turn_(frontEnd),
        proc_(std::make_unique<CUpgradeProc>(EnginePlatform{*serial_, *ports_, settings, clock_, frontEnd})) {}

  // Starts the engine thread; `listener` sees every log line, from the worker's first one.
  void Start(const CATLog::Listener& listener) {
    proc_->Start();
    CUpgradeWorker* worker = proc_->worker();
    // The engine is idle until the first request: no line falls between these two steps.
    auto watched = [this, listener](const LogLine& line) {
      watch_.OnLogLine(line);
      if (listener) listener(line);
    };
    for (const LogLine& line : worker->log().Lines()) watched(line);
    worker->log().AddListener(watched);
  }

  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == WM_USER_START_UPGRADE) watch_.Restart();  // the engine is idle: no old line can follow
    proc_->Post(message, wParam, lParam);
  }
  void SetFilePath(const std::string& path) override {
    if (CUpgradeWorker* worker = proc_->worker()) worker->SetFilePath(path);
  }
  void SelectPort(const std::string& port, int baud) override {
    if (CUpgradeWorker* worker = proc_->worker()) worker->SelectPort(port, baud);
  }
  std::vector<std::string> SerialPorts() const override { return ports_->SerialPorts(); }
  void Join() override { proc_->Join(); }
  bool PortPermissionDenied() const override { return watch_.PortPermissionDenied(); }
  bool LoaderSwitchSent() const override { return watch_.LoaderSwitchSent(); }
  std::string PortUsbSerial(const std::string& port) const override { return platform::PortUsbSerial(*ports_, port); }
  void AfterEngineTurn(std::function<void()> then) override {
    platform::Message message;
    message.payload = std::make_shared<const std::function<void()>>(std::move(then));
    proc_->loop().Post(&turn_, std::move(message));
  }

 private:
  // Runs on the engine thread after the handler that was running when it was posted, and hands
  // the task (its payload) back to the window behind every notification posted until then.
  class Turn final : public platform::MessageTarget {
   public:
    explicit Turn(Win32FrontEnd& frontEnd) : frontEnd_(frontEnd) {}
    intptr_t HandleMessage(const platform::Message& message) override {
      if (auto task = std::static_pointer_cast<const std::function<void()>>(message.payload)) frontEnd_.RunOnWindowThread(*task);
      return 1;
    }

   private:
    Win32FrontEnd& frontEnd_;
  };

  ui::RunWatch watch_;
  std::unique_ptr<platform::PortDirectory> ports_;
  std::unique_ptr<platform::SerialBackend> serial_;
  platform::SystemWallClock clock_;
  Turn turn_;
  std::unique_ptr<CUpgradeProc> proc_;
};

struct Arguments {
  std::wstring firmware;
  std::wstring probeReport;
  int probeDpi = 0;
  bool probeSecondStart = false;
  bool probeRun = false;
  std::wstring historyFilter;
  std::wstring historyExport;
  int historyHold = 0;
  std::wstring keysLog;
};

// The system's prompts, with each opening of the window's menu written down first (--probe-keys).
class KeyProbePrompts final : public Prompts {
 public:
  explicit KeyProbePrompts(std::wstring log) : log_(std::move(log)) {}
  int Box(HWND owner, const std::wstring& text, const std::wstring& title, UINT flags) override {
    return SystemPrompts().Box(owner, text, title, flags);
  }
  void CloseBox() override { SystemPrompts().CloseBox(); }
  std::optional<std::wstring> ChooseFile(HWND owner, const std::wstring& folder) override {
    return SystemPrompts().ChooseFile(owner, folder);
  }
  int Menu(HWND owner, HMENU menu, POINT at) override {
    POINT client = at;
    ScreenToClient(owner, &client);
    HWND focus = GetFocus();
    std::string line = "menu: focus " + std::to_string(focus == owner || !focus ? 0 : GetDlgCtrlID(focus)) + " at " +
                       std::to_string(client.x) + "," + std::to_string(client.y) + ":";
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      wchar_t text[128] = {};
      if (GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION) > 0) line += " " + platform::win32::Narrow(text) + ";";
    }
    if (FILE* file = _wfopen(log_.c_str(), L"ab")) {
      std::fputs((line + "\n").c_str(), file);
      std::fclose(file);
    }
    return SystemPrompts().Menu(owner, menu, at);
  }

 private:
  std::wstring log_;
};

// The probe's answers: Yes or OK to every box, its text kept for the report.
class ProbePrompts final : public Prompts {
 public:
  int Box(HWND, const std::wstring& text, const std::wstring&, UINT flags) override {
    std::wstring line = text;
    for (auto& c : line)
      if (c == L'\n') c = L' ';
    boxes += "box: " + platform::win32::Narrow(line) + "\n";
    return (flags & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
  }
  void CloseBox() override {}  // its boxes are answered as they open
  std::optional<std::wstring> ChooseFile(HWND, const std::wstring&) override { return std::nullopt; }
  int Menu(HWND, HMENU, POINT) override { return 0; }
  std::string boxes;
};

Arguments ParseArguments() {
  Arguments arguments;
  int count = 0;
  LPWSTR* values = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; values && i < count; ++i) {
    const std::wstring value = values[i];
    if (value == L"--probe" && i + 1 < count) arguments.probeReport = values[++i];
    else if (value == L"--probe-dpi" && i + 1 < count) arguments.probeDpi = static_cast<int>(std::wcstol(values[++i], nullptr, 10));
    else if (value == L"--probe-second-start") arguments.probeSecondStart = true;
    else if (value == L"--probe-run") arguments.probeRun = true;
    else if (value == L"--probe-history-filter" && i + 1 < count) arguments.historyFilter = values[++i];
    else if (value == L"--probe-history-export" && i + 1 < count) arguments.historyExport = values[++i];
    else if (value == L"--probe-history-hold" && i + 1 < count) arguments.historyHold = static_cast<int>(std::wcstol(values[++i], nullptr, 10));
    else if (value == L"--probe-keys" && i + 1 < count) arguments.keysLog = values[++i];
    else if (arguments.firmware.empty()) arguments.firmware = value;
  }
  LocalFree(values);
  return arguments;
}

bool WriteReport(const std::wstring& path, const std::string& text) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

// The probe's steps before its report: a DPI change, a Start refused, the session-end answers.
std::string Probe(MainWindow& window, const Arguments& arguments) {
  HWND hwnd = window.window();
  std::string out;
  if (arguments.probeDpi > 0) {
    RECT frame;
    GetWindowRect(hwnd, &frame);
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(arguments.probeDpi, arguments.probeDpi),
                 reinterpret_cast<LPARAM>(&frame));
  }
  if (arguments.probeSecondStart) {
    // Another window's run: the mutex held by a handle that is not the window's.
    HANDLE other = CreateMutexW(nullptr, FALSE, kRunMutexName);
    std::wstring notice;
    window.SetNoticeSink([&notice](const std::wstring& text) { notice = text; });
    SendMessageW(hwnd, WM_COMMAND, IDC_START_HIDDEN, 0);
    window.SetNoticeSink(nullptr);
    for (auto& c : notice)
      if (c == L'\n') c = L' ';
    out += "second start: " + platform::win32::Narrow(notice) + "\n";
    if (other) CloseHandle(other);
  }
  auto sessionEnd = [hwnd] { return SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP) ? "allowed" : "blocked"; };
  out += std::string("session end idle: ") + sessionEnd() + "\n";
  // A download as the engine announces it, then its end.
  SendMessageW(hwnd, WM_USER_PROG_SETUP, 100, UPGRADE_PART);
  out += std::string("session end during a download: ") + sessionEnd() + "\n";
  out += "block reason: " + platform::win32::Narrow(window.shutdownBlockReason()) +
         (window.shutdownBlockRegistered() ? " (registered)\n" : " (not taken by the system)\n");
  SendMessageW(hwnd, WM_USER_BTN_CTRL, BTN_ENABLE, 0);
  out += std::string("session end after the run: ") + sessionEnd() + "\n";
  out += "block reason after the run: " + platform::win32::Narrow(window.shutdownBlockReason()) + "\n";
  return out;
}

// A library of the system folder, loaded by its full path there.
HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  return LoadLibraryExW((std::wstring(folder, n) + L"\\" + name).c_str(), nullptr, 0);
}

int Run(HINSTANCE instance) {
  const Arguments arguments = ParseArguments();

  // Libraries are loaded from the system folder only, never from the program's own folder (the
  // portable zip may be unpacked into a folder others can write to). The call is looked up, as
  // Windows 7 has it only with KB2533623.
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  if (const auto set = reinterpret_cast<SetDirectories>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")))) {
    set(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  // COM, for the system's accessibility annotations of the window (accessibility.h); ended after
  // the window, which takes them off.
  struct ComScope {
    bool on = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ~ComScope() {
      if (on) CoUninitialize();
    }
  } com;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  // The rich edit control, version 2 class (RichEdit20W), for the log window: by its full path
  // in the system folder.
  if (!LoadSystemLibrary(L"riched20.dll")) {
    MessageBoxW(nullptr, L"The rich edit control (riched20.dll) cannot be loaded.", L"CorvaDock+ / Meridox Upgrader",
                MB_OK | MB_ICONERROR);
    return 1;
  }

  std::unique_ptr<platform::Settings> settings = platform::CreateUserSettings();
  // This start's log file, as the Qt window keeps one (ui_common/log_file.h); declared before
  // the engine, which writes to it from its thread.
  const std::string logFolder = ui::LogFile::DefaultFolder();
  const std::unique_ptr<ui::LogFile> logFile = ui::LogFile::Create(logFolder, platform::SystemWallClock().Now());
  MainWindow window(instance, *settings);
  if (!window.window()) {
    MessageBoxW(nullptr, L"The main window cannot be created.", L"CorvaDock+ / Meridox Upgrader", MB_OK | MB_ICONERROR);
    return 1;
  }
  if (logFile) window.SetLogFile(platform::win32::Widen(logFolder), logFile->path());
  LogWindow logWindow(instance, window.window());
  Win32FrontEnd frontEnd;
  frontEnd.SetWindow(window.window());

  // The run history: a row per run in the file (or on the server) chosen by CORVADOCK_HISTORY_DB,
  // else the setting [HISTORY] DATABASE, else %LOCALAPPDATA%\corvadock-upgrader\history.sqlite3.
  // Declared after the window: the writer's told-once warning is posted to it.
  const wchar_t* environment = _wgetenv(L"CORVADOCK_HISTORY_DB");
  const std::string environmentText = environment ? platform::win32::Narrow(environment) : std::string();
  ui::HistoryOptions historyOptions;
  historyOptions.frontEnd = "window";
  historyOptions.database = ui::ChooseHistoryDatabase(std::nullopt, environment ? environmentText.c_str() : nullptr,
                                                      settings->GetString("HISTORY", "DATABASE", ""));
  const HWND mainWindow = window.window();
  ui::HistoryRecorder history(historyOptions, [mainWindow](const std::string& text) {
    auto* posted = new std::string(text);
    if (!PostMessageW(mainWindow, WM_APP_HISTORY_WARNING, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
  });
  HistorySource historySource;
  historySource.file = history.FilePath();
  if (ui::IsHistoryServerUrl(historyOptions.database)) historySource.server = historyOptions.database;
  historySource.connectSeconds = historyOptions.serverConnectSeconds;
  window.SetHistory(&history, logFile ? logFile->path() : std::string(), historySource,
                    [&logWindow, log = logFile.get()](const std::string& text) {
                      LogLine line;
                      line.time = platform::SystemWallClock().Now();
                      line.text = text + "\n";
                      if (log) log->Write(line);
                      logWindow.Enqueue(line);
                    });

  EngineHost engine(*settings, frontEnd);
  logWindow.SetExitHandler([&engine] { engine.Post(WM_USER_LOG_WINDOW, 0, LOG_WINDOW_HIDE); });
  ui::LogFile* log = logFile.get();
  engine.Start([&logWindow, log](const LogLine& line) {
    if (log) log->Write(line);
    logWindow.Enqueue(line);
  });
  window.AttachEngine(&engine);
  if (!arguments.firmware.empty()) window.SetFilePath(arguments.firmware);

  ShowWindow(window.window(), SW_SHOWNORMAL);
  UpdateWindow(window.window());

  bool reported = arguments.probeReport.empty();
  int status = 0;
  // --probe-run: Start pressed once the engine is ready; the report waits for the run's end.
  ProbePrompts probePrompts;
  bool runPressed = !arguments.probeRun || arguments.probeReport.empty();
  std::string runReport;
  if (arguments.probeRun) window.SetPrompts(probePrompts);
  KeyProbePrompts keyPrompts(arguments.keysLog);
  if (!arguments.keysLog.empty()) window.SetPrompts(keyPrompts);
  MSG message;
  while (true) {
    if (!runPressed && window.engineReady()) {
      runPressed = true;
      SendMessageW(window.window(), WM_COMMAND, IDC_START_HIDDEN, 0);
    }
    if (!reported && runPressed && arguments.probeRun && window.engineReady() && !window.runActive() &&
        !window.historyRun()) {
      // The run has ended and its row is completed (once the engine's turn is over): it is
      // written, then read back as the user sees it.
      history.Flush();
      HWND dialog = CreateHistoryModeless(window.window(), window.historySource());
      if (!arguments.historyFilter.empty()) FilterHistoryDialog(dialog, arguments.historyFilter);
      if (!WaitHistoryDialog(dialog, 60000)) status = 1;
      ShowWindow(dialog, SW_SHOW);
      runReport = probePrompts.boxes + DescribeHistoryDialog(dialog);
      if (!arguments.historyExport.empty()) {
        if (!ExportHistoryDialog(dialog, arguments.historyExport)) status = 1;
        wchar_t exported[512] = {};
        GetDlgItemTextW(dialog, IDC_HISTORY_STATUS, exported, 512);
        runReport += "history export: " + platform::win32::Narrow(exported) + "\n";
      }
      if (arguments.historyHold > 0) {
        const DWORD until = GetTickCount() + static_cast<DWORD>(arguments.historyHold) * 1000;
        MSG held;
        while (static_cast<LONG>(until - GetTickCount()) > 0) {
          MsgWaitForMultipleObjects(0, nullptr, FALSE, until - GetTickCount(), QS_ALLINPUT);
          while (PeekMessageW(&held, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&held);
            DispatchMessageW(&held);
          }
        }
      }
      DestroyWindow(dialog);
    }
    if (!reported && window.engineReady() && (!arguments.probeRun || !runReport.empty())) {
      reported = true;
      const std::string probed = Probe(window, arguments);
      const std::string logLine = "log file: " + (logFile ? logFile->path() : std::string("none")) + "\n";
      if (!WriteReport(arguments.probeReport, window.Describe() + runReport + probed + logLine + "engine: ready\n"))
        status = 1;
      PostMessageW(window.window(), WM_COMMAND, IDC_EXIT, 0);
    }
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (window.PreTranslate(&message)) continue;
    if (IsDialogMessageW(logWindow.window(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (!arguments.probeReport.empty()) {
    FILE* file = _wfopen(arguments.probeReport.c_str(), L"ab");
    if (file) {
      std::fputs("exit: engine ended\n", file);
      std::fclose(file);
    }
  }
  return status;
}

}  // namespace
}  // namespace corva::win

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { return corva::win::Run(instance); }
