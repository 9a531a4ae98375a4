// The windows' per-run log file on Windows: under %LOCALAPPDATA%\corvadock-upgrader, through
// wide paths (a Hangul user name), the last ten kept, each file new and the user's alone.
#include <gtest/gtest.h>

// The engine's message names first: windows.h defines some of them as macros of equal value.
#include "ui_common/log_file.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/win32/wide.h"
#include "support/temp_dir.h"

namespace corva::ui {
namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

bool Exists(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(Widen(path)), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

LogLine Line(const std::string& text, int kind) {
  LogLine line;
  line.time = platform::LocalTime{2024, 3, 9, 7, 5, 2, 41};
  line.kind = kind;
  line.text = text;
  return line;
}

// Sets a variable through the wide environment (the narrow one cannot carry Hangul) for a scope.
class WideEnv {
 public:
  WideEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[4096];
    const DWORD n = GetEnvironmentVariableW(name, old, 4096);
    had_ = n > 0 && n < 4096;
    if (had_) old_.assign(old, n);
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~WideEnv() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

 private:
  std::wstring name_;
  bool had_ = false;
  std::wstring old_;
};

TEST(WindowsLogFile, GoesUnderLocalAppDataOfAHangulUser) {
  test::TempDir work;
  // C:\...\사용자\AppData\Local, not there yet: the folders are made.
  const std::string local = work.path() + "/\xec\x82\xac\xec\x9a\xa9\xec\x9e\x90/AppData/Local";
  std::wstring wideLocal = Widen(local);
  for (auto& c : wideLocal)
    if (c == L'/') c = L'\\';
  WideEnv env(L"LOCALAPPDATA", wideLocal);
  const std::string folder = LogFile::DefaultFolder();
  EXPECT_EQ(folder, Narrow(wideLocal) + "\\corvadock-upgrader");

  auto file = LogFile::Create(folder, platform::LocalTime{2024, 3, 9, 7, 5, 2, 41});
  ASSERT_NE(file, nullptr);
  file->Write(Line("Initalization.\r\n", LOG_KIND_INFO));
  file->Write(Line("at+hwver\n", LOG_KIND_TX));
  const std::string expectedName = "upgrader-20240309-070502-041-" + std::to_string(GetCurrentProcessId()) + ".log";
  EXPECT_EQ(file->path(), folder + "\\" + expectedName);
  EXPECT_EQ(ReadFile(file->path()),
            "[2024/03/09 07:05:02.041] Initalization.\r\n[2024/03/09 07:05:02.041]T: at+hwver\n");
  EXPECT_TRUE(platform::IsPrivateFolder(folder));
  // The same start again cannot reuse the file: a new one or none.
  EXPECT_EQ(LogFile::Create(folder, platform::LocalTime{2024, 3, 9, 7, 5, 2, 41}), nullptr);
}

TEST(WindowsLogFile, KeepsTheLastTenAndNothingElseIsTouched) {
  test::TempDir work;
  const std::string folder = work / "logs";
  ASSERT_TRUE(platform::MakeUserFolderTree(folder));
  std::ofstream(std::filesystem::path(Widen(folder + "/notes.txt"))) << "not a log";
  std::vector<std::string> paths;
  for (int i = 0; i < 13; ++i) {
    auto file = LogFile::Create(folder, platform::LocalTime{2024, 3, 9, 7, 5, i, 0});
    ASSERT_NE(file, nullptr) << i;
    paths.push_back(file->path());
  }
  int logs = 0;
  for (const std::string& name : platform::FolderNames(folder)) logs += LogFile::IsLogName(name) ? 1 : 0;
  EXPECT_EQ(logs, LogFile::kFilesKept);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Exists(paths[i])) << i;
  for (int i = 3; i < 13; ++i) EXPECT_TRUE(Exists(paths[i])) << i;
  EXPECT_TRUE(Exists(folder + "/notes.txt"));
}

}  // namespace
}  // namespace corva::ui
