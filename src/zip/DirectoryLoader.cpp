// Loading the archive directory into TUnZipper: finding the end record, telling single archives
// from volume sets, reading the central directory, and rebuilding the directory from the local
// headers when the central directory is not where the end record says (which is also how an
// archive with a program in front of it is read).
//
// Choices a reader would not guess:
// - A load without a scan reads exactly TotalEntries central records and fails as a whole when
//   one of them cannot be read (the file ends inside the directory, a record is damaged): a
//   directory with a silent hole would extract some entries and quietly drop the rest.
// - After a scan the central records only add detail to entries that were already found, so the
//   first record that cannot be read ends the merge and the scanned entries stay: a truncated
//   archive still yields what its local headers hold.
// - The scan never moves backwards: an entry whose sizes would send it back (a negative or
//   wrapped size) ends the scan, so a damaged header cannot make the scan loop.
// - An entry whose sizes and CRC follow its data (bit 3) gets them from its data descriptor, found
//   by looking on from the start of its data for a descriptor whose packed size is the distance
//   looked; one without its signature counts only when a record or the archive's end follows it.
//   When none is found the entry stays in the directory marked ExtentUnknown (extraction reports
//   it as not extracted) and the scan looks for the next local header from its data on.
// - With DirectoryBatch, OpenArchive first surveys the central directory without keeping its
//   entries; only an archive whose batches are exactly the whole directory goes by batches, and a
//   survey that refuses one leaves the stream at the start, as the whole load expects it.
// - The comment of an entry on a volume set is loaded from the record that was just read, whose
//   bytes end at the stream's position, so it is the entry's own comment even when the directory
//   is not in offset order or spans volumes.
#include "zip/UnZipper.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zip/BufferStream.h"
#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "zip/Containers.h"
#include "zip/ZipRecords.h"

