// main() of the window's tests: a QApplication (offscreen unless a platform is named, e.g. xcb
// under Xvfb for screenshots) around GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("ULVO"));
  QCoreApplication::setApplicationName(QStringLiteral("CorvaDockUpgraderTest"));
  QSettings::setDefaultFormat(QSettings::IniFormat);
  return RUN_ALL_TESTS();
}
