// A run as the window sees it: the status line from Start to the run's end, the boxes that end
// it, the exit question from the loader switch on, Enter on a focused button, and the file given
// on the command line.
#include <gtest/gtest.h>

#include <memory>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "engine/run_notes.h"
#include "strings/string_table.h"
#include "ui/command_line.h"
#include "ui/main_window.h"
#include "ui/qt_desktop.h"
#include "ui/status_line.h"
#include "ui_common/port_hints.h"
#include "ui_fakes.h"

namespace corva::ui {
namespace {

using test::FakeEngineLink;
using test::RecordingDesktop;
using test::WaitUntil;

const QString kBlank(58, QChar(' '));

class MainWindowRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(settings.settings, desktop);
    window->AttachEngine(&engine);
  }

  QString status() const { return static_cast<StatusLine*>(window->Control(IDC_STATUS))->text(); }
  QLineEdit* path() const { return static_cast<QLineEdit*>(window->Control(IDC_FILE_PATH)); }
  void StartWith(const char* file) {
    path()->setText(QString::fromUtf8(file));
    window->Start();
  }
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) { window->OnEngineMessage(message, wParam, lParam); }

  test::TestSettings settings;
  RecordingDesktop desktop;
  FakeEngineLink engine;
  std::unique_ptr<MainWindow> window;
};

// What the status line shows after each run, whatever the run before it showed.
TEST_F(MainWindowRunTest, StatusLineStartsBlankAndEndsTruthfully) {
  const QString complete = QString::fromUtf8(LoadString(IDS_UPGRADE_COMPLETE));
  // A successful run: its end stays, also after the controls come back.
  StartWith("/fw/good.cbz");
  EXPECT_EQ(status(), kBlank);
  Post(WM_USER_STATIC_LOG_CTRL, 0, IDS_UPGRADE_IN_PROGRESS);
  Post(WM_USER_END, 0, IDS_UPGRADE_COMPLETE_2);
  Post(WM_USER_BTN_CTRL, BTN_ENABLE, 0);
  EXPECT_EQ(status(), complete);

  // A bad file next: the error box, and no "Upgrade has been completed" beside it.
  StartWith("/fw/bad.bin");
  EXPECT_EQ(status(), kBlank);
  Post(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_FILE_OPEN_FAIL);
  EXPECT_EQ(status(), kBlank);
  EXPECT_EQ(desktop.boxes.back().text, QStringLiteral("Failed to open the file"));

  // A run that fails during the download, and one lost without a message (cable): no "... in
  // progress" left behind.
  for (intptr_t id : {intptr_t{146}, intptr_t{0}}) {
    SCOPED_TRACE(id);
    StartWith("/fw/good.cbz");
    Post(WM_USER_BTN_CTRL, BTN_DISABLE, 0);
    Post(WM_USER_STATIC_LOG_CTRL, 0, IDS_INIT_IN_PROGRESS);
    Post(WM_USER_STATIC_LOG_CTRL, 0, IDS_UPGRADE_IN_PROGRESS);
    Post(WM_USER_PROG_SETUP, 40, UPGRADE_PART);
    Post(WM_USER_BTN_CTRL, BTN_ENABLE, id);
    EXPECT_EQ(status(), kBlank);
    EXPECT_FALSE(window->runActive());
  }
}

