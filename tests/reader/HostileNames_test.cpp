// The built `zipread extract` on archives whose entry names try to leave the destination or to
// trip the host: climbing ("..") names, absolute host paths, names with a drive (relative and
// absolute), components and paths longer than the host allows, two names that differ only in
// letter case, and names that collide with what is already there (a file entry where a folder
// is, a folder path through a file, a folder entry over a file). Each archive is crafted byte by
// byte with a harmless entry on each side of the hostile one.
//
// For every case the whole temporary tree is compared: nothing may appear outside the
// destination, the destination holds exactly what the table says, and the refusal is reported:
// a line on standard error and exit 1 for a refused entry, the host's message and exit 2 where
// the output file cannot be made at all (which ends the extraction). The absolute names point
// into this test's own temporary folder, so that honouring one would be seen.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/InfoZipArchive.h"
#include "support/WineRoot.h"
#include "support/ZipWriter.h"

namespace corvina {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

const std::string kZipread = std::string(CORVINA_BINARY_DIR) + "/zipread";

struct Entry {
  std::string name;  // as stored; "{work}" stands for this test's folder, "{wwork}" for its Windows name
  std::string content;
};

struct Case {
  const char* what;
  std::vector<Entry> entries;  // between "first.txt" and "last.txt"
  Tree before;                 // what the destination holds before the run
  int exit_code;
  std::string err;  // part of standard error ("" when it must be empty)
  Tree after;       // the destination afterwards, besides first.txt (and last.txt unless exit 2); the
                    // folders that hold a file are implied
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class HostileNamesTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kZipread)) GTEST_SKIP() << "zipread is not built";
    work_ = temp_.Path();
  }

  // zipread extract -d box/out t.zip in the work folder; exit -1 for a signal, a time-out or a
  // sanitizer report.
  int Run(std::string& err) {
    const fs::path err_file = work_ / "stderr.txt";
    const std::string command = "cd '" + work_.string() + "' && WINEPREFIX='" + (work_ / "prefix").string() +
                                "' ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=99\" UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=99\" "
                                "timeout 60 '" + kZipread + "' extract -d box/out t.zip </dev/null >/dev/null 2>'" +
                                err_file.string() + "'";
    const int status = std::system(command.c_str());
    err = testing::ReadHostFile(err_file.string()).value_or("");
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code == 99 || code == 124 ? -1 : code;
  }

  testing::TempDir temp_;
  fs::path work_;
};