namespace corvina {

namespace {

// A data descriptor: the entry's CRC and sizes, and where the descriptor ends.
struct DataDescriptor {
  uint32_t Crc = 0;
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;
  int64_t End = 0;
};

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// True for the first bytes of a record that may follow an entry: a local header, a central
// header, an end record, or a 64-bit end record or its locator.
bool StartsRecord(const uint8_t* p) {
  const uint32_t value = Le32(p);
  return value == kLocalHeaderSignature || value == kCentralHeaderSignature || value == kEndCentralSignature ||
         value == 0x06064B50u || value == 0x07064B50u;
}

// Looks from data_start on for the data descriptor of an entry whose sizes follow its data: a
// descriptor (with or without its signature) whose packed size is its distance from data_start.
// One without the signature counts only when a record or the end of the archive follows it. The
// stream's position is left anywhere.
bool FindDataDescriptor(TStream& stream, int64_t data_start, DataDescriptor& found) {
  constexpr size_t kChunk = 1 << 16;
  constexpr size_t kKeep = kDataDescriptorSize + 4;  // a descriptor and the record after it
  if (data_start > INT32_MAX) return false;
  stream.Seek(static_cast<int32_t>(data_start), soFromBeginning);
  std::vector<uint8_t> window;
  int64_t window_start = data_start;  // archive offset of window[0]
  size_t from = 0;                    // the first offset of the window not yet looked at
  for (;;) {
    const size_t kept = window.size();
    window.resize(kept + kChunk);
    const int32_t got = stream.Read(window.data() + kept, static_cast<int32_t>(kChunk));
    window.resize(kept + static_cast<size_t>(std::max(got, 0)));
    const bool at_end = got <= 0 || static_cast<size_t>(got) < kChunk;
    for (; from + 12 <= window.size(); ++from) {
      const uint8_t* p = window.data() + from;
      const int64_t distance = window_start + static_cast<int64_t>(from) - data_start;
      if (distance > static_cast<int64_t>(INT32_MAX)) return false;
      const size_t left = window.size() - from;
      if (left < kKeep && !at_end) break;  // wait for the bytes after it
      if (left >= static_cast<size_t>(kDataDescriptorSize) && Le32(p) == kDataDescriptorSignature &&
          Le32(p + 8) == distance) {
        found = DataDescriptor{Le32(p + 4), Le32(p + 8), Le32(p + 12), data_start + distance + kDataDescriptorSize};
        return true;
      }
      if (Le32(p + 4) == distance && (left == 12 ? at_end : left >= 16 && StartsRecord(p + 12))) {
        found = DataDescriptor{Le32(p), Le32(p + 4), Le32(p + 8), data_start + distance + 12};
        return true;
      }
    }
    if (at_end) return false;
    // Keep the bytes not looked at yet.
    window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(from));
    window_start += static_cast<int64_t>(from);
    from = 0;
  }
}

// Where the scan starts in an archive named like a program: past the program in front of it.
constexpr int32_t kSelfExtractorScanStart = 14000;
// The scan lets the message loop run once every this many skipped bytes.
constexpr int32_t kScanYieldInterval = 10240;

// Shows the hourglass for as long as it lives.
class HourGlass {
public:
  HourGlass() { AppServices().SetCursor(Cursor::HourGlass); }
  ~HourGlass() { AppServices().SetCursor(Cursor::Default); }
  HourGlass(const HourGlass&) = delete;
  HourGlass& operator=(const HourGlass&) = delete;
};

std::unique_ptr<TSortedZip> NewDirectoryList() {
  auto list = std::make_unique<TSortedZip>(TDuplicates::RejectDuplicates);
  list->SortMode = TZipSortMode::ByNone;
  list->OwnsObjects = true;
  return list;
}

// The modification time of the open archive file in days since 30 December 1899; 0 when the
// platform cannot tell it.
double ArchiveFileDate(TLFNFileStream& stream) {
  double days = 0.0;
  if (!DosDateTimeToDateTime(static_cast<uint32_t>(stream.Handle().GetDate()), days)) return 0.0;
  return days;
}

// Loads the comment of the central record that was just read: its last bytes, which end at the
// stream's position. The position is the same afterwards.
void LoadCommentJustRead(TStream& stream, TZipHeaderInfo& entry) {
  const int32_t length = entry.CommentLength;
  stream.Seek64(-length, soFromCurrent);
  std::string text(static_cast<size_t>(length), '\0');
  const int32_t got = std::max<int32_t>(0, stream.Read(text.data(), length));
  if (got == length) entry.SetComment(text);
  else stream.Seek64(length - got, soFromCurrent);
}

// Takes the ZIP64 sizes and the Unicode path of the extra field of the local header just read
// (the stream is after its name), then puts the stream back there.
void ApplyLocalExtraField(TStream& stream, TZipHeaderInfo& entry, int64_t after_name) {
  const int64_t name_start = static_cast<int64_t>(entry.LocalOffset) + kLocalHeaderSize;
  const int64_t name_size = after_name - name_start;
  std::string stored_name(static_cast<size_t>(std::max<int64_t>(0, name_size)), '\0');
  std::string extra(entry.ExtraLength, '\0');
  stream.Seek64(name_start, soFromBeginning);
  const int32_t got_name = stream.Read(stored_name.data(), static_cast<int32_t>(stored_name.size()));
  const int32_t got_extra = std::max<int32_t>(0, stream.Read(extra.data(), entry.ExtraLength));
  extra.resize(static_cast<size_t>(got_extra));
  if (got_name == static_cast<int32_t>(stored_name.size())) entry.ApplyExtraField(extra, stored_name, true, false);
  stream.Seek64(after_name, soFromBeginning);
}

}  // namespace

void TUnZipper::OpenArchive() {
  if (ArchiveStream == nullptr) ArchiveStream = std::make_unique<TLFNFileStream>(ZipName(), fmShareDenyWrite);
  if ((Directory != nullptr || DirectoryInBatches) && ArchiveFileDate(*ArchiveStream) == ArchiveDate) return;
  if (DirectoryBatch > 0 && SurveyDirectory()) return;
  ReadDirectory();
}

void TUnZipper::CloseArchive() {
  if (!KeepZipOpen) ArchiveStream.reset();
}

void TUnZipper::ClearArchive() {
  ArchiveStream.reset();
  DirectoryInBatches = false;
  InfoZipSplit = false;
  FreeDirectory();
  EndRecord.Clear();
  ArchiveDate = 0.0;
  SetVolumeMode(vmSingle);
  SetZipName(std::string());
}

