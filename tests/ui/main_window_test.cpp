// The main window: engine notifications, title, Start/Open/Exit, drag and drop, the logo, the
// accelerators and the development-mode key sequence.
#include <gtest/gtest.h>

#include <memory>

#include <QCheckBox>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include "strings/string_table.h"
#include "ui/dev_mode_sequence.h"
#include "ui/details_line.h"
#include "ui/main_window.h"
#include "ui/skin_button.h"
#include "ui/status_line.h"
#include "ui_fakes.h"

namespace corva::ui {
namespace {

using test::FakeEngineLink;
using test::RecordingDesktop;
using test::Request;
using test::WaitUntil;

const QString kAppTitle = QStringLiteral("CorvaDock+ / Meridox Upgrader");
const int kControlSet[] = {IDC_PORT_SETUP, IDC_START,       IDC_OPEN,       IDC_FILE_PATH,
                           IDC_FORCE_BOOT, IDC_FORCE_BT_WIFI, IDC_FORCE_STACK};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(); }

  void Make(int developmentMode = 0) {
    window.reset();
    settings = std::make_unique<test::TestSettings>();
    if (developmentMode) settings->settings.SetInt("DEVELOPMENT", "DEV", developmentMode);
    window = std::make_unique<MainWindow>(settings->settings, desktop);
    window->AttachEngine(&engine);
  }

  void Show() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  QProgressBar* progress() const { return static_cast<QProgressBar*>(window->Control(IDC_PROGRESS)); }
  QString status() const { return static_cast<StatusLine*>(window->Control(IDC_STATUS))->text(); }
  QLineEdit* path() const { return static_cast<QLineEdit*>(window->Control(IDC_FILE_PATH)); }
  QCheckBox* check(int id) const { return static_cast<QCheckBox*>(window->Control(id)); }
  bool AllEnabled(bool enabled) const {
    for (int id : kControlSet) {
      if (window->Control(id)->isEnabled() != enabled) return false;
    }
    return true;
  }

  std::unique_ptr<test::TestSettings> settings;
  RecordingDesktop desktop;
  FakeEngineLink engine;
  std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, StartsWithTitlePlacementsAndHiddenControls) {
  EXPECT_EQ(window->windowTitle(), kAppTitle + QStringLiteral(" (v0.0.8)"));
  EXPECT_EQ(window->size(), QSize(650, 480));
  struct Placement {
    int id;
    QRect where;
  };
  for (const Placement& p : {Placement{IDC_START, {549, 365, 79, 25}}, Placement{IDC_OPEN, {550, 268, 79, 25}},
                             Placement{IDC_EXIT, {550, 415, 79, 25}}, Placement{IDC_FILE_PATH, {223, 270, 322, 21}},
                             Placement{IDC_PROGRESS, {297, 326, 270, 10}}, Placement{IDC_STATUS, {297, 305, 260, 17}},
                             Placement{IDC_FOOTER, {0, 455, 650, 190}}}) {
    EXPECT_EQ(window->Control(p.id)->geometry(), p.where) << p.id;
    EXPECT_FALSE(window->Control(p.id)->isHidden()) << p.id;
  }
  for (int id : {IDC_PORT_SETUP, IDC_PORT_SETUP_HIDDEN, IDC_FORCE_BOOT, IDC_FORCE_BT_WIFI, IDC_FORCE_STACK,
                 IDC_NO_VERSION_QUESTION, IDC_LOGO, IDC_START_HIDDEN, IDC_OPEN_HIDDEN, IDC_EXIT_HIDDEN,
                 IDC_SPARE_STATIC, IDC_SPARE_EDIT})
    EXPECT_TRUE(window->Control(id)->isHidden()) << id;
  for (int id : {IDC_START_HIDDEN, IDC_OPEN_HIDDEN, IDC_EXIT_HIDDEN}) EXPECT_FALSE(window->Control(id)->isEnabled());
  EXPECT_EQ(window->LogoArea(), QRect(390, 37, 220, 34));
}

