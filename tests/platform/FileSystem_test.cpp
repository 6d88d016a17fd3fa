// The real file system over a temporary Wine-style root: files and handles, delete, move and copy
// with Windows semantics, attributes, DOS dates, drive types, labels, the current folder.
#include "platform/FileSystem.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <random>

#include "platform/CodePage.h"
#include "platform/linux/Environment.h"
#include "platform/FaultInjectingFileSystem.h"
#include "support/WineRoot.h"

namespace corvina {
namespace {

using testing::HostExists;
using testing::MakeTempFolder;
using testing::ReadHostFile;
using testing::RemoveTree;
using testing::WineRoot;
using testing::WriteHostFile;

// A turns the UTF-8 literals of these tests into the ANSI code page through Utf8ToAnsi, so
// Cyrillic names given to the file system and expected back from it are spelled in the same bytes.
std::string A(const char* utf8) { return Utf8ToAnsi(utf8); }

// Dos packs a date into the DOS date-time layout: the high 16 bits hold years since 1980 from bit
// 9, the month from bit 5 and the day; the low 16 hold the hour from bit 11, the minute from bit 5
// and half the seconds. Dos(1980, 1, 1, 0, 0, 0) gives a date word of 1 << 5 | 1 = 33, so 33 << 16
// = 0x00210000.
constexpr int32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  // The date word is made unsigned before the shift by 16, so years from 2044 can set bit 31
  // without signed overflow, and the int32 result is then negative. second / 2 drops an odd
  // second, so 9:11 and 9:10 pack alike.
  return static_cast<int32_t>(static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day) << 16 |
                              static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2));
}

// XattrsWork reports whether the host file system under folder keeps user extended attributes;
// tests that look at user.DOSATTRIB skip, or expect fewer attribute bits, when it does not.
bool XattrsWork(const std::string& folder) {
  std::string probe = folder + "/.xattr-probe";
  WriteHostFile(probe, "");
  // The length 3 is "0x0" without its terminator, and flags 0 lets the call create the attribute
  // or replace it.
  bool ok = setxattr(probe.c_str(), "user.DOSATTRIB", "0x0", 3, 0) == 0;
  // The probe is removed whether or not the set worked, so it never shows up in listings or in
  // HostTree comparisons.
  unlink(probe.c_str());
  return ok;
}

// Each test gets a fresh WineRoot whose drive C is a new temporary host folder. The helpers take
// Windows paths and go through whichever file system is installed at the time.
class FileSystemTest : public ::testing::Test {
protected:
  // C gives the host path under drive C, so results can be checked with host calls that go around
  // the file system under test.
  std::string C(const std::string& host_relative) const { return root_.DriveC() + "/" + host_relative; }
  // FileSystem() is asked on every call, so after SetFileSystem installs another one, fs() reaches
  // that one.
  IFileSystem& fs() { return FileSystem(); }
  // Create makes the file or empties an existing one. An ASSERT inside this void helper only
  // leaves the helper, so the calling test goes on after a failure.
  void Write(const std::string& windows, const std::string& content) {
    std::string error;
    auto handle = fs().Open(windows, OpenMode::Create, error);
    ASSERT_NE(handle, nullptr) << error;
    // The whole content must be written in one call; a short write fails here.
    ASSERT_EQ(handle->Write(content.data(), static_cast<int64_t>(content.size())),
              static_cast<int64_t>(content.size()));
  }
  // Read gives the error text in angle brackets when the open fails, so a comparison with the
  // expected content shows why and nothing is dereferenced.
  std::string Read(const std::string& windows) {
    std::string error;
    auto handle = fs().Open(windows, OpenMode::Read, error);
    if (!handle) return "<" + error + ">";
    // The buffer is sized from Size() at open time, and the count Read returns is not checked.
    std::string content(static_cast<size_t>(handle->Size()), '\0');
    handle->Read(content.data(), static_cast<int64_t>(content.size()));
    return content;
  }

  WineRoot root_;
};