void TUnZipper::ReadDirectory() {
  ArchiveDate = ArchiveFileDate(*ArchiveStream);
  FreeDirectory();
  DirectoryInBatches = false;
  bool scanned = false;

  auto scan_or_fail = [this, &scanned]() {
    bool ok;
    {
      HourGlass hourglass;
      ok = ScanLocalHeaders();
    }
    if (!ok) {
      ClearArchive();
      throw EBadZipFile(SBadZipFile);
    }
    scanned = true;
  };

  InfoZipSplit = false;
  if (EndRecord.FindInStream(*ArchiveStream)) {
    if (EndRecord.Zip64Problem != nullptr) {
      const std::string problem = EndRecord.Zip64Problem;
      ClearArchive();
      throw EBadZipFile(problem);
    }
    CurrentDisk = static_cast<int32_t>(EndRecord.ThisDisk);
    SetVolumeMode(vmSingle);
    if (EndRecord.ThisDisk > 0) {
      const std::string root = UpperCase(ZipName().substr(0, 3));
      SetVolumeMode(root.size() >= 2 && root[1] == ':' && FileSystem().GetDriveType(root) == DriveType::Removable
                        ? vmDisks
                        : vmFiles);
      // Info-ZIP names the parts of a split archive after it: name.z01, name.z02, ..., name.zip.
      const std::string extension = ExtractFileExt(ZipName());
      InfoZipSplit = GetVolumeMode() == vmFiles && SameText(extension, ".zip") &&
                     FileSystem().FileExists(ChangeFileExt(ZipName(), ".z01"));
      InfoZipLastExtension = extension;
    }
    if (EndRecord.TotalEntries > 0) {
      if (GetVolumeMode() != vmSingle && EndRecord.CentralDisk != EndRecord.ThisDisk)
        OpenVolume(static_cast<int32_t>(EndRecord.CentralDisk) + 1);
      // An offset past what a stream position can hold finds no signature (and is not sought);
      // the 32-bit offset of an archive that is not ZIP64 is read as before, up to 2 GiB.
      uint8_t sig[4] = {};
      int32_t got = 0;
      if (EndRecord.Zip64 ? EndRecord.DirectoryOffset <= static_cast<uint64_t>(INT64_MAX)
                          : EndRecord.DirectoryOffset <= static_cast<uint32_t>(INT32_MAX)) {
        ArchiveStream->Seek64(static_cast<int64_t>(EndRecord.DirectoryOffset), soFromBeginning);
        got = ArchiveStream->Read(sig, 4);
      }
      const uint32_t value = static_cast<uint32_t>(sig[0]) | (static_cast<uint32_t>(sig[1]) << 8) |
                             (static_cast<uint32_t>(sig[2]) << 16) | (static_cast<uint32_t>(sig[3]) << 24);
      if (got == 4 && value == kCentralHeaderSignature) {
        ArchiveStream->Seek64(-4, soFromCurrent);
      } else {
        scan_or_fail();
      }
    }
  } else {
    if (OnInCompleteZip) OnInCompleteZip(this, IncompleteZipMode);
    if (IncompleteZipMode == izAssumeMulti) {
      ClearArchive();
      throw EIncompleteZip(SIncompleteZip);
    }
    scan_or_fail();
  }

  // A ZIP64 archive may hold more entries than the usual 65534, up to what an entry index holds.
  if (EndRecord.Zip64 && EndRecord.TotalEntries > static_cast<uint64_t>(INT32_MAX)) {
    ClearArchive();
    throw EBadZipFile(SBadZipFile);
  }
  if (!scanned) {
    Directory = NewDirectoryList();
    if (EndRecord.Zip64) Directory->Limit = INT32_MAX;
    // Room for every entry at once (no slots copied while it fills), but never more than the
    // bytes after the directory's start can hold records for, whatever the count claims.
    const int64_t room = std::max<int64_t>(0, ArchiveStream->Size() - ArchiveStream->Position()) / kCentralHeaderSize;
    Directory->SetCapacity(static_cast<int32_t>(
        std::min<int64_t>({static_cast<int64_t>(EndRecord.TotalEntries), room, static_cast<int64_t>(Directory->Limit)})));
  }

  const bool spanned = GetVolumeMode() != vmSingle && !scanned;
  TNextVolumeHandler next_volume;
  if (spanned) {
    next_volume = [this](TZipHeaderInfo& entry, TStream*& stream) {
      // A volume that cannot be had (past the last one, missing, cancelled) leaves the directory
      // as unusable as a record that cannot be read: none of it stays for a later call.
      try {
        NextVolume(entry, stream);
      } catch (...) {
        ClearArchive();
        throw;
      }
    };
  }

  // One record is read into the same entry each time; the directory keeps a compact copy of it.
  TZipHeaderInfo entry;
  for (uint64_t i = 0; i < EndRecord.TotalEntries; ++i) {
    if (!entry.ReadCentral(*ArchiveStream, next_volume, EndRecord.Zip64)) {
      if (scanned) break;  // the scanned entries stand on their own
      ClearArchive();
      throw EBadZipFile(SBadZipFile);
    }
    if (scanned) {
      int32_t position = 0;
      if (Directory->Search(&entry, position)) {
        TZipHeaderInfo* found = Directory->Entry(position);
        const uint64_t own_offset = found->LocalOffset;
        found->Assign(&entry);
        found->LocalOffset = own_offset;
      }
      continue;
    }
    TZipHeaderInfo* added = Directory->AppendCopy(entry);
    // A record read with the next-volume handler brings its comment (which may lie on two volumes).
    if (EndRecord.ThisDisk > 0 && added->HasComment() && !added->Comment()) LoadCommentJustRead(*ArchiveStream, *added);
  }
  if (!scanned) {
    // Records in another order than their local headers are put in order once, here; two records
    // of the same local header leave no directory behind (it would extract one entry's data under
    // two names, and a later call would take the half-loaded list for the archive's directory).
    try {
      Directory->SortAppended();
    } catch (...) {
      ClearArchive();
      throw;
    }
  }

  if (EndRecord.ThisDisk > 0 && EndRecord.HasComment()) {
    if (static_cast<int32_t>(EndRecord.ThisDisk) != CurrentDisk) OpenVolume(static_cast<int32_t>(EndRecord.ThisDisk) + 1);
    ReadArchiveComment();
  }
  CurrentDisk = static_cast<int32_t>(EndRecord.ThisDisk);
  SortDirectory(SortMode);
}

