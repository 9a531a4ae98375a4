// Stand-ins for the engine and the desktop, so the window's tests read what would be shown and
// answer it, without an engine thread or a real modal box.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "engine/dock_report.h"
#include "engine/messages.h"
#include "platform/settings.h"
#include "ui/desktop.h"
#include "ui/main_window.h"
#include "ui_common/engine_link.h"

namespace corva::ui::test {

struct Request {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  bool operator==(const Request&) const = default;
};

class FakeEngineLink final : public EngineLink {
 public:
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override { posted.push_back({message, wParam, lParam}); }
  void SetFilePath(const std::string& path) override { filePaths.push_back(path); }
  void SelectPort(const std::string& port, int baud) override { selected.emplace_back(port, baud); }
  std::vector<std::string> SerialPorts() const override { return ports; }
  void Join() override { ++joins; }
  bool PortPermissionDenied() const override { return permissionDenied; }
  bool LoaderSwitchSent() const override { return loaderSwitchSent; }
  bool ConverterWithoutPort() const override { return converterWithoutPort; }
  // The engine's turn ends when the test says so (RunTurns) when `deferTurns` is set.
  void AfterEngineTurn(std::function<void()> then) override {
    if (deferTurns) {
      turns.push_back(std::move(then));
    } else {
      then();
    }
  }
  std::string PortUsbSerial(const std::string& port) const override { return port == "ttyUSB3" ? "A50285BI" : ""; }
  void RunTurns() {
    auto due = std::move(turns);
    turns.clear();
    for (auto& then : due) then();
  }

  // The requests of one kind, in order.
  std::vector<Request> Of(uint32_t message) const;

  std::vector<Request> posted;
  std::vector<std::string> filePaths;
  std::vector<std::pair<std::string, int>> selected;
  std::vector<std::string> ports;
  int joins = 0;
  bool permissionDenied = false;
  bool loaderSwitchSent = false;
  bool converterWithoutPort = false;
  bool deferTurns = false;
  std::vector<std::function<void()>> turns;
};

// Records every dialog. Boxes wait for Answer(); the file and port dialogs answer with the
// scripted values (Cancel by default), queued as a real dialog's answer would be.
class RecordingDesktop final : public Desktop {
 public:
  BoxId ShowBox(QWidget* parent, const BoxSpec& box, std::function<void(bool yes)> done) override;
  void CloseBox(BoxId box) override;
  void ChooseFile(QWidget* parent, const QString& folder, std::function<void(std::optional<QString>)> done) override;
  void ChoosePort(QWidget* parent, const std::vector<std::string>& ports,
                  std::function<void(std::optional<PortChoice>)> done) override;
  void ShowAbout(QWidget*) override { ++aboutBoxes; }
  bool OpenUrl(const QUrl& url) override {
    urls.push_back(url);
    return true;
  }
  bool OpenFolder(const QString& path) override {
    folders.push_back(path);
    return true;
  }

  // Answers the oldest box still open.
  void Answer(bool yes);
  // Answers every box as it opens from now on (queued, as a user's click would be); with
  // `holdQuestions` a Yes/No box waits for Answer all the same.
  void AnswerAll(bool yes) { autoAnswer = yes; }

  struct OpenBox {
    BoxId id;
    bool yesNo;
    std::function<void(bool)> done;
  };
  std::vector<BoxSpec> boxes;
  std::deque<OpenBox> openBoxes;
  std::optional<bool> autoAnswer;
  bool holdQuestions = false;
  int closedBoxes = 0;   // closed by the window, unanswered
  int stackedBoxes = 0;  // shown while another box was still open
  BoxId lastBox = 0;
  std::optional<QString> fileAnswer;
  std::vector<QString> fileFolders;
  std::optional<PortChoice> portAnswer;
  std::vector<std::vector<std::string>> portLists;
  int aboutBoxes = 0;
  std::vector<QUrl> urls;
  std::vector<QString> folders;
};

// A settings file of the test's own.
class TestSettings {
 public:
  TestSettings() : settings(dir.filePath(QStringLiteral("settings.conf")).toStdString()) {}
  QTemporaryDir dir;
  platform::IniSettings settings;
};

// Runs the GUI thread's queue until `done` holds or `timeoutMs` passed.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// A main window on the fakes above: its settings, a desktop that records, an engine that does not run.
struct FakedWindow {
  FakedWindow() { window.AttachEngine(&engine); }
  TestSettings settings;
  RecordingDesktop desktop;
  FakeEngineLink engine;
  MainWindow window{settings.settings, desktop};
};

// A Meridox dock (MERIDOX, stack 300) on a port folder's "corvadock", whose module, bootloader and
// stack are all to be written: 2.0.9 -> 2.0.11, 3.0.0 -> 4.0.0, 1.0.20 -> 1.0.27.
DockReport MeridoxReport();

}  // namespace corva::ui::test