TEST_F(FileSystemTest, HandlesReadWriteSeekTruncateAndRefuseWhatWindowsRefuses) {
  Write("C:\\data.bin", "0123456789");
  std::string error;
  // The file is opened in another letter case than it was written in, so names are matched without
  // regard to case.
  auto handle = fs().Open("C:\\DATA.BIN", OpenMode::ReadWrite, error);
  ASSERT_NE(handle, nullptr) << error;
  EXPECT_EQ(handle->Size(), 10);
  // Origin 2 counts from the end: 10 - 3 = 7, and Seek returns the new position.
  EXPECT_EQ(handle->Seek(-3, 2), 7);
  char buffer[8] = {};
  // Only 3 bytes are left after position 7, so a request for 8 gives 3.
  EXPECT_EQ(handle->Read(buffer, 8), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  // At the end a read gives 0, not an error.
  EXPECT_EQ(handle->Read(buffer, 8), 0);
  // Writing "ab" at 2 covers "23", and truncating to 5 keeps "01ab4".
  EXPECT_EQ(handle->Seek(2, 0), 2);
  EXPECT_EQ(handle->Write("ab", 2), 2);
  EXPECT_TRUE(handle->Truncate(5));
  // The handle is closed before the host file is read back.
  handle.reset();
  EXPECT_EQ(*ReadHostFile(C("data.bin")), "01ab4");

  struct Refusal {
    const char* path;
    OpenMode mode;
  };
  // Read-only is set first so that the ReadWrite and Create cases on data.bin are refused for it.
  fs().SetFileAttributes("C:\\data.bin", faReadOnly);
  // The folder is made with a host call, around the file system under test.
  mkdir(C("folder").c_str(), 0777);
  // The cases are a missing file, a missing parent, a folder opened as a file, a read-only file
  // opened for writing and for creating, and an unmapped drive.
  const Refusal refusals[] = {
      {"C:\\missing.bin", OpenMode::Read},   {"C:\\no\\such\\folder\\x", OpenMode::Create},
      {"C:\\folder", OpenMode::Read},        {"C:\\data.bin", OpenMode::ReadWrite},
      {"C:\\data.bin", OpenMode::Create},    {"Q:\\x", OpenMode::Create},
  };
  for (const Refusal& refusal : refusals) {
    // error is cleared for each case, so a message left by an earlier refusal cannot pass for this
    // one.
    error.clear();
    EXPECT_EQ(fs().Open(refusal.path, refusal.mode, error), nullptr) << refusal.path;
    EXPECT_FALSE(error.empty()) << refusal.path;
  }
  EXPECT_EQ(*ReadHostFile(C("data.bin")), "01ab4");  // the refused Create did not truncate it
  EXPECT_EQ(Read("C:\\data.bin"), "01ab4");          // reading a read-only file is fine
}

TEST_F(FileSystemTest, DeleteFileRefusesReadOnlyFilesAndFolders) {
  Write("C:\\plain.txt", "p");
  Write("C:\\locked.txt", "l");
  ASSERT_TRUE(fs().SetFileAttributes("C:\\locked.txt", faReadOnly));
  ASSERT_TRUE(fs().CreateDirectory("C:\\Folder"));
  struct Case {
    const char* path;
    bool deleted;
    const char* host;
    bool remains;
  };
  // deleted is what DeleteFile must return and remains whether the host entry must still be there;
  // a missing file is neither deleted nor present.
  const Case cases[] = {
      {"C:\\PLAIN.TXT", true, "plain.txt", false},
      {"C:\\locked.txt", false, "locked.txt", true},
      {"C:\\Folder", false, "Folder", true},
      {"C:\\missing.txt", false, "missing.txt", false},
  };
  for (const Case& test : cases) {
    // The plain file is named in upper case, so deletion also matches names without regard to
    // case.
    EXPECT_EQ(fs().DeleteFile(test.path), test.deleted) << test.path;
    EXPECT_EQ(HostExists(C(test.host)), test.remains) << test.path;
  }
  // Once read-only is cleared the file goes.
  ASSERT_TRUE(fs().SetFileAttributes("C:\\locked.txt", 0));
  EXPECT_TRUE(fs().DeleteFile("C:\\locked.txt"));
}

TEST_F(FileSystemTest, FoldersAreCreatedOneLevelAndRemovedOnlyWhenEmpty) {
  EXPECT_TRUE(fs().CreateDirectory("C:\\One"));
  EXPECT_FALSE(fs().CreateDirectory("C:\\ONE"));            // exists, in another case
  EXPECT_FALSE(fs().CreateDirectory("C:\\Two\\Three"));     // parent missing
  Write("C:\\One\\f.txt", "f");
  EXPECT_FALSE(fs().RemoveDirectory("C:\\one"));            // not empty
  EXPECT_TRUE(fs().DeleteFile("C:\\one\\F.TXT"));
  EXPECT_TRUE(fs().RemoveDirectory("C:\\one"));
  EXPECT_FALSE(HostExists(C("One")));
}

TEST_F(FileSystemTest, ForceDirectoriesCreatesEveryMissingLevel) {
  // The trailing backslash is accepted, and every missing level, down to the last, is made.
  const std::string deep = A("C:\\Program Files\\Корвина\\Уровень 2\\Уровень 3\\");
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(HostExists(C("Program Files/Корвина/Уровень 2/Уровень 3")));
  // A path that exists already, spelled in another case, still succeeds.
  EXPECT_TRUE(ForceDirectories(A("c:\\PROGRAM FILES\\корвина")));  // exists already
  // A bare drive root counts as an existing folder.
  EXPECT_TRUE(ForceDirectories("C:\\"));
  Write("C:\\blocker", "b");
  // A file where a folder is needed makes the call fail; an unmapped drive and an empty path fail
  // too.
  EXPECT_FALSE(ForceDirectories("C:\\blocker\\below"));
  EXPECT_FALSE(ForceDirectories("Q:\\a\\b"));
  EXPECT_FALSE(ForceDirectories(""));
}

// made tells whether the call created the folder itself, which a caller that must remove it again
// relies on; a folder that was there, or one it could not make, is not its own.
TEST_F(FileSystemTest, ForceDirectoriesTellsWhetherItMadeTheFolderItself) {
  ASSERT_TRUE(fs().CreateDirectory("C:\\there"));
  Write("C:\\file", "f");
  struct Case {
    const char* path;
    bool result;
    bool made;
  };
  // result is what ForceDirectories returns and made whether it must report having created the
  // last folder itself.
  const Case cases[] = {
      {"C:\\there", true, false},
      {"C:\\THERE\\", true, false},         // another spelling of an existing folder
      {"C:\\there\\new", true, true},
      {"C:\\fresh\\a\\b", true, true},    // with missing parents
      {"C:\\fresh\\A", true, false},        // made just before
      {"C:\\THERE\\NEW\\deeper", true, true},  // below existing levels spelled otherwise
      {"C:\\fresh\\..\\dotted\\x", true, true},
      {"C:\\file\\below", false, false},
      {"C:\\file\\below\\more", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // made is reset before each call, so a call that leaves it untouched is read as "not made".
    bool made = false;
    EXPECT_EQ(ForceDirectories(c.path, &made), c.result);
    EXPECT_EQ(made, c.made);
  }
  // The ".." case ends at C:\dotted\x, since "fresh\.." names the root again.
  EXPECT_TRUE(HostExists(C("fresh/a/b")));
  EXPECT_TRUE(HostExists(C("there/new/deeper")));
  EXPECT_TRUE(HostExists(C("dotted/x")));
  // The levels just made are found again in any case.
  Write("C:\\There\\New\\DEEPER\\f.txt", "f");
  EXPECT_EQ(*ReadHostFile(C("there/new/deeper/f.txt")), "f");
}

// A deleted tree keeps only its read-only files and the folders above them, whether the real file
// system works on the host tree or a file system in front of it goes one change at a time; a link
// in the tree goes without anything it points to.
TEST_F(FileSystemTest, DeleteTreeKeepsOnlyReadOnlyFilesAndTheirFolders) {
  // Restore puts the real file system back however the test ends, a failed ASSERT in the loop
  // included, so later tests do not run against the wrapper.
  struct Restore {
    ~Restore() { SetFileSystem(nullptr); }
  } restore;
  // The same tree and the same checks run twice: once on the real file system, once through a
  // FaultInjectingFileSystem wrapped around it.
  for (const bool one_change_at_a_time : {false, true}) {
    SCOPED_TRACE(one_change_at_a_time ? "one change at a time" : "host tree");
    if (one_change_at_a_time) SetFileSystem(std::make_shared<FaultInjectingFileSystem>(RealFileSystem()));
    ASSERT_TRUE(ForceDirectories("C:\\Tree\\a\\b"));
    ASSERT_TRUE(ForceDirectories("C:\\Tree\\c\\d"));
    ASSERT_TRUE(ForceDirectories("C:\\Tree\\Empty"));
    Write("C:\\Tree\\top.txt", "t");
    Write("C:\\Tree\\a\\b\\deep.txt", "d");
    Write("C:\\Tree\\c\\d\\locked.txt", "l");
    Write("C:\\Tree\\c\\d\\plain.txt", "p");
    ASSERT_TRUE(fs().SetFileAttributes("C:\\Tree\\c\\d\\locked.txt", faReadOnly));
    // The tree is named in upper case, so the deletion finds it without regard to case.
    fs().DeleteTree("C:\\TREE");
    // The read-only file keeps c and c\d; everything else, empty folders included, is gone.
    for (const char* gone : {"Tree/a", "Tree/Empty", "Tree/top.txt", "Tree/c/d/plain.txt"})
      EXPECT_FALSE(HostExists(C(gone))) << gone;
    EXPECT_EQ(*ReadHostFile(C("Tree/c/d/locked.txt")), "l");
    // Once read-only is cleared a second deletion takes the whole tree.
    ASSERT_TRUE(fs().SetFileAttributes("C:\\Tree\\c\\d\\locked.txt", 0));
    fs().DeleteTree("C:\\Tree");
    EXPECT_FALSE(HostExists(C("Tree")));
    // Uninstalling here puts the real file system back for the link cases after the loop.
    SetFileSystem(nullptr);
  }
  ASSERT_TRUE(ForceDirectories("C:\\Tree"));
  ASSERT_TRUE(ForceDirectories("C:\\Kept"));
  Write("C:\\Kept\\precious.txt", "p");
  // Tree\link points at Kept; deleting Tree must take the link and leave what it points to.
  ASSERT_EQ(symlink(C("Kept").c_str(), C("Tree/link").c_str()), 0);
  fs().DeleteTree("C:\\Tree");
  EXPECT_FALSE(HostExists(C("Tree")));
  EXPECT_EQ(*ReadHostFile(C("Kept/precious.txt")), "p");
  // Nor when the tree itself is a link.
  ASSERT_EQ(symlink(C("Kept").c_str(), C("Linked").c_str()), 0);
  fs().DeleteTree("C:\\Linked");
  EXPECT_EQ(*ReadHostFile(C("Kept/precious.txt")), "p");
}

// Every file and folder below a host folder, as "relative/path" with a trailing "/" for folders.
std::vector<std::string> HostTree(const std::string& folder, const std::string& prefix = "") {
  std::vector<std::string> found;
  // A folder that cannot be opened gives an empty list.
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      // lstat, not stat, so a link is listed as a plain entry and never entered; an entry that
      // vanished since readdir is skipped.
      if (lstat((folder + "/" + name).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        found.push_back(prefix + name + "/");
        // Subfolders are listed under their own prefix, so every name is relative to the first
        // folder.
        for (std::string& inner : HostTree(folder + "/" + name, prefix + name + "/")) found.push_back(std::move(inner));
      } else {
        found.push_back(prefix + name);
      }
    }
    closedir(dir);
  }
  // readdir order is unspecified, so the list is sorted; two trees with the same entries then
  // compare equal whatever order they were made in.
  std::sort(found.begin(), found.end());
  return found;
}

// An emptied tree goes whole, named folders first; whatever else is in it goes as DeleteTree takes
// it (read-only files stay), and a named folder reached through a link is never touched.
TEST_F(FileSystemTest, DeleteEmptiedTreeEndsAsDeleteTree) {
  ASSERT_TRUE(ForceDirectories("C:\\Staged\\a\\b"));
  ASSERT_TRUE(ForceDirectories("C:\\Staged\\a\\c"));
  ASSERT_TRUE(ForceDirectories("C:\\Staged\\d"));
  // The named folders are given in mixed order, a child before its parent and another after it,
  // and the whole emptied tree still goes.
  fs().DeleteEmptiedTree("C:\\Staged", {"C:\\Staged\\a\\b", "C:\\Staged\\a", "C:\\Staged\\a\\c", "C:\\Staged\\d"});
  EXPECT_FALSE(HostExists(C("Staged")));

  // A file left behind, a folder that was not named, a read-only file.
  ASSERT_TRUE(ForceDirectories("C:\\Staged\\a\\b"));
  ASSERT_TRUE(ForceDirectories("C:\\Staged\\other"));
  Write("C:\\Staged\\a\\left.txt", "l");
  Write("C:\\Staged\\other\\locked.txt", "r");
  ASSERT_TRUE(fs().SetFileAttributes("C:\\Staged\\other\\locked.txt", faReadOnly));
  // Only a and a\b are named. left.txt and the unnamed folder other go as DeleteTree would take
  // them, and the read-only file keeps other.
  fs().DeleteEmptiedTree("C:\\Staged", {"C:\\Staged\\a\\b", "C:\\Staged\\a"});
  EXPECT_EQ(HostTree(C("Staged")), (std::vector<std::string>{"other/", "other/locked.txt"}));
  ASSERT_TRUE(fs().SetFileAttributes("C:\\Staged\\other\\locked.txt", 0));
  // An empty list of named folders still deletes the rest as DeleteTree does.
  fs().DeleteEmptiedTree("C:\\Staged", {});
  EXPECT_FALSE(HostExists(C("Staged")));

  // A named folder whose folder above it became a link elsewhere: the folder there stays.
  ASSERT_TRUE(ForceDirectories("C:\\Elsewhere\\empty"));
  ASSERT_TRUE(ForceDirectories("C:\\Staged"));
  // Staged\a is a link to Elsewhere, so the named Staged\a\empty reaches a folder outside the
  // tree, and "Staged\..\Elsewhere" names one directly; both must stay.
  ASSERT_EQ(symlink(C("Elsewhere").c_str(), C("Staged/a").c_str()), 0);
  fs().DeleteEmptiedTree("C:\\Staged", {"C:\\Staged\\a\\empty", "C:\\Staged\\a", "C:\\Staged\\..\\Elsewhere"});
  EXPECT_FALSE(HostExists(C("Staged")));
  EXPECT_TRUE(HostExists(C("Elsewhere/empty")));
}

// The real file system's one-look-up folder creation and tree deletion against the base versions
// (one change at a time, as a file system in front of another runs them), on two drives given the
// same random calls: names in other letter cases, "." and "..", files in the way, read-only files.
TEST_F(FileSystemTest, FolderCreationAndTreeDeletionMatchTheOneChangeAtATimeVersions) {
  // A second temporary folder becomes drive D, so the same calls run on two trees that start
  // empty: the real file system works on C, the wrapped one on D.
  const std::string other = MakeTempFolder();
  root_.MapDrive('d', other);
  IFileSystem& real = *RealFileSystem();
  // base wraps the real file system; its ForceDirectories, DeleteTree and DeleteEmptiedTree are
  // the versions the real one must agree with.
  FaultInjectingFileSystem base(RealFileSystem());
  // The parts give one letter in two cases, a Cyrillic letter in two cases, a name with a space,
  // and "." and "..".
  const std::string parts[] = {"a", "A", "b", A("ж"), A("Ж"), "c d", ".", ".."};
  // A fixed seed makes every run take the same steps, so a failing step, named by SCOPED_TRACE,
  // can be repeated.
  std::mt19937 random(12131);
  auto pick = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  for (int step = 0; step < 600; ++step) {
    std::string tail;
    // Each path has 1 to 4 levels. pick(5) == 0, about one time in five, lets a level come from
    // all 8 parts; otherwise only the first 6, without "." and "..".
    for (uint32_t depth = 1 + pick(4); depth > 0; --depth) tail += "\\" + parts[pick(pick(5) == 0 ? 8 : 6)];
    // About one path in six ends with a backslash.
    if (pick(6) == 0) tail += "\\";
    SCOPED_TRACE(tail);
    // Case 0 and case 1 each come about one time in ten; the other eight in ten call
    // ForceDirectories.
    switch (pick(10)) {
      case 0: {  // a file in the way, read-only now and then
        std::string error;
        const bool locked = pick(2) == 0;
        for (IFileSystem* fs : {&real, static_cast<IFileSystem*>(&base)}) {
          const std::string path = std::string(fs == &real ? "C:" : "D:") + tail;
          // The handle from Open is a temporary destroyed after the condition, so the file is
          // closed before read-only is set. The attribute is set only where the create worked, and
          // error is not checked.
          if (fs->Open(path, OpenMode::Create, error) && locked) fs->SetFileAttributes(path, faReadOnly);
        }
        break;
      }
      case 1:
        if (pick(2) == 0) {
          real.DeleteTree("C:" + tail);
          base.DeleteTree("D:" + tail);
        } else {
          // Named subfolders, some there and some not, in any case, with "." and ".." now and then.
          std::vector<std::string> on_c;
          std::vector<std::string> on_d;
          // Up to 5 named folders, each 1 to 3 levels below the tree, reaching "." and ".." about
          // one level in eight.
          for (uint32_t n = pick(6); n > 0; --n) {
            std::string below = tail;
            for (uint32_t depth = 1 + pick(3); depth > 0; --depth) below += "\\" + parts[pick(pick(8) == 0 ? 8 : 6)];
            on_c.push_back("C:" + below);
            on_d.push_back("D:" + below);
          }
          real.DeleteEmptiedTree("C:" + tail, on_c);
          base.DeleteEmptiedTree("D:" + tail, on_d);
        }
        break;
      default: {
        bool made_real = false;
        bool made_base = false;
        // The result and the made flag must both agree between the two versions.
        EXPECT_EQ(real.ForceDirectories("C:" + tail, &made_real), base.ForceDirectories("D:" + tail, &made_base));
        EXPECT_EQ(made_real, made_base);
      }
    }
    // After every step the two host trees must be the same; ASSERT stops at the first step where
    // they part.
    ASSERT_EQ(HostTree(root_.DriveC()), HostTree(other));
  }
  // Every entry of D's tree gets mode 0755 before RemoveTree.
  for (const std::string& name : HostTree(other)) chmod((other + "/" + name).c_str(), 0755);
  RemoveTree(other);
}

TEST_F(FileSystemTest, MoveFileRenamesAcrossFoldersAndNeverReplaces) {
  Write("C:\\a.txt", "A");
  Write("C:\\b.txt", "B");
  ASSERT_TRUE(fs().CreateDirectory("C:\\Sub"));
  EXPECT_FALSE(fs().MoveFile("C:\\a.txt", "C:\\B.TXT"));  // target exists in another case
  EXPECT_EQ(*ReadHostFile(C("a.txt")), "A");
  EXPECT_EQ(*ReadHostFile(C("b.txt")), "B");
  EXPECT_FALSE(fs().MoveFile("C:\\missing.txt", "C:\\c.txt"));
  EXPECT_FALSE(fs().MoveFile("C:\\a.txt", "C:\\NoFolder\\a.txt"));
  EXPECT_TRUE(fs().MoveFile("C:\\A.TXT", "C:\\sub\\moved.txt"));
  EXPECT_FALSE(HostExists(C("a.txt")));
  EXPECT_EQ(*ReadHostFile(C("Sub/moved.txt")), "A");
  // A change of letter case only renames.
  EXPECT_TRUE(fs().MoveFile("C:\\Sub\\moved.txt", "C:\\Sub\\MOVED.TXT"));
  EXPECT_TRUE(HostExists(C("Sub/MOVED.TXT")));
  EXPECT_FALSE(HostExists(C("Sub/moved.txt")));
  // Folders move too, but not into themselves.
  EXPECT_FALSE(fs().MoveFile("C:\\Sub", "C:\\Sub\\Inner"));
  EXPECT_TRUE(fs().MoveFile("C:\\Sub", "C:\\Moved"));
  EXPECT_EQ(*ReadHostFile(C("Moved/MOVED.TXT")), "A");
}

TEST_F(FileSystemTest, MoveFileAcrossDevicesKeepsDataAttributesAndDate) {
  struct stat tmp_st, shm_st;
  // The test runs only when /dev/shm is a different device from the root, since only then can a
  // rename not carry the file and the move has to copy it.
  if (stat("/dev/shm", &shm_st) != 0 || stat(root_.Root().c_str(), &tmp_st) != 0 || shm_st.st_dev == tmp_st.st_dev)
    GTEST_SKIP() << "no second device (/dev/shm) to move to";
  std::string other = MakeTempFolder("/dev/shm");
  root_.MapDrive('d', other);
  const int32_t date = Dos(2001, 2, 3, 4, 5, 6);
  Write("C:\\file.txt", "payload");
  ASSERT_TRUE(fs().SetFileDate("C:\\file.txt", date));
  // Hidden is kept in an extended attribute, so it is asked for only when both folders keep them;
  // read-only alone is expected otherwise.
  const int32_t attributes = XattrsWork(root_.DriveC()) && XattrsWork(other) ? faReadOnly | faHidden : faReadOnly;
  ASSERT_TRUE(fs().SetFileAttributes("C:\\file.txt", attributes));
  ASSERT_TRUE(ForceDirectories("C:\\Tree\\Inner"));
  Write("C:\\Tree\\Inner\\deep.txt", "deep");

  EXPECT_TRUE(fs().MoveFile("C:\\file.txt", "D:\\file.txt"));
  EXPECT_FALSE(HostExists(C("file.txt")));
  EXPECT_EQ(*ReadHostFile(other + "/file.txt"), "payload");
  EXPECT_EQ(fs().GetFileAttributes("D:\\file.txt"), attributes);
  // The DOS date survives the copy made for the move.
  EXPECT_EQ(fs().FileAge("D:\\file.txt"), date);

  // A folder with a nested file moves across devices too.
  EXPECT_TRUE(fs().MoveFile("C:\\Tree", "D:\\Tree"));
  EXPECT_FALSE(HostExists(C("Tree")));
  EXPECT_EQ(*ReadHostFile(other + "/Tree/Inner/deep.txt"), "deep");

  Write("C:\\again.txt", "new");
  // D:\file.txt exists in another case, so the move is refused and both files keep their content.
  EXPECT_FALSE(fs().MoveFile("C:\\again.txt", "D:\\FILE.TXT"));  // never replaces, across devices too
  EXPECT_EQ(*ReadHostFile(other + "/file.txt"), "payload");
  EXPECT_EQ(*ReadHostFile(C("again.txt")), "new");
  // The moved read-only file gets owner write back before its folder is removed.
  chmod((other + "/file.txt").c_str(), 0644);
  RemoveTree(other);
}

TEST_F(FileSystemTest, CopyFileHonoursFailIfExistsAndReadOnlyTargets) {
  Write("C:\\src.txt", "source");
  const int32_t date = Dos(1999, 12, 31, 23, 59, 58);
  ASSERT_TRUE(fs().SetFileDate("C:\\src.txt", date));
  // The last argument is fail-if-exists; the target is new here, so the copy goes ahead, in
  // another case for the source, and keeps the source's date.
  EXPECT_TRUE(fs().CopyFile("C:\\SRC.TXT", "C:\\copy.txt", true));
  EXPECT_EQ(*ReadHostFile(C("copy.txt")), "source");
  EXPECT_EQ(fs().FileAge("C:\\copy.txt"), date);

  Write("C:\\old.txt", "old");
  // With fail-if-exists the existing target, named in another case, is refused and left as it was.
  EXPECT_FALSE(fs().CopyFile("C:\\src.txt", "C:\\OLD.TXT", true));
  EXPECT_EQ(*ReadHostFile(C("old.txt")), "old");
  // Without it the target is replaced.
  EXPECT_TRUE(fs().CopyFile("C:\\src.txt", "C:\\OLD.TXT", false));
  EXPECT_EQ(*ReadHostFile(C("old.txt")), "source");

  ASSERT_TRUE(fs().SetFileAttributes("C:\\old.txt", faReadOnly));
  Write("C:\\newer.txt", "newer");
  // A read-only target is refused even when replacing is allowed.
  EXPECT_FALSE(fs().CopyFile("C:\\newer.txt", "C:\\old.txt", false));
  EXPECT_EQ(*ReadHostFile(C("old.txt")), "source");

  // Copying a file onto itself must not empty it.
  EXPECT_FALSE(fs().CopyFile("C:\\src.txt", "c:\\src.txt", false));
  EXPECT_EQ(*ReadHostFile(C("src.txt")), "source");
  EXPECT_FALSE(fs().CopyFile("C:\\missing.txt", "C:\\x.txt", false));
  EXPECT_FALSE(HostExists(C("x.txt")));

  // A read-only source gives a read-only copy, as on Windows.
  EXPECT_TRUE(fs().CopyFile("C:\\old.txt", "C:\\old-copy.txt", true));
  EXPECT_EQ(fs().GetFileAttributes("C:\\old-copy.txt") & faReadOnly, faReadOnly);
}

TEST_F(FileSystemTest, AttributesRoundTripThroughModeAndDosAttrib) {
  if (!XattrsWork(root_.DriveC())) GTEST_SKIP() << "the temporary folder keeps no extended attributes";
  Write("C:\\f.txt", "f");
  EXPECT_EQ(fs().GetFileAttributes("C:\\f.txt"), faArchive);  // a file nobody marked
  ASSERT_TRUE(fs().CreateDirectory("C:\\d"));
  EXPECT_EQ(fs().GetFileAttributes("C:\\D"), faDirectory);
  // -1 marks a name that does not exist.
  EXPECT_EQ(fs().GetFileAttributes("C:\\missing"), -1);
  EXPECT_FALSE(fs().SetFileAttributes("C:\\missing", 0));

  struct Case {
    int32_t set;
    int32_t got;
    const char* stored;  // the user.DOSATTRIB text
    bool writable;
  };
  // set is what is stored, got what is read back, stored the text of user.DOSATTRIB, writable the
  // owner-write bit of the host mode. In the cases read-only never appears in the text: it lives
  // in the mode alone.
  const Case cases[] = {
      {faReadOnly, faReadOnly, "0x0", false},
      {faHidden | faArchive, faHidden | faArchive, "0x22", true},
      {faSysFile | faReadOnly, faSysFile | faReadOnly, "0x4", false},
      {0, 0, "0x0", true},
      {faArchive | faDirectory | faVolumeID, faArchive, "0x20", true},  // bits a file cannot take are dropped
  };
  // By name, and through a handle opened before (a read-only file can still be opened for reading).
  for (bool through_handle : {false, true}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(::testing::Message() << test.set << (through_handle ? " through a handle" : " by name"));
      // The read-only handle opened each time shows attributes can be changed through a handle
      // that cannot write.
      if (through_handle) {
        std::string error;
        auto handle = fs().Open("C:\\F.TXT", OpenMode::Read, error);
        ASSERT_NE(handle, nullptr) << error;
        ASSERT_TRUE(handle->SetAttributes(test.set));
      } else {
        ASSERT_TRUE(fs().SetFileAttributes("C:\\F.TXT", test.set));
      }
      EXPECT_EQ(fs().GetFileAttributes("C:\\f.txt"), test.got);
      // The buffer is zeroed and getxattr gets one byte less than its size, so the text always
      // ends with a terminator for EXPECT_STREQ.
      char stored[16] = {};
      getxattr(C("f.txt").c_str(), "user.DOSATTRIB", stored, sizeof stored - 1);
      EXPECT_STREQ(stored, test.stored);
      struct stat st;
      ASSERT_EQ(stat(C("f.txt").c_str(), &st), 0);
      EXPECT_EQ((st.st_mode & S_IWUSR) != 0, test.writable);
    }
  }
  // Wine's own marks are read the same way.
  ASSERT_EQ(setxattr(C("f.txt").c_str(), "user.DOSATTRIB", "0x6", 3, 0), 0);
  EXPECT_EQ(fs().GetFileAttributes("C:\\f.txt"), faHidden | faSysFile);
  // A folder stays writable whatever it is told: Windows ignores read-only there.
  ASSERT_TRUE(fs().SetFileAttributes("C:\\d", faReadOnly | faHidden));
  // A folder keeps its other bits and drops read-only.
  EXPECT_EQ(fs().GetFileAttributes("C:\\d"), faDirectory | faHidden);
}

