// The built `zipread list` command on real archives: the PKZIP for DOS archives list their fifteen
// entries with the sizes and CRCs of the stored reference, Info-ZIP archives list what was put in
// them, and every odd or damaged archive of the corpus gives a listing or the reader's error,
// never a crash or a hang. Also the command line itself (usage, exit codes).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/Corpus.h"
#include "support/InfoZipArchive.h"
#include "support/ZipWriter.h"

namespace corvina {
namespace {

namespace fs = std::filesystem;

// The program under test; every run goes through Zipread below, which wraps this path in single
// quotes on a shell command line.
const std::string kZipread = std::string(CORVINA_BINARY_DIR) + "/zipread";
// The corpus root; each test that reads it skips when the directory is absent rather than failing.
const fs::path kCorpus = testing::CorpusDir();

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit normally (a signal, a time-out)
  std::string out;
  std::string err;
};

// Runs zipread with the arguments (each quoted), at most 60 seconds.
RunResult Zipread(const std::vector<std::string>& args) {
  // stderr is sent to a file in this temporary directory because popen only captures stdout; the
  // file is read at the end while dir is still in scope.
  testing::TempDir dir;
  const fs::path err_file = dir.Path() / "stderr";
  // timeout ends a run after 60 seconds and then exits with 124, which is why a hang later reads
  // as exit_code -1.
  std::string command = "timeout 60 '" + kZipread + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>'" + err_file.string() + "'";
  RunResult result;
  // If the shell cannot be started, the result keeps exit_code -1 and empty output and error text.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  // pclose waits for the shell, so all output has been read and the stderr file is complete before
  // it is opened below.
  const int status = pclose(pipe);
  // Only a normal exit with a code other than 124 is recorded. For example, exit 2 gives exit_code
  // 2, while a killed or timed-out run stays -1.
  if (WIFEXITED(status) && WEXITSTATUS(status) != 124) result.exit_code = WEXITSTATUS(status);
  const std::vector<uint8_t> err = testing::ReadBytes(err_file);
  result.err.assign(err.begin(), err.end());
  return result;
}

// Splits the text at newlines. A trailing newline gives no empty last line, so "a\nb\n" yields 2
// lines and "" yields none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "<unpacked> <packed> <method> <crc> <name>" -> the parts; the name may hold spaces.
struct Listed {
  long unpacked = 0;
  long packed = 0;
  int method = 0;
  std::string crc;
  std::string name;
};

// The four fields are read as whitespace-separated values, and the rest of the line becomes the
// name after one leading space is dropped. For example, "3 3 0 352441c2 alpha.txt" gives 3, 3, 0,
// "352441c2", "alpha.txt". The CRC stays a string, so its hex digits and leading zeros are
// compared as printed.
Listed Parse(const std::string& line) {
  Listed l;
  std::istringstream in(line);
  in >> l.unpacked >> l.packed >> l.method >> l.crc;
  std::getline(in, l.name);
  if (!l.name.empty() && l.name[0] == ' ') l.name.erase(0, 1);
  return l;
}

TEST(ZipreadList, PkzipArchivesListTheFifteenFilesOfTheReference) {
  const fs::path dir = kCorpus / "pkzip-dos";
  if (!fs::exists(dir)) GTEST_SKIP() << "no corpus at " << dir;
  // The listing of this one archive defines the expected names, sizes and CRCs for every other
  // archive in the directory.
  const RunResult reference = Zipread({"list", (dir / "PKZ204E0.ZIP").string()});
  ASSERT_EQ(reference.exit_code, 0) << reference.err;
  std::map<std::string, std::pair<long, std::string>> expected;  // name -> size, CRC
  for (const std::string& line : Lines(reference.out)) {
    const Listed l = Parse(line);
    // Every entry of the reference is stored (method 0), so its packed and unpacked sizes must
    // match.
    EXPECT_EQ(l.method, 0) << line;
    EXPECT_EQ(l.unpacked, l.packed) << line;
    EXPECT_EQ(l.crc.size(), 8u) << line;
    // The map is keyed by name, so duplicate names would collapse; the check for 15 entries below
    // would then fail.
    expected[l.name] = {l.unpacked, l.crc};
  }
  ASSERT_EQ(expected.size(), 15u);
  EXPECT_EQ(expected.count("TEST.BMP"), 1u);

  int archives = 0;
  // Each file in the directory, including the reference, must list the same 15 names with the same
  // sizes and CRCs. Methods and packed sizes are not compared.
  for (const auto& file : fs::directory_iterator(dir)) {
    SCOPED_TRACE(file.path().filename().string());
    ++archives;
    const RunResult r = Zipread({"list", file.path().string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_EQ(lines.size(), 15u);
    for (const std::string& line : lines) {
      const Listed l = Parse(line);
      const auto it = expected.find(l.name);
      ASSERT_NE(it, expected.end()) << line;
      EXPECT_EQ(l.unpacked, it->second.first) << line;
      EXPECT_EQ(l.crc, it->second.second) << line;
    }
  }
  // More than one archive proves the loop compared something besides the reference itself.
  EXPECT_GT(archives, 1);
}

TEST(ZipreadList, OddAndDamagedArchivesGiveAListingOrTheReadersError) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  for (const char* sub : {"zip-rs", "zip-slip"}) {
    for (const auto& file : fs::recursive_directory_iterator(kCorpus / sub)) {
      if (!file.is_regular_file() || file.path().extension() != ".zip") continue;
      SCOPED_TRACE(file.path().string());
      const RunResult r = Zipread({"list", file.path().string()});
      // Only a listing (0) or the reader's error (2) passes; a crash, signal or time-out shows up
      // as -1 and fails.
      ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 2) << "exit " << r.exit_code << ": " << r.err;
      // On error nothing is listed on stdout, and the message appears on stderr.
      if (r.exit_code == 2) {
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
      }
    }
  }
  // Two that the reader reads whole: the shrunk entry of the legacy set and the climbing names,
  // which are listed as stored, with backslashes.
  const RunResult shrink = Zipread({"list", (kCorpus / "zip-rs" / "legacy" / "shrink.zip").string()});
  ASSERT_EQ(shrink.exit_code, 0) << shrink.err;
  EXPECT_EQ(shrink.out, "1092 709 1 22957a6e FIRST.TXT\n");
  const RunResult slip = Zipread({"list", (kCorpus / "zip-slip" / "zip-slip.zip").string()});
  ASSERT_EQ(slip.exit_code, 0) << slip.err;
  const std::vector<std::string> lines = Lines(slip.out);
  // The archive has two entries; only the second is checked for the climbing path.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(Parse(lines[1]).name.find("..\\..\\"), std::string::npos);
}

TEST(ZipreadList, ListsAnInfoZipArchiveInDirectoryOrder) {
  if (!testing::InfoZipAvailable()) GTEST_SKIP() << "zip is not installed";
  testing::TempDir dir;
  // 5000 equal bytes compress under -9, so this entry is expected deflated (method 8) with a
  // packed size below 5000.
  testing::WriteBytes(dir.Path() / "zeta.txt", std::vector<uint8_t>(5000, 'z'));
  testing::WriteBytes(dir.Path() / "alpha.txt", {'a', 'b', 'c'});
  fs::create_directory(dir.Path() / "d");
  testing::WriteBytes(dir.Path() / "d" / "\xD0\x96.txt", {'x'});  // a Cyrillic name, as UTF-8 on the host
  // -r adds the directory d and the file inside it, so the archive holds four entries.
  ASSERT_TRUE(testing::RunZip(dir.Path(), "-r -9 a.zip zeta.txt alpha.txt d"));
  const RunResult r = Zipread({"list", (dir.Path() / "a.zip").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(Parse(lines[0]).name, "zeta.txt");
  EXPECT_EQ(Parse(lines[0]).unpacked, 5000);
  EXPECT_EQ(Parse(lines[0]).method, 8);
  EXPECT_LT(Parse(lines[0]).packed, 5000);
  // The 3-byte file is expected stored, so its whole line, including the CRC, is compared exactly.
  EXPECT_EQ(lines[1], "3 3 0 352441c2 alpha.txt");
  // The stored '/' of the directory entry is printed as a backslash.
  EXPECT_EQ(Parse(lines[2]).name, "d\\");
  // Only the directory prefix of the non-ASCII name is compared.
  EXPECT_EQ(Parse(lines[3]).name.substr(0, 2), "d\\");
}

// The listing follows the central records, also where their order is not that of the data.
TEST(ZipreadList, ListsInTheOrderOfTheCentralRecords) {
  testing::TempDir dir;
  const testing::ZipEntrySpec first = testing::StoredEntry("first.txt", "1111");
  const testing::ZipEntrySpec second = testing::StoredEntry("second.txt", "22");
  testing::Bytes archive = testing::LocalHeader(first);
  testing::PutText(archive, first.data);
  // The offset of the second local header is taken before that header is appended, so its central
  // record can point at it.
  const uint32_t second_offset = static_cast<uint32_t>(archive.size());
  const testing::Bytes second_local = testing::LocalHeader(second);
  archive.insert(archive.end(), second_local.begin(), second_local.end());
  testing::PutText(archive, second.data);
  // The central directory starts right after both local entries and their data.
  const uint32_t directory = static_cast<uint32_t>(archive.size());
  // The central records are written second-first, the reverse of the data order, so a listing in
  // data order would fail the checks below.
  for (const testing::Bytes& record : {testing::CentralHeader(second, second_offset), testing::CentralHeader(first, 0)})
    archive.insert(archive.end(), record.begin(), record.end());
  testing::EndRecordSpec end;
  end.entries_this_disk = end.total_entries = 2;
  // The size covers exactly the two central records appended since the directory offset.
  end.central_size = static_cast<uint32_t>(archive.size()) - directory;
  end.directory_offset = directory;
  const testing::Bytes end_record = testing::EndRecord(end);
  archive.insert(archive.end(), end_record.begin(), end_record.end());
  testing::WriteBytes(dir.Path() / "reversed.zip", archive);

  const RunResult r = Zipread({"list", (dir.Path() / "reversed.zip").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(Lines(r.out).size(), 2u);
  EXPECT_EQ(Parse(Lines(r.out)[0]).name, "second.txt");
  EXPECT_EQ(Parse(Lines(r.out)[1]).name, "first.txt");
}

TEST(ZipreadList, CommandLineErrors) {
  testing::TempDir dir;
  // 100 filler bytes hold no end record, so the reader reports "Incomplete Zip File".
  testing::WriteBytes(dir.Path() / "junk.zip", std::vector<uint8_t>(100, 'j'));
  struct Case {
    std::vector<std::string> args;
    std::string err_part;
  } cases[] = {
      {{}, "usage"},
      {{"frobnicate", "x.zip"}, "usage"},
      {{"list"}, "usage"},
      {{"list", "a.zip", "b.zip"}, "usage"},
      {{"list", (dir.Path() / "missing.zip").string()}, "Cannot open file"},
      {{"list", (dir.Path() / "junk.zip").string()}, "Incomplete Zip File"},
  };
  // Every case must exit with 2, print nothing on stdout, and name the expected fragment on
  // stderr.
  for (const Case& c : cases) {
    // Cases are labelled by their first argument, and "(none)" is used for the empty argument
    // list.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const RunResult r = Zipread(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace corvina
