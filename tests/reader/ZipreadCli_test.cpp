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

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Corpus.h"
#include "support/InfoZipArchive.h"
#include "support/WineRoot.h"

namespace corvina {
namespace {

namespace fs = std::filesystem;

const std::string kZipread = std::string(CORVINA_BINARY_DIR) + "/zipread";
const fs::path kCorpus = testing::CorpusDir();

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit normally (a signal, a time-out)
  std::string err;
};

std::map<std::string, std::string> Tree(const fs::path& folder) { return testing::HostTree(folder); }

class ZipreadCli : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kZipread)) GTEST_SKIP() << "zipread is not built";
    work_ = fs::path(temp_.Path());
    fs::create_directories(work_ / "prefix");
  }

  // Runs zipread in the work folder with the arguments (each quoted), at most 120 seconds;
  // standard output is discarded.
  RunResult Run(const std::vector<std::string>& args) {
    const fs::path err_file = work_ / "stderr.txt";
    std::string command = "cd '" + work_.string() + "' && WINEPREFIX='" + (work_ / "prefix").string() +
                          "' ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=99\" UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=99\" "
                          "timeout 120 '" + kZipread + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " </dev/null >/dev/null 2>'" + err_file.string() + "'";
    RunResult result;
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) != 124) result.exit_code = WEXITSTATUS(status);
    result.err = testing::ReadHostFile(err_file.string()).value_or("");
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

}  // namespace
}  // namespace corvina