// A file just written is dated and made read-only through its handle before it is closed; closing
// keeps both, and the content is what was written.
TEST_F(FileSystemTest, AnOpenFileKeepsTheDateAndAttributesSetThroughItsHandle) {
  if (!XattrsWork(root_.DriveC())) GTEST_SKIP() << "the temporary folder keeps no extended attributes";
  const int32_t date = Dos(2003, 7, 14, 9, 30, 12);
  std::string error;
  auto handle = fs().Open("C:\\new.txt", OpenMode::Create, error);
  ASSERT_NE(handle, nullptr) << error;
  ASSERT_EQ(handle->Write("content", 7), 7);
  EXPECT_TRUE(handle->SetDate(date));
  EXPECT_TRUE(handle->SetAttributes(faReadOnly | faHidden));
  EXPECT_EQ(handle->GetDate(), date);
  // Closing the handle must keep the date and attributes set through it while it was open.
  handle.reset();
  EXPECT_EQ(fs().FileAge("C:\\NEW.TXT"), date);
  EXPECT_EQ(fs().GetFileAttributes("C:\\new.txt"), faReadOnly | faHidden);
  EXPECT_EQ(*ReadHostFile(C("new.txt")), "content");
  // The attributes were applied for real: a ReadWrite open and a delete are both refused.
  EXPECT_EQ(fs().Open("C:\\new.txt", OpenMode::ReadWrite, error), nullptr) << "read-only refuses writing";
  EXPECT_FALSE(fs().DeleteFile("C:\\new.txt"));
}

