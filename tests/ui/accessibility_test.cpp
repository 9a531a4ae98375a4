// The main window as a screen reader reads it: through AT-SPI (tests/ui/atspi_reader.py, run by
// tests/ui/atspi-session.sh on a private X server and D-Bus session). Every shown control has a
// plain name and its role, hidden template controls and the empty footer are not there, the
// progress bar's value is the percent shown, and the status and details lines are text whose
// changes are heard.
#include <gtest/gtest.h>

#include <memory>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "engine/messages.h"
#include "ui/main_window.h"
#include "ui_fakes.h"

namespace corva::ui {
namespace {

using test::WaitUntil;

const QString kTitle = QStringLiteral("CorvaDock+ / Meridox Upgrader (v0.0.8)");

class Reader {
 public:
  Reader() {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(CORVA_ATSPI_READER), QString::number(QCoreApplication::applicationPid())});
  }
  ~Reader() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(3000)) process_.kill();
  }
  bool Ready() { return ReadLine() == QByteArray("ready"); }
  // The reader asks this process over D-Bus: the GUI thread keeps serving while it waits.
  QJsonValue Ask(const QString& command) {
    process_.write((command + QChar('\n')).toUtf8());
    return QJsonDocument::fromJson("[" + ReadLine() + "]").array().at(0);
  }

 private:
  QByteArray ReadLine() {
    if (!WaitUntil([this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }, 20000))
      return {};
    return process_.readLine().trimmed();
  }
  QProcess process_;
};

struct Seen {
  QString role;
  QString name;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << seen.role.toStdString() << " '" << seen.name.toStdString() << "'";
}

std::vector<Seen> Children(const QJsonObject& frame) {
  std::vector<Seen> seen;
  for (const QJsonValue& child : frame["children"].toArray())
    seen.push_back({child["role"].toString(), child["name"].toString()});
  return seen;
}

QJsonObject ChildNamed(const QJsonObject& frame, const QString& name) {
  for (const QJsonValue& child : frame["children"].toArray())
    if (child["name"].toString() == name) return child.toObject();
  return {};
}

// Every node below `node`, itself included.
void Walk(const QJsonObject& node, std::vector<QJsonObject>& out) {
  out.push_back(node);
  for (const QJsonValue& child : node["children"].toArray()) Walk(child.toObject(), out);
}

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
      GTEST_SKIP() << "run through tests/ui/atspi-session.sh (ctest: ui_accessibility)";
  }

  void Open(int developmentMode = 0) {
    if (developmentMode) settings.settings.SetInt("DEVELOPMENT", "DEV", developmentMode);
    window = std::make_unique<MainWindow>(settings.settings, desktop);
    window->AttachEngine(&engine);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    reader = std::make_unique<Reader>();
    ASSERT_TRUE(reader->Ready());
  }
  QJsonObject Tree(const QString& title = kTitle) { return reader->Ask(QStringLiteral("tree ") + title).toObject(); }

  test::TestSettings settings;
  test::RecordingDesktop desktop;
  test::FakeEngineLink engine;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<Reader> reader;
};

TEST_F(AccessibilityTest, EveryShownControlHasAPlainNameAndNothingHiddenIsThere) {
  Open();
  const QJsonObject frame = Tree();
  ASSERT_FALSE(frame.isEmpty()) << "no frame named " << kTitle.toStdString();
  EXPECT_EQ(frame["role"].toString(), QStringLiteral("frame"));
  const std::vector<Seen> expected = {
      {"push button", "Start"}, {"push button", "Open"}, {"push button", "Exit"},
      {"text", "Firmware file"}, {"progress bar", "Progress"}, {"status bar", "Status"},
      {"label", "Details"}, {"push button", "Menu"},
  };
  EXPECT_EQ(Children(frame), expected);
  std::vector<QJsonObject> nodes;
  Walk(frame, nodes);
  for (const QJsonObject& node : nodes) {
    SCOPED_TRACE(node["role"].toString().toStdString() + " '" + node["name"].toString().toStdString() + "'");
    EXPECT_TRUE(node["showing"].toBool());
    EXPECT_FALSE(node["name"].toString().isEmpty());
    EXPECT_FALSE(node["name"].toString().contains(QChar('_')));  // no resource name ("START_")
    EXPECT_NE(node["role"].toString(), QStringLiteral("check box"));
  }
  for (const char* name : {"Start", "Open", "Exit", "Firmware file", "Menu"})
    EXPECT_FALSE(ChildNamed(frame, QString::fromUtf8(name))["description"].toString().isEmpty()) << name;
}