TEST_F(MainWindowTest, DevelopmentModeShowsPortSetupAndItsTitle) {
  Make(1);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("DEVELPEMENT mode enable - v (v0.0.8)"));
  EXPECT_FALSE(window->Control(IDC_PORT_SETUP)->isHidden());
  EXPECT_TRUE(window->developmentMode());
}

// Each notification from an idle window, and what it leaves: controls, status line, progress,
// the upgrade flag and the box it shows.
TEST_F(MainWindowTest, NotificationTable) {
  struct Case {
    const char* name;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    std::optional<bool> enabled;        // the control set
    std::optional<QString> status;      // the status line
    std::optional<std::pair<int, int>> range;
    std::optional<bool> inProgress;
    std::optional<QString> boxText;     // no box when unset
    BoxIcon boxIcon = BoxIcon::Error;
  };
  const QString unknown = QStringLiteral("Unknown error occurred");
  const Case cases[] = {
      {"ready", WM_USER_WORKER_READY, 0, 0, true, QString(), std::pair{0, 100}, false, {}},
      {"end 149", WM_USER_END, 0, 149, true, QString::fromUtf8(LoadString(141)), {}, false,
       QStringLiteral("Upgrade has been completed!"), BoxIcon::Information},
      {"end 209", WM_USER_END, 0, 209, true, {}, {}, false,
       QStringLiteral("Upgrade has been completed!\nPlease reboot your CorvaDock"), BoxIcon::Information},
      {"end without string", WM_USER_END, 0, 9999, true, {}, {}, false, unknown, BoxIcon::Error},
      {"search 5 ports", WM_USER_PROG_SETUP, 5, CHECK_COM_PORT_PART, {}, {}, std::pair{0, 29}, false, {}},
      {"search range kept to 16 bits", WM_USER_PROG_SETUP, 20000, CHECK_COM_PORT_PART, {}, {},
       std::pair{0, (6 * 20000 - 1) & 0xFFFF}, false, {}},
      {"download 40", WM_USER_PROG_SETUP, 40, UPGRADE_PART, {}, {}, std::pair{0, 40}, true, {}},
      {"download 40000 (32-bit range)", WM_USER_PROG_SETUP, 40000, UPGRADE_PART, {}, {}, std::pair{0, 40000}, true, {}},
      {"disable without box", WM_USER_BTN_CTRL, BTN_DISABLE, 0, false, {}, {}, false, {}},
      {"disable with 146", WM_USER_BTN_CTRL, BTN_DISABLE, 146, false, {}, {}, false,
       QStringLiteral("Upgrade failed.\nPlease reboot your CorvaDock and PC."), BoxIcon::Error},
      {"other wParam disables", WM_USER_BTN_CTRL, 5, 0, false, {}, {}, false, {}},
      {"enable with 210", WM_USER_BTN_CTRL, BTN_ENABLE, 210, true, {}, {}, false,
       QStringLiteral("Upgrade has been completed!\nPlease reboot your 318VK"), BoxIcon::Information},
      {"enable with 150", WM_USER_BTN_CTRL, BTN_ENABLE, 150, true, {}, {}, false,
       QStringLiteral("Bootloader upgrade has been completed!"), BoxIcon::Information},
      {"enable with unknown id", WM_USER_BTN_CTRL, BTN_ENABLE, 12345, true, QString(), {}, false, unknown},
      {"status 140 with its blanks", WM_USER_STATIC_LOG_CTRL, 0, 140, true,
       QStringLiteral("Upgrade is in progress") + QString(39, QChar(' ')), {}, false, {}},
      {"status without string", WM_USER_STATIC_LOG_CTRL, 0, 12345, true, QString(), {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    desktop.boxes.clear();
    window->OnEngineMessage(c.message, c.wParam, c.lParam);
    if (c.enabled) {
      EXPECT_TRUE(AllEnabled(*c.enabled));
    }
    EXPECT_TRUE(window->Control(IDC_EXIT)->isEnabled());
    if (c.status) {
      EXPECT_EQ(status(), *c.status);
    }
    if (c.range) {
      EXPECT_EQ(std::pair(progress()->minimum(), progress()->maximum()), *c.range);
      EXPECT_EQ(progress()->value(), 0);
    }
    if (c.inProgress) {
      EXPECT_EQ(window->upgradeInProgress(), *c.inProgress);
    }
    if (c.boxText) {
      ASSERT_EQ(desktop.boxes.size(), 1u);
      EXPECT_EQ(desktop.boxes[0].text, *c.boxText);
      EXPECT_EQ(desktop.boxes[0].title, kAppTitle);
      EXPECT_EQ(desktop.boxes[0].icon, c.boxIcon);
      EXPECT_FALSE(desktop.boxes[0].yesNo);
    } else {
      EXPECT_TRUE(desktop.boxes.empty());
    }
  }
}

TEST_F(MainWindowTest, RunClearsUpgradeFlagAndReturnsControlsOnlyAtItsEnd) {
  window->OnEngineMessage(WM_USER_BTN_CTRL, BTN_DISABLE, 0);
  window->OnEngineMessage(WM_USER_STATIC_LOG_CTRL, 0, 139);
  window->OnEngineMessage(WM_USER_PROG_SETUP, 12, UPGRADE_PART);
  EXPECT_TRUE(window->upgradeInProgress());
  window->OnEngineMessage(WM_USER_PROG_PROC, 0, 7);
  EXPECT_EQ(progress()->value(), 7);
  window->OnEngineMessage(WM_USER_PROG_PROC, 0, 40);  // beyond the range: the bar clamps
  EXPECT_EQ(progress()->value(), 12);
  // A search after the download keeps the flag: only the end of the run clears it.
  window->OnEngineMessage(WM_USER_PROG_SETUP, 2, CHECK_COM_PORT_PART);
  EXPECT_TRUE(window->upgradeInProgress());
  EXPECT_TRUE(AllEnabled(false));
  window->OnEngineMessage(WM_USER_END, 0, 149);
  EXPECT_FALSE(window->upgradeInProgress());
  EXPECT_TRUE(AllEnabled(true));
  EXPECT_EQ(status(), QString::fromUtf8(LoadString(141)));
}

TEST_F(MainWindowTest, PortSelectedSetsTitleAndEnablesStart) {
  window->OnEngineMessage(WM_USER_BTN_CTRL, BTN_DISABLE, 0);
  window->OnPortSelected("ttyUSB3", 460800);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("ttyUSB3 ( 460800bps ) - v0.0.8"));
  EXPECT_TRUE(window->Control(IDC_START)->isEnabled());
  EXPECT_FALSE(window->Control(IDC_OPEN)->isEnabled());
}

TEST_F(MainWindowTest, ConfirmAsksTextOrStringAndAnswersYesOrNo) {
  struct Case {
    std::string text;
    int id;
    bool yes;
    QString shown;
    int answer;
  };
  const Case cases[] = {
      {"", 221, true, QStringLiteral("The same version is already on the CorvaDock.\nDo you want to upgrade it again?"), IDYES},
      {"", 221, false, QStringLiteral("The same version is already on the CorvaDock.\nDo you want to upgrade it again?"), IDNO},
      {"Own question?", 0, true, QStringLiteral("Own question?"), IDYES},
      {"", 4242, false, QStringLiteral("Unknown error occurred"), IDNO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.toStdString());
    desktop.boxes.clear();
    int answer = 0;
    window->OnConfirm(c.text, c.id, [&](int a) { answer = a; });
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, c.shown);
    EXPECT_TRUE(desktop.boxes[0].yesNo);
    EXPECT_EQ(desktop.boxes[0].icon, BoxIcon::Question);
    EXPECT_EQ(desktop.boxes[0].title, kAppTitle);
    EXPECT_EQ(answer, 0);  // not before the user answers
    desktop.Answer(c.yes);
    EXPECT_EQ(answer, c.answer);
  }
  // With "Don't want to display to check the version" checked the answer is Yes, unasked.
  check(IDC_NO_VERSION_QUESTION)->setChecked(true);
  desktop.boxes.clear();
  int answer = 0;
  window->OnConfirm("", 221, [&](int a) { answer = a; });
  EXPECT_EQ(answer, IDYES);
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(MainWindowTest, EngineBoxesAndPortSetupRequest) {
  bool closed = false;
  window->OnEngineBox("Cable lost", "", BoxIcon::Warning, [&] { closed = true; });
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].title, kAppTitle);
  EXPECT_EQ(desktop.boxes[0].icon, BoxIcon::Warning);
  desktop.Answer(true);
  EXPECT_TRUE(closed);

  engine.ports = {"ttyUSB10", "ttyUSB2"};
  desktop.portAnswer = PortChoice{"ttyUSB2", "115200"};
  std::optional<PortChoice> chosen;
  window->OnPortSetupRequest([&](std::optional<PortChoice> c) { chosen = c; });
  ASSERT_TRUE(WaitUntil([&] { return chosen.has_value(); }));
  EXPECT_EQ(chosen->port, "ttyUSB2");
  EXPECT_EQ(desktop.portLists.back(), engine.ports);
}

