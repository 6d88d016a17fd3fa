// Extraction of single entries through the unzip component: where each file lands (RecreateDirs,
// RootDir, drives and leading backslashes, directory entries), the overwrite policy with and
// without a handler, unknown methods, dates and attributes, a skip from OnStartUnZip, CRC
// failures, names that would climb out of the destination, short writes, an archive that ends
// too early, the password check with its retries (crafted archives and Info-ZIP `zip -P`), and
// encrypted entries of many chunks, whole, damaged, cut short and with a wrong password, each
// held against the same entry without encryption.
//
// Archives live on drive D: (a folder of the temporary Wine root) and everything is extracted to
// drive C:, so a listing of drive C: shows exactly what the reader wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "decode/Crypt.h"
#include "decode/ExtractionState.h"
#include "platform/AppServices.h"
#include "platform/FaultInjectingFileSystem.h"
#include "platform/FileSystem.h"
#include "support/InfoZipArchive.h"
#include "support/WineRoot.h"
#include "support/ZipWriter.h"
#include "zip/UnZipper.h"

namespace corvina {
namespace {

using testing::Bytes;
using testing::ZipBuilder;
using testing::StoredEntry;
using testing::ZipEntrySpec;
namespace fs = std::filesystem;

// Records the message boxes and answers them from a queue (No or OK when it is empty).
class BoxServices : public IAppServices {
public:
  struct Box {
    std::string text;
    std::string caption;
    uint32_t style;
  };
  int32_t MessageDlg(const std::string&, MsgDlgType, const std::vector<MsgDlgBtn>&) override { return mrCancel; }
  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    boxes.push_back({text, caption, style});
    if (!answers.empty()) {
      const int32_t answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    }
    return style == MB_YESNO ? IDNO : IDOK;
  }
  bool SelectDirectory(std::string&, bool) override { return false; }
  bool OpenFileDialog(const std::string&, const std::string&, std::string&) override { return false; }
  void SetCursor(Cursor) override {}
  Cursor GetCursor() override { return Cursor::Default; }
  void ProcessMessages() override { ++process_messages; }
  void Terminate(int) override {}

