// Decoding entries ahead on the second thread changes nothing anyone can see: the same archives
// extracted with the second thread and without it (SecondThread false, where nothing is decoded
// ahead) give the same files, dates and attributes, the same events with the same arguments in the
// same order (the message processing between reads included), the same message boxes and the same
// result; damaged entries right after good ones, a large entry cut short after much of it was
// passed on, entries whose data reaches back into the entry before, an event that throws,
// encrypted entries and a password changed midway, a pattern that skips every other entry, a name
// that comes twice and the corpus archives included.
// Each archive is also checked to have had entries passed from a decode ahead, so the comparison is
// not empty.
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
#include "support/DeflateWriter.h"
#include "support/InfoZipArchive.h"
#include "support/ZipWriter.h"
#include "support/WineRoot.h"
#include "decode/ExtractionState.h"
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
                                   const std::vector<std::string>& patterns, bool bad_crc_throws = false) {
    return Extract(archive, second_thread, patterns, bad_crc_throws, "", {});
  }
  // The same with a password, and new_passwords given one by one on each bad password.
  std::vector<std::string> Extract(const fs::path& archive, bool second_thread,
                                   const std::vector<std::string>& patterns, bool bad_crc_throws,
                                   const std::string& password, std::vector<std::string> new_passwords) {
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
    // The least room, so that the ring fills and wraps even on these small archives.
    zip.DecodeAheadRoom = 0;
    zip.Password = password;
    zip.OnBadPassword = [&](TComponent*, int32_t i, std::string& next) {
      log_.push_back("bad password " + std::to_string(i));
      if (new_passwords.empty()) return;
      next = new_passwords.front();
      new_passwords.erase(new_passwords.begin());
    };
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
      if (bad_crc_throws) throw Exception("stop");
    };
    zip.OnSkippingFile = [&](TComponent*, TSkipReason reason, const std::string& name, int32_t i) {
      say("skip " + std::to_string(i) + " " + std::to_string(static_cast<int>(reason)) + " " + name);
    };
    try {
      say("result " + std::to_string(zip.UnZip()));
    } catch (const Exception& e) {
      say(std::string("exception ") + e.what());
    }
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

  // Extracts archive without the second thread, with it, and with it taking every entry it may
  // decode ahead, and expects the same each time; expects entries passed from a decode ahead in
  // the last run (passes_expected) and never in the first.
  void ExpectSameBothWays(const fs::path& archive, const std::vector<std::string>& patterns = {},
                          bool passes_expected = true, bool bad_crc_throws = false, const std::string& password = "",
                          const std::vector<std::string>& new_passwords = {}) {
    const int64_t before = EntryPreDecoder::PassedForTesting();
    const std::vector<std::string> one = Extract(archive, false, patterns, bad_crc_throws, password, new_passwords);
    EXPECT_EQ(EntryPreDecoder::PassedForTesting(), before);
    for (bool takes_all : {false, true}) {
      SCOPED_TRACE(takes_all ? "the thread takes every entry" : "either side takes an entry");
      const int64_t passed = EntryPreDecoder::PassedForTesting();
      EntryPreDecoder::ThreadTakesAllForTesting(takes_all);
      const std::vector<std::string> two = Extract(archive, true, patterns, bad_crc_throws, password, new_passwords);
      EntryPreDecoder::ThreadTakesAllForTesting(false);
      if (passes_expected && takes_all) {
        EXPECT_GT(EntryPreDecoder::PassedForTesting(), passed);
      }
      ASSERT_EQ(one.size(), two.size());
      for (size_t i = 0; i < one.size(); ++i) ASSERT_EQ(one[i], two[i]) << "line " << i;
    }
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
  // A large entry whose data is cut short (its compressed size halved), so that its decoding
  // fails after much of its output was passed on: it is decoded again in turn.
  bool cut = false;
  for (size_t at : records) {
    const std::string name(zip.begin() + static_cast<long>(at + 46),
                           zip.begin() + static_cast<long>(at + 46 + Field(zip, at + 28, 2)));
    if (name != "d1/large.txt") continue;
    ASSERT_EQ(Field(zip, at + 10, 2), 8u);
    SetField(zip, at + 20, 4, Field(zip, at + 20, 4) / 2);
    cut = true;
  }
  ASSERT_TRUE(cut);
  const int64_t decoded_again = EntryPreDecoder::DecodedAgainForTesting();
  const fs::path damaged = Save("damaged.zip", zip);
  ExpectSameBothWays(damaged);
  EXPECT_GT(EntryPreDecoder::DecodedAgainForTesting(), decoded_again);
  // The same with an event that throws at the first failed check, as setup's does, which ends the
  // run while the thread is ahead.
  ExpectSameBothWays(damaged, {}, true, true);
}