TEST_F(MainWindowTest, WorkerExitedJoinsTheEngineAndCloses) {
  Show();
  QSignalSpy finished(window.get(), &MainWindow::finished);
  window->OnEngineMessage(WM_USER_WORKER_EXITED, 0, 0);
  EXPECT_EQ(engine.joins, 1);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, StartWithoutFileOpensTheDialogAndCancelStartsNothing) {
  desktop.fileAnswer.reset();  // the dialog is cancelled
  window->Start();
  ASSERT_TRUE(WaitUntil([&] { return desktop.fileFolders.size() == 1u; }));
  QTest::qWait(50);
  EXPECT_TRUE(engine.Of(WM_USER_START_UPGRADE).empty());
  EXPECT_TRUE(engine.filePaths.empty());
  EXPECT_FALSE(window->runActive());

  desktop.fileAnswer = QStringLiteral("/fw/meridox.cbz");
  window->Start();  // the path is still empty: the dialog again, then the chosen file
  ASSERT_TRUE(WaitUntil([&] { return !engine.Of(WM_USER_START_UPGRADE).empty(); }));
  EXPECT_EQ(engine.Of(WM_USER_START_UPGRADE), (std::vector<Request>{{WM_USER_START_UPGRADE, 0, 0}}));
  EXPECT_EQ(engine.filePaths.back(), "/fw/meridox.cbz");
  EXPECT_EQ(path()->text(), QStringLiteral("/fw/meridox.cbz"));
}