  std::vector<Box> boxes;
  int process_messages = 0;  // the extraction calls it once per refill of the decoders' input
  std::vector<int32_t> answers;
};

// A deflate stream of one final stored block holding data (at most 65535 bytes).
std::string DeflateStored(const std::string& data) {
  std::string out(1, '\x01');
  const uint16_t n = static_cast<uint16_t>(data.size());
  out += static_cast<char>(n & 0xFF);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(~n & 0xFF);
  out += static_cast<char>((~n >> 8) & 0xFF);
  return out + data;
}

// Whether a password passes the check byte of an entry whose data begins with the 12-byte
// encryption header.
bool PassesCheckByte(const std::string& password, const uint8_t* header, uint16_t flags, uint32_t dos_date_time,
                     uint32_t crc) {
  CipherKeys keys;
  InitKeys(keys, password);
  uint8_t decrypted[kEncryptionHeaderSize];
  std::copy(header, header + kEncryptionHeaderSize, decrypted);
  DecryptBuffer(keys, decrypted, kEncryptionHeaderSize);
  return decrypted[kEncryptionHeaderSize - 1] == ExpectedCheckByte(flags, dos_date_time, crc);
}

// Bytes decrypted with a password from its first key on; keys receives the keys after them.
std::string Decrypted(const std::string& password, std::string bytes, std::array<uint32_t, 3>* keys = nullptr) {
  CipherKeys k;
  InitKeys(k, password);
  DecryptBuffer(k, reinterpret_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  if (keys != nullptr) *keys = {k.Key0, k.Key1, k.Key2};
  return bytes;
}

// Every file and folder below a host folder, relative, folders with a trailing "/", with contents.
std::map<std::string, std::string> Tree(const fs::path& folder) { return testing::HostTree(folder); }

class ExtractEntryTest : public ::testing::Test {
protected:
  void SetUp() override {
    services_ = std::make_shared<BoxServices>();
    SetAppServices(services_);
  }
  void TearDown() override { SetAppServices(nullptr); }

  // Writes the archive as D:\<name>; returns the Windows name.
  std::string Put(const std::string& name, const Bytes& bytes) { return root_.Put(name, bytes); }
  std::string Put(const std::string& name, ZipBuilder builder) { return Put(name, builder.Build()); }

  std::string C(const std::string& rel) const { return root_.DriveC() + "/" + rel; }
  std::map<std::string, std::string> DriveC() const { return Tree(root_.DriveC()); }
  void ClearDriveC() {
    testing::RemoveTree(root_.DriveC());
    fs::create_directory(root_.DriveC());
  }

  // A component on the archive, extracting everything to C:\out with the folders recreated, and
  // logging its per-entry events as text.
  std::unique_ptr<TUnZipper> Zipper(const std::string& archive) {
    auto zip = std::make_unique<TUnZipper>(nullptr);
    zip->SetZipName(archive);
    zip->SetDestDir("C:\\out");
    zip->DoAll = true;
    zip->RecreateDirs = true;
    zip->OverwriteMode = TUZOverwriteMode::Always;
    zip->OnStartUnZip = [this](TComponent*, int32_t i, const std::string& name, bool&) {
      log_.push_back("start " + std::to_string(i) + " " + name);
    };
    zip->OnEndUnZip = [this](TComponent*, int32_t i, const std::string& name) {
      log_.push_back("end " + std::to_string(i) + " " + name);
    };
    zip->OnSkippingFile = [this](TComponent*, TSkipReason reason, const std::string& name, int32_t i) {
      log_.push_back("skip " + std::to_string(i) + " " + std::to_string(reason) + " " + name);
    };
    zip->OnBadCRC = [this](TComponent*, int32_t calc, int32_t stored, int32_t i) {
      log_.push_back("crc " + std::to_string(i) + " " + std::to_string(static_cast<uint32_t>(calc)) + " " +
                     std::to_string(static_cast<uint32_t>(stored)));
    };
    return zip;
  }

  testing::ArchiveRoot root_;
  const std::string archives_ = root_.Archives();
  std::shared_ptr<BoxServices> services_;
  std::vector<std::string> log_;
};

TEST_F(ExtractEntryTest, DestinationFollowsRecreateDirsRootDirDrivesAndLeadingBackslashes) {
  struct Case {
    const char* stored;
    bool recreate;
    const char* root_dir;
    const char* dest;
    const char* expected;  // below drive C:
  };
  const Case cases[] = {
      {"sub/deeper/a.txt", false, "", "C:\\out", "out/a.txt"},
      {"sub/deeper/a.txt", true, "", "C:\\out", "out/sub/deeper/a.txt"},
      {"DATA/sub/a.txt", true, "data", "C:\\out", "out/sub/a.txt"},
      {"data/a.txt", true, "data\\", "C:\\out", "out/a.txt"},
      {"other/a.txt", true, "data", "C:\\out", "out/other/a.txt"},
      {"C:/x/a.txt", true, "", "C:\\out", "out/x/a.txt"},
      {"C:/x/a.txt", true, "", "", "x/a.txt"},
      // A drive without its root backslash stays below the destination, not beside it.
      {"C:x/a.txt", true, "", "C:\\out", "out/x/a.txt"},
      {"/abs/a.txt", true, "", "C:\\out", "out/abs/a.txt"},
      {"/abs/a.txt", true, "", "C:\\", "abs/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " root " + c.root_dir + " dest " + c.dest);
    ClearDriveC();
    ZipBuilder b;
    b.entries = {StoredEntry(c.stored, "content")};
    auto zip = Zipper(Put("dest.zip", b));
    zip->RecreateDirs = c.recreate;
    zip->SetRootDir(c.root_dir);
    zip->SetDestDir(c.dest);
    EXPECT_EQ(zip->UnZip(), 1);
    std::map<std::string, std::string> files;
    for (const auto& [path, content] : DriveC())
      if (path.back() != '/') files[path] = content;
    EXPECT_EQ(files, (std::map<std::string, std::string>{{c.expected, "content"}}));
  }
}

TEST_F(ExtractEntryTest, DirectoryEntriesMakeTheirFolderOnlyWithRecreateDirs) {
  ZipBuilder b;
  b.entries = {StoredEntry("empty/", ""), StoredEntry("f.txt", "f")};
  const std::string archive = Put("dirs.zip", b);
  for (bool recreate : {true, false}) {
    SCOPED_TRACE(recreate);
    ClearDriveC();
    log_.clear();
    auto zip = Zipper(archive);
    zip->RecreateDirs = recreate;
    int32_t announced = -1;
    zip->OnStartUnZipInfo = [&](TComponent*, int32_t n, int64_t, bool&) { announced = n; };
    const int32_t result = zip->UnZip();
    if (recreate) {
      EXPECT_EQ(announced, 2);
      EXPECT_EQ(result, 2);
      EXPECT_TRUE(fs::is_directory(C("out/empty")));
      EXPECT_EQ(log_, (std::vector<std::string>{"start 0 C:\\out\\empty\\", "start 1 C:\\out\\f.txt",
                                                "end 1 C:\\out\\f.txt"}));
    } else {
      EXPECT_EQ(announced, 1);
      EXPECT_EQ(result, 1);
      EXPECT_FALSE(fs::exists(C("out/empty")));
      EXPECT_EQ(log_, (std::vector<std::string>{"start 1 C:\\out\\f.txt", "end 1 C:\\out\\f.txt"}));
    }
  }
}

TEST_F(ExtractEntryTest, OverwritePolicy) {
  enum Handler { kNoHandler, kHandlerDeclines, kHandlerAccepts };
  struct Case {
    const char* label;
    TUZOverwriteMode mode;
    Handler handler;
    int32_t answer;  // to the message box, when one is expected
    bool replaced;
    bool box;
  };
  const Case cases[] = {
      {"always", TUZOverwriteMode::Always, kNoHandler, 0, true, false},
      {"never", TUZOverwriteMode::Never, kNoHandler, 0, false, false},
      {"prompt, box answered no", TUZOverwriteMode::Prompt, kNoHandler, IDNO, false, true},
      {"prompt, box answered yes", TUZOverwriteMode::Prompt, kNoHandler, IDYES, true, true},
      {"prompt, handler declines", TUZOverwriteMode::Prompt, kHandlerDeclines, 0, false, false},
      {"prompt, handler accepts", TUZOverwriteMode::Prompt, kHandlerAccepts, 0, true, false},
  };
  ZipBuilder b;
  b.entries = {StoredEntry("sub/a.txt", "new")};
  const std::string archive = Put("over.zip", b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearDriveC();
    fs::create_directories(C("out/sub"));
    testing::WriteHostFile(C("out/sub/a.txt"), "old");
    log_.clear();
    services_->boxes.clear();
    services_->answers = {c.answer};
    auto zip = Zipper(archive);
    zip->OverwriteMode = c.mode;
    int prompts = 0;
    if (c.handler != kNoHandler) {
      zip->OnPromptForOverwrite = [&](TComponent*, bool& overwrite, int32_t i, std::string& name) {
        ++prompts;
        EXPECT_FALSE(overwrite);
        EXPECT_EQ(i, 0);
        EXPECT_EQ(name, "C:\\out\\sub\\a.txt");
        overwrite = c.handler == kHandlerAccepts;
      };
    }
    const int32_t result = zip->UnZip();
    EXPECT_EQ(*testing::ReadHostFile(C("out/sub/a.txt")), c.replaced ? "new" : "old");
    EXPECT_EQ(result, c.replaced ? 1 : 0);
    EXPECT_EQ(prompts, c.handler != kNoHandler ? 1 : 0);
    if (c.replaced) {
      EXPECT_EQ(log_, (std::vector<std::string>{"start 0 C:\\out\\sub\\a.txt", "end 0 C:\\out\\sub\\a.txt"}));
    } else {
      EXPECT_EQ(log_, (std::vector<std::string>{"skip 0 1 sub\\a.txt"}));
    }
    ASSERT_EQ(services_->boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(services_->boxes[0].text, "Replace existing file a.txt?");
      EXPECT_EQ(services_->boxes[0].caption, "File Exists Alert");
      EXPECT_EQ(services_->boxes[0].style & 0xF, MB_YESNO);
    }
  }
}

TEST_F(ExtractEntryTest, APromptHandlerMayRenameTheTarget) {
  ZipBuilder b;
  b.entries = {StoredEntry("a.txt", "new")};
  fs::create_directories(C("out"));
  testing::WriteHostFile(C("out/a.txt"), "old");
  auto zip = Zipper(Put("rename.zip", b));
  zip->OverwriteMode = TUZOverwriteMode::Prompt;
  zip->OnPromptForOverwrite = [](TComponent*, bool& overwrite, int32_t, std::string& name) {
    overwrite = true;
    name = "C:\\out\\renamed.txt";
  };
  EXPECT_EQ(zip->UnZip(), 1);
  EXPECT_EQ(*testing::ReadHostFile(C("out/a.txt")), "old");
  EXPECT_EQ(*testing::ReadHostFile(C("out/renamed.txt")), "new");
  EXPECT_EQ(log_, (std::vector<std::string>{"start 0 C:\\out\\renamed.txt", "end 0 C:\\out\\renamed.txt"}));
  EXPECT_TRUE(services_->boxes.empty());
}

// Method 7 (tokenizing) is not decoded: the box, then the empty output fails the CRC; no file
// stays. The entries around it are not disturbed.
TEST_F(ExtractEntryTest, AnUnknownMethodShowsItsBoxAndFailsTheCrc) {
  ZipBuilder b;
  b.entries = {StoredEntry("before.txt", "b"), StoredEntry("m7.bin", "xyz"), StoredEntry("after.txt", "a")};
  b.entries[1].method = 7;
  const uint32_t crc = b.entries[1].Crc();
  auto zip = Zipper(Put("m7.zip", b));
  EXPECT_EQ(zip->UnZip(), 2);
  ASSERT_EQ(services_->boxes.size(), 1u);
  EXPECT_EQ(services_->boxes[0].text, "Unknown Compression Method");
  EXPECT_EQ(services_->boxes[0].caption, "Zip Error");
  EXPECT_EQ(services_->boxes[0].style & 0xF, MB_OK);
  EXPECT_NE(std::find(log_.begin(), log_.end(), "crc 1 0 " + std::to_string(crc)), log_.end());
  EXPECT_EQ(DriveC(), (std::map<std::string, std::string>{{"out/", ""}, {"out/before.txt", "b"}, {"out/after.txt", "a"}}));
}

TEST_F(ExtractEntryTest, AFinishedFileGetsTheEntryDateAndWithRetainAttributesItsAttributes) {
  ZipBuilder b;
  b.entries = {StoredEntry("ro.txt", "read only")};
  b.entries[0].external_attr = faReadOnly | faArchive;
  b.entries[0].dos_date_time = 0x3A214C63;
  const std::string archive = Put("ro.zip", b);
  for (bool retain : {true, false}) {
    SCOPED_TRACE(retain);
    ClearDriveC();
    auto zip = Zipper(archive);
    zip->RetainAttributes = retain;
    EXPECT_EQ(zip->UnZip(), 1);
    EXPECT_EQ(FileSystem().FileAge("C:\\out\\ro.txt"), 0x3A214C63);
    const int32_t attributes = FileSystem().GetFileAttributes("C:\\out\\ro.txt");
    ASSERT_GE(attributes, 0);
    EXPECT_EQ((attributes & faReadOnly) != 0, retain);
    FileSystem().SetFileAttributes("C:\\out\\ro.txt", faArchive);
  }
}

// The date and attributes are given through the output file while it is still open: the entry's
// file is opened once, and a failure to set its attributes leaves it extracted and dated.
TEST_F(ExtractEntryTest, TheFinishedFileIsDatedAndGivenItsAttributesBeforeItIsClosed) {
  ZipBuilder b;
  b.entries = {StoredEntry("ro.txt", "read only")};
  b.entries[0].external_attr = faReadOnly;
  b.entries[0].dos_date_time = 0x3A214C63;
  const std::string archive = Put("once.zip", b);
  for (bool attributes_fail : {false, true}) {
    SCOPED_TRACE(attributes_fail ? "attributes fail" : "attributes set");
    ClearDriveC();
    auto faults = std::make_shared<FaultInjectingFileSystem>(RealFileSystem());
    if (attributes_fail) faults->FailMatching(FaultKind::SetFileAttributes, "ro.txt");
    SetFileSystem(faults);
    auto zip = Zipper(archive);
    zip->RetainAttributes = true;
    EXPECT_EQ(zip->UnZip(), 1);
    EXPECT_TRUE(zip->EntryDated);
    SetFileSystem(nullptr);
    std::vector<FaultKind> kinds;
    for (const FaultRecord& r : faults->History())
      if (r.Path == "C:\\out\\ro.txt") kinds.push_back(r.Kind);
    EXPECT_EQ(kinds, (std::vector<FaultKind>{FaultKind::Open, FaultKind::Write, FaultKind::Write,
                                             FaultKind::SetFileAttributes}))
        << "created, written, dated, given its attributes; never opened again";
    EXPECT_EQ(FileSystem().FileAge("C:\\out\\ro.txt"), 0x3A214C63);
    EXPECT_EQ((FileSystem().GetFileAttributes("C:\\out\\ro.txt") & faReadOnly) != 0, !attributes_fail);
    EXPECT_EQ(*testing::ReadHostFile(C("out/ro.txt")), "read only");
    FileSystem().SetFileAttributes("C:\\out\\ro.txt", faArchive);
  }
}

TEST_F(ExtractEntryTest, SkipFromStartUnZipLeavesAnEmptyFileThatStillCounts) {
  ZipBuilder b;
  b.entries = {StoredEntry("a.txt", "some data")};
  b.entries[0].dos_date_time = 0x3A214C63;
  auto zip = Zipper(Put("skip.zip", b));
  zip->OnStartUnZip = [this](TComponent*, int32_t, const std::string&, bool& skip) {
    log_.push_back("start");
    skip = true;
  };
  EXPECT_EQ(zip->UnZip(), 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"start"}));
  EXPECT_EQ(testing::ReadHostFile(C("out/a.txt")), "");
  EXPECT_NE(FileSystem().FileAge("C:\\out\\a.txt"), 0x3A214C63);  // not dated: it was not finished
  EXPECT_FALSE(zip->EntryDated);
}

// A stored CRC that the data does not have: OnBadCRC with both values, and the file is deleted,
// also when the entry's attributes made it read-only.
TEST_F(ExtractEntryTest, ACrcMismatchReportsBothValuesAndDeletesEvenAReadOnlyFile) {
  ZipBuilder b;
  b.entries = {StoredEntry("bad.txt", "payload"), StoredEntry("good.txt", "fine")};
  b.entries[0].crc = 0x12345678;
  b.entries[0].external_attr = faReadOnly;
  const uint32_t actual = testing::SimpleCrc32("payload");
  auto zip = Zipper(Put("crc.zip", b));
  EXPECT_EQ(zip->UnZip(), 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"start 0 C:\\out\\bad.txt",
                                            "crc 0 " + std::to_string(actual) + " " + std::to_string(0x12345678u),
                                            "start 1 C:\\out\\good.txt", "end 1 C:\\out\\good.txt"}));
  EXPECT_EQ(DriveC(), (std::map<std::string, std::string>{{"out/", ""}, {"out/good.txt", "fine"}}));
}

