// The main window (CCRV_PLUS_UPGRADERDlg): a fixed 650 x 480 window on the background artwork,
// where the user picks a firmware file (Open, drag and drop), starts the upgrade, follows its
// progress and status, and exits. It talks to the engine only through EngineLink and receives
// the engine's notifications as EngineView.
//
//   main_window.cpp           controls, placements, painting, mouse and keys
//   main_window_actions.cpp   Start, Open, Exit, Port Setup, About, drop, logo, key sequence
//   engine_notifications.cpp  what each engine notification does (progress, status, boxes)
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "ui/desktop.h"
#include "ui/history_dialog.h"
#include "ui_common/accessible_names.h"
#include "ui_common/engine_link.h"
#include "ui_common/window_rules.h"

class QCheckBox;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace corva::platform {
class Settings;
}

namespace corva::ui {

class DetailsLine;
class DevModeSequence;
class HistoryRecorder;
class RunRecordKeeper;
class RunDetails;
class SkinButton;
class StatusLine;

// Control ids of the window, as the dialog template numbers them.
enum ControlId : int {
  IDC_START_HIDDEN = 1003,
  IDC_OPEN_HIDDEN = 1004,
  IDC_EXIT_HIDDEN = 1005,
  IDC_FILE_PATH = 1006,
  IDC_PROGRESS = 1007,
  IDC_FOOTER = 1008,
  IDC_LOGO = 1009,
  IDC_STATUS = 1010,
  IDC_START = 1011,
  IDC_OPEN = 1012,
  IDC_EXIT = 1013,
  IDC_PORT_SETUP = 1014,
  IDC_SPARE_STATIC = 1015,
  IDC_PORT_SETUP_HIDDEN = 1016,
  IDC_FORCE_BOOT = 1017,
  IDC_FORCE_BT_WIFI = 1018,
  IDC_FORCE_STACK = 1019,
  IDC_SPARE_EDIT = 1020,
  IDC_NO_VERSION_QUESTION = 1021,
  IDC_DETAILS = kDetailsControlId,  // the details line under the status line
  IDC_MENU = kMenuControlId,        // the menu button on the panel
};

// Commands of the accelerator table.
enum Command : int {
  ID_DEV_STEP_1 = 32772,
  ID_DEV_STEP_2 = 32773,
  ID_DEV_STEP_3 = 32774,
  ID_DEV_STEP_4 = 32775,
  ID_LOG_WINDOW_SHOW = 57603,  // Ctrl+T
  ID_LOG_WINDOW_HIDE = 32777,  // Ctrl+D
};

class MainWindow final : public QWidget, public EngineView {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 650;
  static constexpr int kClientHeight = 480;

  // `settings`: the user's settings store (DEVELOPMENT/DEV, WEB/URL), shared with the engine.
  MainWindow(platform::Settings& settings, Desktop& desktop, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The engine thread has started; from now on requests go to it.
  void AttachEngine(EngineLink* engine) { engine_ = engine; }
  // Where "Copy log" takes the log's text from, and the folder "Open log folder" shows.
  void SetLog(std::function<QString()> text, QString folder) {
    logText_ = std::move(text);
    logFolder_ = std::move(folder);
  }
  // The run history: each run's row goes to `recorder` (null: none kept), with `logPath`, this
  // start's log file; the History view reads through `reader` from `source`.
  void SetHistory(HistoryRecorder* recorder, const std::string& logPath, HistoryReader reader, QString source);
  // The history cannot be kept (told once by the recorder): the log and the status line say why.
  void HistoryWarning(const QString& text);
  // Where a line of the window's own goes into the log (the log window and the log file).
  void SetLogWriter(std::function<void(const std::string&)> writer) { logWriter_ = std::move(writer); }

  // EngineView.
  void OnEngineMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void OnPostedMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, const PostFacts& facts) override;
  void OnPortSelected(const std::string& port, int baud) override;
  void OnConfirm(const std::string& text, int stringId, std::function<void(int)> answer) override;
  void OnPortSetupRequest(std::function<void(std::optional<PortChoice>)> done) override;
  void OnEngineBox(const std::string& text, const std::string& title, BoxIcon icon,
                   std::function<void()> done) override;
  void OnDockIdentified(const DockReport& report) override;
  void OnFirmwareTaken(const FirmwareFacts& facts) override;
  void OnLoaderImei(const std::string& imei) override;
  void OnImageWritten(int32_t romType) override;

