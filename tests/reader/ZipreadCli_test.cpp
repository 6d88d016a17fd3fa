// The built `zipread extract` command: what it writes, what it reports on standard error and its
// exit status (0 all extracted, 1 some entry not extracted, 2 the archive could not be read), on
// archives made by Info-ZIP `zip`, on the zip-slip corpus (nothing may land outside DIR), and on
// every corpus archive, where neither `list` nor `extract` may crash or hang.
//
// Each run gets its own temporary Wine root (WINEPREFIX), so the program sees host paths through
// drive Z: as it does for a user. Sanitizer reports exit with 99, told apart from the command's own
// statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Corpus.h"
#include "support/InfoZipArchive.h"
#include "support/WineRoot.h"
#include "support/ZipWriter.h"

namespace corvina {
namespace {

namespace fs = std::filesystem;

const std::string kZipread = std::string(CORVINA_BINARY_DIR) + "/zipread";
const fs::path kCorpus = testing::CorpusDir();

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit normally (a signal, a time-out)
  std::string err;
  std::string out;
};

std::map<std::string, std::string> Tree(const fs::path& folder) { return testing::HostTree(folder); }

class ZipreadCli : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kZipread)) GTEST_SKIP() << "zipread is not built";
    work_ = fs::path(temp_.Path());
    fs::create_directories(work_ / "prefix");
  }

  // Runs zipread in the work folder with the arguments (each quoted), at most 120 seconds.
  RunResult Run(const std::vector<std::string>& args) {
    const fs::path err_file = work_ / "stderr.txt";
    const fs::path out_file = work_ / "stdout.txt";
    std::string command = "cd '" + work_.string() + "' && WINEPREFIX='" + (work_ / "prefix").string() +
                          "' ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=99\" UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=99\" "
                          "timeout 120 '" + kZipread + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " </dev/null >'" + out_file.string() + "' 2>'" + err_file.string() + "'";
    RunResult result;
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) != 124) result.exit_code = WEXITSTATUS(status);
    result.err = testing::ReadHostFile(err_file.string()).value_or("");
    result.out = testing::ReadHostFile(out_file.string()).value_or("");
    fs::remove(err_file);
    fs::remove(out_file);
    return result;
  }

  void Write(const fs::path& rel, const std::string& content) {
    fs::create_directories((work_ / rel).parent_path());
    testing::WriteHostFile((work_ / rel).string(), content);
  }

  testing::TempDir temp_;
  fs::path work_;
};

TEST_F(ZipreadCli, ExtractsEverythingOrTheSelectedPatterns) {
  if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  Write("src/a.txt", "alpha");
  Write("src/docs/b.TXT", "beta");
  Write("src/docs/c.dat", "gamma");
  ASSERT_TRUE(testing::RunZip(work_ / "src", "-r ../t.zip ."));

  RunResult all = Run({"extract", "-d", "all", "t.zip"});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(Tree(work_ / "all"), Tree(work_ / "src"));

  RunResult some = Run({"extract", "-d", "some", "t.zip", "*.txt"});
  EXPECT_EQ(some.exit_code, 0) << some.err;
  EXPECT_EQ(Tree(work_ / "some"), (std::map<std::string, std::string>{
                                       {"a.txt", "alpha"}, {"docs/", ""}, {"docs/b.TXT", "beta"}}));

  // Without -d the current folder is the destination.
  fs::create_directories(work_ / "here");
  fs::copy_file(work_ / "t.zip", work_ / "here" / "t.zip");
  const fs::path saved = work_;
  work_ = work_ / "here";
  RunResult here = Run({"extract", "t.zip", "a.txt"});
  work_ = saved;
  EXPECT_EQ(here.exit_code, 0) << here.err;
  EXPECT_EQ(testing::ReadHostFile((work_ / "here" / "a.txt").string()), "alpha");
}