// Stored paths that would lead out of the destination are never written, wherever they would
// go; no folder is made for them. Without RecreateDirs only the file name counts, so a climbing
// folder part is harmless there, but a name that is itself ".." is still refused, and so is any
// name that holds a zero byte.
TEST_F(ExtractEntryTest, NamesThatClimbOutOfTheDestinationAreSkipped) {
  struct Case {
    std::string stored;
    bool recreate;
    const char* lands;  // below drive C:, or "" when it must be skipped
  };
  const Case cases[] = {
      {"../evil.txt", true, ""},
      {"..\\evil.txt", true, ""},
      {"a/../../evil.txt", true, ""},
      {"a/b/../../../evil.txt", true, ""},
      {"C:/../evil.txt", true, ""},
      {"/../evil.txt", true, ""},
      {"a/..", true, ""},
      {"a/..", false, ""},
      {"../evil.txt", false, "dest/out/evil.txt"},
      {"a/..b/c.txt", true, "dest/out/a/..b/c.txt"},
      // A zero byte would cut the host name short (here to a folder, or to "..").
      {std::string("d\0/x.txt", 7), true, ""},
      {std::string("..\0x.txt", 7), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.stored) + (c.recreate ? " recreate" : ""));
    ClearDriveC();
    log_.clear();
    ZipBuilder b;
    b.entries = {StoredEntry("good.txt", "good"), StoredEntry(c.stored, "evil")};
    auto zip = Zipper(Put("slip.zip", b));
    zip->RecreateDirs = c.recreate;
    zip->SetDestDir("C:\\dest\\out");
    const bool skipped = *c.lands == '\0';
    EXPECT_EQ(zip->UnZip(), skipped ? 1 : 2);
    std::map<std::string, std::string> expected = {{"dest/", ""}, {"dest/out/", ""}, {"dest/out/good.txt", "good"}};
    if (!skipped) {
      expected[c.lands] = "evil";
      for (fs::path p = fs::path(c.lands).parent_path(); p != "dest/out" && !p.empty(); p = p.parent_path())
        expected[p.string() + "/"] = "";
    }
    EXPECT_EQ(DriveC(), expected);
    if (skipped) {
      std::string stored = c.stored;
      for (char& ch : stored) if (ch == '/') ch = '\\';
      EXPECT_EQ(log_.back(), "skip 1 2 " + stored);
    }
  }
}

