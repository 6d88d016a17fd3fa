// Decoding the next entry ahead on the second thread changes nothing anyone can see: the same
// archives extracted with the second thread and without it (SecondThread false, where nothing is
// decoded ahead) give the same files, dates and attributes, the same events with the same
// arguments in the same order (the message processing between reads included), the same message
// boxes and the same result; damaged entries right after good ones, a pattern that skips every
// other entry, a name that comes twice and the corpus archives included. Each archive is also
// checked to have had entries passed from a decode ahead, so the comparison is not empty.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppServices.h"
#include "platform/FileSystem.h"
#include "support/Corpus.h"
#include "support/InfoZipArchive.h"
#include "support/WineRoot.h"
#include "zip/EntryPreDecoder.h"
#include "zip/UnZipper.h"

namespace corvina {
namespace {

namespace fs = std::filesystem;

// Writes every message box and every message processing into the run's log.
class LoggingServices : public IAppServices {
public:
  explicit LoggingServices(std::vector<std::string>& log) : log_(log) {}
  int32_t MessageDlg(const std::string&, MsgDlgType, const std::vector<MsgDlgBtn>&) override { return mrCancel; }
  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t) override {
    log_.push_back("box " + caption + ": " + text);
    return IDOK;
  }
  bool SelectDirectory(std::string&, bool) override { return false; }
  bool OpenFileDialog(const std::string&, const std::string&, std::string&) override { return false; }
  void SetCursor(Cursor) override {}
  Cursor GetCursor() override { return Cursor::Default; }
  void ProcessMessages() override { log_.push_back("messages"); }
  void Terminate(int) override {}

private:
  std::vector<std::string>& log_;
};

// A little-endian field of an archive image.
uint32_t Field(const std::vector<uint8_t>& zip, size_t at, int width) { return testing::Le(zip, at, width); }
void SetField(std::vector<uint8_t>& zip, size_t at, int width, uint32_t value) {
  for (int i = 0; i < width; ++i) zip.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(value >> (8 * i));
}

// The offsets of the central records of an archive without a comment, in directory order.
std::vector<size_t> CentralRecords(const std::vector<uint8_t>& zip) {
  const size_t end = zip.size() - 22;
  size_t at = Field(zip, end + 16, 4);
  std::vector<size_t> records;
  for (uint32_t i = Field(zip, end + 10, 2); i > 0; --i) {
    records.push_back(at);
    at += 46 + Field(zip, at + 28, 2) + Field(zip, at + 30, 2) + Field(zip, at + 32, 2);
  }
  return records;
}

// Where the data of the entry of a central record starts.
size_t DataStart(const std::vector<uint8_t>& zip, size_t central) {
  const size_t local = Field(zip, central + 42, 4);
  return local + 30 + Field(zip, local + 26, 2) + Field(zip, local + 28, 2);
}

class EntryPreDecoderTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is needed";
    SetAppServices(std::make_shared<LoggingServices>(log_));
    source_ = fs::path(root_.Archives()) / "src";
    // Small text files of several sizes, one empty, one over the size decoded ahead, one stored.
    for (int i = 0; i < 24; ++i) {
      const std::string folder = i % 3 == 0 ? "" : "d" + std::to_string(i % 3) + "/";
      fs::create_directories(source_ / folder);
      const size_t size = i == 5 ? 0 : static_cast<size_t>(300 + i * 5000);
      testing::WriteHostFile((source_ / (folder + "f" + std::to_string(i) + ".txt")).string(),
                             testing::PseudoRandom(size, static_cast<uint32_t>(i + 1), 6 + i % 5));
    }
    testing::WriteHostFile((source_ / "d1" / "large.txt").string(), testing::PseudoRandom(300000, 99, 9));
    testing::WriteHostFile((source_ / "d2" / "noise.bin").string(), testing::PseudoRandom(40000, 7, 256));
  }
  void TearDown() override { SetAppServices(nullptr); }

  // The archive Info-ZIP makes of the source tree, as bytes.
  std::vector<uint8_t> Packed(const std::string& name) {
    EXPECT_TRUE(testing::RunZip(source_, "-r -6 ../" + name + " ."));
    return testing::ReadBytes(fs::path(root_.Archives()) / name);
  }

  // One extraction of archive (a host path, copied to D:) with the second thread or without it:
  // everything it showed, in order, then the files with their dates, attributes and contents.
  std::vector<std::string> Extract(const fs::path& archive, bool second_thread,
                                   const std::vector<std::string>& patterns) {
    fs::remove_all(fs::path(root_.DriveC()) / "out");
    const fs::path copy = fs::path(root_.Archives()) / archive.filename();
    if (archive != copy) fs::copy_file(archive, copy, fs::copy_options::overwrite_existing);
    log_.clear();
    TUnZipper zip(nullptr);
    zip.SetZipName("D:\\" + copy.filename().string());
    zip.SetDestDir("C:\\out");
    zip.OverwriteMode = TUZOverwriteMode::Always;
    zip.RecreateDirs = true;
    zip.DoAll = patterns.empty();
    zip.SetFilesList(patterns);
    zip.SecondThread = second_thread;
    auto say = [this](const std::string& line) { log_.push_back(line); };
    zip.OnStartUnZipInfo = [&](TComponent*, int32_t n, int64_t total, bool&) {
      say("info " + std::to_string(n) + " " + std::to_string(total));
    };
    zip.OnStartUnZip = [&](TComponent*, int32_t i, const std::string& name, bool&) {
      say("start " + std::to_string(i) + " " + name);
    };
    zip.OnEndUnZip = [&](TComponent*, int32_t i, const std::string& name) {
      say("end " + std::to_string(i) + " " + name);
    };
    zip.OnFilePercentDone = [&](TComponent*, int32_t p) { say("file% " + std::to_string(p)); };
    zip.OnTotalPercentDone = [&](TComponent*, int32_t p) { say("total% " + std::to_string(p)); };
    zip.OnBadCRC = [&](TComponent*, int32_t got, int32_t want, int32_t i) {
      say("bad crc " + std::to_string(i) + " " + std::to_string(got) + " " + std::to_string(want));
    };
    zip.OnSkippingFile = [&](TComponent*, TSkipReason reason, const std::string& name, int32_t i) {
      say("skip " + std::to_string(i) + " " + std::to_string(static_cast<int>(reason)) + " " + name);
    };
    say("result " + std::to_string(zip.UnZip()));
    const fs::path out = fs::path(root_.DriveC()) / "out";
    for (const auto& [name, content] : testing::HostTree(out)) {
      std::string windows = "C:\\out\\" + name;
      for (char& c : windows) c = c == '/' ? '\\' : c;
      if (!windows.empty() && windows.back() == '\\') windows.pop_back();
      log_.push_back(name + " date " + std::to_string(FileSystem().FileAge(windows)) + " attributes " +
                     std::to_string(FileSystem().GetFileAttributes(windows)) + " " + content);
    }
    return log_;
  }

  // Extracts archive both ways and expects the same; expects entries passed from a decode ahead
  // with the second thread (passes_expected) and never without it.
  void ExpectSameBothWays(const fs::path& archive, const std::vector<std::string>& patterns = {},
                          bool passes_expected = true) {
    const int64_t before = EntryPreDecoder::PassedForTesting();
    const std::vector<std::string> one = Extract(archive, false, patterns);
    EXPECT_EQ(EntryPreDecoder::PassedForTesting(), before);
    const std::vector<std::string> two = Extract(archive, true, patterns);
    if (passes_expected) {
      EXPECT_GT(EntryPreDecoder::PassedForTesting(), before);
    }
    ASSERT_EQ(one.size(), two.size());
    for (size_t i = 0; i < one.size(); ++i) ASSERT_EQ(one[i], two[i]) << "line " << i;
  }

  fs::path Save(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = fs::path(root_.Archives()) / name;
    testing::WriteBytes(path, bytes);
    return path;
  }

  testing::ArchiveRoot root_;
  fs::path source_;
  std::vector<std::string> log_;
};