TEST_F(MainWindowRunTest, PermissionDeniedAddsTheHintToAFailureBox) {
  const QString hint = QString::fromUtf8(PortPermissionHint());
  EXPECT_TRUE(hint.contains(QStringLiteral("dialout")));
  struct Case {
    bool denied;
    uint32_t message;
    uintptr_t wParam;
    intptr_t id;
    bool hinted;
  };
  for (const Case& c : {Case{true, WM_USER_BTN_CTRL, BTN_ENABLE, 142, true}, Case{true, WM_USER_BTN_CTRL, BTN_ENABLE, 147, true},
                        Case{false, WM_USER_BTN_CTRL, BTN_ENABLE, 142, false},
                        Case{true, WM_USER_END, 0, 149, false}}) {
    SCOPED_TRACE(c.id);
    engine.permissionDenied = c.denied;
    desktop.boxes.clear();
    StartWith("/fw/good.cbz");
    Post(c.message, c.wParam, c.id);
    ASSERT_EQ(desktop.boxes.size(), 1u);
    const QString message = QString::fromStdString(MessageText(static_cast<int>(c.id)));
    EXPECT_EQ(desktop.boxes[0].text, c.hinted ? message + QStringLiteral("\n\n") + hint : message);
  }
}

// A converter on the bus without a serial port (brltty holds it): "CorvaDock not found" says why.
TEST_F(MainWindowRunTest, AConverterWithoutAPortIsExplainedWhenNoDockIsFound) {
  const QString hint = QString::fromUtf8(ConverterWithoutPortHint());
  struct Case {
    bool withoutPort;
    intptr_t id;
    bool hinted;
  };
  for (const Case& c : {Case{true, 142, true}, Case{false, 142, false}, Case{true, 147, false}}) {
    SCOPED_TRACE(c.id);
    engine.converterWithoutPort = c.withoutPort;
    desktop.boxes.clear();
    StartWith("/fw/good.cbz");
    Post(WM_USER_BTN_CTRL, BTN_ENABLE, c.id);
    ASSERT_EQ(desktop.boxes.size(), 1u);
    const QString message = QString::fromStdString(MessageText(static_cast<int>(c.id)));
    EXPECT_EQ(desktop.boxes[0].text, c.hinted ? message + QStringLiteral("\n\n") + hint : message);
  }
}

// Exit, Alt+F4 and the title bar ask first from the loader switch until the run ends, No the
// default; before the switch and after the end they quit at once.
TEST_F(MainWindowRunTest, ExitAsksFromTheLoaderSwitchUntilTheRunEnds) {
  struct Case {
    const char* name;
    bool started;
    bool switchSent;
    bool downloading;
    bool ended;
    bool asks;
  };
  const Case cases[] = {
      {"idle", false, false, false, false, false},
      {"searching for the dock", true, false, false, false, false},
      {"dock told to switch, loader not yet answering", true, true, false, false, true},
      {"downloading", true, true, true, false, true},
      {"run ended", true, true, true, true, false},
      {"switch flag of an ended run, idle", false, true, false, false, false},
  };
  for (const Case& c : cases) {
    for (const char* how : {"EXIT", "title bar", "Alt+F4"}) {
      SCOPED_TRACE(std::string(c.name) + " / " + how);
      SetUp();
      window->show();
      window->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
      engine.posted.clear();
      desktop.boxes.clear();
      engine.loaderSwitchSent = false;
      if (c.started) StartWith("/fw/good.cbz");
      engine.loaderSwitchSent = c.switchSent;
      if (c.downloading) Post(WM_USER_PROG_SETUP, 40, UPGRADE_PART);
      if (c.ended) Post(WM_USER_BTN_CTRL, BTN_ENABLE, 146);
      desktop.boxes.clear();
      if (std::string(how) == "EXIT") {
        QTest::mouseClick(window->Control(IDC_EXIT), Qt::LeftButton);
      } else if (std::string(how) == "title bar") {
        window->close();
      } else {
        QTest::keyClick(window.get(), Qt::Key_F4, Qt::AltModifier);
      }
      if (!c.asks) {
        EXPECT_TRUE(desktop.boxes.empty());
        EXPECT_EQ(engine.Of(WM_CLOSE).size(), 1u);
        continue;
      }
      ASSERT_EQ(desktop.boxes.size(), 1u);
      // From the loader switch on, the question says what leaving means for the dock (its
      // wording: the shared table).
      EXPECT_EQ(desktop.boxes[0].text, QString::fromStdString(c.switchSent ? LoaderExitQuestion().text
                                                                           : ExitQuestion().text));
      EXPECT_TRUE(desktop.boxes[0].text.startsWith(QStringLiteral("Do you want to exit the program?")));
      EXPECT_TRUE(desktop.boxes[0].yesNo);
      EXPECT_TRUE(desktop.boxes[0].noByDefault);
      EXPECT_TRUE(engine.Of(WM_CLOSE).empty());
      desktop.Answer(false);
      EXPECT_TRUE(engine.Of(WM_CLOSE).empty());
      EXPECT_TRUE(window->isVisible());
    }
  }
}