// A write that does not reach the disk: the file's CRC was taken over bytes the file does not
// hold, so the entry is not reported as extracted and the short file is removed.
TEST_F(ExtractEntryTest, AFailedWriteFailsTheEntryInsteadOfPassingAsExtracted) {
  ZipBuilder b;
  b.entries = {StoredEntry("big.bin", std::string(20000, 'x')), StoredEntry("small.txt", "s")};
  const std::string archive = Put("write.zip", b);
  auto faults = std::make_shared<FaultInjectingFileSystem>(RealFileSystem());
  faults->FailMatching(FaultKind::Write, "big.bin");
  SetFileSystem(faults);
  auto zip = Zipper(archive);
  EXPECT_EQ(zip->UnZip(), 1);
  SetFileSystem(nullptr);
  EXPECT_EQ(log_, (std::vector<std::string>{"start 0 C:\\out\\big.bin", "skip 0 2 big.bin",
                                            "start 1 C:\\out\\small.txt", "end 1 C:\\out\\small.txt"}));
  EXPECT_EQ(DriveC(), (std::map<std::string, std::string>{{"out/", ""}, {"out/small.txt", "s"}}));
}

// With the second thread the output file's full buffers are written behind the decoder. A write
// that fails half-way through a long entry must end as it does on one thread: the same events
// (the file's progress included) in the same order, the file removed, the next entry extracted,
// and no change asked of the file system after the failure that one thread would not ask.
TEST_F(ExtractEntryTest, AWriteFailingHalfWayEndsTheSameWithTheOutputWrittenBehind) {
  std::string data(300000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 977) % 26);
  ZipBuilder b;
  b.entries = {StoredEntry("long.bin", data), StoredEntry("after.txt", "after")};
  const std::string archive = Put("halfway.zip", b);

  struct Run {
    std::vector<std::string> log;
    std::vector<std::string> changes;  // kind and path of each numbered change
    std::map<std::string, std::string> tree;
  };
  auto extract = [&](bool second_thread, int64_t failing_change) {
    ClearDriveC();
    log_.clear();
    auto faults = std::make_shared<FaultInjectingFileSystem>(RealFileSystem());
    if (failing_change > 0) faults->FailOperation(failing_change);
    SetFileSystem(faults);
    auto zip = Zipper(archive);
    zip->SecondThread = second_thread;
    zip->OnFilePercentDone = [this](TComponent*, int32_t percent) { log_.push_back(std::to_string(percent) + "%"); };
    zip->UnZip();
    SetFileSystem(nullptr);
    Run run{log_, {}, DriveC()};
    for (const FaultRecord& r : faults->History())
      run.changes.push_back(std::string(FaultKindName(r.Kind)) + " " + r.Path + (r.Failed ? " failed" : ""));
    return std::pair{run, faults->History()};
  };

  // The third write of long.bin, in the middle of its 300,000 bytes.
  const auto [clean, history] = extract(false, 0);
  int64_t failing = 0;
  int writes = 0;
  for (const FaultRecord& r : history)
    if (r.Kind == FaultKind::Write && r.Path == "C:\\out\\long.bin" && ++writes == 3) failing = r.Number;
  ASSERT_GT(failing, 0);
  ASSERT_GT(writes, 4) << "the entry must span several buffers";
  EXPECT_EQ(clean.tree.at("out/long.bin"), data);

  const Run one = extract(false, failing).first;
  const Run two = extract(true, failing).first;
  EXPECT_EQ(one.log.front(), "start 0 C:\\out\\long.bin");
  EXPECT_NE(std::find(one.log.begin(), one.log.end(), "skip 0 2 long.bin"), one.log.end());
  EXPECT_EQ(one.log.back(), "end 1 C:\\out\\after.txt");
  EXPECT_EQ(one.tree, (std::map<std::string, std::string>{{"out/", ""}, {"out/after.txt", "after"}}));
  EXPECT_EQ(two.log, one.log);
  EXPECT_EQ(two.tree, one.tree);
  EXPECT_EQ(two.changes, one.changes);
  // Without a failure both give the same file.
  EXPECT_EQ(extract(true, 0).first.tree, clean.tree);
}

