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
// - The comment of an entry on a volume set is loaded from the record that was just read, whose
//   bytes end at the stream's position, so it is the entry's own comment even when the directory
//   is not in offset order or spans volumes.
#include "zip/UnZipper.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "inflate/BufferStream.h"
#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "zip/Containers.h"
#include "zip/ZipRecords.h"

namespace corvina {

namespace {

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
  if (Directory == nullptr) {
    ReadDirectory();
    return;
  }
  if (ArchiveFileDate(*ArchiveStream) != ArchiveDate) ReadDirectory();
}

void TUnZipper::CloseArchive() {
  if (!KeepZipOpen) ArchiveStream.reset();
}

void TUnZipper::ClearArchive() {
  ArchiveStream.reset();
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
    TZipHeaderInfo* added = Directory->AddCopy(entry);
    // A record read with the next-volume handler brings its comment (which may lie on two volumes).
    if (EndRecord.ThisDisk > 0 && added->HasComment() && !added->Comment()) LoadCommentJustRead(*ArchiveStream, *added);
  }

  if (EndRecord.ThisDisk > 0 && EndRecord.HasComment()) {
    if (static_cast<int32_t>(EndRecord.ThisDisk) != CurrentDisk) OpenVolume(static_cast<int32_t>(EndRecord.ThisDisk) + 1);
    ReadArchiveComment();
  }
  CurrentDisk = static_cast<int32_t>(EndRecord.ThisDisk);
  SortDirectory(SortMode);
}

bool TUnZipper::ScanLocalHeaders() {
  FreeDirectory();
  TLFNFileStream& stream = *ArchiveStream;
  const int32_t start = ExtractFileExt(ZipName()) == ".EXE" ? kSelfExtractorScanStart : 0;
  stream.Seek(start, soFromBeginning);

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
  stream.Seek64(-4, soFromCurrent);

  Directory = NewDirectoryList();
  int32_t count = 0;
  TZipHeaderInfo entry;
  for (;;) {
    if (!entry.ReadLocal(stream)) break;
    const int64_t after_name = stream.Position();
    if (entry.ExtraLength > 0) ApplyLocalExtraField(stream, entry, after_name);
    // A ZIP64 data descriptor holds 8-byte sizes.
    const int32_t descriptor = entry.Zip64 ? kDataDescriptorSize + 8 : kDataDescriptorSize;
    const int64_t next = after_name + entry.PackedSize + entry.ExtraLength + (entry.HasDataDescriptor() ? descriptor : 0);
    Directory->AddCopy(entry);
    ++count;
    // A size that would send the scan back or off (past 2 GiB, unless the header has ZIP64 sizes).
    if (next < after_name || (!entry.Zip64 && next > INT32_MAX)) break;
    stream.Seek64(next, soFromBeginning);
  }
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