TEST_F(FileSystemTest, DosDatesRoundTripInLocalTime) {
  Write("C:\\dated.txt", "d");
  // The dates cover the first DOS date, a leap day, an ordinary one, and the last, where the 7-bit
  // year field is full: 1980 + 127 = 2107.
  const int32_t dates[] = {
      Dos(1980, 1, 1, 0, 0, 0),   Dos(2000, 2, 29, 23, 59, 58), Dos(2023, 7, 15, 12, 34, 56),
      Dos(2044, 1, 1, 0, 0, 0),   // the first date with the sign bit set
      Dos(2107, 12, 31, 23, 59, 58),
  };
  for (int32_t date : dates) {
    ASSERT_TRUE(fs().SetFileDate("C:\\DATED.TXT", date)) << std::hex << date;
    EXPECT_EQ(fs().FileAge("C:\\dated.txt"), date) << std::hex << date;
  }
  // The host time that was set is the local time the DOS date names.
  ASSERT_TRUE(fs().SetFileDate("C:\\dated.txt", Dos(2021, 3, 4, 5, 6, 8)));
  struct stat st;
  ASSERT_EQ(stat(C("dated.txt").c_str(), &st), 0);
  struct tm local;
  // localtime_r reads the host time in the local zone; its fields must be the ones packed into the
  // DOS date, so the conversion uses local time and not UTC.
  localtime_r(&st.st_mtim.tv_sec, &local);
  EXPECT_EQ(local.tm_year + 1900, 2021);
  EXPECT_EQ(local.tm_mon + 1, 3);
  EXPECT_EQ(local.tm_mday, 4);
  EXPECT_EQ(local.tm_hour, 5);
  EXPECT_EQ(local.tm_min, 6);
  EXPECT_EQ(local.tm_sec, 8);

  // The invalid dates are month 13 and 0, 29 February in a year that is not leap, 31 April, day 0,
  // hour 24, minute 60, second 60, and -1.
  const int32_t invalid[] = {
      Dos(2001, 13, 1, 0, 0, 0), Dos(2001, 0, 1, 0, 0, 0), Dos(2001, 2, 29, 0, 0, 0),
      Dos(2001, 4, 31, 0, 0, 0), Dos(2001, 1, 0, 0, 0, 0), Dos(2001, 1, 1, 24, 0, 0),
      Dos(2001, 1, 1, 0, 60, 0), Dos(2001, 1, 1, 0, 0, 60), -1,
  };
  for (int32_t date : invalid) EXPECT_FALSE(fs().SetFileDate("C:\\dated.txt", date)) << std::hex << date;
  // Each refused date left the file's date as it was.
  EXPECT_EQ(fs().FileAge("C:\\dated.txt"), Dos(2021, 3, 4, 5, 6, 8));
  EXPECT_EQ(fs().FileAge("C:\\missing.txt"), -1);
  EXPECT_FALSE(fs().SetFileDate("C:\\missing.txt", Dos(2001, 1, 1, 0, 0, 0)));

  // Through a handle.
  std::string error;
  // The dated file is opened ReadWrite; its date can also be changed and read back through the
  // handle.
  auto handle = fs().Open("C:\\dated.txt", OpenMode::ReadWrite, error);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->SetDate(Dos(1995, 5, 5, 5, 5, 4)));
  EXPECT_EQ(handle->GetDate(), Dos(1995, 5, 5, 5, 5, 4));
}

