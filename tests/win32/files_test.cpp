// The temporary folder and the file operations of the Windows port layer.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <io.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/win32/security.h"
#include "platform/win32/wide.h"
#include "support/temp_dir.h"

namespace corva::platform {
namespace {

using win32::Widen;

bool Exists(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(WindowsFiles, TheTemporaryRootIsAPrivateFolderUnderTheUsersTemp) {
  const std::string root = PrivateTempRoot();
  ASSERT_FALSE(root.empty());
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  EXPECT_EQ(root, win32::Narrow(temp, n) + "corvadock");
  EXPECT_TRUE(IsPrivateFolder(root));
  EXPECT_EQ(PrivateTempRoot(), root);  // found again and accepted
  EXPECT_FALSE(IsPrivateFolder(root + "\\missing"));
}

TEST(WindowsFiles, PrivateFilesAreMadeNewAndReadBack) {
  test::TempDir work;
  const std::string folder = work / "private";
  const int dir = MakePrivateFolder(folder);
  ASSERT_GE(dir, 0);
  EXPECT_TRUE(IsPrivateFolder(folder));
  EXPECT_LT(MakePrivateFolder(folder), 0);  // already there

  const int file = CreateFileIn(dir, "image.gz");
  ASSERT_GE(file, 0);
  EXPECT_LT(CreateFileIn(dir, "image.gz"), 0);  // never opens what is there
  for (const char* bad : {"", "..", "a/b", "a\\b", "c:x"}) EXPECT_LT(CreateFileIn(dir, bad), 0) << bad;
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(WriteAll(file, data.data(), data.size()));
  uint8_t back[4] = {};
  ASSERT_TRUE(ReadAllAt(file, back, 4, 4));
  EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_FALSE(ReadAllAt(file, back, 4, 6));  // past the end
  _close(file);
  _close(dir);

  uint64_t size = 0;
  const int opened = OpenRegularFile(folder + "/image.gz", &size);
  ASSERT_GE(opened, 0);
  EXPECT_EQ(size, data.size());
  _close(opened);
  EXPECT_LT(OpenRegularFile(folder, &size), 0);  // a folder is not a file
  EXPECT_LT(OpenRegularFile(folder + "/missing", &size), 0);
  EXPECT_EQ(ReadableAbsolutePath(folder + "/missing"), "");
  EXPECT_FALSE(ReadableAbsolutePath(folder + "/image.gz").empty());
}

TEST(WindowsFiles, DeleteTreeRemovesLinksNeverWhatTheyPointAt) {
  test::TempDir outside;
  outside.Write("precious.txt", {1, 2, 3});
  test::TempDir work;
  const std::string tree = work / "tree";
  ASSERT_TRUE(CreateDirectoryW(Widen(tree).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Widen(tree + "/a").c_str(), nullptr));
  work.Write("tree/a/file", {9});
  SetFileAttributesW(Widen(tree + "/a/file").c_str(), FILE_ATTRIBUTE_READONLY);
  const bool linked = CreateSymbolicLinkW(Widen(tree + "\\a\\dirlink").c_str(), Widen(outside.path()).c_str(),
                                          SYMBOLIC_LINK_FLAG_DIRECTORY);
  const DWORD linkError = linked ? 0 : GetLastError();
  DeleteTree(tree);
  EXPECT_FALSE(Exists(tree));
  EXPECT_TRUE(Exists(outside / "precious.txt"));
  if (!linked) std::printf("note: this system made no folder link (error %lu)\n", linkError);

  DeleteTree("");
  DeleteTree(work / "missing");
}

// Paths are UTF-8 text in the program; Korean folder and file names must reach the system whole.
TEST(WindowsFiles, HangulPathsGoThroughTheWideApi) {
  test::TempDir work;
  const std::string folder = work / "사용자/펌웨어";
  std::error_code error;
  ASSERT_TRUE(std::filesystem::create_directories(PathFromUtf8(folder), error)) << error.message();
  EXPECT_TRUE(Exists(folder));  // the wide name, not the ANSI code page's guess at it
  const std::string file = folder + "\\로그.txt";
  {
    std::ofstream out(PathFromUtf8(file), std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out.good());
    out << "한국어 줄\n";
  }
  EXPECT_TRUE(Exists(file));
  std::ifstream in(PathFromUtf8(file), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "한국어 줄\n");
  EXPECT_EQ(Utf8FromPath(PathFromUtf8(file)), file);
  EXPECT_EQ(Utf8FromPath(std::filesystem::canonical(PathFromUtf8(file))).find("로그.txt") != std::string::npos, true);
  uint64_t size = 0;
  const int fd = OpenRegularFile(file, &size);
  ASSERT_GE(fd, 0);
  _close(fd);
  EXPECT_EQ(size, std::string("한국어 줄\n").size());
  EXPECT_FALSE(ReadableAbsolutePath(file).empty());
  EXPECT_TRUE(MakeUserFolder(folder + "\\기록"));
  EXPECT_TRUE(Exists(folder + "\\기록"));
}

// The user's log folder under %LOCALAPPDATA% when the user name is Korean.
TEST(WindowsFiles, TheLogFolderFollowsAHangulLocalAppData) {
  test::TempDir work;
  const std::string appData = work / "홍길동\\AppData\\Local";
  wchar_t old[MAX_PATH + 1] = {};
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", old, MAX_PATH);
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", Widen(appData).c_str()));
  const std::string logs = UserLogFolder();
  SetEnvironmentVariableW(L"LOCALAPPDATA", n > 0 && n < MAX_PATH ? old : nullptr);
  EXPECT_EQ(logs, appData + "\\corvadock-upgrader");
  std::error_code error;
  EXPECT_TRUE(std::filesystem::create_directories(PathFromUtf8(logs + "/station-1"), error)) << error.message();
  EXPECT_TRUE(Exists(logs + "\\station-1"));
}

// A folder's owner and access list as SDDL, for the failure messages.
std::string DescriptorText(const std::string& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return "(no descriptor)";
  }
  wchar_t* text = nullptr;
  std::string out = "(not convertible)";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1,
                                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
                                                           nullptr)) {
    out = win32::Narrow(text);
    LocalFree(text);
  }
  LocalFree(sd);
  return out;
}