// Compressed data that runs past the end of the archive ends the run with the reader's error;
// the output file is closed and left as it was, and the component is out of its run.
TEST_F(ExtractEntryTest, AnArchiveThatEndsInsideTheDataEndsTheRun) {
  ZipBuilder b;
  b.entries = {StoredEntry("cut.txt", DeflateStored("short")), StoredEntry("never.txt", "n")};
  b.entries[0].method = 8;
  b.entries[0].packed_size = 40000;
  b.entries[0].unpacked_size = 5;
  auto zip = Zipper(Put("cut.zip", b));
  try {
    zip->UnZip();
    FAIL() << "no exception";
  } catch (const EFatalUnzipError& e) {
    EXPECT_STREQ(e.what(), "Premature end of file reached");
  }
  EXPECT_EQ(zip->Run, nullptr);
  EXPECT_TRUE(fs::exists(C("out/cut.txt")));
  EXPECT_FALSE(fs::exists(C("out/never.txt")));
}

// A local header whose name and extra field would run past the end of the archive: stepping over
// them stops at the end, and the data's first read meets it there, for a stored and a deflated
// entry alike.
TEST_F(ExtractEntryTest, ALocalExtraFieldPastTheEndOfTheArchiveEndsTheRun) {
  for (int method : {0, 8}) {
    SCOPED_TRACE(method);
    ClearDriveC();
    log_.clear();
    ZipBuilder b;
    b.entries = {StoredEntry("cut.txt", method == 8 ? DeflateStored("short") : "short")};
    b.entries[0].method = static_cast<uint16_t>(method);
    b.entries[0].unpacked_size = 5;
    Bytes bytes = b.Build();
    bytes[28] = 0xFF;  // the local header's extra field length
    bytes[29] = 0xFF;
    auto zip = Zipper(Put("extra.zip", bytes));
    std::string error;
    try {
      zip->UnZip();
    } catch (const EFatalUnzipError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, method == 8 ? "Premature end of file reached" : "");
    EXPECT_EQ(zip->Run, nullptr);
    EXPECT_EQ(log_.empty() ? "" : log_.back(), method == 8 ? "start 0 C:\\out\\cut.txt"
                                                             : "crc 0 0 " + std::to_string(testing::SimpleCrc32("short")));
    if (method == 0) {
      EXPECT_FALSE(fs::exists(C("out/cut.txt"))) << "a file that failed its check is removed";
    }
  }
}

// A stored entry that claims more bytes than the archive holds gets only the bytes that are there:
// its CRC is that of the rest of the archive file, with nothing left over from an earlier chunk
// (the claimed 20000 bytes take two chunks, and the second finds nothing to read).
TEST_F(ExtractEntryTest, AStoredEntryCutShortWritesOnlyTheBytesThere) {
  ZipBuilder b;
  b.entries = {StoredEntry("cut.txt", "only these bytes")};
  b.entries[0].packed_size = 20000;
  b.entries[0].unpacked_size = 20000;
  const Bytes bytes = b.Build();
  const size_t data_start = 30 + std::string("cut.txt").size();
  const uint32_t rest = testing::SimpleCrc32(std::string(bytes.begin() + data_start, bytes.end()));
  auto zip = Zipper(Put("cut.zip", bytes));
  EXPECT_EQ(zip->UnZip(), 0);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[1].rfind("crc 0 " + std::to_string(rest) + " ", 0), 0u) << log_[1];
  EXPECT_FALSE(fs::exists(C("out/cut.txt")));
}

// --- Encrypted entries -------------------------------------------------------------------------

class EncryptedTest : public ExtractEntryTest {
protected:
  void SetUp() override {
    ExtractEntryTest::SetUp();
    if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
    source_ = archives_ + "/src";
    fs::create_directory(source_);
    texts_ = {{"a.txt", std::string(3000, 'a') + "first"}, {"b.txt", "second file, short"}};
    for (const auto& [name, text] : texts_) testing::WriteHostFile(source_ + "/" + name, text);
  }
  // Runs zip in the source folder; the archive is moved next to it as D:\<name>.
  std::string Zip(const std::string& name, const std::string& command) {
    EXPECT_TRUE(testing::RunZip(source_, command));
    fs::rename(source_ + "/" + name, archives_ + "/" + name);
    return "D:\\" + name;
  }
  std::map<std::string, std::string> Extracted() const {
    std::map<std::string, std::string> files = DriveC();
    files.erase("out/");
    return files;
  }
  std::map<std::string, std::string> AllTexts() const {
    std::map<std::string, std::string> files;
    for (const auto& [name, text] : texts_) files["out/" + name] = text;
    return files;
  }

