// The settings file: a write that fails keeps the file as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/settings.h"
#include "support/temp_dir.h"

namespace corva::platform {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(IniSettings, AWriteThatFailsKeepsTheOldFile) {
  test::TempDir dir;
  const std::string path = dir / "ULVO/CorvaDockUpgrader.conf";
  IniSettings settings(path);
  settings.SetString("COMPORT", "PORT", "/dev/ttyUSB3");
  settings.SetInt("COMPORT", "BAUDRATE", 460800);
  const std::string before = ReadText(path);
  ASSERT_NE(before.find("BAUDRATE=460800"), std::string::npos) << before;

  // The temporary file's place taken by /dev/full: every write to it fails as on a full disk.
  const std::string temp = path + ".tmp";
  ASSERT_EQ(symlink("/dev/full", temp.c_str()), 0);
  settings.SetInt("COMPORT", "BAUDRATE", 115200);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadText(path), before);
  EXPECT_EQ(settings.GetString("COMPORT", "PORT", ""), "/dev/ttyUSB3");
  EXPECT_EQ(settings.GetInt("COMPORT", "BAUDRATE", 0), 460800);
  EXPECT_NE(lstat(temp.c_str(), &st), 0);  // the temporary (here the link) is gone
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // Once the disk has room again, the next write goes through.
  settings.SetInt("COMPORT", "BAUDRATE", 115200);
  EXPECT_EQ(settings.GetInt("COMPORT", "BAUDRATE", 0), 115200);
  EXPECT_EQ(settings.GetString("COMPORT", "PORT", ""), "/dev/ttyUSB3");
}

}  // namespace
}  // namespace corva::platform
