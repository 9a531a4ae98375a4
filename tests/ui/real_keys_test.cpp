// The Menu key and Shift+F10 as a keyboard sends them: through a real X server (tests/ui/x-session.sh
// runs this on a private Xvfb), typed with XTEST into the window that has the X input focus, as
// the keyboard's own keys are. The X server and Qt's xcb platform turn the Menu key into a context
// menu event for the focused control before the key itself, which a shortcut map never shows:
// whatever control has the focus, the window's menu opens, under its Menu button, and no other.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "ui/main_window.h"
#include "ui_fakes.h"

namespace corva::ui {
namespace {

using test::WaitUntil;

bool Xdotool(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), arguments);
  return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

TEST(RealKeys, TheMenuKeyAndShiftF10OpenTheWindowsMenuFromEveryControl) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    GTEST_SKIP() << "run through tests/ui/x-session.sh (ctest: ui_real_keys)";
  test::TestSettings settings;
  test::RecordingDesktop desktop;
  test::FakeEngineLink engine;
  MainWindow window(settings.settings, desktop);
  window.AttachEngine(&engine);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString id = QString::number(window.winId());
  QWidget* menuButton = window.Control(IDC_MENU);
  const QPoint underTheButton = menuButton->mapToGlobal(QPoint(0, menuButton->height()));
  struct Focus {
    const char* name;
    int id;
  };
  for (const char* key : {"Menu", "shift+F10"}) {
    for (const Focus& focus : {Focus{"the file field", IDC_FILE_PATH}, Focus{"START", IDC_START}, Focus{"OPEN", IDC_OPEN},
                               Focus{"EXIT", IDC_EXIT}, Focus{"the Menu button", IDC_MENU}}) {
      SCOPED_TRACE(std::string(key) + " in " + focus.name);
      window.Control(focus.id)->setFocus(Qt::TabFocusReason);
      // The X input focus on the window (no window manager gives it), then the key through XTEST.
      ASSERT_TRUE(Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}));
      ASSERT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }));
      ASSERT_TRUE(Xdotool({QStringLiteral("key"), QString::fromUtf8(key)}));
      EXPECT_TRUE(WaitUntil([&] { return QApplication::activePopupWidget() != nullptr; })) << "no menu opened";
      QTest::qWait(150);  // anything the key still brings
      QWidget* popup = QApplication::activePopupWidget();
      EXPECT_EQ(popup, window.windowMenu()) << (popup ? popup->metaObject()->className() : "none")
                                            << (popup ? " " + qobject_cast<QMenu*>(popup)->actions().value(0)->text().toStdString() : "");
      if (popup == window.windowMenu()) {
        EXPECT_EQ(popup->pos(), underTheButton);
      }
      // Closed as the user would, with Escape through the X server.
      ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
      EXPECT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
      while (QWidget* left = QApplication::activePopupWidget()) left->close();
    }
  }
}

}  // namespace
}  // namespace corva::ui