TEST_F(MainWindowTest, StartWithFilePostsTheForcedBits) {
  path()->setText(QStringLiteral("/fw/a.bin"));
  struct Case {
    bool boot, btWifi, stack;
    intptr_t bits;
  };
  for (const Case& c : {Case{false, false, false, 0}, Case{true, false, false, 4}, Case{false, true, false, 1},
                        Case{false, false, true, 2}, Case{true, true, true, 7}}) {
    check(IDC_FORCE_BOOT)->setChecked(c.boot);
    check(IDC_FORCE_BT_WIFI)->setChecked(c.btWifi);
    check(IDC_FORCE_STACK)->setChecked(c.stack);
    engine.posted.clear();
    window->Start();
    EXPECT_EQ(engine.posted, (std::vector<Request>{{WM_USER_START_UPGRADE, 0, c.bits}}));
  }
  EXPECT_TRUE(desktop.fileFolders.empty());
  EXPECT_EQ(engine.filePaths.back(), "/fw/a.bin");
}

TEST_F(MainWindowTest, OpenBlanksStatusAndStartsInTheFilesFolder) {
  window->OnEngineMessage(WM_USER_STATIC_LOG_CTRL, 0, 140);
  path()->setText(QStringLiteral("/fw/old/a.cbz"));
  desktop.fileAnswer = QStringLiteral("/fw/new/b.cbz");
  window->Open();
  EXPECT_EQ(status(), QString(58, QChar(' ')));
  ASSERT_TRUE(WaitUntil([&] { return path()->text() == QStringLiteral("/fw/new/b.cbz"); }));
  EXPECT_EQ(desktop.fileFolders, std::vector<QString>{QStringLiteral("/fw/old")});
}