TEST_F(EntryPreDecoderTest, AWholeTreeAndEveryOtherEntryExtractAsWithoutIt) {
  const fs::path archive = Save("tree.zip", Packed("tree.zip"));
  ExpectSameBothWays(archive);
  ExpectSameBothWays(archive, {"*0.txt", "*2.txt", "*4.txt", "*6.txt", "*8.txt", "*large*"});
}

TEST_F(EntryPreDecoderTest, DamagedEntriesRightAfterGoodOnesFailAsWithoutIt) {
  std::vector<uint8_t> zip = Packed("damaged.zip");
  const std::vector<size_t> records = CentralRecords(zip);
  std::vector<size_t> deflated;
  for (size_t at : records)
    if (Field(zip, at + 10, 2) == 8 && Field(zip, at + 24, 4) > 0) deflated.push_back(at);
  ASSERT_GE(deflated.size(), 8u);
  // A CRC that does not match the data (in both headers), after a good entry.
  SetField(zip, deflated[2] + 16, 4, Field(zip, deflated[2] + 16, 4) ^ 1);
  SetField(zip, Field(zip, deflated[2] + 42, 4) + 14, 4, Field(zip, deflated[2] + 16, 4));
  // Data that is no deflate stream (block type 3), after a good entry.
  zip.at(DataStart(zip, deflated[4])) = 0x07;
  // Data whose last bytes are damaged.
  zip.at(DataStart(zip, deflated[6]) + Field(zip, deflated[6] + 20, 4) - 2) ^= 0x5A;
  // A size one short of the data's.
  SetField(zip, deflated[7] + 24, 4, Field(zip, deflated[7] + 24, 4) - 1);
  ExpectSameBothWays(Save("damaged.zip", zip));
}

TEST_F(EntryPreDecoderTest, ANameThatComesTwiceIsWrittenTwiceAsWithoutIt) {
  std::vector<uint8_t> zip = Packed("twice.zip");
  // f1.txt and f4.txt (both in d1) become two entries named d1/f1.txt, in both headers.
  int renamed = 0;
  for (size_t at : CentralRecords(zip)) {
    const size_t name_length = Field(zip, at + 28, 2);
    const std::string name(zip.begin() + static_cast<long>(at + 46), zip.begin() + static_cast<long>(at + 46 + name_length));
    if (name != "d1/f4.txt") continue;
    zip.at(at + 46 + 4) = '1';
    zip.at(Field(zip, at + 42, 4) + 30 + 4) = '1';
    ++renamed;
  }
  ASSERT_EQ(renamed, 1);
  ExpectSameBothWays(Save("twice.zip", zip));
}

TEST_F(EntryPreDecoderTest, CorpusArchivesExtractAsWithoutIt) {
  const fs::path dir = testing::CorpusDir() / "pkzip-dos";
  if (!fs::exists(dir)) GTEST_SKIP() << "no corpus at " << dir;
  for (const char* name : {"PKZ204E0.ZIP", "PKZ204EF.ZIP", "PKZ204EN.ZIP", "PKZ204EX.ZIP"}) {
    SCOPED_TRACE(name);
    ExpectSameBothWays(dir / name, {}, std::string(name) != "PKZ204E0.ZIP");
  }
}

}  // namespace
}  // namespace corvina