  // The window's actions.
  void Start();
  void StartAction();
  void Open(std::function<void()> then = {});
  void Exit();
  void PortSetup();
  void ShowAbout();
  void CopyLog();
  void OpenLogFolder();
  // The History view (one at a time); null when there is none.
  void ShowHistory();
  HistoryDialog* historyDialog() const { return historyDialog_; }
  // The window's menu (ui_common/window_menu.h), opened at `globalPos`: from the menu button,
  // the Menu key, Shift+F10 and a right-click.
  void ShowWindowMenu(QPoint globalPos);
  QMenu* windowMenu() const { return menu_; }
  void RunCommand(int command);
  void DropFiles(const QStringList& localPaths);
  // The file given on the command line: taken as if chosen in the file dialog.
  void SetFilePath(const QString& path);

  QWidget* Control(int id) const;
  // The details line's two lines (dock and port; plan or progress).
  QStringList Details() const;
  // For tests: where the details line takes the time from.
  void SetDetailsClock(std::function<std::chrono::steady_clock::time_point()> clock);
  QString FilePath() const;
  bool upgradeInProgress() const { return state_.upgradeInProgress; }
  // A run is under way: from Start until the engine gives the controls back.
  bool runActive() const { return state_.runActive; }
  // Exit asks first: a download is under way, or the dock has been told to switch into its loader
  // in this run, which has not ended.
  bool ExitNeedsQuestion() const;
  bool developmentMode() const { return developmentMode_ != 0; }
  bool engineReady() const { return engineReady_; }
  QRect LogoArea() const;
  QUrl MakerPage() const;
  const DevModeSequence& keySequence() const { return *sequence_; }

 signals:
  // The engine has ended and the window has closed: the application can quit.
  void finished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void CreateShortcuts();
  void ApplyStyle();
  void PostToEngine(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Shows the window state the shared rules give: status line, control set, Start, title.
  void Apply(WindowState next);
  // The exit question (ui_common/window_rules.h): asked, and looked at again after each
  // notification while it is open.
  void AskExit(const Box& question);
  void ReviewExitQuestion();
  void FillWindowMenu();
  void ShowMenuAtButton();
  BoxId ShowRuleBox(const Box& box, std::function<void(bool yes)> done = {});
  void SetUpProgress(uintptr_t range, intptr_t part);
  void SetTitle(const QString& title);
  void ShowDetails();
  ui::Control FocusedControl() const;
  void RunKey(ui::Key key);
  // The run's end as the engine gave it: the history row is completed once the engine has posted
  // all it had to say (a success message may follow the controls).
  void EndHistoryRun();

  platform::Settings& settings_;
  Desktop& desktop_;
  EngineLink* engine_ = nullptr;
  std::function<QString()> logText_;
  QString logFolder_;
  QPixmap background_;
  std::map<int, QWidget*> controls_;
  SkinButton* start_ = nullptr;
  SkinButton* open_ = nullptr;
  SkinButton* exit_ = nullptr;
  QLineEdit* path_ = nullptr;
  QProgressBar* progress_ = nullptr;
  StatusLine* status_ = nullptr;
  DetailsLine* details_ = nullptr;
  std::unique_ptr<RunDetails> runDetails_;
  std::optional<PostFacts> postFacts_;  // of the notification being handled, when the engine gave them
  QPushButton* portSetup_ = nullptr;
  QPushButton* menuButton_ = nullptr;
  QMenu* menu_ = nullptr;
  QCheckBox* forceBoot_ = nullptr;
  QCheckBox* forceBtWifi_ = nullptr;
  QCheckBox* forceStack_ = nullptr;
  QCheckBox* noVersionQuestion_ = nullptr;
  DevModeSequence* sequence_ = nullptr;

  WindowState state_;          // status, controls, title, the run's flags (ui_common/window_rules.h)
  int developmentMode_ = 0;
  bool engineReady_ = false;
  bool closing_ = false;       // WM_CLOSE has been posted to the worker
  bool engineEnded_ = false;   // WM_USER_WORKER_EXITED has arrived
  struct OpenExitQuestion {
    int serial;     // which asking this is
    BoxId box;      // the box, for CloseBox
    Box shown;      // what it says
  };
  std::optional<OpenExitQuestion> exitQuestion_;
  int exitQuestionSerial_ = 0;
  bool logoPressed_ = false;
  std::string portName_;       // last choice of this window's port setup
  int baudRate_ = 0;
  std::unique_ptr<RunRecordKeeper> keeper_;
  HistoryReader historyReader_;
  QString historySource_;
  QString historyWarning_;
  std::string firmwareNote_;  // the line a refusal of this Start's firmware adds under its message
  QPointer<HistoryDialog> historyDialog_;
  std::function<void(const std::string&)> logWriter_;
};

}  // namespace corva::ui