TEST(DosDateTime, HostTimesOutsideTheDosRangeAreClamped) {
  // Time 0 is before 1980, so the conversion gives the first DOS date.
  EXPECT_EQ(UnixTimeToDosDateTime(0), Dos(1980, 1, 1, 0, 0, 0));  // 1970
  // 2^40 seconds is far past 2107, so it gives the last one.
  EXPECT_EQ(UnixTimeToDosDateTime(int64_t{1} << 40), Dos(2107, 12, 31, 23, 59, 58));
  int64_t back = 0;
  ASSERT_TRUE(DosDateTimeToUnixTime(Dos(2010, 6, 7, 8, 9, 11), back));  // odd seconds: DOS keeps 2-second steps
  // The odd second is dropped on the way back: 11 becomes 10.
  EXPECT_EQ(UnixTimeToDosDateTime(back), Dos(2010, 6, 7, 8, 9, 10));
}

TEST_F(FileSystemTest, ListDirectoryGivesSortedEntriesIn1251) {
  ASSERT_TRUE(ForceDirectories(A("C:\\List\\Папка")));
  Write(A("C:\\List\\файл.txt"), "12345");
  Write("C:\\List\\b.txt", "");
  ASSERT_TRUE(fs().SetFileDate("C:\\List\\b.txt", Dos(2002, 2, 2, 2, 2, 2)));
  // The folder is named in lower case with a trailing backslash.
  std::vector<DirEntry> entries = fs().ListDirectory("c:\\list\\");
  // Exactly three entries come back, so "." and ".." are not listed.
  ASSERT_EQ(entries.size(), 3u);
  // The order puts b.txt before both Cyrillic names, folder and file alike.
  EXPECT_EQ(entries[0].Name, "b.txt");
  EXPECT_EQ(entries[0].DosDateTime, Dos(2002, 2, 2, 2, 2, 2));
  EXPECT_EQ(entries[1].Name, A("Папка"));
  EXPECT_EQ(entries[1].Attributes & faDirectory, faDirectory);
  EXPECT_EQ(entries[2].Name, A("файл.txt"));
  EXPECT_EQ(entries[2].Size, 5);
  EXPECT_EQ(entries[2].Attributes & faDirectory, 0);
  // A missing folder gives an empty list.
  EXPECT_TRUE(fs().ListDirectory("C:\\NoSuchFolder").empty());
}