bool TUnZipper::SurveyDirectory() {
  FreeDirectory();
  DirectoryInBatches = false;
  if (SortMode != TZipSortMode::ByNone) return false;
  TLFNFileStream& stream = *ArchiveStream;
  const double date = ArchiveFileDate(stream);
  TEndCentral end;
  BatchSurvey survey;
  if (!SurveyCentralRecords(stream, end, survey)) {
    // Back where a freshly opened archive is: a record whose lengths run past the end of the file
    // leaves the stream there, and it would count its size from there for the whole load.
    stream.Seek64(0, soFromBeginning);
    return false;
  }
  Survey = std::move(survey);
  EndRecord = end;
  ArchiveDate = date;
  CurrentDisk = 0;
  InfoZipSplit = false;
  SetVolumeMode(vmSingle);
  DirectoryInBatches = true;
  return true;
}

bool TUnZipper::SurveyCentralRecords(TStream& stream, TEndCentral& end, BatchSurvey& survey) const {
  if (!end.FindInStream(stream) || end.Zip64Problem != nullptr || end.ThisDisk != 0 || end.TotalEntries == 0)
    return false;
  // More entries than the directory may hold fail the whole load, which then says so.
  if (end.TotalEntries > static_cast<uint64_t>(end.Zip64 ? INT32_MAX : kMaxListSize)) return false;
  if (end.DirectoryOffset > static_cast<uint64_t>(end.Zip64 ? INT64_MAX : INT32_MAX)) return false;
  const int64_t start = static_cast<int64_t>(end.DirectoryOffset);
  stream.Seek64(start, soFromBeginning);
  uint8_t sig[4] = {};
  if (stream.Read(sig, 4) != 4 || Le32(sig) != kCentralHeaderSignature) return false;
  stream.Seek64(start, soFromBeginning);

  // The order the loaded directory keeps (volume, then offset): each record must sort after the
  // one before it, so that the directory would be the records as listed.
  TSortedZip order(TDuplicates::RejectDuplicates);
  order.SortMode = TZipSortMode::ByNone;
  TZipHeaderInfo entry;
  TZipHeaderInfo previous;  // only what the order compares
  survey.Begin(*this);
  for (uint64_t i = 0; i < end.TotalEntries; ++i) {
    if (!entry.ReadCentral(stream, {}, end.Zip64)) return false;
    if (i > 0 && order.Compare(&previous, &entry) >= 0) return false;
    previous.StartDisk = entry.StartDisk;
    previous.LocalOffset = entry.LocalOffset;
    previous.Zip64 = entry.Zip64;
    survey.Add(entry);
  }
  survey.Entries = end.TotalEntries;
  survey.DirectoryStart = start;
  return true;
}

void TUnZipper::LoadBatch(uint64_t first, int32_t count, int64_t& position) {
  FreeDirectory();
  Directory = NewDirectoryList();
  if (EndRecord.Zip64) Directory->Limit = INT32_MAX;
  Directory->SetCapacity(count);
  ArchiveStream->Seek64(position, soFromBeginning);
  TZipHeaderInfo entry;
  for (int32_t i = 0; i < count; ++i) {
    if (!entry.ReadCentral(*ArchiveStream, {}, EndRecord.Zip64)) throw EBadZipFile(SBadZipFile);
    Directory->AppendCopy(entry)->Marked = Survey.Taken[static_cast<size_t>(first) + static_cast<size_t>(i)];
  }
  position = ArchiveStream->Position();
  DirectoryBase = static_cast<int32_t>(first);
}

