// The private temporary folder and the link-safe file operations.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace corva::platform {
namespace {

using test::EnvScope;
using test::TempDir;

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(PrivateTempRoot, TakesAPrivateRuntimeFolderElseMakesOneUnderTmp) {
  TempDir runtime;  // mkdtemp makes it 0700
  TempDir tmp;
  EnvScope tmpdir("TMPDIR", tmp.path());
  {
    EnvScope xdg("XDG_RUNTIME_DIR", runtime.path());
    EXPECT_EQ(PrivateTempRoot(), runtime.path());
  }
  const std::string own = tmp.path() + "/corvadock-" + std::to_string(geteuid());
  {
    ASSERT_EQ(chmod(runtime.path().c_str(), 0755), 0);  // open to others: not used
    EnvScope xdg("XDG_RUNTIME_DIR", runtime.path());
    EXPECT_EQ(PrivateTempRoot(), own);
    struct stat st;
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(PrivateTempRoot(), own);  // found again and accepted

  ASSERT_EQ(chmod(own.c_str(), 0777), 0);  // someone widened it: refused
  EXPECT_EQ(PrivateTempRoot(), "");
  ASSERT_EQ(rmdir(own.c_str()), 0);
  ASSERT_EQ(symlink(runtime.path().c_str(), own.c_str()), 0);  // a planted link: refused
  EXPECT_EQ(PrivateTempRoot(), "");
}

TEST(DeleteTree, RemovesLinksNeverWhatTheyPointAt) {
  TempDir outside;
  outside.Write("precious.txt", {1, 2, 3});
  TempDir work;
  const std::string tree = work / "tree";
  ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tree + "/a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tree + "/a/b").c_str(), 0700), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (tree + "/a/b/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((outside / "precious.txt").c_str(), (tree + "/filelink").c_str()), 0);
  const int fd = open((tree + "/a/file").c_str(), O_CREAT | O_WRONLY, 0600);
  close(fd);

  DeleteTree(tree);
  EXPECT_FALSE(Exists(tree));
  EXPECT_TRUE(Exists(outside / "precious.txt"));

  // The folder itself a link: the link goes, its target stays whole.
  const std::string link = work / "link";
  ASSERT_EQ(symlink(outside.path().c_str(), link.c_str()), 0);
  DeleteTree(link + "/");
  EXPECT_FALSE(Exists(link));
  EXPECT_TRUE(Exists(outside / "precious.txt"));

  DeleteTree("");  // nothing
  DeleteTree(work / "missing");
}

TEST(CreateFileIn, NeverOpensWhatIsAlreadyThere) {
  TempDir work;
  const std::string folder = work / "private";
  const int dir = MakePrivateFolder(folder);
  ASSERT_GE(dir, 0);
  EXPECT_LT(MakePrivateFolder(folder), 0);  // exists already
  ASSERT_EQ(symlink("/etc/passwd", (folder + "/planted").c_str()), 0);
  EXPECT_LT(CreateFileIn(dir, "planted"), 0);
  EXPECT_LT(CreateFileIn(dir, "../escape"), 0);
  const int file = CreateFileIn(dir, "new.gz");
  ASSERT_GE(file, 0);
  const uint8_t data[] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(WriteAll(file, data, sizeof data));
  uint8_t back[3];
  EXPECT_TRUE(ReadAllAt(file, back, 3, 2));
  EXPECT_EQ(back[0], 3);
  EXPECT_FALSE(ReadAllAt(file, back, 3, 4));  // the file ends first
  EXPECT_LT(CreateFileIn(dir, "new.gz"), 0);
  close(file);
  close(dir);
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A settings file its user made 0600 (it may hold a server's address) stays so when the program
// writes it again, whatever the umask; a new one is the user's alone.
TEST(ReplaceFileContents, KeepsTheFilesModeAndMakesANewFileTheUsersAlone) {
  TempDir work;
  const mode_t umaskBefore = umask(022);
  struct Case {
    const char* name;
    int mode;  // -1: no file yet
    mode_t umask;
    mode_t after;
  };
  const Case cases[] = {
      {"kept-0600", 0600, 022, 0600}, {"kept-0640", 0640, 022, 0640}, {"kept-0644", 0644, 077, 0644},
      {"new", -1, 022, 0600},         {"new-umask-0", -1, 0, 0600},
  };
  for (const Case& c : cases) {
    const std::string path = work / c.name;
    if (c.mode >= 0) {
      ASSERT_TRUE(ReplaceFileContents(path, "old\n"));
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.mode)), 0);
    }
    umask(c.umask);
    EXPECT_TRUE(ReplaceFileContents(path, "new\n")) << c.name;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
  }
  umask(umaskBefore);
}

}  // namespace
}  // namespace corva::platform