TEST_F(FileSystemTest, DriveTypesComeFromTheWineDrivesKey) {
  // A registry file in Wine's text format is written at the root with a Drives key: values in
  // either letter case, the type words, and h given as a dword.
  WriteHostFile(root_.Root() + "/system.reg",
                "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n"
                "[Software\\\\Wine\\\\Drives] 1700000000\n#time=1da0000000000000\n"
                "\"a:\"=\"floppy\"\n\"D:\"=\"cdrom\"\n\"e:\"=\"network\"\n\"f:\"=\"ramdisk\"\n\"g:\"=\"hd\"\n"
                "\"h:\"=dword:00000001\n");
  // Each letter is mapped to C's folder, so all exist as drives and their types can come only from
  // the key.
  for (char letter : std::string("adefgh")) root_.MapDrive(letter, root_.DriveC());
  struct Case {
    const char* root;
    DriveType type;
  };
  // C is not in the key and is Fixed, as is "hd"; an unmapped letter, a path below a root and a
  // UNC share are NoRootDir.
  const Case cases[] = {
      {"A:\\", DriveType::Removable}, {"a:", DriveType::Removable}, {"C:\\", DriveType::Fixed},
      {"C:", DriveType::Fixed},       {"c:/", DriveType::Fixed},    {"D:\\", DriveType::CDRom},
      {"E:\\", DriveType::Remote},    {"F:\\", DriveType::RamDisk}, {"G:\\", DriveType::Fixed},
      {"H:\\", DriveType::Fixed},     // a value that is no text says nothing
      {"Q:\\", DriveType::NoRootDir}, {"C:\\windows\\", DriveType::NoRootDir},
      {"\\\\server\\share\\", DriveType::NoRootDir},
  };
  for (const Case& test : cases) EXPECT_EQ(fs().GetDriveType(test.root), test.type) << test.root;
}