  // A password other than the right one that also fails the check byte of every entry of the
  // archive. Info-ZIP writes a random encryption header, so a fixed wrong password would pass
  // the check of some entry one time in 256 and go on to fail on the CRC instead.
  std::string PasswordFailingEveryCheck(const std::string& archive_name) const {
    const auto raw = testing::ReadRawEntries(testing::ReadBytes(archives_ + "/" + archive_name));
    for (int i = 0;; ++i) {
      const std::string candidate = i == 0 ? "wrong" : "wrong" + std::to_string(i);
      bool fails_every_check = true;
      for (const auto& entry : raw)
        if (PassesCheckByte(candidate, entry.data.data(), entry.flags, entry.dos_date_time, entry.crc))
          fails_every_check = false;
      if (fails_every_check) return candidate;
    }
  }

  std::string source_;
  std::map<std::string, std::string> texts_;
};

TEST_F(EncryptedTest, PasswordOutcomes) {
  enum Handler { kNone, kGivesRight, kKeepsPassword };
  struct Case {
    const char* password;
    Handler handler;
    int bad_password_calls;
    int32_t result;
  };
  const Case cases[] = {
      {"secret", kNone, 0, 2},
      {"wrong", kNone, 0, 0},
      {"wrong", kGivesRight, 1, 2},     // one retry; the second entry uses the new password silently
      {"wrong", kKeepsPassword, 2, 0},  // the same password back ends each entry's retries
  };
  const std::string archive = Zip("enc.zip", "-P secret enc.zip a.txt b.txt");
  const std::string wrong = PasswordFailingEveryCheck("enc.zip");
  for (const Case& c : cases) {
    const std::string password_given = std::string(c.password) == "wrong" ? wrong : c.password;
    SCOPED_TRACE(password_given + " handler " + std::to_string(c.handler));
    ClearDriveC();
    log_.clear();
    auto zip = Zipper(archive);
    zip->Password = password_given;
    int calls = 0;
    if (c.handler != kNone) {
      zip->OnBadPassword = [&](TComponent*, int32_t, std::string& password) {
        ++calls;
        EXPECT_EQ(password, password_given);
        if (c.handler == kGivesRight) password = "secret";
      };
    }
    EXPECT_EQ(zip->UnZip(), c.result);
    EXPECT_EQ(calls, c.bad_password_calls);
    if (c.result == 2) {
      EXPECT_EQ(Extracted(), AllTexts());
      EXPECT_EQ(zip->Password, "secret");
    } else {
      EXPECT_EQ(Extracted(), (std::map<std::string, std::string>{}));
      EXPECT_EQ(log_, (std::vector<std::string>{"skip 0 0 a.txt", "skip 1 0 b.txt"}));
    }
  }
}

// Written to a pipe, zip cannot go back to fill in the CRC, so it sets bit 3 and checks the
// password against the time instead.
TEST_F(EncryptedTest, WithSizesAfterTheDataTheCheckUsesTheTime) {
  ASSERT_EQ(std::system(("cd '" + source_ + "' && zip -q -P secret - a.txt | cat > ../piped.zip").c_str()), 0);
  const auto raw = testing::ReadRawEntries(testing::ReadBytes(archives_ + "/piped.zip"));
  ASSERT_EQ(raw.size(), 1u);
  ASSERT_NE(raw[0].flags & 0x0008, 0);
  for (const char* password : {"secret", "wrong"}) {
    SCOPED_TRACE(password);
    ClearDriveC();
    auto zip = Zipper("D:\\piped.zip");
    zip->Password = password;
    const bool right = std::string(password) == "secret";
    EXPECT_EQ(zip->UnZip(), right ? 1 : 0);
    EXPECT_EQ(fs::exists(C("out/a.txt")), right);
    if (right) {
      EXPECT_EQ(*testing::ReadHostFile(C("out/a.txt")), texts_["a.txt"]);
    }
  }
}

// A wrong password can pass the check byte (one in 256); the data then decrypts to noise and the
// CRC decides. The outcome is that of a wrong password, never OnBadCRC, and a handler's right
// password extracts the entry on a retry without lowering the result.
TEST_F(EncryptedTest, AWrongPasswordThatPassesTheCheckByteFailsOnTheCrc) {
  const std::string archive = Zip("one.zip", "-P secret one.zip a.txt");
  const auto raw = testing::ReadRawEntries(testing::ReadBytes(archives_ + "/one.zip"));
  ASSERT_EQ(raw.size(), 1u);
  std::string impostor;
  for (int i = 0; i < 100000 && impostor.empty(); ++i) {
    const std::string candidate = "p" + std::to_string(i);
    CipherKeys keys;
    InitKeys(keys, candidate);
    uint8_t header[12];
    std::copy(raw[0].data.begin(), raw[0].data.begin() + 12, header);
    DecryptBuffer(keys, header, 12);
    if (header[11] == static_cast<uint8_t>(raw[0].crc >> 24)) impostor = candidate;
  }
  ASSERT_FALSE(impostor.empty());

  for (bool handler : {false, true}) {
    SCOPED_TRACE(handler);
    ClearDriveC();
    log_.clear();
    auto zip = Zipper(archive);
    zip->Password = impostor;
    int calls = 0;
    if (handler) {
      zip->OnBadPassword = [&](TComponent*, int32_t, std::string& password) {
        ++calls;
        password = "secret";
      };
    }
    EXPECT_EQ(zip->UnZip(), handler ? 1 : 0);
    EXPECT_EQ(calls, handler ? 1 : 0);
    for (const std::string& line : log_) EXPECT_NE(line.rfind("crc", 0), 0u) << line;
    if (handler) {
      EXPECT_EQ(Extracted(), (std::map<std::string, std::string>{{"out/a.txt", texts_["a.txt"]}}));
    } else {
      EXPECT_EQ(Extracted(), (std::map<std::string, std::string>{}));
      EXPECT_EQ(log_.back(), "skip 0 0 a.txt");
    }
  }
}