TEST_F(ZipreadCli, KeepingAnExistingFileOrAWrongPasswordExitsWithOne) {
  if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  Write("src/a.txt", "new");
  Write("src/b.txt", "bee");
  ASSERT_TRUE(testing::RunZip(work_ / "src", "../t.zip a.txt b.txt"));
  ASSERT_TRUE(testing::RunZip(work_ / "src", "-P secret ../p.zip a.txt"));
  Write("kept/a.txt", "old");

  RunResult kept = Run({"extract", "-n", "-d", "kept", "t.zip"});
  EXPECT_EQ(kept.exit_code, 1);
  EXPECT_EQ(kept.err, "a.txt: exists, kept\n");
  EXPECT_EQ(Tree(work_ / "kept"), (std::map<std::string, std::string>{{"a.txt", "old"}, {"b.txt", "bee"}}));

  RunResult replaced = Run({"extract", "-d", "kept", "t.zip"});
  EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
  EXPECT_EQ(testing::ReadHostFile((work_ / "kept" / "a.txt").string()), "new");

  for (const char* password : {"", "wrong"}) {
    SCOPED_TRACE(password);
    std::vector<std::string> args = {"extract", "-d", "locked", "p.zip"};
    if (*password != '\0') args.insert(args.begin() + 1, {"-P", password});
    RunResult locked = Run(args);
    EXPECT_EQ(locked.exit_code, 1);
    EXPECT_EQ(locked.err, "a.txt: wrong or missing password\n");
    EXPECT_FALSE(fs::exists(work_ / "locked" / "a.txt"));
  }
  RunResult opened = Run({"extract", "-P", "secret", "-d", "opened", "p.zip"});
  EXPECT_EQ(opened.exit_code, 0) << opened.err;
  EXPECT_EQ(testing::ReadHostFile((work_ / "opened" / "a.txt").string()), "new");
}

TEST_F(ZipreadCli, ZipSlipArchivesWriteOnlyInsideTheDestination) {
  const fs::path dir = kCorpus / "zip-slip";
  if (!fs::exists(dir)) GTEST_SKIP() << "no corpus at " << dir;
  const bool evil_existed = fs::exists("/tmp/evil.txt");
  for (const char* name : {"zip-slip.zip", "zip-slip-win.zip"}) {
    SCOPED_TRACE(name);
    fs::remove_all(work_ / "box");
    fs::create_directories(work_ / "box");
    // The destination is deep enough that a climb of any depth would land inside box/ first.
    RunResult r = Run({"extract", "-d", "box/a/b/c/out", (dir / name).string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("evil.txt: not written"), std::string::npos) << r.err;
    std::vector<std::string> written;
    for (const auto& [path, content] : Tree(work_ / "box")) written.push_back(path);
    EXPECT_EQ(written, (std::vector<std::string>{"a/", "a/b/", "a/b/c/", "a/b/c/out/", "a/b/c/out/good.txt"}));
    if (!evil_existed) {
      EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
    }
    EXPECT_TRUE(fs::exists(work_ / "box/a/b/c/out/good.txt"));
  }
}

TEST_F(ZipreadCli, UnreadableArchivesAndBadCommandLinesExitWithTwo) {
  Write("garbage.zip", "this is not an archive at all, just some text");
  struct Case {
    std::vector<std::string> args;
    const char* message;  // part of standard error
  };
  const Case cases[] = {
      {{"extract", "-d", "out", "missing.zip"}, "missing.zip"},
      {{"extract", "-d", "out", "garbage.zip"}, "Incomplete Zip File"},  // no end record
      {{"extract"}, "usage"},
      {{"extract", "-d"}, "usage"},
      {{"extract", "-x", "garbage.zip"}, "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work_ / "out" / "garbage.zip"));
  }
}

// Every archive of the corpus, odd or damaged ones included: list and extract end with one of
// the command's own statuses, never a crash, a sanitizer report or a hang, and nothing is
// written outside the destination.
TEST_F(ZipreadCli, NoCorpusArchiveCrashesListOrExtract) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  int archives = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(kCorpus)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".zip" && ext != ".ZIP")) continue;
    ++archives;
    SCOPED_TRACE(e.path().string());
    fs::remove_all(work_ / "box");
    fs::create_directories(work_ / "box");
    for (const char* command : {"list", "extract"}) {
      std::vector<std::string> args = {command};
      if (std::string(command) == "extract") args.insert(args.end(), {"-d", "box/a/b/c/out"});
      args.push_back(e.path().string());
      RunResult r = Run(args);
      EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1 || r.exit_code == 2)
          << command << " exit " << r.exit_code << "\n" << r.err;
      if (std::string(command) == "list") {
        EXPECT_NE(r.exit_code, 1);
      }
    }
    for (const auto& [path, content] : Tree(work_ / "box")) {
      const bool inside = path == "a/" || path == "a/b/" || path == "a/b/c/" || path.rfind("a/b/c/out/", 0) == 0;
      EXPECT_TRUE(inside) << "written outside the destination: " << path;
    }
  }
  EXPECT_GT(archives, 0);
}