TEST_F(FileSystemTest, VolumeLabelIsTheFirstLineOfWindowsLabel) {
  std::string label = "unchanged";
  // With no label file the call fails and leaves label untouched.
  EXPECT_FALSE(fs().GetVolumeLabel("C:\\", label));
  EXPECT_EQ(label, "unchanged");
  struct Case {
    const char* content;
    const char* label;  // UTF-8 here
  };
  // Only the first line is taken, a trailing carriage return is dropped, and an empty file gives
  // an empty label with success.
  const Case cases[] = {
      {"TF4_DISK001\n", "TF4_DISK001"},
      {"NO NEWLINE", "NO NEWLINE"},
      {"Диск 002\r\nsecond line\n", "Диск 002"},
      {"", ""},
  };
  for (const Case& test : cases) {
    WriteHostFile(root_.DriveC() + "/.windows-label", test.content);
    ASSERT_TRUE(fs().GetVolumeLabel("c:\\", label)) << test.content;
    // The label comes back in the ANSI code page, so the expected UTF-8 text is converted first.
    EXPECT_EQ(label, A(test.label));
  }
  EXPECT_FALSE(fs().GetVolumeLabel("Q:\\", label));
}

TEST_F(FileSystemTest, CurrentFolderIsNamedThroughTheDriveMap) {
  std::string other = MakeTempFolder();
  root_.MapDrive('d', other);
  ASSERT_TRUE(ForceDirectories(A("C:\\Work\\Папка")));
  // The folder is set in another spelling and read back in the spelling it has on disk.
  ASSERT_TRUE(fs().SetCurrentDir(A("c:\\work\\ПАПКА")));
  EXPECT_EQ(fs().GetCurrentDir(), A("C:\\Work\\Папка"));
  // In the calls here 0 and 3 both give C's folder and 4 gives D's; D's current folder was never
  // set, so it is its root.
  EXPECT_EQ(fs().DriveCurrentDir(0), A("C:\\Work\\Папка"));
  EXPECT_EQ(fs().DriveCurrentDir(3), A("C:\\Work\\Папка"));
  EXPECT_EQ(fs().DriveCurrentDir(4), "D:\\");
  // Relative names are completed from the current folder, "\x" from the current drive's root.
  Write("inside.txt", "i");
  EXPECT_TRUE(HostExists(C("Work/Папка/inside.txt")));
  Write("\\top.txt", "t");
  EXPECT_TRUE(HostExists(C("top.txt")));
  // "C:beside.txt" names no folder, so C's current folder is used.
  Write("C:beside.txt", "b");
  EXPECT_TRUE(HostExists(C("Work/Папка/beside.txt")));
  // D's current folder is its root, so the file lands at the top of D's host folder.
  Write("D:ondrive.txt", "d");
  EXPECT_TRUE(HostExists(other + "/ondrive.txt"));
  // ".." from Work\Папка leads back to Work, and the rest is matched without regard to case.
  EXPECT_TRUE(fs().FileExists(A("..\\папка\\INSIDE.TXT")));

  ASSERT_TRUE(fs().SetCurrentDir("C:\\"));
  EXPECT_EQ(fs().GetCurrentDir(), "C:\\");
  EXPECT_FALSE(fs().SetCurrentDir("C:\\NoSuchFolder"));
  EXPECT_EQ(fs().GetCurrentDir(), "C:\\");
  RemoveTree(other);
}

