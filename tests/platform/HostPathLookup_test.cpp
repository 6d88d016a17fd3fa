// The real file system's name look-up takes short cuts (the whole name as spelled, then only the
// last component); it must give exactly the host path of the environment's component-by-component
// walk for every kind of name: spelled as on disk, other case in a folder or in the last part,
// Cyrillic names in 1251, new names below existing and missing folders, "." and "..", drives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/CodePage.h"
#include "platform/linux/Environment.h"
#include "platform/FileSystem.h"
#include "support/WineRoot.h"

namespace corvina {
namespace {

using testing::WineRoot;
using testing::WriteHostFile;

// One step of a table-driven test: what it does (or checks), named for the failure message.
struct Step {
  const char* name;
  std::function<void()> run;
};

class HostPathLookupTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string c = root_.DriveC();
    for (const char* folder : {"/Program Files", "/Program Files/TF4", "/Program Files/TF4/Lib", "/Мои файлы",
                               "/Мои файлы/Отчёт", "/many"})
      mkdir((c + folder).c_str(), 0777);
    WriteHostFile(c + "/Program Files/TF4/ReadMe.TXT", "x");
    WriteHostFile(c + "/Program Files/TF4/Lib/core.lib", "x");
    WriteHostFile(c + "/Мои файлы/Отчёт/Итог.txt", "x");
    WriteHostFile(c + "/Мои файлы/Отчёт/readme.txt", "x");
    // A folder with many entries, one of which differs from the wanted name only by case.
    for (int i = 0; i < 50; ++i) WriteHostFile(c + "/many/file" + std::to_string(i) + ".dat", "x");
    WriteHostFile(c + "/many/Mixed.Case", "x");
    // A name that 1251 cannot spell never matches without regard to case.
    WriteHostFile(c + "/many/\xE2\x82\xAC" "uro.txt", "x");  // the euro sign is 0x88 in 1251; kept as a control
    WriteHostFile(c + "/many/\xE4\xB8\xAD.txt", "x");       // a CJK character: no 1251 spelling
  }

  WineRoot root_;
};

TEST_F(HostPathLookupTest, ShortCutsGiveTheSameHostPathAsTheFullWalk) {
  const std::string cases[] = {
      "C:\\",
      "C:\\Program Files",
      "C:\\Program Files\\TF4\\ReadMe.TXT",      // spelled as on disk
      "C:\\program files\\tf4\\readme.txt",      // other case everywhere
      "C:\\Program Files\\TF4\\README.TXT",      // other case in the last part only
      "C:\\PROGRAM FILES\\TF4\\Lib\\core.lib",   // other case in a folder only
      "C:\\Program Files\\TF4\\New File.txt",    // new name in an existing folder keeps its case
      "C:\\Program Files\\tf4\\New File.txt",    // new name below a folder spelled in other case
      "C:\\Program Files\\TF4\\NewDir\\a\\b.txt",  // new names below a missing folder
      "C:\\Program Files\\TF4\\ReadMe.TXT\\x",   // below a file
      "C:\\Program Files\\.\\TF4\\..\\TF4\\Lib\\..\\ReadMe.txt",
      "C:\\..\\..\\Program Files",               // ".." stops at the drive root
      "C:/Program Files/TF4/Lib/CORE.LIB",       // forward slashes separate too
      "C:\\Program Files\\\\TF4\\\\Lib\\",       // empty parts and a trailing separator
      "C:\\many\\mixed.case",
      "C:\\many\\MIXED.CASE",
      "C:\\many\\FILE49.DAT",
      "C:\\many\\file5.dat",
      "C:\\many\\file50.dat",                    // new, among many
      "C:\\many\\\x88URO.TXT",                   // 1251 euro sign: matched by the 1251 rules
      "C:\\many\\?.txt",                         // "?" never stands for an unspellable name
      "D:\\anything",                            // drive not mapped
      "c:\\program files",                       // drive letter in lower case
  };
  const std::string cyrillic[] = {
      "C:\\Мои файлы\\Отчёт\\Итог.txt",
      "C:\\МОИ ФАЙЛЫ\\ОТЧЁТ\\ИТОГ.TXT",
      "C:\\мои файлы\\отчёт\\README.TXT",
      "C:\\Мои файлы\\Отчёт\\Новый.txt",
      "C:\\мои файлы\\Новая папка\\Новый.txt",
  };
  for (const std::string& windows : cases) {
    EXPECT_EQ(FileSystem().HostPath(windows), Environment().HostPath(windows)) << windows;
  }
  for (const std::string& utf8 : cyrillic) {
    const std::string windows = Utf8ToAnsi(utf8);
    EXPECT_EQ(FileSystem().HostPath(windows), Environment().HostPath(windows)) << utf8;
  }
  // And the walk itself finds what the names say (so the comparison above is not of two blanks).
  EXPECT_EQ(FileSystem().HostPath("C:\\PROGRAM FILES\\tf4\\readme.txt"), root_.DriveC() + "/Program Files/TF4/ReadMe.TXT");
  EXPECT_EQ(FileSystem().HostPath(Utf8ToAnsi("C:\\мои файлы\\ОТЧЁТ\\итог.TXT")),
            root_.DriveC() + "/Мои файлы/Отчёт/Итог.txt");
  EXPECT_EQ(FileSystem().HostPath("C:\\many\\file50.dat"), root_.DriveC() + "/many/file50.dat");
}

