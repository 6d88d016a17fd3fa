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

// Every ZIP archive of the corpus, at any depth (".zip" or ".ZIP").
std::vector<fs::path> CorpusArchives() {
  std::vector<fs::path> archives;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(kCorpus)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".zip" || ext == ".ZIP")) archives.push_back(e.path());
  }
  return archives;
}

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

// zipread reads no fault variables: one left in the environment fails nothing and logs nothing.
TEST_F(ZipreadCli, FaultVariablesChangeNothing) {
  if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  Write("src/a.txt", "alpha");
  ASSERT_TRUE(testing::RunZip(work_ / "src", "-r ../t.zip ."));
  setenv("CORVINA_FAULTS", "any=*", 1);
  setenv("CORVINA_FAULT_LOG", (work_ / "faults.log").c_str(), 1);
  const RunResult run = Run({"extract", "-d", "out", "t.zip"});
  unsetenv("CORVINA_FAULTS");
  unsetenv("CORVINA_FAULT_LOG");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Tree(work_ / "out"), Tree(work_ / "src"));
  EXPECT_FALSE(fs::exists(work_ / "faults.log"));
}

// An archive written to a pipe (deflated entries with their sizes in data descriptors) whose
// central directory cannot be read: the scan of local headers finds each entry's real extent and every
// entry is written and verified; with a descriptor that no longer fits, that entry is reported and
// the exit status says so.
TEST_F(ZipreadCli, StreamedArchiveWithoutItsDirectory) {
  if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  Write("src/a.txt", std::string(5000, 'a') + "end of a");
  Write("src/b.txt", "bravo bravo bravo");
  ASSERT_EQ(std::system(("cd '" + (work_ / "src").string() + "' && zip -q - a.txt b.txt | cat > ../streamed.zip").c_str()), 0);
  std::string bytes = testing::ReadHostFile((work_ / "streamed.zip").string()).value_or("");
  ASSERT_EQ(bytes[6] & 0x08, 0x08) << "zip did not write data descriptors";
  // The central records made unreadable: the end record points at no directory.
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at))
    bytes[at] = bytes[at + 1] = 'X';
  Write("cut.zip", bytes);
  const RunResult whole = Run({"extract", "-d", "whole", "cut.zip"});
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(Tree(work_ / "whole"), Tree(work_ / "src"));

  // The first descriptor's packed size made wrong: a.txt is reported, b.txt still extracts.
  const size_t descriptor = bytes.find("PK\x07\x08");
  ASSERT_NE(descriptor, std::string::npos);
  bytes[descriptor + 8] = static_cast<char>(bytes[descriptor + 8] ^ 0x40);
  Write("damaged.zip", bytes);
  const RunResult damaged = Run({"extract", "-d", "damaged", "damaged.zip"});
  EXPECT_EQ(damaged.exit_code, 1) << damaged.err;
  EXPECT_NE(damaged.err.find("a.txt: not written (where its data ends is unknown)"), std::string::npos) << damaged.err;
  EXPECT_EQ(Tree(work_ / "damaged"), (std::map<std::string, std::string>{{"b.txt", "bravo bravo bravo"}}));
}