// Entries whose data begins with a match reaching back before their first byte, into what the
// entry extracted before them left in the window: that entry is one not decoded ahead (it is
// Deflate64), so the thread's window holds another entry's bytes. Each such entry's CRC is
// that of the output with the run's window, so an entry decoded ahead with the thread's window
// would fail its check.
TEST_F(EntryPreDecoderTest, EntriesReachingBackBeforeTheirStartGetTheRunsWindow) {
  // One last block of fixed codes: runs of a byte (a literal, then matches from one back), and
  // literals.
  // Matches are at most 257 bytes long, which Deflate64 codes as deflate does.
  auto deflated = [](const std::vector<std::pair<char, size_t>>& runs) {
    testing::BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    for (const auto& [c, n] : runs) {
      testing::FixedLiterals().Write(w, static_cast<uint8_t>(c));
      for (size_t left = n - 1; left > 0;) {
        const size_t step = left <= 257 ? left : left - 257 < 3 ? 254 : 257;
        if (step < 3) {
          testing::FixedLiterals().Write(w, static_cast<uint8_t>(c));
          --left;
          continue;
        }
        testing::WriteMatch(w, testing::FixedLiterals(), testing::FixedDistances(), static_cast<int>(step), 1);
        left -= step;
      }
    }
    testing::FixedLiterals().Write(w, 256);
    const std::vector<uint8_t> bytes = w.Finish();
    return std::string(bytes.begin(), bytes.end());
  };
  auto literals = [&](const std::string& text) {
    std::vector<std::pair<char, size_t>> runs;
    for (char c : text) runs.emplace_back(c, 1);
    return deflated(runs);
  };
  testing::ZipBuilder builder;
  auto add = [&](const std::string& name, const std::string& packed, const std::string& output, uint16_t method) {
    testing::ZipEntrySpec e;
    e.name = name;
    e.method = method;
    e.data = packed;
    e.crc = testing::SimpleCrc32(output);
    e.unpacked_size = static_cast<uint32_t>(output.size());
    builder.entries.push_back(e);
  };
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(10 + i);  // names in the order of the entries
    const std::string before(40, static_cast<char>('a' + i % 20));
    // A whole window, so that its last bytes are the last of the window (an entry starts at the
    // window's start).
    const std::string tail = "window " + n;
    const size_t run = ExtractionState::kWindowSize - tail.size();
    const std::string window = std::string(run, static_cast<char>('A' + i)) + tail;
    std::vector<std::pair<char, size_t>> runs{{static_cast<char>('A' + i), run}};
    for (char c : tail) runs.emplace_back(c, 1);
    add(n + "a-before.txt", literals(before), before, 8);
    add(n + "b-window.txt", deflated(runs), window, 9);
    // A match of 10 bytes from 10 back, then "xyz".
    testing::BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    testing::WriteMatch(w, testing::FixedLiterals(), testing::FixedDistances(), 10, 10);
    for (char c : std::string("xyz")) testing::FixedLiterals().Write(w, static_cast<uint8_t>(c));
    testing::FixedLiterals().Write(w, 256);
    const std::vector<uint8_t> reaching = w.Finish();
    add(n + "c-reaching.txt", std::string(reaching.begin(), reaching.end()), window.substr(window.size() - 10) + "xyz",
        8);
  }
  const std::vector<uint8_t> zip = builder.Build();
  const std::vector<std::string> lines = Extract(Save("reaching.zip", zip), false, {});
  for (const std::string& line : lines) EXPECT_EQ(line.find("bad crc"), std::string::npos) << line;
  ExpectSameBothWays(Save("reaching.zip", zip));
}

// Encrypted entries are decrypted on the thread with the password they were planned with: a whole
// encrypted tree, one with a wrong password, and one whose second half has another password, given
// only when the first entry of that half fails (the entries after it were planned with the first).
TEST_F(EntryPreDecoderTest, EncryptedEntriesExtractAsWithoutIt) {
  ASSERT_TRUE(testing::RunZip(source_, "-r -6 -P first ../encrypted.zip d1 d2"));
  const fs::path encrypted = fs::path(root_.Archives()) / "encrypted.zip";
  ExpectSameBothWays(encrypted, {}, true, false, "first");
  ExpectSameBothWays(encrypted, {}, false, false, "wrong");
  ASSERT_TRUE(testing::RunZip(source_, "-r -6 -P first ../two.zip d1"));
  ASSERT_TRUE(testing::RunZip(source_, "-r -6 -P second ../two.zip d2"));
  ExpectSameBothWays(fs::path(root_.Archives()) / "two.zip", {}, true, false, "first", {"second"});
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
