// The log window's view (time stamp, prefix, colour, line ends, batches from another thread)
// and the per-run log file (private, the last ten kept).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <QDir>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "ui_common/log_file.h"
#include "ui/log_window.h"
#include "ui_fakes.h"

namespace corva::ui {
namespace {

LogLine Line(std::string text, int kind = LOG_KIND_INFO, Colour colour = kBlack) {
  return LogLine{platform::LocalTime{2024, 3, 9, 7, 5, 2, 41}, kind, colour, std::move(text)};
}

TEST(LogWindow, ColourValuesAreBgr) {
  struct Case {
    Colour value;
    QColor colour;
  };
  for (const Case& c : {Case{kRed, QColor(255, 0, 0)}, Case{kRxColour, QColor(0, 0, 255)},
                        Case{kTimerColour, QColor(204, 153, 0)}, Case{kTxColour, QColor(153, 51, 0)},
                        Case{kBlack, QColor(0, 0, 0)}})
    EXPECT_EQ(LogWindow::ToColour(c.value), c.colour);
}

TEST(LogWindow, ShowsEachLineStampedPrefixedAndColoured) {
  LogWindow window;
  EXPECT_TRUE(window.isHidden());
  EXPECT_EQ(window.geometry(), QRect(0, 200, 400, 700));
  // Lines as the engine's model holds them (a line end added where the text had none).
  window.Enqueue(Line("Initalization.\r\n", LOG_KIND_INFO, kRed));
  window.Enqueue(Line("AT+UPAPP\n", LOG_KIND_TX, kTxColour));
  window.Enqueue(Line("+START\n", LOG_KIND_RX, kRxColour));
  window.Flush();
  const QStringList lines = window.Text().split(QChar('\n'));
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], QStringLiteral("[2024/03/09 07:05:02.041] Initalization."));
  EXPECT_EQ(lines[1], QStringLiteral("[2024/03/09 07:05:02.041]T: AT+UPAPP"));
  EXPECT_EQ(lines[2], QStringLiteral("[2024/03/09 07:05:02.041]R: +START"));
  const QTextDocument* doc = window.view()->document();
  const Colour colours[] = {kRed, kTxColour, kRxColour};
  for (int i = 0; i < 3; ++i) {
    const QTextBlock block = doc->findBlockByNumber(i);
    EXPECT_EQ(block.begin().fragment().charFormat().foreground().color(), LogWindow::ToColour(colours[i])) << i;
  }
}

TEST(LogWindow, LinesFromAnotherThreadArriveInOrder) {
  LogWindow window;
  std::thread engine([&] {
    for (int i = 0; i < 500; ++i) window.Enqueue(Line("line " + std::to_string(i) + "\n"));
  });
  engine.join();
  ASSERT_TRUE(test::WaitUntil([&] { return window.Text().contains(QStringLiteral("line 499")); }));
  const QStringList lines = window.Text().split(QChar('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 500);
  for (int i = 0; i < 500; ++i) EXPECT_TRUE(lines[i].endsWith(QStringLiteral(" line %1").arg(i))) << i;
}

TEST(LogWindow, CleanAndEscape) {
  LogWindow window;
  int exits = 0;
  window.SetExitHandler([&] { ++exits; });
  window.Enqueue(Line("x\n"));
  window.Flush();
  window.Clean();
  EXPECT_TRUE(window.Text().isEmpty());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &escape);
  EXPECT_EQ(exits, 1);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogFile, WritesLinesToAPrivateFile) {
  QTemporaryDir base;
  const std::string folder = base.filePath(QStringLiteral("state/corvadock-upgrader")).toStdString();
  auto file = LogFile::Create(folder, platform::LocalTime{2024, 3, 9, 7, 5, 2, 41});
  ASSERT_NE(file, nullptr);
  file->Write(Line("Initalization.\r\n", LOG_KIND_INFO, kRed));
  file->Write(Line("at+hwver\n", LOG_KIND_TX));
  EXPECT_EQ(ReadFile(file->path()),
            "[2024/03/09 07:05:02.041] Initalization.\r\n[2024/03/09 07:05:02.041]T: at+hwver\n");
  struct stat info {};
  ASSERT_EQ(::stat(file->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(LogFile, KeepsTheLastTen) {
  QTemporaryDir base;
  const std::string folder = base.path().toStdString();
  std::ofstream(folder + "/notes.txt") << "not a log";
  std::vector<std::string> paths;
  for (int i = 0; i < 13; ++i) {
    auto file = LogFile::Create(folder, platform::LocalTime{2024, 3, 9, 7, 5, i, 0});
    ASSERT_NE(file, nullptr);
    paths.push_back(file->path());
  }
  QStringList logs = QDir(base.path()).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
  ASSERT_EQ(logs.size(), LogFile::kFilesKept);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(paths[i]))) << i;
  for (int i = 3; i < 13; ++i) EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(paths[i]))) << i;
  EXPECT_TRUE(QFileInfo::exists(base.filePath(QStringLiteral("notes.txt"))));
}

TEST(LogFile, DefaultFolderFollowsXdgStateHome) {
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  const QByteArray home = qgetenv("HOME");
  qputenv("XDG_STATE_HOME", "/var/tmp/state");
  EXPECT_EQ(LogFile::DefaultFolder(), "/var/tmp/state/corvadock-upgrader");
  qputenv("XDG_STATE_HOME", "relative/state");  // not absolute: ignored, as the XDG rules say
  qputenv("HOME", "/home/u");
  EXPECT_EQ(LogFile::DefaultFolder(), "/home/u/.local/state/corvadock-upgrader");
  qputenv("XDG_STATE_HOME", saved);
  qputenv("HOME", home);
}

}  // namespace
}  // namespace corva::ui