// --- Archives of today's tools ---------------------------------------------------------------
// Made at test time by Info-ZIP zip, 7-Zip (7zz) and Python's zipfile; zipread must write exactly
// the tree 7-Zip writes from the same archive. Names hold Cyrillic letters and the euro sign, which
// code page 1251 has.

bool ToolAvailable(const char* probe) { return std::system((std::string(probe) + " >/dev/null 2>&1").c_str()) == 0; }

// Runs a shell command in folder; true when it exits with 0.
bool Shell(const fs::path& folder, const std::string& command) {
  return std::system(("cd '" + folder.string() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// A Python program run in folder; true when it exits with 0.
bool Python(const fs::path& folder, const std::string& program) {
  testing::WriteHostFile((folder / "make.py").string(), program);
  const bool ok = Shell(folder, "python3 make.py");
  fs::remove(folder / "make.py");
  return ok;
}

class ZipreadTodaysArchives : public ZipreadCli {
protected:
  void SetUp() override {
    ZipreadCli::SetUp();
    if (IsSkipped()) return;
    if (!ToolAvailable("7zz i") || !testing::InfoZipAvailable() || !ToolAvailable("python3 -V"))
      GTEST_SKIP() << "7zz, zip or python3 is missing";
    // Text that compresses, a file of several 64 KiB split parts; the names of src/ go beyond
    // ASCII, those of ascii/ do not: Info-ZIP zip stores a name as the bytes it was given, with no
    // mark of UTF-8, and such a name is read as OEM 866.
    for (const std::string top : {"src", "ascii"}) {
      Write(top + "/readme.txt", testing::PseudoRandom(3000, 1, 4));
      Write(top + "/docs/big.bin", testing::PseudoRandom(300000, 3, 256));
      Write(top + "/docs/sub/hedgehog.txt", "hedgehog");
    }
    Write("src/docs/Отчёт €.txt", testing::PseudoRandom(5000, 2, 16));
    Write("src/docs/sub/ёж.txt", "hedgehog");
  }

  // The paths of a tree with the size and a checksum of each file (so that a difference shows
  // as a short line).
  std::map<std::string, std::string> Digest(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& [path, content] : Tree(folder))
      out[path] = std::to_string(content.size()) + " " + std::to_string(testing::SimpleCrc32(content));
    return out;
  }

  // The tree 7-Zip writes from the archive, and the tree zipread writes: equal, and zipread exits 0.
  void ExpectSameTreeAs7Zip(const std::string& archive) {
    SCOPED_TRACE(archive);
    const std::string name = fs::path(archive).stem().string();
    ASSERT_TRUE(Shell(work_, "7zz x -y '-o7z-" + name + "' '" + archive + "'"));
    const RunResult r = Run({"extract", "-d", "zr-" + name, archive});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Digest(work_ / ("zr-" + name)), Digest(work_ / ("7z-" + name)));
    EXPECT_GE(Digest(work_ / ("zr-" + name)).size(), 5u);
    const RunResult t = Run({"test", archive});
    EXPECT_EQ(t.exit_code, 0) << t.err;
  }
};

TEST_F(ZipreadTodaysArchives, ZipreadWritesWhat7ZipWrites) {
  const fs::path src = work_ / "src";
  // Info-ZIP: forced ZIP64 records, and a split set given as its last part.
  ASSERT_TRUE(Shell(work_ / "ascii", "zip -q -r -fz ../fz.zip ."));
  ASSERT_TRUE(Shell(work_ / "ascii", "zip -q -r -s 64k ../split.zip ."));
  ASSERT_TRUE(fs::exists(work_ / "split.z02"));
  // 7-Zip: stored and deflated with UTF-8 names, and a set of numbered volumes.
  ASSERT_TRUE(Shell(src, "7zz a -tzip -mm=Copy ../7store.zip ."));
  ASSERT_TRUE(Shell(src, "7zz a -tzip -mm=Deflate -mx=9 ../7deflate.zip ."));
  ASSERT_TRUE(Shell(src, "7zz a -tzip -v100k ../7vol.zip ."));
  ASSERT_TRUE(fs::exists(work_ / "7vol.zip.003"));
  // Python: UTF-8 names and an entry with ZIP64 sizes.
  ASSERT_TRUE(Python(work_, R"(
import zipfile, os
with zipfile.ZipFile('py.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in sorted(os.walk('src')):
        for f in sorted(files):
            path = os.path.join(root, f)
            with open(path, 'rb') as data, z.open(os.path.relpath(path, 'src'), 'w', force_zip64=f == 'big.bin') as out:
                out.write(data.read())
)"));
  for (const char* archive : {"fz.zip", "split.zip", "7store.zip", "7deflate.zip", "7vol.zip.001", "py.zip"})
    ExpectSameTreeAs7Zip(archive);
}

TEST_F(ZipreadTodaysArchives, SeventyThousandEntriesAreListedAndExtracted) {
  ASSERT_TRUE(Python(work_, R"(
import zipfile
with zipfile.ZipFile('many.zip', 'w') as z:
    for i in range(70000):
        z.writestr('d%02d/f%05d.txt' % (i % 50, i), str(i))
)"));
  const RunResult list = Run({"list", "many.zip"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 70000);
  EXPECT_NE(list.out.find("5 5 0 "), std::string::npos);
  EXPECT_NE(list.out.find(" d49\\f69999.txt\n"), std::string::npos);
  const RunResult some = Run({"extract", "-d", "out", "many.zip", "d07/*"});
  EXPECT_EQ(some.exit_code, 0) << some.err;
  EXPECT_EQ(Tree(work_ / "out").size(), 70000u / 50 + 1);  // the files and their folder
  EXPECT_EQ(testing::ReadHostFile((work_ / "out/d07/f69957.txt").string()), "69957");
}

// What cannot be read is said, with a non-zero exit, and no file is left that was not verified.
TEST_F(ZipreadTodaysArchives, MissingPartsAndDamagedZip64RecordsAreClearErrors) {
  const fs::path src = work_ / "ascii";
  ASSERT_TRUE(Shell(src, "zip -q -r -s 64k ../split.zip ."));
  ASSERT_TRUE(Shell(src, "7zz a -tzip -v100k ../vol.zip ."));
  ASSERT_TRUE(Shell(src, "zip -q -r -fz ../fz.zip ."));
  fs::remove(work_ / "split.z02");
  fs::remove(work_ / "vol.zip.002");
  // The ZIP64 end locator (the 20 bytes before the 22-byte end record) loses 8 of its bytes.
  std::vector<uint8_t> fz = testing::ReadBytes(work_ / "fz.zip");
  const size_t locator = fz.size() - 22 - 20;
  ASSERT_EQ(fz[locator + 2], 6);
  fz.erase(fz.begin() + static_cast<long>(locator), fz.begin() + static_cast<long>(locator + 8));
  testing::WriteBytes(work_ / "cut.zip", fz);

  const struct {
    std::string archive;
    std::string message;
  } cases[] = {
      {"split.zip", "split.z02"},
      {"vol.zip.001", "vol.zip.002"},
      {"cut.zip", "ZIP64 end locator"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const RunResult r = Run({"extract", "-d", "out", c.archive});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Whatever is on disk was verified: each file equals the one it was packed from.
    for (const auto& [path, content] : Tree(work_ / "out")) {
      if (path.back() == '/') continue;
      EXPECT_EQ(testing::ReadHostFile((src / path).string()), content) << path;
    }
    const RunResult t = Run({"test", c.archive});
    EXPECT_EQ(t.exit_code, 2);
    fs::remove_all(work_ / "out");
  }
}

TEST_F(ZipreadTodaysArchives, ListingsTestingAndPatterns) {
  const fs::path src = work_ / "src";
  ASSERT_TRUE(Shell(src, "7zz a -tzip ../a.zip ."));
  ASSERT_TRUE(Python(work_, R"(
import zipfile
with zipfile.ZipFile('lossy.zip', 'w') as z:
    z.writestr('keep.txt', 'kept')
    z.writestr('smile\U0001F600.txt', 'smile')
)"));

  // -l and -v: a header, one line per entry in the directory's order, a total.
  const RunResult l = Run({"list", "-l", "a.zip"});
  ASSERT_EQ(l.exit_code, 0) << l.err;
  EXPECT_EQ(l.out.rfind("  Length      Date    Time    Name\n", 0), 0u) << l.out;
  EXPECT_NE(l.out.find("   300000  "), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("docs\\Отчёт €.txt\n"), std::string::npos) << l.out;
  const RunResult v = Run({"list", "-v", "a.zip"});
  ASSERT_EQ(v.exit_code, 0) << v.err;
  EXPECT_NE(v.out.find("Defl"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("%"), std::string::npos) << v.out;
  EXPECT_EQ(std::count(l.out.begin(), l.out.end(), '\n'), std::count(v.out.begin(), v.out.end(), '\n'));

  // "/" stands for "\"; a pattern that matches nothing is named, and the others still extract.
  const RunResult some = Run({"extract", "-d", "some", "a.zip", "docs/sub/*", "nothing/*"});
  EXPECT_EQ(some.exit_code, 1);
  EXPECT_EQ(some.err, "zipread: nothing matches nothing/*\n");
  EXPECT_EQ(Tree(work_ / "some"),
            (std::map<std::string, std::string>{
                {"docs/", ""}, {"docs/sub/", ""}, {"docs/sub/hedgehog.txt", "hedgehog"}, {"docs/sub/ёж.txt", "hedgehog"}}));

  // test writes nothing; a damaged entry fails it (and extract writes no file for it).
  std::vector<uint8_t> bytes = testing::ReadBytes(work_ / "lossy.zip");
  const RunResult good = Run({"test", "lossy.zip"});
  EXPECT_EQ(good.exit_code, 0) << good.err;
  const std::string before = testing::ReadHostFile((work_ / "lossy.zip").string()).value_or("");
  const size_t kept = before.find("kept");
  ASSERT_NE(kept, std::string::npos);
  bytes[kept] = 'K';
  testing::WriteBytes(work_ / "damaged.zip", bytes);
  const auto tree_before = Tree(work_);
  const RunResult damaged = Run({"test", "damaged.zip"});
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_NE(damaged.err.find("keep.txt: bad CRC"), std::string::npos) << damaged.err;
  EXPECT_EQ(Tree(work_), tree_before);

  // A character 1251 lacks is written as "_", and the entry and the exit status say so.
  const RunResult lossy = Run({"extract", "-d", "lossy", "lossy.zip"});
  EXPECT_EQ(lossy.exit_code, 1);
  EXPECT_NE(lossy.err.find("smile_.txt: 1 character of the name not in code page 1251"), std::string::npos)
      << lossy.err;
  EXPECT_EQ(Tree(work_ / "lossy"), (std::map<std::string, std::string>{{"keep.txt", "kept"}, {"smile_.txt", "smile"}}));

  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* part : {"list [-l | -v]", "test [-P PASSWORD]", "Exit status", "ZIP64", "name.z01"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
}


// An entry of more than 4 GiB: a stored entry of 4 GiB and a few bytes, whose zeros are a hole of
// a sparse file (no disk), checked by `zipread test`, which writes nothing either.
TEST_F(ZipreadCli, AnEntryOfMoreThan4GiBIsTestedInFull) {
  if (std::system("python3 -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
  testing::WriteHostFile((work_ / "make.py").string(), R"(
import struct, zlib
size = (4 << 30) + 3
tail = b'end'
crc = 0
zeros = bytes(64 << 20)
for _ in range((size - len(tail)) // len(zeros)):
    crc = zlib.crc32(zeros, crc)
crc = zlib.crc32(bytes((size - len(tail)) % len(zeros)), crc)
crc = zlib.crc32(tail, crc)
name = b'huge.bin'
local_extra = struct.pack('<HHQQ', 1, 16, size, size)
with open('huge.zip', 'wb') as f:
    f.write(struct.pack('<IHHHIIIIHH', 0x04034b50, 45, 0, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name), len(local_extra)))
    f.write(name + local_extra)
    f.seek(size - len(tail), 1)
    f.write(tail)
    directory = f.tell()
    central_extra = struct.pack('<HHQQ', 1, 16, size, size)
    f.write(struct.pack('<IHHHHIIIIHHHHHII', 0x02014b50, 45, 45, 0, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name),
                        len(central_extra), 0, 0, 0, 0, 0) + name + central_extra)
    end64 = f.tell()
    f.write(struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, 1, 1, end64 - directory, directory))
    f.write(struct.pack('<IIQI', 0x07064b50, 0, end64, 1))
    f.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0))
)");
  ASSERT_EQ(std::system(("cd '" + work_.string() + "' && python3 make.py").c_str()), 0);
  const RunResult list = Run({"list", "huge.zip"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out.substr(0, 22), "4294967299 4294967299 ");
  const RunResult test = Run({"test", "huge.zip"});
  EXPECT_EQ(test.exit_code, 0) << test.err;
  EXPECT_EQ(test.out, "No errors detected in 1 entry.\n");
}

}  // namespace
}  // namespace corvina