// --- Encrypted entries of many chunks ----------------------------------------------------------
// Encrypted entries longer than one input chunk are decrypted one chunk ahead on a second thread.
// Info-ZIP writes the same compressed bytes with and without -P, so each test holds an encrypted
// archive against its plain twin: the decoders must see the same bytes, ask for the same refills
// and raise the same progress events and errors. Each archive is rebuilt from the entries zip
// wrote, so that an entry can be damaged or cut short.

ZipEntrySpec EntryOf(const testing::RawEntry& raw) {
  ZipEntrySpec entry;
  entry.name = raw.name;
  entry.data.assign(raw.data.begin(), raw.data.end());
  entry.flags = raw.flags;  // bit 3 stays: the check byte comes from the time, as zip wrote it
  entry.method = raw.method;
  entry.dos_date_time = raw.dos_date_time;
  entry.crc = raw.crc;
  entry.packed_size = raw.packed_size;
  entry.unpacked_size = raw.unpacked_size;
  return entry;
}

class ManyChunksTest : public ExtractEntryTest {
protected:
  static constexpr size_t kChunk = ExtractionState::kBufferUse;

  void SetUp() override {
    ExtractEntryTest::SetUp();
    if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
    texts_ = {{"big.txt", testing::PseudoRandom(240000, 2463534242u, 16)},
              {"noise.bin", testing::PseudoRandom(90000, 88675123u, 256)},
              {"after.txt", "the entry after the large ones"}};
    const std::string source = archives_ + "/src";
    fs::create_directory(source);
    for (const auto& [name, text] : texts_) testing::WriteHostFile(source + "/" + name, text);
    const std::string names = " big.txt noise.bin after.txt";  // -n: .bin files are stored
    ASSERT_TRUE(testing::RunZip(source, "-n .bin -P secret enc.zip" + names));
    ASSERT_TRUE(testing::RunZip(source, "-n .bin plain.zip" + names));
    for (auto [file, entries] : {std::pair{"enc.zip", &encrypted_}, std::pair{"plain.zip", &plain_}}) {
      for (const auto& raw : testing::ReadRawEntries(testing::ReadBytes(source + "/" + file)))
        entries->push_back(EntryOf(raw));
    }
    ASSERT_EQ(encrypted_.size(), 3u);
    ASSERT_EQ(plain_.size(), 3u);
    ASSERT_EQ(encrypted_[0].method, 8) << "big.txt is meant to be deflated";
    ASSERT_EQ(encrypted_[1].method, 0) << "noise.bin is meant to be stored";
    for (size_t i = 0; i < 2; ++i) {
      ASSERT_EQ(encrypted_[i].data.substr(kEncryptionHeaderSize).size(), plain_[i].data.size());
      ASSERT_GT(plain_[i].data.size(), 5 * kChunk) << encrypted_[i].name << " is meant to take several chunks";
    }
  }

  // One extraction as the tests compare it.
  struct Trace {
    int32_t result = -1;
    std::string error;                           // what ended the run early, if anything did
    std::vector<std::string> log;                // start, end, skip and crc events
    std::vector<std::string> progress;           // every file percent event, with its entry
    int refills = 0;                             // ProcessMessages calls
    int bad_password_calls = 0;
    std::array<uint32_t, 3> keys{};              // the component's keys at the end
    std::map<std::string, std::string> files;    // what is left under C:\out, as Summary gives it
  };

  // A file's size and CRC, which tell the files apart and keep a failure's report short.
  static std::string Summary(const std::string& content) {
    return std::to_string(content.size()) + " bytes, CRC " + std::to_string(testing::SimpleCrc32(content));
  }

  // Extracts the entries with the password; a bad password is answered with `retry_with` when
  // that is not empty.
  Trace Extract(const std::vector<ZipEntrySpec>& entries, const std::string& password,
                const std::string& retry_with = "") {
    ClearDriveC();
    log_.clear();
    services_->process_messages = 0;
    ZipBuilder b;
    b.entries = entries;
    auto zip = Zipper(Put("run.zip", b));
    zip->Password = password;
    Trace trace;
    if (!retry_with.empty()) {
      zip->OnBadPassword = [&](TComponent*, int32_t, std::string& asked) {
        ++trace.bad_password_calls;
        asked = retry_with;
      };
    }
    int32_t entry = -1;
    zip->OnStartUnZip = [&, inner = zip->OnStartUnZip](TComponent* sender, int32_t i, const std::string& name,
                                                       bool& skip) {
      entry = i;
      inner(sender, i, name, skip);
    };
    zip->OnFilePercentDone = [&](TComponent*, int32_t percent) {
      trace.progress.push_back(std::to_string(entry) + ": " + std::to_string(percent));
    };
    try {
      trace.result = zip->UnZip();
    } catch (const Exception& e) {
      trace.error = e.what();
    }
    trace.keys = {zip->Key0, zip->Key1, zip->Key2};
    trace.log = log_;
    trace.refills = services_->process_messages;
    for (const auto& [name, content] : DriveC())
      if (name != "out/") trace.files[name] = Summary(content);
    return trace;
  }

  std::map<std::string, std::string> AllTexts() const {
    std::map<std::string, std::string> files;
    for (const auto& [name, text] : texts_) files["out/" + name] = Summary(text);
    return files;
  }

  std::map<std::string, std::string> texts_;
  std::vector<ZipEntrySpec> encrypted_;
  std::vector<ZipEntrySpec> plain_;
};