TEST_F(AccessibilityTest, PortSetupIsThereInDevelopmentMode) {
  Open(1);
  const QJsonObject frame = Tree(QStringLiteral("DEVELPEMENT mode enable - v (v0.0.8)"));
  ASSERT_FALSE(frame.isEmpty());
  EXPECT_EQ(ChildNamed(frame, QStringLiteral("Port Setup"))["role"].toString(), QStringLiteral("push button"));
  int portSetups = 0;
  for (const Seen& seen : Children(frame)) portSetups += seen.name == QStringLiteral("Port Setup");
  EXPECT_EQ(portSetups, 1);  // the template's hidden second one is not there
}

// The bar's value is the percent the window shows, whatever its range: the port search's steps,
// the download's segments.
TEST_F(AccessibilityTest, ProgressValueIsThePercentShown) {
  Open();
  struct Case {
    uintptr_t range;
    intptr_t part;
    intptr_t position;
    double percent;
  };
  const Case cases[] = {
      {33, UPGRADE_PART, 3, 9},           // 9.09 %: 9, never 3
      {33, UPGRADE_PART, 33, 100},
      {5, CHECK_COM_PORT_PART, 15, 51},   // 0 to 29: 15 of 29 steps
      {40000, UPGRADE_PART, 39999, 99},
      {40, UPGRADE_PART, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " of " + std::to_string(c.range));
    window->OnEngineMessage(WM_USER_PROG_SETUP, c.range, c.part);
    window->OnEngineMessage(WM_USER_PROG_PROC, 0, c.position);
    const QJsonObject bar = ChildNamed(Tree(), QStringLiteral("Progress"));
    EXPECT_EQ(bar["value"].toDouble(), c.percent);
    EXPECT_EQ(bar["minimum"].toDouble(), 0.0);
    EXPECT_EQ(bar["maximum"].toDouble(), 100.0);
  }
}

// The status and details lines are read as text, without the status texts' trailing blanks, and
// each change is heard as the text changing.
TEST_F(AccessibilityTest, StatusAndDetailsAreTextWhoseChangesAreHeard) {
  Open();
  reader->Ask(QStringLiteral("events"));
  window->OnEngineMessage(WM_USER_STATIC_LOG_CTRL, 0, 140);  // "Upgrade is in progress" and 39 blanks
  DockReport report;
  report.port = "/dev/ttyUSB0";
  report.model = "S6LA";
  window->OnDockIdentified(report);
  QTest::qWait(300);
  const QJsonObject frame = Tree();
  EXPECT_EQ(ChildNamed(frame, QStringLiteral("Status"))["text"].toString(), QStringLiteral("Upgrade is in progress"));
  EXPECT_EQ(ChildNamed(frame, QStringLiteral("Details"))["text"].toString(), QStringLiteral("S6LA on ttyUSB0"));
  bool statusHeard = false, detailsHeard = false;
  for (const QJsonValue& event : reader->Ask(QStringLiteral("events")).toArray()) {
    if (!event["type"].toString().startsWith(QStringLiteral("object:text-changed:insert"))) continue;
    if (event["name"].toString() == QStringLiteral("Status"))
      statusHeard = statusHeard || event["detail"].toString() == QStringLiteral("Upgrade is in progress");
    if (event["name"].toString() == QStringLiteral("Details"))
      detailsHeard = detailsHeard || event["detail"].toString() == QStringLiteral("S6LA on ttyUSB0");
  }
  EXPECT_TRUE(statusHeard);
  EXPECT_TRUE(detailsHeard);
  // A run's end that leaves only blanks leaves no text.
  window->SetFilePath(QStringLiteral("/fw/meridox.cbz"));
  window->Start();
  window->OnEngineMessage(WM_USER_BTN_CTRL, BTN_ENABLE, 0);
  EXPECT_EQ(ChildNamed(Tree(), QStringLiteral("Status"))["text"].toString(), QString());
}

}  // namespace
}  // namespace corva::ui