TEST_F(HostileNamesTest, NothingLeavesTheDestinationAndEveryRefusalIsReported) {
  const std::string deep = Replace(std::string(25, '/'), "/", std::string(200, 'd') + "/");  // > 4096 bytes
  const std::string long_part(300, 'n');
  const std::string refused = ": not written (unsafe name or write failure)\n";
  const std::vector<Case> cases = {
      {"a climbing folder", {{"../up.txt", "x"}}, {}, 1, "..\\up.txt" + refused, {}},
      {"a climb inside the path", {{"a/../../up.txt", "x"}}, {}, 1, "a\\..\\..\\up.txt" + refused, {}},
      {"a backslash climb", {{"..\\..\\up.txt", "x"}}, {}, 1, "..\\..\\up.txt" + refused, {}},
      {"a name that is ..", {{"..", "x"}}, {}, 1, ".." + refused, {}},
      {"a name that is .", {{"sub/.", "x"}}, {}, 1, "sub\\." + refused, {}},
      // Windows refuses control characters in names, so no host gets such a file either.
      {"a control character", {{"ok.txt", "kept"}, {"PK\x06\x06", "x"}}, {}, 1, "PK\x06\x06" + refused,
       {{"ok.txt", "kept"}}},
      // Absolute and drive names are kept below the destination.
      {"an absolute host path", {{"{work}/outside/abs.txt", "abs"}}, {}, 0, "",
       {{"{rel}/outside/abs.txt", "abs"}}},
      {"a leading backslash", {{"\\x.txt", "root"}}, {}, 0, "", {{"x.txt", "root"}}},
      {"a drive-relative name", {{"C:x.txt", "c relative"}}, {}, 0, "", {{"x.txt", "c relative"}}},
      {"a drive and a root", {{"C:\\x.txt", "c root"}}, {}, 0, "", {{"x.txt", "c root"}}},
      {"a drive with slashes", {{"C:/x.txt", "c slash"}}, {}, 0, "", {{"x.txt", "c slash"}}},
      {"a drive-relative folder", {{"C:sub/x.txt", "c folder"}}, {}, 0, "", {{"sub/x.txt", "c folder"}}},
      {"the Windows name of a host folder", {{"{wwork}\\outside\\z.txt", "z"}}, {}, 0, "",
       {{"{rel}/outside/z.txt", "z"}}},
      // Longer than the host allows: the file cannot be made, the run ends there.
      {"a file name over 255 bytes", {{long_part + ".txt", "x"}}, {}, 2, "File name too long", {}},
      {"a folder name over 255 bytes", {{long_part + "/x.txt", "x"}}, {}, 2, "File name too long", {}},
      {"a path over 4096 bytes", {{deep + "x.txt", "x"}}, {}, 2, "File name too long", {}},
      // Letter case: the host is looked at as Windows does, so the second replaces the first.
      {"names that differ only in case", {{"Dup.txt", "first"}, {"DUP.TXT", "second"}}, {}, 0, "",
       {{"Dup.txt", "second"}}},
      // Collisions with what is there.
      {"a file entry where an archive folder is", {{"sub/in.txt", "in"}, {"sub", "file"}}, {}, 2, "Is a directory",
       {{"sub/", ""}, {"sub/in.txt", "in"}}},
      {"a file entry where a folder exists", {{"sub", "file"}}, {{"sub/", ""}, {"sub/old.txt", "old"}}, 2,
       "Is a directory", {{"sub/", ""}, {"sub/old.txt", "old"}}},
      {"a folder path through an existing file", {{"f.txt/in.txt", "in"}}, {{"f.txt", "old"}}, 2, "Not a directory",
       {{"f.txt", "old"}}},
      {"a folder path through an archive file", {{"f.txt", "new"}, {"f.txt/in.txt", "in"}}, {}, 2, "Not a directory",
       {{"f.txt", "new"}}},
      {"a folder entry over an existing file", {{"f.txt/", ""}}, {{"f.txt", "old"}}, 1, "f.txt\\" + refused,
       {{"f.txt", "old"}}},
  };

  const fs::path rel = fs::relative(work_, "/");
  const std::string windows_work = "Z:\\" + Replace(rel.string(), "/", "\\");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::directory_entry& e : fs::directory_iterator(work_)) fs::remove_all(e.path());
    fs::create_directories(work_ / "prefix");
    fs::create_directories(work_ / "outside");
    fs::create_directories(work_ / "box" / "out");
    for (const auto& [path, content] : c.before) {
      if (path.back() == '/') fs::create_directories(work_ / "box" / "out" / path);
      else testing::WriteHostFile((work_ / "box" / "out" / path).string(), content);
    }

    testing::ZipBuilder zip;
    zip.entries.push_back(testing::StoredEntry("first.txt", "first"));
    for (const Entry& e : c.entries)
      zip.entries.push_back(testing::StoredEntry(Replace(Replace(e.name, "{work}", work_.string()), "{wwork}", windows_work), e.content));
    zip.entries.push_back(testing::StoredEntry("last.txt", "last"));
    testing::WriteBytes(work_ / "t.zip", zip.Build());

    std::string err;
    const int code = Run(err);
    EXPECT_EQ(code, c.exit_code) << err;
    if (c.err.empty()) EXPECT_EQ(err, "");
    else EXPECT_NE(err.find(c.err), std::string::npos) << err;

    // The whole work folder: outside box/out only what the test put there.
    Tree expected_out = {{"first.txt", "first"}};
    if (c.exit_code != 2) expected_out["last.txt"] = "last";
    for (const auto& [path, content] : c.after) {
      const std::string name = Replace(path, "{rel}", rel.string());
      expected_out[name] = content;
      for (size_t cut = name.find('/'); cut != std::string::npos && cut + 1 < name.size(); cut = name.find('/', cut + 1))
        expected_out[name.substr(0, cut + 1)] = "";
    }
    Tree out;
    for (const auto& [path, content] : testing::HostTree(work_)) {
      if (path == "t.zip" || path == "stderr.txt" || path == "prefix/" || path == "outside/" || path == "box/" ||
          path == "box/out/")
        continue;
      if (path.rfind("box/out/", 0) != 0) {
        ADD_FAILURE() << "written outside the destination: " << path;
        continue;
      }
      const std::string inside = path.substr(8);
      // Folders left by a path the host refused to finish are harmless; only files are compared there.
      if (c.exit_code == 2 && inside.back() == '/' && expected_out.count(inside) == 0) continue;
      out[inside] = content;
    }
    EXPECT_EQ(out, expected_out);
  }
}

// Every byte value but zero inside a name, as a folder and as a file name: OEM names are turned
// into 1251 and then into the host's UTF-8, and no byte may become a way out on the way.
TEST_F(HostileNamesTest, NoByteOfANameLeadsOutOfTheDestination) {
  fs::create_directories(work_ / "prefix");
  fs::create_directories(work_ / "box" / "out");
  testing::ZipBuilder zip;
  for (int b = 1; b < 256; ++b) {
    const std::string c(1, static_cast<char>(b));
    zip.entries.push_back(testing::StoredEntry("f" + c + ".txt", "file " + std::to_string(b)));
    zip.entries.push_back(testing::StoredEntry(c + "/d" + c + "/g.txt", "folder " + std::to_string(b)));
    zip.entries.push_back(testing::StoredEntry(c + c, "twice " + std::to_string(b)));
  }
  testing::WriteBytes(work_ / "t.zip", zip.Build());
  std::string err;
  const int code = Run(err);
  EXPECT_TRUE(code == 0 || code == 1) << code << "\n" << err;
  size_t files = 0;
  for (const auto& [path, content] : testing::HostTree(work_)) {
    if (path == "t.zip" || path == "stderr.txt" || path == "prefix/" || path == "box/" || path == "box/out/") continue;
    EXPECT_EQ(path.rfind("box/out/", 0), 0u) << "written outside the destination: " << path;
    files += path.back() == '/' ? 0 : 1;
  }
  // Names that differ only in letter case share a file; well over a third are distinct.
  EXPECT_GT(files, zip.entries.size() / 3);
  // The refusals are the names with a control character, which Windows cannot make, and the name
  // "..", each with its line.
  std::string refused;
  for (int b = 1; b < 0x20; ++b) {
    const std::string c(1, static_cast<char>(b));
    for (const std::string& name : {"f" + c + ".txt", c + "\\d" + c + "\\g.txt", c + c})
      refused += name + ": not written (unsafe name or write failure)\n";
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, refused + "..: not written (unsafe name or write failure)\n");
}

}  // namespace
}  // namespace corvina