// A file system double that only records what it was asked.
class RecordingFileSystem : public IFileSystem {
public:
  // asked keeps each question that records, with the path it named, in the order asked.
  std::vector<std::string> asked;
  std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode, std::string&) override {
    asked.push_back("Open " + path);
    return nullptr;
  }
  // The comma operator records the question and then returns false.
  bool FileExists(const std::string& path) override { return asked.push_back("FileExists " + path), false; }
  bool DirectoryExists(const std::string& path) override {
    return asked.push_back("DirectoryExists " + path), false;
  }
  bool CreateDirectory(const std::string& path) override {
    return asked.push_back("CreateDirectory " + path), false;
  }
  // The remaining members record nothing and only give a failure or a fixed answer.
  bool RemoveDirectory(const std::string&) override { return false; }
  bool DeleteFile(const std::string&) override { return false; }
  bool MoveFile(const std::string&, const std::string&) override { return false; }
  bool CopyFile(const std::string&, const std::string&, bool) override { return false; }
  int32_t GetFileAttributes(const std::string&) override { return -1; }
  bool SetFileAttributes(const std::string&, int32_t) override { return false; }
  int32_t FileAge(const std::string&) override { return -1; }
  bool SetFileDate(const std::string&, int32_t) override { return false; }
  std::vector<DirEntry> ListDirectory(const std::string&) override { return {}; }
  DriveType GetDriveType(const std::string&) override { return DriveType::NoRootDir; }
  bool GetVolumeLabel(const std::string&, std::string&) override { return false; }
  std::string DriveCurrentDir(int) override { return "C:\\"; }
  std::string GetCurrentDir() override { return "C:\\"; }
  bool SetCurrentDir(const std::string&) override { return false; }
  std::string HostPath(const std::string&) override { return ""; }
  std::string WindowsPath(const std::string&) override { return ""; }
};

TEST_F(FileSystemTest, AnInstalledFileSystemServesEveryCallUntilRemoved) {
  auto recording = std::make_shared<RecordingFileSystem>();
  SetFileSystem(recording);
  EXPECT_EQ(CurrentFileSystem(), recording);
  // ForceDirectories goes to the installed file system. Its first question is DirectoryExists on
  // the whole path, and since nothing exists or can be created there, it fails.
  EXPECT_FALSE(ForceDirectories("C:\\A\\B"));
  EXPECT_FALSE(FileSystem().FileExists("C:\\x"));
  ASSERT_FALSE(recording->asked.empty());
  EXPECT_EQ(recording->asked.front(), "DirectoryExists C:\\A\\B");
  // Nothing reached the host while the recorder was installed.
  EXPECT_FALSE(HostExists(C("A")));
  // Passing nullptr uninstalls it: CurrentFileSystem is the real one again and the same call now
  // makes both levels.
  SetFileSystem(nullptr);
  EXPECT_EQ(CurrentFileSystem(), RealFileSystem());
  EXPECT_TRUE(ForceDirectories("C:\\A\\B"));
  EXPECT_TRUE(HostExists(C("A/B")));
}

}  // namespace
}  // namespace corvina
