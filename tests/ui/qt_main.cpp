// main() of the window's tests: a QApplication (offscreen unless a platform is named, e.g. xcb
// under Xvfb for screenshots) around GoogleTest, with settings, logs and the run history in the
// build tree's test home.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QSettings>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/test_home.h"

int main(int argc, char** argv) {
  corva::test::UseTestHome(CORVA_TEST_HOME);
  // Qt wants a runtime folder of the user's own and says so on every start without one (a CI
  // shell, a build listing the tests): each user who runs the tests gets one in the temporary
  // folder (not in the build tree, which CI hands from root to another user and back).
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    std::error_code noTemp;
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path(noTemp) / ("corva-test-runtime-" + std::to_string(::geteuid()));
    std::error_code ignored;
    std::filesystem::create_directories(runtime, ignored);
    ::chmod(runtime.c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", QByteArray(runtime.c_str()));
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("ULVO"));
  QCoreApplication::setApplicationName(QStringLiteral("CorvaDockUpgraderTest"));
  QSettings::setDefaultFormat(QSettings::IniFormat);
  return RUN_ALL_TESTS();
}
