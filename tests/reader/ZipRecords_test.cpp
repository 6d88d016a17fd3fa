// The ZIP records on crafted bytes: field parsing, the name conversion and split, the date repair,
// the record readers' failures and volume switch, the end-record search, and assignment.
#include "zip/ZipRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/Stream.h"
#include "support/ZipWriter.h"

namespace corvina {
namespace {

using testing::Bytes;
using testing::CentralHeader;
using testing::EndRecord;
using testing::EndRecordSpec;
using testing::LocalHeader;
using testing::ZipEntrySpec;

// Joins the parts in order, so a record can be given bytes before it (to make its offset non-zero)
// or after it (to show the reader stops at the record's end).
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The default 0xAA is not the first byte of any signature used here. Callers pass 0x50 on purpose:
// it is the low byte of every signature (0x02014B50, 0x04034B50, 0x06054B50), so such filler looks
// like a record could start there without one actually starting.
Bytes Filler(size_t n, uint8_t value = 0xAA) { return Bytes(n, value); }

// The data "hello" fixes what a local header carries without further setup: 5 bytes of size and
// the CRC of "hello", which the local-record test checks.
ZipEntrySpec Entry(const std::string& name) {
  ZipEntrySpec e;
  e.name = name;
  e.data = "hello";
  return e;
}

// A stored name goes through slash conversion, OEM 866 -> ANSI 1251, and the split at the last
// backslash or colon. Both readers take the same path, so each case runs through both.
struct NameCase {
  // The name exactly as written into the record, before slash and code page conversion.
  std::string stored;
  std::string dir;
  std::string name;
  // The NameLength both readers must report. It is the stored length, except when a colon split
  // adds a backslash.
  uint16_t name_length;
};

// Shows the stored name in test output instead of the struct's bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.stored << '"'; }

// Holds no state; every case comes from the parameter alone.
class NameSplit : public ::testing::TestWithParam<NameCase> {};

// The same stored name goes through the central and the local reader, and both must give the same
// directory, name and length.
TEST_P(NameSplit, CentralAndLocalRecordsConvertAndSplitTheName) {
  const NameCase& c = GetParam();
  {
    // The local offset plays no part in name handling, so 0 is enough here.
    TMemoryStream stream(CentralHeader(Entry(c.stored), 0));
    TZipHeaderInfo info;
    ASSERT_TRUE(info.ReadCentral(stream));
    EXPECT_EQ(info.EntryDir(), c.dir);
    EXPECT_EQ(info.EntryName(), c.name);
    EXPECT_EQ(info.NameLength, c.name_length);
  }
  {
    TMemoryStream stream(LocalHeader(Entry(c.stored)));
    TZipHeaderInfo info;
    ASSERT_TRUE(info.ReadLocal(stream));
    EXPECT_EQ(info.EntryDir(), c.dir);
    EXPECT_EQ(info.EntryName(), c.name);
    EXPECT_EQ(info.NameLength, c.name_length);
  }
}

// Example: "a/b\\c.txt" has its slash turned into a backslash, then it splits at the last
// backslash into "a\\b\\" (4 bytes) and "c.txt" (5). That gives 9, the stored length.
INSTANTIATE_TEST_SUITE_P(
    Names, NameSplit,
    ::testing::Values(NameCase{"docs/readme.txt", "docs\\", "readme.txt", 15},
                      NameCase{"docs/", "docs\\", "", 5},
                      NameCase{"readme.txt", "", "readme.txt", 10},
                      NameCase{"a/b\\c.txt", "a\\b\\", "c.txt", 9},
                      // a split at a colon gains a backslash, so the lengths no longer add up to
                      // the stored length
                      NameCase{"c:x.txt", "c:\\", "x.txt", 8},
                      // 866 capital O (0x8E) is 1251 0xCE; 866 small a (0xA0) is 1251 0xE0
                      NameCase{"\x8E.txt", "", "\xCE.txt", 5},
                      NameCase{"\x8E/\xA0", "\xCE\\", "\xE0", 3}));

// Only converts: the slash becomes a backslash, the existing backslash stays, 0x8E/0x8F/0xA0 map
// to 0xCE/0xCF/0xE0, and no split happens.
TEST(ConvertEntryName, ConvertsSlashesAndOemTextInPlace) {
  std::string name = "\x8E\x8F/\xA0\\b";
  ConvertEntryName(name);
  EXPECT_EQ(name, "\xCE\xCF\\\xE0\\b");
}

// Every field gets a value that differs from the Clear defaults. So a field that is not read, or
// is read into the wrong member, shows up.
TEST(TZipHeaderInfoTest, ReadCentralTakesEveryFieldAndSkipsExtraAndComment) {
  ZipEntrySpec e = Entry("dir/file.bin");
  e.made_by = 0x0B17;
  e.needed_version = 10;
  // Bit 0 (encryption) and bit 3 (data descriptor), checked through IsEncrypted and
  // HasDataDescriptor below.
  e.flags = 0x0009;
  e.method = 6;
  e.crc = 0xDEADBEEF;
  e.packed_size = 0x80000001u;  // read as a signed 32-bit value
  e.unpacked_size = 1234;
  e.central_extra = "XYZ";
  e.comment = "a comment";
  e.start_disk = 3;
  e.internal_attr = 0x0102;
  e.external_attr = 0x81ED0021u;
  // Seven bytes in front make CentralOffset 7 rather than 0. The three 0x55 bytes behind let the
  // final position show that nothing past the comment was consumed.
  const Bytes prefix = Filler(7);
  TMemoryStream stream(Concat({prefix, CentralHeader(e, 0x01020304u), Filler(3, 0x55)}));
  stream.Seek64(7, soFromBeginning);

  TZipHeaderInfo info;
  // Set beforehand so the test can show that ReadCentral clears it.
  info.Marked = true;
  ASSERT_TRUE(info.ReadCentral(stream));
  EXPECT_EQ(info.MadeBy, 0x0B17);
  EXPECT_EQ(info.NeededVersion, 10);
  EXPECT_EQ(info.BitFlags, 0x0009);
  EXPECT_TRUE(info.IsEncrypted());
  EXPECT_TRUE(info.HasDataDescriptor());
  EXPECT_EQ(info.Method, 6);
  EXPECT_EQ(info.DosDateTime, e.dos_date_time);
  EXPECT_EQ(info.Crc, 0xDEADBEEFu);
  EXPECT_EQ(info.PackedSize, static_cast<int32_t>(0x80000001u));
  EXPECT_EQ(info.UnpackedSize, 1234);
  EXPECT_EQ(info.NameLength, 12);
  EXPECT_EQ(info.ExtraLength, 3);
  EXPECT_EQ(info.CommentLength, 9);
  EXPECT_TRUE(info.HasComment());
  EXPECT_FALSE(info.Comment().has_value());  // read on demand only
  EXPECT_EQ(info.StartDisk, 3);
  EXPECT_EQ(info.InternalAttr, 0x0102);
  EXPECT_EQ(info.ExternalAttr, 0x81ED0021u);
  EXPECT_EQ(info.LocalOffset, 0x01020304u);
  EXPECT_EQ(info.CentralOffset, 7u);
  EXPECT_FALSE(info.Marked);
  // Fixed part 46 + name 12 + extra 3 + comment 9 = 70 bytes past the record's start at 7, so 77.
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(7 + 46 + 12 + 3 + 9));
}

// The central-only fields are seeded with non-zero values first, to prove ReadLocal resets them
// rather than leaving what was there.
TEST(TZipHeaderInfoTest, ReadLocalLeavesTheStreamAfterTheNameAndZeroesCentralOnlyFields) {
  ZipEntrySpec e = Entry("x/y.txt");
  e.local_extra = "EXTRA";
  e.method = 8;
  // Bit 0 set, so the entry reads as encrypted.
  e.flags = 1;
  e.needed_version = 11;
  e.unpacked_size = 0x01020304u;
  const Bytes prefix = Filler(100);
  TMemoryStream stream(Concat({prefix, LocalHeader(e)}));
  // The record starts at 100, which is what ReadLocal must store as LocalOffset.
  stream.Seek64(100, soFromBeginning);

  TZipHeaderInfo info;
  // Seeded values that only a central record supplies. Each must come back as zero or empty after
  // ReadLocal.
  info.ExternalAttr = 0x1234;
  info.CentralOffset = 99;
  info.SetComment(std::string("old"));
  ASSERT_TRUE(info.ReadLocal(stream));
  EXPECT_EQ(info.MadeBy, 0);
  EXPECT_EQ(info.ExternalAttr, 0u);
  EXPECT_EQ(info.InternalAttr, 0);
  EXPECT_EQ(info.CommentLength, 0);
  EXPECT_FALSE(info.Comment().has_value());
  EXPECT_EQ(info.CentralOffset, 0u);
  EXPECT_EQ(info.LocalOffset, 100u);
  EXPECT_EQ(info.Method, 8);
  EXPECT_TRUE(info.IsEncrypted());
  EXPECT_EQ(info.Crc, testing::SimpleCrc32("hello"));
  EXPECT_EQ(info.PackedSize, 5);
  EXPECT_EQ(info.UnpackedSize, 0x01020304);
  EXPECT_EQ(info.NeededVersion, 11);
  EXPECT_EQ(info.DosDateTime, e.dos_date_time);
  EXPECT_EQ(info.ExtraLength, 5);
  EXPECT_EQ(info.EntryDir(), "x\\");
  EXPECT_EQ(info.EntryName(), "y.txt");
  // 30 bytes of fixed part plus the 7-byte name "x/y.txt" gives 137.
  EXPECT_EQ(stream.Position(), 100 + 30 + 7);  // the extra field is the caller's to skip
}

// Records that cannot be read: false, nothing raised, the stream back at the record's start.
struct BadRecordCase {
  // One broken central record and one broken local record per case. Each goes through the reader
  // of its own kind.
  const char* what;
  Bytes central;
  Bytes local;
};

// The damage in each case: one signature byte off by one, each reader given the other kind's
// record, the fixed part one byte short (45 of 46 and 29 of 30), and the 8-byte name "name.txt"
// one byte short.
std::vector<BadRecordCase> BadRecords() {
  const ZipEntrySpec e = Entry("name.txt");
  const Bytes central = CentralHeader(e, 0);
  const Bytes local = LocalHeader(e);
  std::vector<BadRecordCase> cases;
  cases.push_back({"wrong signature", CentralHeader(e, 0, 0x02014B51u), LocalHeader(e, 0x04034B51u)});
  cases.push_back({"local signature where a central one belongs", LocalHeader(e), CentralHeader(e, 0)});
  cases.push_back({"fixed part cut short", Bytes(central.begin(), central.begin() + 45),
                   Bytes(local.begin(), local.begin() + 29)});
  cases.push_back({"name cut short", Bytes(central.begin(), central.begin() + 46 + 7),
                   Bytes(local.begin(), local.begin() + 30 + 7)});
  cases.push_back({"nothing at all", Bytes{}, Bytes{}});
  return cases;
}

// Eleven filler bytes come first, so "back at the start" means position 11, not 0, and a reader
// that rewinds too far would fail.
TEST(TZipHeaderInfoTest, UnreadableRecordsReturnFalseWithTheStreamBackAtTheStart) {
  for (const BadRecordCase& c : BadRecords()) {
    SCOPED_TRACE(c.what);
    const Bytes prefix = Filler(11);
    {
      TMemoryStream stream(Concat({prefix, c.central}));
      stream.Seek64(11, soFromBeginning);
      TZipHeaderInfo info;
      EXPECT_FALSE(info.ReadCentral(stream));
      EXPECT_EQ(stream.Position(), 11);
    }
    {
      TMemoryStream stream(Concat({prefix, c.local}));
      stream.Seek64(11, soFromBeginning);
      TZipHeaderInfo info;
      EXPECT_FALSE(info.ReadLocal(stream));
      EXPECT_EQ(stream.Position(), 11);
    }
  }
}

// A central record that runs past the end of one volume continues on the next one when a handler
// is given, wherever the volume ends: the record is laid out over volumes cut at the given offsets
// into it, the first volume starting with 9 other bytes and the last one ending with 3 (unless the
// record is cut short there). The handler frees the volume it replaces and hands over none when
// no volume is left.
struct VolumeSwitchCase {
  const char* what;
  // Each cut ends the current volume; the next volume starts with the next byte of the record.
  std::vector<size_t> cuts;  // offsets into the record where a volume ends
  size_t record_bytes;       // of the record, written at all (less than all: a damaged set)
  // How often the handler is asked for a new volume, including the final request that gets
  // nullptr.
  int handler_calls;
  bool read;
};

TEST(TZipHeaderInfoTest, ReadCentralContinuesOnTheNextVolume) {
  // The fixed part is bytes 0-45, so the 12-byte name begins at 46.
  ZipEntrySpec e = Entry("dir/next.txt");  // the name is bytes 46-57
  e.central_extra = "EXTR";                // 58-61
  e.comment = "the comment";               // 62-72
  // 77 is arbitrary; it only has to come back as LocalOffset.
  const Bytes record = CentralHeader(e, 77);
  const size_t all = record.size();
  // Traced cases. With cuts {50, 50} the second volume is empty: the handler is called once and
  // the read fails, so an empty volume is not skipped. With cuts {50} and 60 bytes, the second
  // call gets nullptr inside the extra field. With no cuts and 70 bytes, the single call gets
  // nullptr inside the comment.
  const VolumeSwitchCase cases[] = {
      {"all on one volume", {}, all, 0, true},
      {"nothing left on the first volume", {0}, all, 1, true},
      {"split inside the signature", {2}, all, 1, true},
      {"split after the signature", {20}, all, 1, true},
      {"split inside the name", {50}, all, 1, true},
      {"split right after the name", {58}, all, 1, true},
      {"split inside the extra field", {60}, all, 1, true},
      {"split inside the comment", {66}, all, 1, true},
      {"split over three volumes", {20, 64}, all, 2, true},
      {"an empty volume after the first", {50, 50}, all, 1, false},
      {"the set ends inside the extra field", {50}, 60, 2, false},
      {"the set ends inside the comment", {}, 70, 1, false},
  };
  for (const VolumeSwitchCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The test owns every volume; the handler frees each one as it moves past it.
    std::vector<std::unique_ptr<TMemoryStream>> volumes;
    size_t from = 0;
    std::vector<size_t> ends = c.cuts;
    // The final end is the number of record bytes written at all, so the last volume stops there.
    ends.push_back(c.record_bytes);
    for (size_t i = 0; i < ends.size(); ++i) {
      // Only the first volume has the 9 leading bytes, which is why CentralOffset must be 9.
      Bytes volume = i == 0 ? Filler(9) : Bytes{};
      const auto piece = record.begin() + static_cast<long>(from);
      volume.insert(volume.end(), piece, piece + static_cast<long>(ends[i] - from));
      // The 3 trailing bytes go only into a complete record. In those cases the final position
      // must stop exactly before them.
      if (i + 1 == ends.size() && c.record_bytes == all) volume.insert(volume.end(), 3, 0x55);
      volumes.push_back(std::make_unique<TMemoryStream>(volume));
      from = ends[i];
    }
    // Kept to check the final position. In the cases that read, the handler never reaches and
    // frees the last volume.
    TMemoryStream* last = volumes.back().get();
    volumes[0]->Seek64(9, soFromBeginning);
    size_t current = 0;
    int calls = 0;
    TZipHeaderInfo info;
    // The handler checks it gets this record and the stream it handed out last. It then frees that
    // stream and hands over the next volume, or nullptr when none is left.
    const bool read = info.ReadCentral(*volumes[0], [&](TZipHeaderInfo& rec, TStream*& stream) {
      ++calls;
      EXPECT_EQ(&rec, &info);
      EXPECT_EQ(stream, volumes[current].get());
      volumes[current].reset();  // the handler may free the volume it replaces
      ++current;
      stream = current < volumes.size() ? volumes[current].get() : nullptr;
    });
    EXPECT_EQ(calls, c.handler_calls);
    EXPECT_EQ(read, c.read);
    if (c.read) {
      EXPECT_EQ(info.EntryDir(), "dir\\");
      EXPECT_EQ(info.EntryName(), "next.txt");
      EXPECT_EQ(info.ExtraLength, 4);
      EXPECT_EQ(info.LocalOffset, 77u);
      EXPECT_EQ(info.CentralOffset, 9u);
      // The comment came with the record, and nothing after the record was read.
      EXPECT_EQ(info.Comment(), std::optional<std::string>("the comment"));
      EXPECT_EQ(info.CommentLength, 11);
      // The reader ended at the comment's last byte on the last volume and left the 3 trailing
      // bytes untouched.
      EXPECT_EQ(last->Position(), last->Size() - 3);
    }
  }
}

// Two ways to be at the end: an empty stream with no handler, and bytes that do not start a
// central signature with a handler given. Neither may ask for another volume.
TEST(TZipHeaderInfoTest, ReadCentralAtTheEndWithoutHandlerOrSignatureDoesNotSwitch) {
  ZipEntrySpec e = Entry("a.txt");
  const Bytes record = CentralHeader(e, 0);
  {
    // No bytes and no handler: the read fails, and there is nothing to switch to.
    TMemoryStream empty;
    TZipHeaderInfo info;
    EXPECT_FALSE(info.ReadCentral(empty));
  }
  {
    // The bytes left are not the beginning of a central record: no volume request.
    TMemoryStream stream(Filler(10, 0x50));
    // Ten 0x50 bytes start like a signature but do not form one, so the handler must not be
    // called.
    int calls = 0;
    TZipHeaderInfo info;
    EXPECT_FALSE(info.ReadCentral(stream, [&](TZipHeaderInfo&, TStream*&) { ++calls; }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(stream.Position(), 0);
  }
}

// Date repair: clamped fields are rebuilt, anything in range passes bit for bit.
constexpr uint32_t DosValue(uint32_t year, uint32_t month, uint32_t day, uint32_t hours, uint32_t minutes,
                            uint32_t seconds_field) {
  // Packs date and time in DOS layout: year minus 1980 from bit 9, month from bit 5, and day in
  // the high half; hours from bit 11, minutes from bit 5, and the seconds field (in 2-second
  // units) in the low half. Example: DosValue(1980, 1, 1, 0, 0, 0) = (1 << 5 | 1) << 16 =
  // 0x00210000.
  return (((year - 1980) << 9 | month << 5 | day) << 16) | (hours << 11 | minutes << 5 | seconds_field);
}

TEST(RepairDosDateTime, ClampsFieldsOutOfRangeAndKeepsValidValues) {
  // Each field is clamped on its own. Hours 31 go to 23, minutes 63 to 59, seconds fields 30 and
  // 31 to 29, and months above 12 to 12. Month and day 0 go to 1, and 2107 (field 127) goes to
  // 2099. Day-of-month is not checked against the month, and all zero becomes 1 January 1980.
  struct Case {
    const char* what;
    uint32_t in;
    uint32_t out;
  } cases[] = {
      {"valid value", DosValue(2009, 1, 1, 9, 35, 3), DosValue(2009, 1, 1, 9, 35, 3)},
      {"30 February is not checked", DosValue(2001, 2, 30, 0, 0, 0), DosValue(2001, 2, 30, 0, 0, 0)},
      {"latest valid", DosValue(2099, 12, 31, 23, 59, 29), DosValue(2099, 12, 31, 23, 59, 29)},
      {"hours 31, seconds field 31", DosValue(2000, 5, 6, 31, 10, 31), DosValue(2000, 5, 6, 23, 10, 29)},
      {"seconds field 30 is 60 seconds", DosValue(2000, 5, 6, 1, 2, 30), DosValue(2000, 5, 6, 1, 2, 29)},
      {"minutes 63", DosValue(2000, 5, 6, 1, 63, 4), DosValue(2000, 5, 6, 1, 59, 4)},
      {"month 0, day 0", DosValue(1995, 0, 0, 12, 0, 0), DosValue(1995, 1, 1, 12, 0, 0)},
      {"month 15", DosValue(1995, 15, 3, 12, 0, 0), DosValue(1995, 12, 3, 12, 0, 0)},
      {"year 2107", DosValue(2107, 6, 7, 8, 9, 10), DosValue(2099, 6, 7, 8, 9, 10)},
      {"all zero", 0u, DosValue(1980, 1, 1, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RepairDosDateTime(c.in), c.out);
  }
}

// Every field that can be out of range at once is out of range, and both readers must store the
// same repaired value.
TEST(RepairDosDateTime, BothReadersStoreTheRepairedValue) {
  ZipEntrySpec e = Entry("d.txt");
  e.dos_date_time = DosValue(2000, 0, 0, 31, 0, 31);
  const uint32_t repaired = DosValue(2000, 1, 1, 23, 0, 29);
  TMemoryStream central(CentralHeader(e, 0));
  TMemoryStream local(LocalHeader(e));
  TZipHeaderInfo a, b;
  ASSERT_TRUE(a.ReadCentral(central));
  ASSERT_TRUE(b.ReadLocal(local));
  EXPECT_EQ(a.DosDateTime, repaired);
  EXPECT_EQ(b.DosDateTime, repaired);
}

// The end record search.
TEST(TEndCentralTest, FindsAnEndRecordThatFillsTheWholeFile) {
  // Each field gets its own value so that swapped or misread fields are caught.
  EndRecordSpec end_record;
  end_record.this_disk = 1;
  end_record.central_disk = 2;
  end_record.entries_this_disk = 3;
  end_record.total_entries = 4;
  end_record.central_size = 0x05060708;
  end_record.directory_offset = 0x0A0B0C0D;
  TMemoryStream stream(EndRecord(end_record));
  // 22 bytes is the fixed end record with no comment, so the record starts at offset 0 and fills
  // the file.
  ASSERT_EQ(stream.Size(), 22);
  TEndCentral end;
  ASSERT_TRUE(end.FindInStream(stream));
  EXPECT_EQ(end.Signature, 0x06054B50u);
  EXPECT_EQ(end.ThisDisk, 1);
  EXPECT_EQ(end.CentralDisk, 2);
  EXPECT_EQ(end.EntriesThisDisk, 3);
  EXPECT_EQ(end.TotalEntries, 4);
  EXPECT_EQ(end.CentralSize, 0x05060708u);
  EXPECT_EQ(end.DirectoryOffset, 0x0A0B0C0Du);
  EXPECT_EQ(end.CommentLength, 0);
  // Right after the 22 fixed bytes, which is also the end of the file here.
  EXPECT_EQ(end.CommentOffset, 22u);
  EXPECT_FALSE(end.HasComment());
}

// Counts reads, to show that a file under 22 bytes is not read at all.
class CountingMemoryStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  // Counts each call and then reads as usual; the test only looks at the count for files too short
  // to hold a record.
  int32_t Read(void* buffer, int32_t count) override {
    ++reads;
    return TMemoryStream::Read(buffer, count);
  }
  int reads = 0;
};

// With a 65506-byte comment the signature sits 65528 bytes before the end and is still found. One
// more comment byte puts it outside the search.
TEST(TEndCentralTest, RejectsFilesWithoutARecordInTheSearchWindow) {
  const Bytes record = EndRecord({});
  EndRecordSpec long_comment;
  long_comment.comment = std::string(65507, 'c');  // pushes the signature out of the window
  EndRecordSpec longest_comment;
  longest_comment.comment = std::string(65506, 'c');
  struct Case {
    const char* what;
    Bytes file;
    bool found;
  } cases[] = {
      {"21 bytes of a record", Bytes(record.begin() + 1, record.end()), false},
      {"empty file", Bytes{}, false},
      {"no signature", Filler(5000, 0x50), false},
      {"signature only inside the last 21 bytes", Concat({Filler(30), Bytes{0x50, 0x4B, 0x05, 0x06}, Filler(17)}),
       false},
      {"comment of 65507 bytes", EndRecord(long_comment), false},
      {"comment of 65506 bytes", EndRecord(longest_comment), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingMemoryStream stream(c.file);
    TEndCentral end;
    EXPECT_EQ(end.FindInStream(stream), c.found);
    // A file shorter than a fixed end record must be rejected before any read.
    if (c.file.size() < 22) {
      EXPECT_EQ(stream.reads, 0);
    }
  }
}

// The search starts from the end and keeps the first complete record it meets. That is the one
// embedded in the outer comment, so its values (9 entries, offset 1234, no comment) are reported.
TEST(TEndCentralTest, TheSignatureNearestTheEndWins) {
  // The real record's comment holds a complete second end record: that one is nearer the end.
  EndRecordSpec inner;
  inner.total_entries = 9;
  inner.directory_offset = 1234;
  const Bytes inner_bytes = EndRecord(inner);
  EndRecordSpec outer;
  outer.total_entries = 2;
  outer.directory_offset = 100;
  outer.comment = std::string(inner_bytes.begin(), inner_bytes.end()) + "tail";
  const Bytes file = Concat({Filler(300), EndRecord(outer)});
  TMemoryStream stream(file);
  TEndCentral end;
  ASSERT_TRUE(end.FindInStream(stream));
  EXPECT_EQ(end.TotalEntries, 9);
  EXPECT_EQ(end.DirectoryOffset, 1234u);
  EXPECT_EQ(end.CommentLength, 0);
  EXPECT_EQ(end.CommentOffset, file.size());

  // A comment length that runs past the end of the file does not hide the record.
  EndRecordSpec lying;
  // Claims 500 comment bytes where the file holds none after the record; the search still accepts
  // it and reports the claimed length.
  lying.comment_length = 500;
  TMemoryStream lying_stream(Concat({Filler(10), EndRecord(lying)}));
  ASSERT_TRUE(end.FindInStream(lying_stream));
  // The length is reported as stored, not trimmed to what the file holds.
  EXPECT_EQ(end.CommentLength, 500);
}

// Defaults, setters and assignment.
TEST(TZipHeaderInfoTest, ClearRestoresEveryDefault) {
  // Read first and then altered, so every field is away from its default before Clear.
  TMemoryStream stream(CentralHeader(Entry("a/b"), 5));
  TZipHeaderInfo info;
  ASSERT_TRUE(info.ReadCentral(stream));
  info.SetComment(std::string("x"));
  info.Marked = true;
  info.Clear();
  EXPECT_EQ(info.MadeBy, 20);
  EXPECT_EQ(info.NeededVersion, 20);
  EXPECT_EQ(info.BitFlags, 0);
  EXPECT_EQ(info.Method, 8);
  EXPECT_EQ(info.DosDateTime, 0u);
  EXPECT_EQ(info.Crc, 0xFFFFFFFFu);
  EXPECT_EQ(info.PackedSize, 0);
  EXPECT_EQ(info.UnpackedSize, 0);
  EXPECT_EQ(info.NameLength, 0);
  EXPECT_EQ(info.ExtraLength, 0);
  EXPECT_EQ(info.CommentLength, 0);
  EXPECT_EQ(info.StartDisk, 0);
  EXPECT_EQ(info.InternalAttr, 1);
  EXPECT_EQ(info.ExternalAttr, 0x20u);
  EXPECT_EQ(info.LocalOffset, 0u);
  EXPECT_EQ(info.CentralOffset, 0u);
  EXPECT_EQ(info.EntryName(), "");
  EXPECT_EQ(info.EntryDir(), "");
  EXPECT_FALSE(info.Comment().has_value());
  EXPECT_FALSE(info.Marked);
}

TEST(TZipHeaderInfoTest, SettersKeepNameLengthAndTheTrailingBackslash) {
  TZipHeaderInfo info;
  // A directory without a trailing backslash gets one: "folder" becomes "folder\\", 7 bytes.
  info.SetEntryDir("folder");
  EXPECT_EQ(info.EntryDir(), "folder\\");
  EXPECT_EQ(info.NameLength, 7);
  info.SetEntryName("file.txt");
  // 7 bytes of directory plus 8 of name.
  EXPECT_EQ(info.NameLength, 15);
  info.SetEntryDir("other\\");
  EXPECT_EQ(info.EntryDir(), "other\\");
  // "other\\" already ends in a backslash and keeps its 6 bytes: 6 + 8 = 14.
  EXPECT_EQ(info.NameLength, 14);
  info.SetEntryDir("");
  // An empty directory gets no backslash, leaving only the 8-byte name.
  EXPECT_EQ(info.NameLength, 8);
  // An unchanged value leaves NameLength alone, even when it was set by hand.
  info.NameLength = 99;
  info.SetEntryName("file.txt");
  EXPECT_EQ(info.NameLength, 99);

  // Setting a comment also sets CommentLength; setting nullopt clears both.
  info.SetComment(std::string("note"));
  EXPECT_EQ(info.CommentLength, 4);
  EXPECT_TRUE(info.HasComment());
  info.SetComment(std::nullopt);
  EXPECT_EQ(info.CommentLength, 0);
  EXPECT_FALSE(info.Comment().has_value());
}

// Read through CentralHeader with 3 bytes in front so that CentralOffset is non-zero, then given a
// comment and a mark. Both Assign and AssignTo must copy all of it.
TEST(TZipHeaderInfoTest, AssignCopiesEveryFieldAndASeparateComment) {
  ZipEntrySpec e = Entry("p/q.txt");
  e.made_by = 0x031E;
  e.start_disk = 2;
  e.external_attr = 0x8000;
  TMemoryStream stream(Concat({Filler(3), CentralHeader(e, 44)}));
  stream.Seek64(3, soFromBeginning);
  TZipHeaderInfo source;
  ASSERT_TRUE(source.ReadCentral(stream));
  source.SetComment(std::string("remark"));
  source.Marked = true;

  TZipHeaderInfo dest;
  dest.Assign(&source);
  TZipHeaderInfo other;
  source.AssignTo(other);
  for (const TZipHeaderInfo* copy : {&dest, &other}) {
    EXPECT_EQ(copy->MadeBy, 0x031E);
    EXPECT_EQ(copy->StartDisk, 2);
    EXPECT_EQ(copy->ExternalAttr, 0x8000u);
    EXPECT_EQ(copy->LocalOffset, 44u);
    EXPECT_EQ(copy->CentralOffset, 3u);
    EXPECT_EQ(copy->Crc, source.Crc);
    EXPECT_EQ(copy->DosDateTime, source.DosDateTime);
    EXPECT_EQ(copy->EntryDir(), "p\\");
    EXPECT_EQ(copy->EntryName(), "q.txt");
    EXPECT_EQ(copy->NameLength, 7);
    EXPECT_TRUE(copy->Marked);
    ASSERT_TRUE(copy->Comment().has_value());
    EXPECT_EQ(*copy->Comment(), "remark");
    EXPECT_EQ(copy->CommentLength, 6);
  }
  // Changing the source afterwards must not reach the copy, which shows the comment text was
  // copied.
  source.SetComment(std::string("changed"));
  EXPECT_EQ(*dest.Comment(), "remark");

  // A source without a loaded comment leaves none behind in the destination.
  TZipHeaderInfo plain;
  // Assign also clears a comment the destination already held.
  dest.Assign(&plain);
  EXPECT_FALSE(dest.Comment().has_value());
  EXPECT_EQ(dest.CommentLength, 0);
}

// The comment text is set on the source by hand so its copy can be checked next to the found
// record's fields.
TEST(TEndCentralTest, AssignCopiesTheRecordAndTheComment) {
  EndRecordSpec end_record;
  end_record.this_disk = 4;
  end_record.total_entries = 6;
  end_record.directory_offset = 77;
  end_record.comment = "zip comment";
  TMemoryStream stream(EndRecord(end_record));
  TEndCentral source;
  ASSERT_TRUE(source.FindInStream(stream));
  source.SetComment(std::string("zip comment"));
  TEndCentral dest;
  dest.Assign(&source);
  TEndCentral other;
  source.AssignTo(other);
  for (const TEndCentral* copy : {&dest, &other}) {
    EXPECT_EQ(copy->ThisDisk, 4);
    EXPECT_EQ(copy->TotalEntries, 6);
    EXPECT_EQ(copy->DirectoryOffset, 77u);
    EXPECT_EQ(copy->CommentLength, 11);
    EXPECT_EQ(copy->CommentOffset, 22u);
    ASSERT_TRUE(copy->Comment().has_value());
    EXPECT_EQ(*copy->Comment(), "zip comment");
  }
  // Clear puts the end-record signature back rather than zero, and drops the comment and offsets.
  dest.Clear();
  EXPECT_EQ(dest.Signature, 0x06054B50u);
  EXPECT_EQ(dest.TotalEntries, 0);
  EXPECT_EQ(dest.CommentOffset, 0u);
  EXPECT_FALSE(dest.Comment().has_value());
}

// Each direction of a mismatched Assign/AssignTo raises EConvertError naming both classes. A null
// source is named "nil".
TEST(AssignError, ForeignClassesRaiseTheAssignmentError) {
  TZipHeaderInfo info;
  TEndCentral end;
  struct Case {
    const char* what;
    std::function<void()> action;
    const char* message;
  } cases[] = {
      {"end record into entry", [&] { info.Assign(&end); }, "Cannot assign a TEndCentral to a TZipHeaderInfo"},
      {"entry into end record", [&] { end.Assign(&info); }, "Cannot assign a TZipHeaderInfo to a TEndCentral"},
      {"entry to end record", [&] { info.AssignTo(end); }, "Cannot assign a TZipHeaderInfo to a TEndCentral"},
      {"end record to entry", [&] { end.AssignTo(info); }, "Cannot assign a TEndCentral to a TZipHeaderInfo"},
      {"nothing into entry", [&] { info.Assign(nullptr); }, "Cannot assign a nil to a TZipHeaderInfo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // ADD_FAILURE runs only when the action returns instead of throwing.
      c.action();
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      // The message must match exactly, with the source class first and the target second.
      EXPECT_EQ(e.Message, c.message);
    }
  }
}

}  // namespace
}  // namespace corvina