TEST_F(MainWindowTest, ExitClosesAtOnceWhenIdleAndAsksDuringADownload) {
  window->Exit();
  EXPECT_EQ(engine.Of(WM_CLOSE).size(), 1u);
  EXPECT_TRUE(desktop.boxes.empty());

  Make();
  engine.posted.clear();
  window->OnEngineMessage(WM_USER_PROG_SETUP, 10, UPGRADE_PART);
  window->Exit();
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].text, QStringLiteral("Do you want to exit the program?"));
  EXPECT_TRUE(desktop.boxes[0].yesNo);
  desktop.Answer(false);
  EXPECT_TRUE(engine.Of(WM_CLOSE).empty());
  window->Exit();
  desktop.Answer(true);
  EXPECT_EQ(engine.Of(WM_CLOSE).size(), 1u);
}

TEST_F(MainWindowTest, CloseRequestsRunExitAndTheWindowWaitsForTheEngine) {
  Show();
  window->close();  // the title bar's close button
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(engine.Of(WM_CLOSE).size(), 1u);
  QTest::keyClick(window.get(), Qt::Key_F4, Qt::AltModifier);
  EXPECT_EQ(engine.Of(WM_CLOSE).size(), 1u);  // already closing: no second request
  window->OnEngineMessage(WM_USER_WORKER_EXITED, 0, 0);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, AltF4RunsExitAndEnterEscDoNothing) {
  Show();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(window.get(), key);
    QTest::keyClick(path(), key);
  }
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(engine.posted.empty());
  QTest::keyClick(window.get(), Qt::Key_F4, Qt::AltModifier);
  EXPECT_EQ(engine.Of(WM_CLOSE).size(), 1u);
}

TEST_F(MainWindowTest, DropKeepsTheFirstFile) {
  window->DropFiles({QStringLiteral("/a/one.cbz"), QStringLiteral("/a/two.cbz"), QStringLiteral("/a/three.bin")});
  EXPECT_EQ(path()->text(), QStringLiteral("/a/one.cbz"));

  // Through a real drop event: only local files count, in the drop's order.
  Show();
  QMimeData mime;
  mime.setUrls({QUrl(QStringLiteral("https://example.org/x.cbz")), QUrl::fromLocalFile(QStringLiteral("/b/first.cbz")),
                QUrl::fromLocalFile(QStringLiteral("/b/second.cbz"))});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.get(), &drop);
  EXPECT_EQ(path()->text(), QStringLiteral("/b/first.cbz"));
}

TEST_F(MainWindowTest, LogoClickOpensOnlyAWebPage) {
  const QPoint inside = window->LogoArea().center();
  const QPoint outside(20, 20);
  QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, inside);
  ASSERT_EQ(desktop.urls.size(), 1u);
  EXPECT_EQ(desktop.urls[0], QUrl(QStringLiteral("https://www.kestova.com/")));
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, inside);
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, outside);
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, outside);
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, inside);
  EXPECT_EQ(desktop.urls.size(), 1u);

  struct Case {
    const char* setting;
    const char* opened;  // nullptr: nothing is opened
  };
  for (const Case& c : {Case{"https://support.example.net/corvadock", "https://support.example.net/corvadock"},
                        Case{"file:///etc/passwd", nullptr}, Case{"javascript:alert(1)", nullptr},
                        Case{"ssh://host/x", nullptr}, Case{"https://", nullptr}}) {
    SCOPED_TRACE(c.setting);
    settings->settings.SetString("WEB", "URL", c.setting);
    desktop.urls.clear();
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, inside);
    if (c.opened) {
      ASSERT_EQ(desktop.urls.size(), 1u);
      EXPECT_EQ(desktop.urls[0], QUrl(QString::fromUtf8(c.opened)));
    } else {
      EXPECT_TRUE(desktop.urls.empty());
    }
  }
}