bool TUnZipper::SkipToSignature(TStream& stream) {
  // Looks for the bytes P K 3 4 one byte at a time; the buffer makes that cheap.
  static constexpr uint8_t kSignature[4] = {0x50, 0x4B, 0x03, 0x04};
  int matched = 0;
  int32_t skipped = 0;
  while (matched < 4) {
    uint8_t byte;
    if (stream.Read(&byte, 1) != 1) return false;
    if (byte == kSignature[matched]) {
      ++matched;
    } else {
      matched = byte == kSignature[0] ? 1 : 0;
      if (byte != kSignature[0] && DoProcessMessages && ++skipped % kScanYieldInterval == 0) {
        AppServices().ProcessMessages();
      }
    }
  }
  stream.Seek(-4, soFromCurrent);
  return true;
}

bool TUnZipper::ScanLocalHeaders() {
  FreeDirectory();
  TLFNFileStream& stream = *ArchiveStream;
  const int32_t start = ExtractFileExt(ZipName()) == ".EXE" ? kSelfExtractorScanStart : 0;
  stream.Seek(start, soFromBeginning);

  if (!SkipToSignature(stream)) return false;

  Directory = NewDirectoryList();
  int32_t count = 0;
  bool searching = false;  // looking for the next header after an entry with no known end
  TZipHeaderInfo entry;
  for (;;) {
    const int64_t header_at = stream.Position();
    if (!entry.ReadLocal(stream)) {
      // While searching, a signature that starts no header is part of the data: look further on.
      if (!searching) break;
      stream.Seek64(header_at + 1, soFromBeginning);
      if (!SkipToSignature(stream)) break;
      continue;
    }
    searching = false;
    const int64_t after_name = stream.Position();
    if (entry.ExtraLength > 0) ApplyLocalExtraField(stream, entry, after_name);
    const int64_t data_start = after_name + entry.ExtraLength;
    // A ZIP64 data descriptor holds 8-byte sizes.
    const int32_t descriptor = entry.Zip64 ? kDataDescriptorSize + 8 : kDataDescriptorSize;
    int64_t next = data_start + entry.PackedSize + (entry.HasDataDescriptor() ? descriptor : 0);
    bool find_next_header = false;
    if (entry.HasDataDescriptor()) {
      DataDescriptor found;
      // The search knows descriptors with 4-byte sizes; a ZIP64 entry whose sizes only its
      // descriptor gives stays an entry of unknown extent.
      if (!entry.Zip64 && FindDataDescriptor(stream, data_start, found)) {
        entry.Crc = found.Crc;
        entry.PackedSize = static_cast<int32_t>(found.PackedSize);
        entry.UnpackedSize = static_cast<int32_t>(found.UnpackedSize);
        next = found.End;
      } else if (entry.PackedSize == 0) {
        entry.ExtentUnknown = true;
        find_next_header = true;
      }
    }
    Directory->AppendCopy(entry);  // in file order, so already in the directory's order
    ++count;
    if (find_next_header) {
      stream.Seek64(data_start, soFromBeginning);
      if (!SkipToSignature(stream)) break;
      searching = true;
      continue;
    }
    // A size that would send the scan back or off (past 2 GiB, unless the header has ZIP64 sizes).
    if (next < after_name || (!entry.Zip64 && next > INT32_MAX)) break;
    stream.Seek64(next, soFromBeginning);
  }
  Directory->SortAppended();
  EndRecord.ThisDisk = 0;
  CurrentDisk = 0;
  EndRecord.DirectoryOffset = static_cast<uint64_t>(stream.Position());
  EndRecord.TotalEntries = static_cast<uint16_t>(count);
  return true;
}

void TUnZipper::SortDirectory(TZipSortMode mode) {
  SeparateView.reset();
  if (mode != TZipSortMode::ByNone) {
    auto view = std::make_unique<TSortedZip>(TDuplicates::AcceptDuplicates);
    view->SortMode = mode;
    view->OwnsObjects = false;
    if (Directory != nullptr) view->AddAll(*Directory);
    SeparateView = std::move(view);
  }
  SortMode = mode;
}

}  // namespace corvina