// A Deflate64 archive made by 7-Zip: zipread writes exactly the files 7-Zip writes.
TEST_F(ZipreadCli, SevenZipDeflate64ExtractsAsSevenZipExtractsIt) {
  if (std::system("7zz >/dev/null 2>&1") != 0) GTEST_SKIP() << "7-Zip (7zz) is not installed";
  std::string noise;
  uint32_t x = 3;
  for (int i = 0; i < 50000; ++i) noise.push_back(static_cast<char>((x = x * 1664525u + 1013904223u) >> 24));
  Write("src/far.bin", noise + std::string(1000, 'r') + noise + noise.substr(0, 20000));
  Write("src/docs/runs.txt", std::string(300000, 'a') + "end\n");
  Write("src/docs/short.txt", "short");
  const std::string command = "cd '" + work_.string() + "/src' && 7zz a -tzip -mm=Deflate64 -mx9 ../w.zip . " +
                              ">/dev/null 2>&1 && cd .. && 7zz x -oby7zip w.zip >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  RunResult r = Run({"extract", "-d", "out", "w.zip"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Tree(work_ / "out"), Tree(work_ / "by7zip"));
  EXPECT_EQ(Tree(work_ / "out"), Tree(work_ / "src"));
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

// --- Archives of 7-Zip and Python: bzip2, LZMA, WinZip AES ---------------------------------------

bool SevenZipAvailable() { return std::system("7zz i >/dev/null 2>&1") == 0; }

// The source tree of the 7-Zip tests: an empty file, a small one in a folder, noise that does
// not shrink and text that does, both large enough for many input chunks and AES counter blocks.
void WriteSevenZipSource(const fs::path& src) {
  fs::create_directories(src / "sub");
  testing::WriteHostFile((src / "empty.txt").string(), "");
  testing::WriteHostFile((src / "sub" / "small.txt").string(), "hi\n");
  testing::WriteHostFile((src / "noise.bin").string(), testing::PseudoRandom(150000, 1, 256));
  testing::WriteHostFile((src / "sub" / "text.txt").string(), testing::PseudoRandom(300000, 2, 6));
}

// Flips one bit of the named entry's data, at offset_from_end bytes before the end of its packed
// data (counting the AES code), or in its middle when offset_from_end is 0.
void DamageEntry(const fs::path& archive, const std::string& name, size_t offset_from_end) {
  std::vector<uint8_t> bytes = testing::ReadBytes(archive);
  const size_t end = bytes.size() - 22;
  size_t at = testing::Le(bytes, end + 16, 4);
  for (uint32_t i = 0; i < testing::Le(bytes, end + 10, 2); ++i) {
    const uint32_t packed = testing::Le(bytes, at + 20, 4);
    const uint32_t name_length = testing::Le(bytes, at + 28, 2);
    const size_t local = testing::Le(bytes, at + 42, 4);
    const std::string entry_name(bytes.begin() + static_cast<long>(at + 46),
                                 bytes.begin() + static_cast<long>(at + 46 + name_length));
    if (entry_name == name) {
      const size_t data = local + 30 + testing::Le(bytes, local + 26, 2) + testing::Le(bytes, local + 28, 2);
      bytes.at(offset_from_end == 0 ? data + packed / 2 : data + packed - offset_from_end) ^= 0x10;
      testing::WriteBytes(archive, bytes);
      return;
    }
    at += 46 + name_length + testing::Le(bytes, at + 30, 2) + testing::Le(bytes, at + 32, 2);
  }
  FAIL() << "no entry " << name;
}

TEST_F(ZipreadCli, WritesWhat7ZipWritesForBzip2LzmaAndEncryption) {
  if (!SevenZipAvailable()) GTEST_SKIP() << "7-Zip (7zz) is not installed";
  WriteSevenZipSource(work_ / "src");
  for (const char* method : {"BZip2", "LZMA", "Deflate"}) {
    for (const char* encryption : {"", "ZipCrypto", "AES128", "AES256"}) {
      const std::string name = std::string(method) + encryption;
      SCOPED_TRACE(name);
      std::string options = std::string("-mm=") + method;
      if (*encryption != '\0') options += std::string(" -mem=") + encryption + " -psecret";
      ASSERT_EQ(std::system(("cd '" + (work_ / "src").string() + "' && 7zz a -tzip " + options + " ../" + name +
                             ".zip . >/dev/null && cd .. && 7zz x -y -psecret -o" + name + "-7z " + name +
                             ".zip >/dev/null").c_str()),
                0);
      RunResult r = Run({"extract", "-P", "secret", "-d", name, name + ".zip"});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(Tree(work_ / name), Tree(work_ / (name + "-7z")));
    }
  }
}

TEST_F(ZipreadCli, WritesWhatPythonWritesForBzip2AndLzma) {
  if (std::system("python3 -c 'import zipfile, bz2, lzma' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  WriteSevenZipSource(work_ / "src");
  for (const char* method : {"ZIP_BZIP2", "ZIP_LZMA"}) {
    SCOPED_TRACE(method);
    const std::string script = std::string("import os, zipfile\nwith zipfile.ZipFile('../py.zip', 'w', zipfile.") +
                               method + ") as z:\n  for d, _, fs in sorted(os.walk('.')):\n    for f in fs: "
                               "z.write(os.path.join(d, f))\n";
    Write("make.py", script);
    fs::remove(work_ / "py.zip");
    ASSERT_EQ(std::system(("cd '" + (work_ / "src").string() + "' && python3 ../make.py").c_str()), 0);
    fs::remove_all(work_ / "py");
    RunResult r = Run({"extract", "-d", "py", "py.zip"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Tree(work_ / "py"), Tree(work_ / "src"));
  }
}

TEST_F(ZipreadCli, WrongAesPasswordsAndDamagedEntriesAreReportedAndNotWritten) {
  if (!SevenZipAvailable()) GTEST_SKIP() << "7-Zip (7zz) is not installed";
  WriteSevenZipSource(work_ / "src");
  struct Case {
    const char* what;
    const char* options;
    const char* password;
    size_t damage_from_end;  // 0: the middle of sub/text.txt's data; SIZE_MAX: no damage
    std::string message;     // the line each failed entry gets
    bool all_fail;           // every file fails (else only sub/text.txt)
  };
  const size_t kNoDamage = SIZE_MAX;
  const Case cases[] = {
      {"wrong AES password", "-mm=Deflate -mem=AES256 -psecret", "Secret", kNoDamage, "wrong or missing password",
       true},
      {"no AES password", "-mm=BZip2 -mem=AES128 -psecret", nullptr, kNoDamage, "wrong or missing password", true},
      {"damaged AES code", "-mm=LZMA -mem=AES256 -psecret", "secret", 3,
       "authentication code does not match (damaged or altered data)", false},
      {"damaged AES data", "-mm=BZip2 -mem=AES128 -psecret", "secret", 0,
       "authentication code does not match (damaged or altered data)", false},
      {"damaged bzip2 data", "-mm=BZip2", nullptr, 0, "bad CRC", false},
      {"damaged bzip2 end", "-mm=BZip2", nullptr, 3, "bad CRC", false},
      {"damaged LZMA data", "-mm=LZMA", nullptr, 0, "bad CRC", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(work_ / "t.zip");
    fs::remove_all(work_ / "out");
    ASSERT_EQ(std::system(("cd '" + (work_ / "src").string() + "' && 7zz a -tzip " + c.options + " ../t.zip . >/dev/null")
                              .c_str()),
              0);
    if (c.damage_from_end != kNoDamage) DamageEntry(work_ / "t.zip", "sub/text.txt", c.damage_from_end);
    std::vector<std::string> args = {"extract", "-d", "out", "t.zip"};
    if (c.password != nullptr) args.insert(args.begin() + 1, {"-P", c.password});
    RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1);
    std::map<std::string, std::string> expected = Tree(work_ / "src");
    std::string lines;
    const std::pair<std::string, std::string> files[] = {
        {"empty.txt", "empty.txt"}, {"noise.bin", "noise.bin"}, {"sub\\small.txt", "sub/small.txt"},
        {"sub\\text.txt", "sub/text.txt"}};  // as reported, in the archive's order, and on disk
    for (const auto& [shown, host] : files) {
      if (!c.all_fail && host != "sub/text.txt") continue;
      expected.erase(host);
      lines += shown + ": " + c.message + "\n";
    }
    EXPECT_EQ(r.err, lines);
    EXPECT_EQ(Tree(work_ / "out"), expected);
  }
}

// Corpus archives of methods this build does not decode are reported by the method's name; the
// AES archive of the corpus, whose password we do not know, is refused entry by entry.
TEST_F(ZipreadCli, CorpusEntriesOfOtherMethodsAndPasswordsAreReportedByName) {
  const fs::path dir = kCorpus / "zip-rs";
  if (!fs::exists(dir)) GTEST_SKIP() << "no corpus at " << dir;
  struct Case {
    const char* archive;
    const char* err;
  };
  const Case cases[] = {
      {"ppmd.zip", "ipsum.txt: unsupported compression method PPMd (98)\n"},
      {"xz.zip", "hello.txt: unsupported compression method XZ (95)\n"},
      {"aes_archive.zip",
       "secret_data_128: wrong or missing password\nsecret_data_192: wrong or missing password\n"
       "secret_data_256: wrong or missing password\nsecret_data_256_uncompressed: wrong or missing password\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    fs::remove_all(work_ / "out");
    RunResult r = Run({"extract", "-P", "not it", "-d", "out", (dir / c.archive).string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Tree(work_ / "out"), (std::map<std::string, std::string>{}));
  }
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
  const std::vector<fs::path> archives = CorpusArchives();
  for (const fs::path& archive : archives) {
    SCOPED_TRACE(archive.string());
    fs::remove_all(work_ / "box");
    fs::create_directories(work_ / "box");
    for (const char* command : {"list", "extract"}) {
      std::vector<std::string> args = {command};
      if (std::string(command) == "extract") args.insert(args.end(), {"-d", "box/a/b/c/out"});
      args.push_back(archive.string());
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
  EXPECT_FALSE(archives.empty());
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

// --- Batches of the directory ------------------------------------------------------------------
// extract and test hold the directory a batch at a time where the archive allows it; every run
// must give what loading the whole directory gives: the files, both outputs and the exit status.
// ZIPREAD_DIRECTORY_BATCH sets the batch (0: the whole directory).

class ZipreadBatches : public ZipreadCli {
protected:
  // What one run left: its result and the tree it wrote.
  struct Outcome {
    RunResult run;
    std::map<std::string, std::string> tree;
  };

  // Runs zipread with the batch after putting the existing files into the folder out.
  Outcome RunWithBatch(const std::string& batch, const std::vector<std::string>& args, const std::string& out,
                       const std::map<std::string, std::string>& existing) {
    for (const auto& [path, content] : existing) Write(out + "/" + path, content);
    setenv("ZIPREAD_DIRECTORY_BATCH", batch.c_str(), 1);
    Outcome outcome;
    outcome.run = Run(args);
    unsetenv("ZIPREAD_DIRECTORY_BATCH");
    if (fs::exists(work_ / out)) outcome.tree = Tree(work_ / out);
    fs::remove_all(work_ / out);
    return outcome;
  }

  // Runs extract (into a folder holding only the existing files) and test of the archive with
  // the options and patterns, whole and in batches of 1, 2 and 3 entries, and expects the same of
  // each. An option that test does not take fails both runs alike.
  void ExpectBatchesAsWhole(const std::string& archive, const std::vector<std::string>& patterns = {},
                            const std::vector<std::string>& options = {},
                            const std::map<std::string, std::string>& existing = {}) {
    for (const char* command : {"extract", "test"}) {
      std::vector<std::string> args = {command};
      if (std::string(command) == "extract") args.insert(args.end(), {"-d", "out"});
      args.insert(args.end(), options.begin(), options.end());
      args.push_back(archive);
      args.insert(args.end(), patterns.begin(), patterns.end());
      const Outcome whole = RunWithBatch("0", args, "out", existing);
      EXPECT_NE(whole.run.exit_code, -1) << command << " " << archive << ": " << whole.run.err;
      for (const char* batch : {"1", "2", "3"}) {
        SCOPED_TRACE(std::string(command) + " " + archive + " in batches of " + batch);
        const Outcome batched = RunWithBatch(batch, args, "out", existing);
        EXPECT_EQ(batched.run.exit_code, whole.run.exit_code);
        EXPECT_EQ(batched.run.out, whole.run.out);
        EXPECT_EQ(batched.run.err, whole.run.err);
        EXPECT_EQ(batched.tree, whole.tree);
      }
    }
  }

  void WriteArchive(const std::string& name, testing::ZipBuilder& builder) {
    const testing::Bytes bytes = builder.Build();
    Write(name, std::string(bytes.begin(), bytes.end()));
  }

  // Seven entries in two folders, a folder entry among them, in the order of their data.
  static testing::ZipBuilder SevenEntries() {
    testing::ZipBuilder builder;
    builder.entries.push_back(testing::StoredEntry("a/", ""));
    for (int i = 1; i <= 6; ++i)
      builder.entries.push_back(testing::StoredEntry(std::string(i % 2 ? "a/" : "b/") + "f" + std::to_string(i) + ".txt",
                                                     "data of " + std::to_string(i)));
    return builder;
  }
};

TEST_F(ZipreadBatches, GiveWhatTheWholeDirectoryGives) {
  // In order, with a program in front (offsets adjusted) and an archive comment.
  testing::ZipBuilder plain = SevenEntries();
  plain.prefix = std::string(300, 'x');
  plain.archive_comment = "the comment";
  WriteArchive("plain.zip", plain);
  ExpectBatchesAsWhole("plain.zip");
  ExpectBatchesAsWhole("plain.zip", {"b/*", "nothing*", "*5*", "a/f1.txt"});
  ExpectBatchesAsWhole("plain.zip", {"nothing*"});

  // Offsets counted from the end of the program: the directory is not where the end record says,
  // and the local headers are scanned.
  testing::ZipBuilder unadjusted = SevenEntries();
  unadjusted.prefix = std::string(100, 'y');
  unadjusted.adjust_offsets = false;
  WriteArchive("unadjusted.zip", unadjusted);
  ExpectBatchesAsWhole("unadjusted.zip");

  // A bad CRC and a name that climbs out, in later batches; an existing file kept by -n; a UTF-8
  // name with a character code page 1251 lacks.
  testing::ZipBuilder bad = SevenEntries();
  bad.entries[5].crc = 0x12345678;
  bad.entries[6].name = "../escape.txt";
  testing::ZipEntrySpec utf8 = testing::StoredEntry("b/\xE6\x97\xA5.txt", "sun");
  utf8.flags = 0x0800;
  bad.entries.push_back(utf8);
  WriteArchive("bad.zip", bad);
  ExpectBatchesAsWhole("bad.zip");
  ExpectBatchesAsWhole("bad.zip", {}, {"-n"}, {{"a/f3.txt", "kept"}});

  // The central records in another order than their data: the directory sorts them.
  testing::ZipBuilder reversed = SevenEntries();
  WriteArchive("reversed.zip", reversed);
  {
    std::string bytes = testing::ReadHostFile((work_ / "reversed.zip").string()).value_or("");
    std::vector<std::string> records;
    size_t at = reversed.central_offset;
    for (const testing::ZipEntrySpec& e : reversed.entries) {
      const size_t size = 46 + e.name.size();
      records.push_back(bytes.substr(at, size));
      at += size;
    }
    std::swap(records[2], records[5]);
    std::string directory;
    for (const std::string& r : records) directory += r;
    bytes.replace(reversed.central_offset, directory.size(), directory);
    Write("reversed.zip", bytes);
  }
  ExpectBatchesAsWhole("reversed.zip");

  // Two central records of the same local header: the directory is refused whole.
  testing::ZipBuilder duplicate = SevenEntries();
  duplicate.entries.push_back(testing::StoredEntry("b/f6.txt", "data of 6"));
  WriteArchive("duplicate.zip", duplicate);
  {
    std::string bytes = testing::ReadHostFile((work_ / "duplicate.zip").string()).value_or("");
    // The last record points at the local header of the one before it.
    const size_t last = bytes.rfind("PK\x01\x02");
    const size_t before = bytes.rfind("PK\x01\x02", last - 1);
    bytes.replace(last + 42, 4, bytes.substr(before + 42, 4));
    Write("duplicate.zip", bytes);
  }
  ExpectBatchesAsWhole("duplicate.zip");

  // A central record damaged in a later batch: nothing at all is extracted.
  testing::ZipBuilder damaged = SevenEntries();
  WriteArchive("damaged.zip", damaged);
  {
    std::string bytes = testing::ReadHostFile((work_ / "damaged.zip").string()).value_or("");
    bytes[bytes.rfind("PK\x01\x02") + 2] = 'X';
    Write("damaged.zip", bytes);
  }
  ExpectBatchesAsWhole("damaged.zip");

  // A central record whose lengths run past the end of the file, so that the next one cannot be
  // read: the refused survey must leave the archive as the whole load expects to find it.
  testing::ZipBuilder overlong = SevenEntries();
  overlong.entries[3].comment = "c";
  WriteArchive("overlong.zip", overlong);
  {
    std::string bytes = testing::ReadHostFile((work_ / "overlong.zip").string()).value_or("");
    size_t record = overlong.central_offset;
    for (int i = 0; i < 3; ++i) record = bytes.find("PK\x01\x02", record + 4);
    bytes[record + 32] = bytes[record + 33] = '\xFF';  // the comment length
    Write("overlong.zip", bytes);
  }
  ExpectBatchesAsWhole("overlong.zip");
}

TEST_F(ZipreadBatches, GiveWhatTheWholeDirectoryGivesOnArchivesOfZip) {
  if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  for (int i = 0; i < 9; ++i) Write("src/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt", std::string(200 * i, 'a' + i));
  ASSERT_TRUE(testing::RunZip(work_ / "src", "-r ../deflated.zip ."));
  ASSERT_TRUE(testing::RunZip(work_ / "src", "-r -fz ../zip64.zip ."));
  ASSERT_TRUE(testing::RunZip(work_ / "src", "-r -P secret ../encrypted.zip ."));
  ExpectBatchesAsWhole("deflated.zip");
  ExpectBatchesAsWhole("zip64.zip", {"d1/*", "none"});
  ExpectBatchesAsWhole("encrypted.zip");
  ExpectBatchesAsWhole("encrypted.zip", {}, {"-P", "secret"});
  ExpectBatchesAsWhole("encrypted.zip", {}, {"-P", "wrong"});
}

TEST_F(ZipreadBatches, GiveWhatTheWholeDirectoryGivesOnTheCorpus) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  const std::vector<fs::path> archives = CorpusArchives();
  for (const fs::path& archive : archives) ExpectBatchesAsWhole(archive.string());
  EXPECT_FALSE(archives.empty());
}

}  // namespace
}  // namespace corvina