// The real box: No is its default button, so Enter answers No.
TEST(QtDesktopBox, ExitQuestionDefaultsToNo) {
  QWidget parent;
  parent.show();
  QtDesktop desktop{QString()};
  std::optional<bool> answer;
  desktop.ShowBox(&parent, BoxSpec{QStringLiteral("t"), QStringLiteral("Quit?"), BoxIcon::Question, true, true},
                  [&](bool yes) { answer = yes; });
  QMessageBox* box = parent.findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
  QTest::keyClick(box, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
}

// A text that looks like markup (a dock's reply may hold anything) is shown as it is.
TEST(QtDesktopBox, ShowsItsTextAsPlainText) {
  QWidget parent;
  QtDesktop desktop{QString()};
  const QString text = QStringLiteral("<a href=\"x\">S6LA</a><img src=\"/x\">");
  desktop.ShowBox(&parent, BoxSpec{QStringLiteral("t"), text, BoxIcon::Warning, false}, [](bool) {});
  QMessageBox* box = parent.findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->text(), text);
  box->close();
}

// The Open dialog offers both kinds of firmware at once first.
TEST(QtDesktopFileDialog, BothFirmwareKindsComeFirst) {
  QWidget parent;
  QtDesktop desktop{QString()};
  desktop.ChooseFile(&parent, QString(), [](std::optional<QString>) {});
  auto* dialog = parent.findChild<QFileDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->nameFilters(),
            (QStringList{QStringLiteral("Firmware (*.cbz *.bin)"), QStringLiteral("CorvaDockBinaryZip file(*.cbz)"),
                         QStringLiteral("bin file(*.bin)"), QStringLiteral("All files(*)")}));
  EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("Firmware (*.cbz *.bin)"));
  dialog->reject();
}

// The status line draws its text straight onto what is behind it: no grey box, neither behind a
// text nor where a run's end left only blanks.
TEST(StatusLinePaint, NoBoxBehindTheText) {
  const QColor artwork(0x13, 0x1a, 0x24);
  for (const QString& text : {QString(58, QChar(' ')), QStringLiteral("Upgrade is in progress") + QString(39, QChar(' '))}) {
    SCOPED_TRACE(text.toStdString());
    QWidget parent;
    parent.resize(300, 40);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, artwork);
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    StatusLine line(&parent);
    line.setGeometry(10, 10, 260, 17);
    line.SetText(text);
    const QImage image = parent.grab().toImage();
    int grey = 0, other = 0;
    for (int y = 10; y < 27; ++y) {
      for (int x = 10; x < 270; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel == QColor(0x61, 0x61, 0x61)) ++grey;
        else if (pixel != artwork) ++other;
      }
    }
    EXPECT_EQ(grey, 0);
    EXPECT_EQ(other > 0, !text.trimmed().isEmpty());  // the text's own pixels, and only those
  }
}