// The owner the folder is made with, and what the check accepts: the user's own, or the
// Administrators group's (what an elevated run made before the owner was set), never open to
// others.
TEST(WindowsFiles, APrivateFolderIsTheUsersAndAnElevatedRunsFolderIsAccepted) {
  test::TempDir work;
  const std::string folder = work / "made";
  const int dir = MakePrivateFolder(folder);
  ASSERT_GE(dir, 0);
  _close(dir);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(Widen(folder).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                  nullptr, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  wchar_t* ownerText = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(owner, &ownerText));
  EXPECT_EQ(std::wstring(ownerText), win32::CurrentUserSid());
  std::printf("note: the folder's owner is %s, the user %s\n", win32::Narrow(ownerText).c_str(),
              win32::Narrow(win32::CurrentUserSid()).c_str());
  LocalFree(ownerText);
  LocalFree(descriptor);

  // Folders made with a descriptor of the test's: owner and access list.
  const std::wstring user = win32::CurrentUserSid();
  struct Case {
    const char* name;
    std::wstring sddl;
    bool accepted;
  };
  const Case cases[] = {
      {"owned by the user, the user's alone", L"D:P(A;OICI;FA;;;" + user + L")O:" + user, true},
      {"owned by Administrators, the user's alone", L"O:BAD:P(A;OICI;FA;;;" + user + L")", true},
      {"owned by Administrators, open to everyone", L"O:BAD:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;WD)", false},
      // (wine keeps a folder's access list as the Unix mode: of the others, Everyone alone.)
      {"owned by the user, readable by everyone", L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FR;;;WD)O:" + user, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl.c_str(), SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
    const std::string path = work / ("case" + std::to_string(n++));
    bool made = CreateDirectoryW(Widen(path).c_str(), &attributes);
    DWORD madeError = made ? 0 : GetLastError();
    // wine makes the folder with its default access list when an owner is given as well: the
    // descriptor is put on again as a whole.
    if (made && !SetFileSecurityW(Widen(path).c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                                           PROTECTED_DACL_SECURITY_INFORMATION, sd)) {
      made = false;
      madeError = GetLastError();
    }
    LocalFree(sd);
    if (!made && madeError == ERROR_INVALID_OWNER) {
      std::printf("note: this system does not let the user give a folder to %s\n", c.name);
      continue;
    }
    ASSERT_TRUE(made) << madeError;
    EXPECT_EQ(IsPrivateFolder(path), c.accepted) << DescriptorText(path);
  }
}

// A settings file rewritten by the program keeps the access list it had; a new one is the
// user's alone.
TEST(WindowsFiles, AReplacedFileKeepsItsAccessListAndANewOneIsTheUsersAlone) {
  test::TempDir work;
  const std::string fresh = work / "new.conf";
  ASSERT_TRUE(ReplaceFileContents(fresh, "a\n"));
  HANDLE handle = CreateFileW(Widen(fresh).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(win32::IsPrivateObject(handle)) << DescriptorText(fresh);
  CloseHandle(handle);

  const std::string shared = work / "shared.conf";
  const std::wstring user = win32::CurrentUserSid();
  const std::wstring sddl = L"D:P(A;;FA;;;" + user + L")(A;;FR;;;WD)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
  handle = CreateFileW(Widen(shared).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(sd);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  const std::string before = DescriptorText(shared);
  ASSERT_TRUE(ReplaceFileContents(shared, "b\n"));
  EXPECT_EQ(DescriptorText(shared), before);
  std::ifstream in(PathFromUtf8(shared), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "b\n");
}

}  // namespace
}  // namespace corva::platform