TEST_F(HostPathLookupTest, ANameMadeAfterAnEarlierLookUpIsFoundByTheNextOne) {
  // A remembered listing serves only while its folder is unchanged: a file created by another
  // program in between is seen.
  const std::string windows = "C:\\Program Files\\TF4\\LATER.TXT";
  EXPECT_EQ(FileSystem().HostPath(windows), root_.DriveC() + "/Program Files/TF4/LATER.TXT");
  WriteHostFile(root_.DriveC() + "/Program Files/TF4/later.txt", "x");
  EXPECT_EQ(FileSystem().HostPath(windows), root_.DriveC() + "/Program Files/TF4/later.txt");
  EXPECT_EQ(FileSystem().HostPath(windows), Environment().HostPath(windows));
}

// The look-up remembers the listings of the folders it searched and adds the names the file system
// makes itself; after each change, by the file system or by another program, every name must still
// resolve as the full walk resolves it.
TEST_F(HostPathLookupTest, RememberedListingsFollowEveryChangeOfTheirFolder) {
  const std::string c = root_.DriveC();
  IFileSystem& fs = FileSystem();
  const std::string names[] = {"C:\\many\\MADE.TXT", "C:\\many\\SUB\\x.txt", "C:\\many\\mixed.case",
                               "C:\\many\\OTHER.CASE", "C:\\many\\file7.DAT", "C:\\many\\sub",
                               "C:\\many\\GONE\\y.txt"};
  std::string error;
  const Step steps[] = {
      {"nothing changed yet", [] {}},
      {"a file made by the file system", [&] { ASSERT_TRUE(fs.Open("C:\\many\\Made.txt", OpenMode::Create, error)); }},
      {"a folder made by the file system", [&] { ASSERT_TRUE(fs.CreateDirectory("C:\\many\\Sub")); }},
      {"a file made in the new folder", [&] { ASSERT_TRUE(fs.Open("C:\\many\\sub\\X.TXT", OpenMode::Create, error)); }},
      {"a file deleted by the file system", [&] { ASSERT_TRUE(fs.DeleteFile("C:\\many\\made.txt")); }},
      {"a file renamed by the file system", [&] { ASSERT_TRUE(fs.MoveFile("C:\\many\\MIXED.CASE", "C:\\many\\Other.Case")); }},
      {"a file renamed by another program", [&] { rename((c + "/many/Other.Case").c_str(), (c + "/many/mixed.CASE").c_str()); }},
      {"a file deleted by another program", [&] { unlink((c + "/many/file7.dat").c_str()); }},
      {"a file made by another program", [&] { WriteHostFile(c + "/many/made.TXT", "x"); }},
      {"a folder renamed by the file system", [&] { ASSERT_TRUE(fs.MoveFile("C:\\many\\SUB", "C:\\many\\Sub2")); }},
      {"a folder made and removed by the file system", [&] {
         ASSERT_TRUE(fs.CreateDirectory("C:\\many\\Gone"));
         ASSERT_EQ(fs.HostPath("C:\\many\\GONE\\y.txt"), c + "/many/Gone/y.txt");
         ASSERT_TRUE(fs.RemoveDirectory("C:\\many\\gone"));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.run();
    for (const std::string& windows : names) EXPECT_EQ(fs.HostPath(windows), Environment().HostPath(windows)) << windows;
  }
  // The comparison is not of two blanks: the names that were made or renamed are found in other case.
  EXPECT_EQ(fs.HostPath("C:\\many\\MADE.TXT"), c + "/many/made.TXT");
  EXPECT_EQ(fs.HostPath("C:\\many\\MIXED.Case"), c + "/many/mixed.CASE");
  EXPECT_EQ(fs.HostPath("C:\\many\\SUB2\\x.txt"), c + "/many/Sub2/X.TXT");
}

// Inside one operation (a FolderStatusReuse scope) a folder's status taken by one call serves the
// calls after it; every change the file system makes itself must still be seen at once, by the
// look-up and by the existence checks, and once the operation ends so are another program's.
TEST_F(HostPathLookupTest, WithinOneOperationTheFileSystemsOwnChangesAreSeenAtOnce) {
  const std::string c = root_.DriveC();
  IFileSystem& fs = FileSystem();
  const std::string names[] = {"C:\\many\\MADE.TXT", "C:\\many\\new\\made.txt", "C:\\many\\NEW\\DEEP\\z.txt",
                               "C:\\many\\new\\deep", "C:\\many\\mixed.case", "C:\\many\\OTHER.CASE",
                               "C:\\many\\NEW2\\deep\\Z.txt", "C:\\many\\GONE", "C:\\many\\gone\\y.txt"};
  std::string error;
  const Step steps[] = {
      {"nothing changed yet", [] {}},
      {"a file made", [&] { ASSERT_TRUE(fs.Open("C:\\many\\Made.txt", OpenMode::Create, error)); }},
      {"folders made", [&] { ASSERT_TRUE(ForceDirectories("C:\\many\\New\\Deep")); }},
      {"a file made in the new folder", [&] { ASSERT_TRUE(fs.Open("C:\\many\\NEW\\deep\\Z.TXT", OpenMode::Create, error)); }},
      {"a file moved to another folder", [&] { ASSERT_TRUE(fs.MoveFile("C:\\many\\made.txt", "C:\\many\\new\\Made.txt")); }},
      {"a file deleted", [&] { ASSERT_TRUE(fs.DeleteFile("C:\\many\\new\\MADE.TXT")); }},
      {"a file renamed in its folder", [&] { ASSERT_TRUE(fs.MoveFile("C:\\many\\MIXED.CASE", "C:\\many\\Other.Case")); }},
      {"a folder renamed", [&] { ASSERT_TRUE(fs.MoveFile("C:\\many\\NEW", "C:\\many\\New2")); }},
      {"a folder made and removed", [&] {
         ASSERT_TRUE(fs.CreateDirectory("C:\\many\\Gone"));
         ASSERT_TRUE(fs.DirectoryExists("C:\\many\\GONE"));
         ASSERT_TRUE(fs.RemoveDirectory("C:\\many\\gone"));
       }},
      {"a tree deleted", [&] { fs.DeleteTree("C:\\many\\new2"); }},
  };
  auto is = [](const std::string& host, bool folder) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
  };
  {
    FolderStatusReuse one_operation;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      step.run();
      for (const std::string& windows : names) {
        const std::string walked = Environment().HostPath(windows);
        EXPECT_EQ(fs.HostPath(windows), walked) << windows;
        EXPECT_EQ(fs.FileExists(windows), is(walked, false)) << windows;
        EXPECT_EQ(fs.DirectoryExists(windows), is(walked, true)) << windows;
      }
    }
  }
  EXPECT_FALSE(testing::HostExists(c + "/many/New2"));
  EXPECT_TRUE(testing::HostExists(c + "/many/Other.Case"));
  // The operation is over: a name another program made in a folder the operation used is found.
  EXPECT_FALSE(fs.FileExists("C:\\many\\LATE.txt"));
  WriteHostFile(c + "/many/late.TXT", "x");
  EXPECT_TRUE(fs.FileExists("C:\\many\\LATE.txt"));
}