TEST_F(MainWindowRunTest, EnterPressesTheFocusedButtonButNeverExit) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  path()->setText(QStringLiteral("/fw/good.cbz"));
  // In the path box Enter does nothing.
  path()->setFocus();
  QTest::keyClick(path(), Qt::Key_Return);
  QTest::qWait(250);
  EXPECT_TRUE(engine.posted.empty());
  // On START it starts; on EXIT it does nothing (the focus falls there when START is disabled,
  // and an Enter meant for START must not quit), while Space still presses EXIT.
  window->Control(IDC_START)->setFocus();
  QTest::keyClick(window->Control(IDC_START), Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return !engine.Of(WM_USER_START_UPGRADE).empty(); }));
  Post(WM_USER_BTN_CTRL, BTN_ENABLE, 0);
  window->Control(IDC_EXIT)->setFocus();
  for (Qt::Key key : {Qt::Key_Enter, Qt::Key_Return}) QTest::keyClick(window->Control(IDC_EXIT), key);
  QTest::qWait(250);
  EXPECT_TRUE(engine.Of(WM_CLOSE).empty());
  QTest::keyClick(window->Control(IDC_EXIT), Qt::Key_Space);
  ASSERT_TRUE(WaitUntil([&] { return !engine.Of(WM_CLOSE).empty(); }));
}

TEST(CommandLine, TheFileGivenIsTakenAbsolute) {
  const QString cwd = QDir::currentPath();
  struct Case {
    QStringList arguments;
    std::optional<QString> file;
  };
  const Case cases[] = {
      {{"corvadock-upgrader"}, std::nullopt},
      {{"corvadock-upgrader", "/fw/meridox.cbz"}, QStringLiteral("/fw/meridox.cbz")},
      {{"corvadock-upgrader", "fw/stack.bin"}, cwd + QStringLiteral("/fw/stack.bin")},
      {{"corvadock-upgrader", "file:///fw/with%20blank.cbz"}, QStringLiteral("/fw/with blank.cbz")},
      {{"corvadock-upgrader", "--", "-odd.cbz"}, cwd + QStringLiteral("/-odd.cbz")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    EXPECT_EQ(ParseCommandLine(c.arguments), c.file);
  }
}

TEST_F(MainWindowRunTest, FileFromTheCommandLineIsTheChosenFile) {
  window->SetFilePath(QStringLiteral("/fw/meridox.cbz"));
  window->Start();
  EXPECT_TRUE(desktop.fileFolders.empty());  // no file dialog
  EXPECT_EQ(engine.filePaths, std::vector<std::string>{"/fw/meridox.cbz"});
  EXPECT_EQ(engine.Of(WM_USER_START_UPGRADE).size(), 1u);
}

// The context menu: About, and for support the log of this start of the program and its folder.
TEST_F(MainWindowRunTest, ContextMenuCopiesTheLogAndOpensItsFolder) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  int reads = 0;
  window->SetLog(
      [&] {
        ++reads;
        return QStringLiteral("[2026/12/15 10:00:00.000] Initalization.\n[2026/12/15 10:00:01.000]T: AT\n");
      },
      QStringLiteral("/home/u/.local/state/corvadock-upgrader"));
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100), window->mapToGlobal(QPoint(100, 100)));
  QCoreApplication::sendEvent(window.get(), &event);
  QMenu* menu = window->findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator()) texts << action->text();
  }
  EXPECT_EQ(texts, (QStringList{QStringLiteral("About CorvaDock+ / Meridox Upgrader"), QStringLiteral("History..."),
                                QStringLiteral("Copy log"), QStringLiteral("Open log folder")}));
  QGuiApplication::clipboard()->clear();
  for (QAction* action : menu->actions()) {
    if (action->text() == QStringLiteral("Copy log")) action->trigger();
    if (action->text() == QStringLiteral("Open log folder")) action->trigger();
  }
  EXPECT_EQ(reads, 1);  // read when copied, not before
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("[2026/12/15 10:00:00.000] Initalization.\n[2026/12/15 10:00:01.000]T: AT\n"));
  EXPECT_EQ(desktop.folders, std::vector<QString>{QStringLiteral("/home/u/.local/state/corvadock-upgrader")});
  menu->close();
}

}  // namespace
}  // namespace corva::ui