TEST_F(MainWindowTest, PortSetupSelectsThePortInTheEngine) {
  engine.ports = {"ttyUSB1"};
  desktop.portAnswer.reset();
  window->PortSetup();
  QTest::qWait(20);
  EXPECT_TRUE(engine.selected.empty());
  desktop.portAnswer = PortChoice{"ttyUSB1", "460800"};
  window->PortSetup();
  ASSERT_TRUE(WaitUntil([&] { return !engine.selected.empty(); }));
  EXPECT_EQ(engine.selected[0], std::pair(std::string("ttyUSB1"), 460800));
  EXPECT_EQ(window->windowTitle(), kAppTitle + QStringLiteral(" (v0.0.8)"));  // only WM_USER_PORT_SELECTED sets it
}

TEST_F(MainWindowTest, AboutFromContextMenuAndF1) {
  Show();
  QTest::keyClick(window.get(), Qt::Key_F1);
  EXPECT_EQ(desktop.aboutBoxes, 1);
}

// Sends the four keys with the given pauses (ms) before keys 2, 3 and 4.
void TypeSequence(QWidget* target, std::array<int, 3> pauses) {
  const Qt::Key keys[] = {Qt::Key_L, Qt::Key_O, Qt::Key_G, Qt::Key_S};
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && pauses[i - 1] > 0) QTest::qWait(pauses[i - 1]);
    QTest::keyClick(target, keys[i], Qt::ControlModifier);
  }
}

TEST_F(MainWindowTest, KeySequenceFlipsTheDebugEchoWithin500Ms) {
  Show();
  TypeSequence(window.get(), {0, 0, 0});
  EXPECT_EQ(engine.Of(WM_USER_LOG_DEBUG_ECHO), (std::vector<Request>{{WM_USER_LOG_DEBUG_ECHO, 0, DEBUG_ECHO_ON}}));
  EXPECT_TRUE(window->developmentMode());
  EXPECT_EQ(window->windowTitle(), kAppTitle + QStringLiteral(" (v0.0.8)"));  // the title stays
  EXPECT_TRUE(window->Control(IDC_PORT_SETUP)->isHidden());
  // From the path edit too, and back off.
  path()->setFocus();
  TypeSequence(path(), {100, 100, 100});
  EXPECT_EQ(engine.Of(WM_USER_LOG_DEBUG_ECHO).back().lParam, DEBUG_ECHO_OFF);
  EXPECT_FALSE(window->developmentMode());

  // A pause longer than 500 ms between two keys.
  engine.posted.clear();
  TypeSequence(window.get(), {0, 650, 0});
  EXPECT_TRUE(engine.posted.empty());
  EXPECT_FALSE(window->keySequence().TimerRunning() && window->keySequence().StepsSeen() == 3);
  // Out of order, or a key left out.
  for (auto keys : {std::vector<Qt::Key>{Qt::Key_O, Qt::Key_L, Qt::Key_G, Qt::Key_S},
                    std::vector<Qt::Key>{Qt::Key_L, Qt::Key_G, Qt::Key_S}}) {
    QTest::qWait(550);
    for (Qt::Key key : keys) QTest::keyClick(window.get(), key, Qt::ControlModifier);
  }
  EXPECT_TRUE(engine.posted.empty());
}

TEST(DevModeSequence, TimerClearsTheStepsSeen) {
  DevModeSequence sequence(nullptr, 50);
  EXPECT_FALSE(sequence.Command(32773));  // step 2 without step 1
  EXPECT_EQ(sequence.StepsSeen(), 0);
  sequence.Command(32772);
  sequence.Command(32773);
  EXPECT_EQ(sequence.StepsSeen(), 2);
  EXPECT_TRUE(sequence.TimerRunning());
  QTest::qWait(120);
  EXPECT_EQ(sequence.StepsSeen(), 0);
  EXPECT_FALSE(sequence.Command(32775));
  for (int command : {32772, 32773, 32774}) EXPECT_FALSE(sequence.Command(command));
  EXPECT_TRUE(sequence.Command(32775));
  EXPECT_EQ(sequence.StepsSeen(), 0);
  EXPECT_FALSE(sequence.TimerRunning());
}