// Creating a file or folder, or moving to a name, asks the folder's remembered listing first; a
// name that another program made or removed in between, in any case, must still be seen, so that
// no second spelling of a name is ever made.
TEST_F(HostPathLookupTest, ANameAboutToBeCreatedIsSeenInAnyCaseAfterChangesByOthers) {
  const std::string c = root_.DriveC();
  IFileSystem& fs = FileSystem();
  std::string error;
  ASSERT_TRUE(fs.CreateDirectory("C:\\made"));
  ASSERT_NE(fs.Open("C:\\made\\first.txt", OpenMode::Create, error), nullptr) << error;  // listing remembered
  auto create = [&](const char* windows, const std::string& content) {
    auto handle = fs.Open(windows, OpenMode::Create, error);
    return handle && handle->Write(content.data(), static_cast<int64_t>(content.size())) ==
                         static_cast<int64_t>(content.size());
  };
  const Step steps[] = {
      {"a file made by another program is overwritten under its own spelling", [&] {
         WriteHostFile(c + "/made/Later.TXT", "theirs");
         EXPECT_TRUE(create("C:\\made\\LATER.txt", "ours"));
         EXPECT_EQ(testing::ReadHostFile(c + "/made/Later.TXT"), std::optional<std::string>("ours"));
         EXPECT_FALSE(testing::HostExists(c + "/made/LATER.txt"));
       }},
      {"a folder made by another program is not made again", [&] {
         mkdir((c + "/made/Sub").c_str(), 0777);
         EXPECT_FALSE(fs.CreateDirectory("C:\\made\\SUB"));
         EXPECT_FALSE(testing::HostExists(c + "/made/SUB"));
         EXPECT_TRUE(fs.DirectoryExists("C:\\made\\sub"));
       }},
      {"a move does not replace what another program made", [&] {
         WriteHostFile(c + "/made/Target.dat", "kept");
         EXPECT_FALSE(fs.MoveFile("C:\\made\\first.txt", "C:\\made\\TARGET.DAT"));
         EXPECT_EQ(testing::ReadHostFile(c + "/made/Target.dat"), std::optional<std::string>("kept"));
         EXPECT_TRUE(testing::HostExists(c + "/made/first.txt"));
       }},
      {"a name removed by another program is made with the spelling asked for", [&] {
         unlink((c + "/made/Later.TXT").c_str());
         EXPECT_TRUE(create("C:\\made\\LATER.txt", "new"));
         EXPECT_EQ(testing::ReadHostFile(c + "/made/LATER.txt"), std::optional<std::string>("new"));
         EXPECT_FALSE(testing::HostExists(c + "/made/Later.TXT"));
       }},
      {"a name made by this file system in other case is found", [&] {
         ASSERT_TRUE(fs.CreateDirectory("C:\\made\\Own"));
         EXPECT_FALSE(fs.CreateDirectory("C:\\made\\OWN"));
         EXPECT_TRUE(create("C:\\made\\own\\x.txt", "x"));
         EXPECT_TRUE(testing::HostExists(c + "/made/Own/x.txt"));
       }},
      {"below a folder that is missing nothing is made", [&] {
         EXPECT_FALSE(create("C:\\made\\none\\x.txt", "x"));
         EXPECT_FALSE(fs.CreateDirectory("C:\\made\\none\\deeper"));
         EXPECT_FALSE(testing::HostExists(c + "/made/none"));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.run();
  }
}

// Extraction visits the folders of an archive in whatever order it holds them, so the names of
// every folder the run made are remembered, far more than a handful. Whatever another program does
// in those folders between two visits, in any letter case, must be seen on the next visit; and a
// change of the file system's own made after another program's must not hide the other's.
TEST_F(HostPathLookupTest, TheNamesOfManyFoldersVisitedInTurnFollowChangesByOthers) {
  const std::string c = root_.DriveC();
  IFileSystem& fs = FileSystem();
  std::string error;
  constexpr int kFolders = 40;
  auto folder = [](int i) { return "C:\\run\\Dir" + std::to_string(i); };
  auto host = [&](int i) { return c + "/run/Dir" + std::to_string(i); };
  auto create = [&](const std::string& windows, const std::string& content) {
    auto handle = fs.Open(windows, OpenMode::Create, error);
    return handle && handle->Write(content.data(), static_cast<int64_t>(content.size())) ==
                         static_cast<int64_t>(content.size());
  };
  // A fixed order that jumps between folders, the way a random archive does.
  auto visit = [&](const std::function<void(int)>& each) {
    for (int step = 0; step < kFolders; ++step) each(step * 17 % kFolders);
  };
  visit([&](int i) {
    ASSERT_TRUE(ForceDirectories(folder(i)));
    ASSERT_TRUE(create(folder(i) + "\\first.txt", "x"));
  });
  visit([&](int i) { ASSERT_TRUE(create(folder(i) + "\\second.txt", "x")); });  // the names are known now

  const struct Case {
    const char* name;
    std::function<void(int)> outside;  // what another program does in folder i
    std::function<void(int)> ours;     // then the file system, in folder i
    std::function<void(int)> check;
  } cases[] = {
      {"a file made by another program in other case is overwritten, not made twice",
       [&](int i) { WriteHostFile(host(i) + "/Theirs.TXT", "theirs"); },
       [&](int i) { EXPECT_TRUE(create(folder(i) + "\\THEIRS.txt", "ours")); },
       [&](int i) {
         EXPECT_EQ(testing::ReadHostFile(host(i) + "/Theirs.TXT"), std::optional<std::string>("ours"));
         EXPECT_FALSE(testing::HostExists(host(i) + "/THEIRS.txt"));
       }},
      {"a folder made by another program in other case is not made twice",
       [&](int i) { mkdir((host(i) + "/Sub").c_str(), 0777); },
       [&](int i) { EXPECT_TRUE(ForceDirectories(folder(i) + "\\SUB")); EXPECT_TRUE(create(folder(i) + "\\sub\\x", "x")); },
       [&](int i) {
         EXPECT_TRUE(testing::HostExists(host(i) + "/Sub/x"));
         EXPECT_FALSE(testing::HostExists(host(i) + "/SUB"));
       }},
      {"another program's file is seen after a change of our own in the same folder",
       [&](int i) { WriteHostFile(host(i) + "/Late.TXT", "theirs"); },
       [&](int i) {
         EXPECT_TRUE(fs.DeleteFile(folder(i) + "\\first.txt"));
         EXPECT_TRUE(create(folder(i) + "\\Made.txt", "ours"));
         EXPECT_TRUE(fs.MoveFile(folder(i) + "\\Made.txt", folder(i) + "\\Moved.txt"));
         EXPECT_TRUE(create(folder(i) + "\\LATE.txt", "ours"));
       },
       [&](int i) {
         EXPECT_EQ(testing::ReadHostFile(host(i) + "/Late.TXT"), std::optional<std::string>("ours"));
         EXPECT_FALSE(testing::HostExists(host(i) + "/LATE.txt"));
         EXPECT_TRUE(testing::HostExists(host(i) + "/Moved.txt"));
       }},
      {"a name another program removed is made with the spelling asked for",
       [&](int i) { unlink((host(i) + "/second.txt").c_str()); },
       [&](int i) { EXPECT_TRUE(create(folder(i) + "\\SECOND.TXT", "ours")); },
       [&](int i) {
         EXPECT_TRUE(testing::HostExists(host(i) + "/SECOND.TXT"));
         EXPECT_FALSE(testing::HostExists(host(i) + "/second.txt"));
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    visit(test.outside);
    visit(test.ours);
    visit(test.check);
  }
}

}  // namespace
}  // namespace corvina