TEST_F(ManyChunksTest, EncryptedEntriesExtractLikeTheirPlainTwins) {
  const Trace plain = Extract(plain_, "");
  const Trace encrypted = Extract(encrypted_, "secret");
  EXPECT_EQ(encrypted.result, 3);
  EXPECT_EQ(encrypted.error, "");
  EXPECT_EQ(encrypted.files, AllTexts());
  EXPECT_EQ(encrypted.log, plain.log);
  EXPECT_EQ(encrypted.progress, plain.progress);
  // Ending on the stored entry of many chunks, the keys are left after its last byte, as without
  // any reading ahead.
  const Trace ending_stored = Extract({encrypted_[0], encrypted_[1]}, "secret");
  EXPECT_EQ(ending_stored.result, 2);
  std::array<uint32_t, 3> keys{};
  Decrypted("secret", encrypted_[1].data, &keys);
  EXPECT_EQ(ending_stored.keys, keys);
  // One refill per chunk of each deflated entry; stored entries are copied without the decoders'
  // refills.
  size_t chunks = 0;
  for (const ZipEntrySpec& entry : plain_)
    if (entry.method != 0) chunks += (entry.data.size() + kChunk - 1) / kChunk;
  EXPECT_EQ(encrypted.refills, static_cast<int>(chunks));
  EXPECT_EQ(plain.refills, encrypted.refills);
}

// One byte changed in a later chunk: the entry fails its check as an encrypted entry fails it (a
// bad password), after the same progress as its plain twin, and the entries after it come out.
// Past the changed byte the keys go astray and the rest decrypts to noise; the plain twin holds
// that noise, so that both decoders see the same bytes.
TEST_F(ManyChunksTest, DamageInALaterChunkFailsTheEntryAfterTheSameProgress) {
  for (size_t entry : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(plain_[entry].name);
    const size_t at = 3 * kChunk + 100;
    std::vector<ZipEntrySpec> encrypted = encrypted_;
    std::vector<ZipEntrySpec> plain = plain_;
    encrypted[entry].data[kEncryptionHeaderSize + at] ^= 0x10;
    plain[entry].data = Decrypted("secret", encrypted[entry].data).substr(kEncryptionHeaderSize);
    ASSERT_EQ(plain[entry].data.substr(0, at), plain_[entry].data.substr(0, at));
    ASSERT_NE(plain[entry].data, plain_[entry].data);
    const Trace p = Extract(plain, "");
    const Trace e = Extract(encrypted, "secret");
    EXPECT_EQ(e.result, 2);
    EXPECT_EQ(e.error, "");
    std::map<std::string, std::string> expected = AllTexts();
    expected.erase("out/" + plain_[entry].name);
    EXPECT_EQ(e.files, expected);
    EXPECT_EQ(p.files, expected);
    EXPECT_NE(std::find(e.log.begin(), e.log.end(), "skip " + std::to_string(entry) + " 0 " + plain_[entry].name),
              e.log.end());
    EXPECT_EQ(e.progress, p.progress);
    EXPECT_EQ(e.refills, p.refills);
  }
}

// The archive ends inside an entry's data: the deflated entry ends the run with the reader's
// error at the chunk where the data runs out, not at the chunk before it, where that chunk was
// read ahead; the stored entry writes what is there and fails its check. Either way the progress
// up to there and the file left behind are those of the plain twin.
TEST_F(ManyChunksTest, AnArchiveCutInsideAnEntryEndsWhereItsPlainTwinEnds) {
  struct Case {
    size_t entry;
    size_t keep;  // bytes of the entry's data (after the encryption header) left in the archive
    const char* error;
  };
  const Case cases[] = {
      {0, 3 * kChunk, "Premature end of file reached"},
      {0, 3 * kChunk + 5000, "Premature end of file reached"},
      {0, 100, "Premature end of file reached"},
      {1, 4 * kChunk, ""},
      {1, 2 * kChunk + 77, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plain_[c.entry].name + " cut after " + std::to_string(c.keep));
    // The cut entry is the last one, so the central directory and end record, a few hundred
    // bytes, follow its data: the read of the chunk that crosses the cut comes up short.
    std::vector<ZipEntrySpec> encrypted(encrypted_.begin(), encrypted_.begin() + static_cast<long>(c.entry) + 1);
    std::vector<ZipEntrySpec> plain(plain_.begin(), plain_.begin() + static_cast<long>(c.entry) + 1);
    encrypted.back().data.resize(kEncryptionHeaderSize + c.keep);
    plain.back().data.resize(c.keep);
    const Trace p = Extract(plain, "");
    const Trace e = Extract(encrypted, "secret");
    EXPECT_EQ(e.error, c.error);
    EXPECT_EQ(p.error, c.error);
    EXPECT_EQ(e.result, p.result);
    EXPECT_EQ(e.progress, p.progress);
    EXPECT_EQ(e.refills, p.refills);
    EXPECT_EQ(e.files, p.files);
    EXPECT_EQ(e.files.count("out/" + plain_[c.entry].name), c.error[0] != '\0' ? 1u : 0u);
    if (c.error[0] != '\0') {
      // The keys are those after the chunks handed out, not after the one read ahead.
      std::array<uint32_t, 3> keys{};
      Decrypted("secret", encrypted.back().data.substr(0, kEncryptionHeaderSize + c.keep / kChunk * kChunk), &keys);
      EXPECT_EQ(e.keys, keys);
    }
  }
}

// A wrong password that passes the check byte lets the decoder run on noise, which stops it early
// with the next chunk already read ahead; the retry with the right password must start afresh.
TEST_F(ManyChunksTest, AWrongPasswordThatPassesTheCheckIsRetriedFromTheStart) {
  const ZipEntrySpec& big = encrypted_[0];
  std::string impostor;
  for (int i = 0; i < 100000 && impostor.empty(); ++i) {
    const std::string candidate = "p" + std::to_string(i);
    const auto* header = reinterpret_cast<const uint8_t*>(big.data.data());
    if (PassesCheckByte(candidate, header, big.flags, big.dos_date_time, *big.crc)) impostor = candidate;
  }
  ASSERT_FALSE(impostor.empty());

  const Trace without_handler = Extract(encrypted_, impostor);
  EXPECT_EQ(without_handler.result, 0);
  EXPECT_EQ(without_handler.files, (std::map<std::string, std::string>{}));
  EXPECT_EQ(without_handler.log.at(1), "skip 0 0 big.txt");

  const Trace retried = Extract(encrypted_, impostor, "secret");
  EXPECT_EQ(retried.result, 3);
  EXPECT_EQ(retried.bad_password_calls, 1);
  EXPECT_EQ(retried.files, AllTexts());
}

}  // namespace
}  // namespace corvina