TEST_F(MainWindowTest, LogWindowAccelerators) {
  Show();
  QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);  // not in development mode
  QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(engine.posted, (std::vector<Request>{{WM_USER_LOG_WINDOW, 0, LOG_WINDOW_HIDE}}));
  Make(1);
  Show();
  engine.posted.clear();
  QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(engine.posted, (std::vector<Request>{{WM_USER_LOG_WINDOW, 0, LOG_WINDOW_SHOW}}));
}

TEST_F(MainWindowTest, SkinButtonsShowTheFaceOfTheirState) {
  Show();
  auto* start = static_cast<SkinButton*>(window->Control(IDC_START));
  window->Control(IDC_EXIT)->setFocus();
  EXPECT_EQ(start->CurrentFace(), SkinButton::Face::Normal);
  start->setFocus();
  EXPECT_EQ(start->CurrentFace(), SkinButton::Face::Focused);
  start->setDown(true);
  EXPECT_EQ(start->CurrentFace(), SkinButton::Face::Pressed);
  start->setDown(false);
  window->OnEngineMessage(WM_USER_BTN_CTRL, BTN_DISABLE, 0);
  EXPECT_EQ(start->CurrentFace(), SkinButton::Face::Disabled);
  // The faces come from the artwork: a disabled button is drawn darker than a normal one.
  const QImage disabled = start->grab().toImage();
  window->OnEngineMessage(WM_USER_BTN_CTRL, BTN_ENABLE, 0);
  window->Control(IDC_EXIT)->setFocus();
  const QImage normal = start->grab().toImage();
  EXPECT_NE(disabled, normal);
  EXPECT_GT(qGray(normal.pixel(20, 12)), 0);
}

}  // namespace
}  // namespace corva::ui

namespace corva::ui {
namespace {

// A firmware file the engine refused for what it is: the box shows the message, then the file
// and the reason on a line of their own; the details line says the signature.
TEST_F(MainWindowTest, AFirmwareRefusalNamesTheFileAndTheReasonInItsBox) {
  window->OnEngineMessage(WM_USER_BTN_CTRL, BTN_DISABLE, 0);
  FirmwareFacts facts;
  facts.path = "/fw/fw.cbz";
  facts.name = "fw.cbz";
  facts.read.status = platform::FileReadStatus::Ok;
  facts.signature.state = signature::SignatureState::Untrusted;
  facts.signature.keyId = "3E9089D72934D640";
  facts.note = "fw.cbz: signed by key 3E9089D72934D640, which is not trusted here";
  window->OnFirmwareTaken(facts);
  EXPECT_EQ(static_cast<DetailsLine*>(window->Control(IDC_DETAILS))->first().toStdString(),
            "firmware signed by key 3E9089D72934D640 (not trusted here)");
  window->OnEngineMessage(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_SIGNATURE_UNTRUSTED_KEY);
  ASSERT_FALSE(desktop.boxes.empty());
  EXPECT_EQ(desktop.boxes.back().text.toStdString(),
            MessageText(IDS_SIGNATURE_UNTRUSTED_KEY) + "\n" + facts.note);
  // The line belongs to that refusal only: the next message of another Start is shown alone.
  window->OnEngineMessage(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_CORVADOCK_NOT_FOUND);
  EXPECT_EQ(desktop.boxes.back().text.toStdString().rfind(MessageText(IDS_CORVADOCK_NOT_FOUND), 0), 0u);
  EXPECT_EQ(desktop.boxes.back().text.toStdString().find("fw.cbz"), std::string::npos);
}

}  // namespace
}  // namespace corva::ui
