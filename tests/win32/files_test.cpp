// The temporary folder and the file operations of the Windows port layer.
#include <gtest/gtest.h>

#include <windows.h>

#include <io.h>

#include "platform/files.h"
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

}  // namespace
}  // namespace corva::platform
