// Records of today's archives: ZIP64 values in the extra field 0x0001 of central and local headers,
// the ZIP64 end record found through its locator (and the errors when either is damaged), more
// entries than the 16-bit count holds, offsets beyond 4 GiB, and names marked as UTF-8 (flag bit
// 11, the Info-ZIP Unicode path field 0x7075) turned into code page 1251 with "_" for what it
// lacks. Archives without these marks must read exactly as before; those cases sit in the same
// tables. Every archive here is built byte by byte by the test-side writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/WineRoot.h"
#include "support/ZipWriter.h"
#include "zip/UnZipper.h"
#include "zip/ZipRecords.h"

namespace corvina {
namespace {

using testing::Bytes;
using testing::CentralHeader;
using testing::LocalHeader;
using testing::ZipEntrySpec;

void Put64(Bytes& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// An extra-field block: id, size, then the data.
std::string Block(uint16_t id, const Bytes& data) {
  Bytes out;
  testing::Put16(out, id);
  testing::Put16(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return Text(out);
}

std::string Zip64Block(std::vector<uint64_t> values, size_t cut_to = SIZE_MAX) {
  Bytes data;
  for (uint64_t v : values) Put64(data, v);
  if (cut_to < data.size()) data.resize(cut_to);
  return Block(0x0001, data);
}

std::string UnicodePathBlock(const std::string& stored_name, const std::string& utf8, uint32_t crc_delta = 0) {
  Bytes data = {1};
  testing::Put32(data, testing::SimpleCrc32(stored_name) + crc_delta);
  testing::PutText(data, utf8);
  return Block(0x7075, data);
}

TZipHeaderInfo ReadCentralRecord(const ZipEntrySpec& entry_spec, uint32_t local_offset, bool zip64_archive = false) {
  TMemoryStream stream(CentralHeader(entry_spec, local_offset));
  TZipHeaderInfo info;
  EXPECT_TRUE(info.ReadCentral(stream, {}, zip64_archive));
  EXPECT_EQ(stream.Position(), stream.Size());  // the whole record, extra field and comment
  return info;
}

constexpr uint64_t k5GiB = 5ull << 30;

TEST(Zip64Records, CentralValuesComeFromTheExtraFieldWhereTheFieldsSaySo) {
  struct Case {
    const char* what;
    uint32_t packed, unpacked, offset;
    uint16_t disk;
    std::string extra;
    bool zip64_archive;
    int64_t want_packed, want_unpacked;
    uint64_t want_offset;
    uint16_t want_disk;
    bool want_zip64;
  };
  const Case cases[] = {
      {"no extra field: signed 32-bit as always", 0xFFFFFFFFu, 0x80000000u, 10, 0, "", false, -1, INT32_MIN, 10, 0,
       false},
      {"both sizes escaped", 0xFFFFFFFFu, 0xFFFFFFFFu, 10, 0, Zip64Block({k5GiB, k5GiB + 1}), false,
       static_cast<int64_t>(k5GiB + 1), static_cast<int64_t>(k5GiB), 10, 0, true},
      {"offset and disk escaped", 7, 9, 0xFFFFFFFFu, 0xFFFF, Zip64Block({k5GiB + 3, 0x0000000200000000ull}), false, 7,
       9, k5GiB + 3, 0, true},  // the disk number is the low 4 bytes of the second value: 0
      {"a block without escapes makes the fields unsigned", 0x80000000u, 0x90000000u, 0x80000001u, 0,
       Zip64Block({}), false, 0x80000000ll, 0x90000000ll, 0x80000001u, 0, true},
      {"a ZIP64 archive reads unsigned fields without a block", 0xFFFFFFF0u, 0x80000000u, 4, 0, "", true,
       0xFFFFFFF0ll, 0x80000000ll, 4, 0, true},
      {"a block cut short gives what it holds", 0xFFFFFFFFu, 0xFFFFFFFFu, 10, 0, Zip64Block({k5GiB, k5GiB}, 12),
       false, 0xFFFFFFFFll, static_cast<int64_t>(k5GiB), 10, 0, true},
      {"a block after another block is found", 0xFFFFFFFFu, 3, 10, 0,
       Block(0x5455, {1, 2, 3, 4, 5}) + Zip64Block({k5GiB}), false, static_cast<int64_t>(k5GiB), 3, 10, 0, true},
      {"a block claiming more than is there ends the walk", 0xFFFFFFFFu, 3, 10, 0,
       Text({0x01, 0x00, 0x40, 0x00, 1, 2, 3}), false, -1, 3, 10, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipEntrySpec entry_spec;
    entry_spec.name = "big.bin";
    entry_spec.data = "";
    entry_spec.packed_size = c.packed;
    entry_spec.unpacked_size = c.unpacked;
    entry_spec.start_disk = c.disk;
    entry_spec.central_extra = c.extra;
    const TZipHeaderInfo info = ReadCentralRecord(entry_spec, c.offset, c.zip64_archive);
    EXPECT_EQ(info.PackedSize, c.want_packed);
    EXPECT_EQ(info.UnpackedSize, c.want_unpacked);
    EXPECT_EQ(info.LocalOffset, c.want_offset);
    EXPECT_EQ(info.StartDisk, c.want_disk);
    EXPECT_EQ(info.Zip64, c.want_zip64);
    EXPECT_EQ(info.EntryName(), "big.bin");
  }
}

TEST(Zip64Records, NamesMarkedAsUtf8BecomeCodePage1251) {
  const std::string oem_o = "\x8E";  // Cyrillic capital O in code page 866
  struct Case {
    const char* what;
    std::string stored;
    uint16_t flags;
    std::string extra;
    std::string want_utf8;  // the name in memory, shown as UTF-8
    uint16_t want_lost;
  };
  const Case cases[] = {
      {"no mark: OEM 866 as always", "docs/" + oem_o + ".txt", 0, "", "docs\\О.txt", 0},
      {"bit 11", "docs/Жук €.txt", 0x0800, "", "docs\\Жук €.txt", 0},
      {"bit 11, characters 1251 lacks", "a/ü😀b.txt", 0x0800, "", "a\\__b.txt", 2},
      {"bit 11, a byte that is no UTF-8", "bad\xFF.txt", 0x0800, "", "bad_.txt", 1},
      {"Unicode path with the stored name's CRC", "docs/x.txt", 0, UnicodePathBlock("docs/x.txt", "docs/Ёлка.txt"),
       "docs\\Ёлка.txt", 0},
      {"Unicode path with another CRC is ignored", "docs/" + oem_o + ".txt", 0,
       UnicodePathBlock("docs/" + oem_o + ".txt", "docs/Ёлка.txt", 1), "docs\\О.txt", 0},
      {"Unicode path of another version is ignored", "x.txt", 0,
       Block(0x7075, {2, 0, 0, 0, 0, 'y'}), "x.txt", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipEntrySpec entry_spec;
    entry_spec.name = c.stored;
    entry_spec.flags = c.flags;
    entry_spec.central_extra = c.extra;
    entry_spec.local_extra = c.extra;
    const TZipHeaderInfo central = ReadCentralRecord(entry_spec, 0);
    EXPECT_EQ(AnsiToUtf8(central.EntryDir() + central.EntryName()), c.want_utf8);
    EXPECT_EQ(central.LostCharacters, c.want_lost);
    EXPECT_EQ(central.NameLength, central.EntryDir().size() + central.EntryName().size());
    // The local header reads bit 11 the same way (its extra field is the scan's to apply).
    if (c.extra.empty()) {
      TMemoryStream stream(LocalHeader(entry_spec));
      TZipHeaderInfo local;
      ASSERT_TRUE(local.ReadLocal(stream));
      EXPECT_EQ(AnsiToUtf8(local.EntryDir() + local.EntryName()), c.want_utf8);
    }
  }
}

// Loading whole archives from files: the end records and the entries behind them.
class Zip64Loading : public ::testing::Test {
protected:
  void SetUp() override { SetAppServices(nullptr); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    testing::WriteHostFile(root_.DriveC() + "/" + name, Text(bytes));
    return "C:\\" + name;
  }

  // An archive of the given entries whose end records are ZIP64: the ZIP64 end record, its
  // locator, then an end record whose fields all say "see the ZIP64 record".
  static Bytes Zip64Archive(const std::vector<ZipEntrySpec>& entries, uint64_t claimed_entries = 0,
                            const std::string& comment = "") {
    Bytes out;
    std::vector<uint32_t> offsets;
    for (const ZipEntrySpec& e : entries) {
      offsets.push_back(static_cast<uint32_t>(out.size()));
      const Bytes local = LocalHeader(e);
      out.insert(out.end(), local.begin(), local.end());
      testing::PutText(out, e.data);
    }
    const uint64_t directory = out.size();
    for (size_t i = 0; i < entries.size(); ++i) {
      const Bytes central = CentralHeader(entries[i], offsets[i]);
      out.insert(out.end(), central.begin(), central.end());
    }
    const uint64_t directory_size = out.size() - directory;
    const uint64_t zip64_end = out.size();
    const uint64_t count = claimed_entries != 0 ? claimed_entries : entries.size();
    testing::Put32(out, 0x06064B50u);
    Put64(out, 44);
    testing::Put16(out, 45);
    testing::Put16(out, 45);
    testing::Put32(out, 0);
    testing::Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, directory_size);
    Put64(out, directory);
    testing::Put32(out, 0x07064B50u);
    testing::Put32(out, 0);
    Put64(out, zip64_end);
    testing::Put32(out, 1);
    testing::Put32(out, 0x06054B50u);
    for (int i = 0; i < 4; ++i) testing::Put16(out, 0xFFFF);
    testing::Put32(out, 0xFFFFFFFFu);
    testing::Put32(out, 0xFFFFFFFFu);
    testing::Put16(out, static_cast<uint32_t>(comment.size()));
    testing::PutText(out, comment);
    return out;
  }

  testing::WineRoot root_;
};

TEST_F(Zip64Loading, TheZip64EndRecordGivesTheDirectory) {
  std::vector<ZipEntrySpec> entries = {testing::StoredEntry("a.txt", "alpha"), testing::StoredEntry("b/c.txt", "gamma")};
  // Without a comment, and behind one so long that the locator lies outside the end record's
  // search window.
  for (const size_t comment : {size_t{0}, size_t{65500}}) {
    SCOPED_TRACE(comment);
    TUnZipper zip(nullptr);
    zip.SetZipName(Write("z64.zip", Zip64Archive(entries, 0, std::string(comment, 'c'))));
    zip.OpenArchive();
    EXPECT_TRUE(zip.EndRecord.Zip64);
    ASSERT_EQ(zip.Count(), 2);
    EXPECT_EQ(zip.FullName(1), "b\\c.txt");
    EXPECT_TRUE(zip.SortedView()->Entry(0)->Zip64);
    EXPECT_EQ(zip.ZipComment().size(), comment);
  }
}

TEST_F(Zip64Loading, DamagedZip64EndRecordsAreRefusedWithTheirReason) {
  const Bytes good = Zip64Archive({testing::StoredEntry("a.txt", "alpha")});
  const size_t end = good.size() - 22, locator = end - 20, record = locator - 56;
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  };
  std::vector<Case> cases;
  Bytes no_locator = good;
  no_locator[locator] = 'X';  // the locator's signature broken: the end record still says ZIP64
  cases.push_back({"locator damaged", no_locator, SZip64LocatorDamaged});
  Bytes cut = good;
  cut.erase(cut.begin() + static_cast<long>(locator), cut.begin() + static_cast<long>(locator + 8));
  cases.push_back({"locator cut short", cut, SZip64LocatorDamaged});
  Bytes bad_record = good;
  bad_record[record] = 'X';
  cases.push_back({"ZIP64 end record damaged", bad_record, SZip64EndDamaged});
  Bytes far_offset = good;
  far_offset[locator + 8 + 5] = 0x7F;  // the record's offset far beyond the file
  cases.push_back({"locator pointing past the file", far_offset, SZip64EndDamaged});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TUnZipper zip(nullptr);
    zip.SetZipName(Write("bad.zip", c.bytes));
    try {
      zip.OpenArchive();
      ADD_FAILURE() << "loaded";
    } catch (const EBadZipFile& e) {
      EXPECT_EQ(e.Message, c.message);
    }
    EXPECT_EQ(zip.Count(), 0);
  }
}

TEST_F(Zip64Loading, MoreThan65534EntriesLoadOnlyFromAZip64Archive) {
  std::vector<ZipEntrySpec> entries;
  for (int i = 0; i < 65536; ++i) entries.push_back(testing::StoredEntry("f" + std::to_string(i), ""));
  TUnZipper zip(nullptr);
  zip.SetZipName(Write("many64.zip", Zip64Archive(entries)));
  zip.OpenArchive();
  ASSERT_EQ(zip.Count(), 65536);
  EXPECT_EQ(zip.FullName(65535), "f65535");

  // The same count claimed by a ZIP64 record whose directory holds fewer records: the load fails
  // as a whole, as it does for a short 32-bit directory.
  TUnZipper short_directory(nullptr);
  short_directory.SetZipName(Write("short64.zip", Zip64Archive({testing::StoredEntry("x", "")}, 70000)));
  EXPECT_THROW(short_directory.OpenArchive(), EBadZipFile);
}

// An entry whose local header lies beyond 4 GiB, in a sparse file (the gap takes no disk).
TEST_F(Zip64Loading, AnEntryBeyond4GiBIsFoundAndExtracted) {
  const uint64_t offset = (4ull << 30) + 12345;
  ZipEntrySpec entry = testing::StoredEntry("far.txt", "far away");
  entry.central_extra = Zip64Block({offset});
  const Bytes local = LocalHeader(entry);
  Bytes central = CentralHeader(entry, 0xFFFFFFFFu);
  const std::string path = root_.DriveC() + "/far.zip";
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(local.data()), static_cast<std::streamsize>(local.size()));
    out << entry.data;
    const uint64_t directory = offset + local.size() + entry.data.size();
    Bytes tail = central;
    const uint64_t zip64_end = directory + central.size();
    testing::Put32(tail, 0x06064B50u);
    Put64(tail, 44);
    testing::Put16(tail, 45);
    testing::Put16(tail, 45);
    testing::Put32(tail, 0);
    testing::Put32(tail, 0);
    Put64(tail, 1);
    Put64(tail, 1);
    Put64(tail, central.size());
    Put64(tail, directory);
    testing::Put32(tail, 0x07064B50u);
    testing::Put32(tail, 0);
    Put64(tail, zip64_end);
    testing::Put32(tail, 1);
    testing::EndRecordSpec end_spec;
    end_spec.entries_this_disk = 1;
    end_spec.total_entries = 1;
    end_spec.central_size = static_cast<uint32_t>(central.size());
    end_spec.directory_offset = 0xFFFFFFFFu;
    const Bytes end = testing::EndRecord(end_spec);
    tail.insert(tail.end(), end.begin(), end.end());
    out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  }
  TUnZipper zip(nullptr);
  zip.SetZipName("C:\\far.zip");
  zip.SetDestDir("C:\\out");
  zip.DoAll = true;
  zip.OverwriteMode = TUZOverwriteMode::Always;
  EXPECT_EQ(zip.UnZip(), 1);
  EXPECT_EQ(zip.SortedView()->Entry(0)->LocalOffset, offset);
  EXPECT_EQ(testing::ReadHostFile(root_.DriveC() + "/out/far.txt"), std::optional<std::string>("far away"));
}

}  // namespace
}  // namespace corvina
