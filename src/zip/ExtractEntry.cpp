// ExtractEntry: one entry of the loaded directory to one file. It positions the archive at the
// entry's data, works out the destination folder (RootDir, RecreateDirs, drives and leading
// backslashes kept below DestDir), applies the overwrite policy, checks the password of an
// encrypted entry, runs the decoder of the entry's method, dates the finished file and compares
// the CRC-32. Outcomes go out through the component's events and the run's ExtractedCount and
// RetryEntry; only failures of the archive or of creating the output file leave as exceptions.
//
// Choices a reader would not guess:
// - An entry whose stored path would lead out of the destination (a ".." folder, or a file name
//   that is "." or ".." or still holds a separator) or holds a zero byte (where the host would cut
//   the name short) or another control character is never written anywhere: it is reported as a file that cannot be opened
//   (srFileOpenError) and not counted, and no folder is made for it; the run goes on. So is a
//   folder entry whose folder cannot be made.
// - A finished file whose size on disk is not what the decoder wrote (a full disk, a failing
//   write) is not passed off as extracted: it is deleted and reported as srFileOpenError, because
//   its CRC was computed over bytes that never reached the file.
// - A file that fails its check is made writable before it is deleted, so an entry stored
//   read-only cannot leave its damaged output behind.
// - The output file is owned by a unique_ptr for its whole life, so it is flushed and closed on
//   every way out, an exception included; it is dated only when the decoder ran to its end. Its
//   full buffers are written on the run's second thread while the decoder fills the next (unless
//   the component keeps to one thread, or the entry is decrypted ahead); the size, date and
//   attributes wait for the last write. A deflated entry may have been decoded ahead on that
//   thread (see EntryPreDecoder): its bytes then take the decoder's place.
// - A WinZip AES entry (method 99) is recognised by the 0x9901 record of its local header's extra
//   field, which names the real method. A wrong password (the verifier differs) takes the same
//   path as with traditional encryption. The authentication code covers all of the entry's data,
//   so what a decoder left unread is read after it; a code that does not match fails the entry
//   (OnBadAuthCode) even where the CRC would pass. AE-2 stores no CRC: there the entry checks
//   when the code matches and the decoder ended cleanly at the entry's size.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zip/BufferStream.h"
#include "decode/Crypt.h"
#include "decode/Explode.h"
#include "decode/ExtractionState.h"
#include "decode/Inflate.h"
#include "decode/LibraryDecoders.h"
#include "decode/WinZipAes.h"
#include "zip/Support.h"
#include "decode/Unreduce.h"
#include "decode/Unshrink.h"
#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "zip/AesExtraField.h"
#include "zip/EntryPreDecoder.h"
#include "zip/UnZipper.h"

namespace corvina {
namespace {

// The result of an entry whose method no decoder here handles.
constexpr uint16_t kNoDecoder = 0xFFFF;

bool IsDotName(const std::string& part) { return part == "." || part == ".."; }

// True when a folder path (backslash-separated, as stored) climbs above its start: one of its
// components is "..". A "/" counts as a separator too, since the host would read it as one. A
// zero byte counts as well: the host would end the name there and use only what comes before it.
bool ClimbsOut(const std::string& path) {
  if (path.find('\0') != std::string::npos) return true;
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (part == "..") return true;
      part.clear();
    } else {
      part += c;
    }
  }
  return part == "..";
}

// Control characters, which Windows refuses in names: a host that takes them would make files that
// the same archive cannot make on Windows.
bool HasControlCharacter(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// True when a file name could name something other than a file inside its folder, or holds a
// control character.
bool UnsafeFileName(const std::string& name) {
  return IsDotName(name) || HasControlCharacter(name) || name.find_first_of("\\/:") != std::string::npos;
}

// Steps over count bytes by reading them: the archive's buffer already holds them (and usually
// the start of the data after them), and a seek would empty it and read it all again. At the end
// of the archive it stops there, where the data's first read meets the end as it would past it.
void SkipBytes(TStream& stream, int32_t count) {
  char scratch[1024];
  while (count > 0) {
    const int32_t got = stream.Read(scratch, std::min<int32_t>(count, static_cast<int32_t>(sizeof scratch)));
    if (got <= 0) return;
    count -= got;
  }
}

// The packed size of a record without ZIP64 values comes from a 32-bit field that a damaged
// directory can fill with anything; taking the encryption header off it (and putting it back)
// wraps as the field does instead of overflowing. A ZIP64 size is a 64-bit value below 2^63.
int64_t AdjustPackedSize(const TZipHeaderInfo& entry, int32_t delta) {
  if (entry.Zip64) return entry.PackedSize + delta;
  return static_cast<int32_t>(static_cast<uint32_t>(entry.PackedSize) + static_cast<uint32_t>(delta));
}

// The AES record of a local header's extra field of count bytes, read from the stream.
std::optional<AesExtraField> ReadAesExtraField(TStream& stream, uint16_t count) {
  std::vector<uint8_t> extra(count);
  const int32_t got = count > 0 ? stream.Read(extra.data(), count) : 0;
  return FindAesExtraField(extra.data(), static_cast<size_t>(std::max<int32_t>(got, 0)));
}

// Reads an AES entry's salt and verifier and derives the keys; true when the password fits.
bool StartAes(WinZipAesCipher& cipher, const std::string& password, TStream& stream, int32_t header_size) {
  uint8_t header[32] = {};
  stream.Read(header, header_size);  // a short read leaves zeros, which no password fits but by chance
  return cipher.Start(password, header);
}

// Passes the AES entry's data that the decoder left unread through the authentication code, then
// reads the stored code after it; true when they match.
bool FinishAes(ExtractionState& run, TZipHeaderInfo& entry, WinZipAesCipher& cipher) {
  uint8_t scratch[4096];
  while (entry.PackedSize > 0) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(entry.PackedSize, sizeof scratch));
    const int32_t got = run.ReadArchive(scratch, count);
    entry.PackedSize -= count;
    cipher.Decrypt(scratch, static_cast<size_t>(got));
    if (got < count) return false;
  }
  uint8_t code[kAesAuthCodeSize];
  return run.ReadArchive(code, kAesAuthCodeSize) == kAesAuthCodeSize && cipher.AuthCodeMatches(code);
}

// Deletes a file that failed its check, read-only or not.
void DeleteFailedFile(const std::string& path) {
  IFileSystem& fs = FileSystem();
  const int32_t attributes = fs.GetFileAttributes(path);
  if (attributes >= 0 && (attributes & faReadOnly) != 0) fs.SetFileAttributes(path, attributes & ~faReadOnly);
  fs.DeleteFile(path);
}

}  // namespace

void TUnZipper::ExtractEntry(int32_t FileIndex) {
  // The buffers, counters and archive stream belong to a run of ExtractSelection.
  if (Run == nullptr) throw Exception("ExtractEntry called outside an extraction run");
  ExtractionState& run = *Run;
  run.RetryEntry = false;
  EntryDated = false;
  CurrentEntry = *SortedView()->Entry(FileIndex);
  const std::string stored_name = CurrentEntry.EntryDir() + CurrentEntry.EntryName();

  auto skip = [&](TSkipReason reason) {
    if (OnSkippingFile) OnSkippingFile(this, reason, stored_name, FileIndex);
    --run.ExtractedCount;
  };

  // An entry whose data has no known end cannot be written and verified.
  if (CurrentEntry.ExtentUnknown) {
    skip(srFileOpenError);
    return;
  }

  // Position the archive at the entry's data (directory entries have none).
  std::optional<AesExtraField> aes_field;
  int64_t data_start = -1;
  if (!CurrentEntry.EntryName().empty()) {
    if (EndRecord.ThisDisk != 0 && CurrentEntry.StartDisk != CurrentDisk)
      run.ArchiveStream = OpenVolume(CurrentEntry.StartDisk + 1);
    TStream& archive = *run.ArchiveStream;
    // The offset of a record without ZIP64 values is the 32-bit field as before (past 2 GiB a seek
    // error); a ZIP64 offset goes as far as the archive does.
    if (CurrentEntry.Zip64) archive.Seek64(static_cast<int64_t>(CurrentEntry.LocalOffset), soFromBeginning);
    else archive.Seek(static_cast<int32_t>(CurrentEntry.LocalOffset), soFromBeginning);
    if (archive.Read(LocalHeader, kLocalHeaderSize) != kLocalHeaderSize) throw EFatalUnzipError(SPrematureEnd);
    const LocalHeaderImage local = LocalHeaderImage::Parse(LocalHeader);
    if (CurrentEntry.Method == kAesMethod && CurrentEntry.IsEncrypted()) {
      SkipBytes(archive, local.NameLength);
      aes_field = ReadAesExtraField(archive, local.ExtraLength);
    } else {
      SkipBytes(archive, static_cast<int32_t>(local.NameLength) + local.ExtraLength);
    }
    data_start = archive.Position();
  }
  std::unique_ptr<WinZipAesCipher> aes;
  if (aes_field) {
    aes = std::make_unique<WinZipAesCipher>(aes_field->Strength);
    CurrentEntry.Method = aes_field->Method;  // decoded as the method it names, once decrypted
  }

  // From making the destination folder to creating the file, a folder's status taken once serves
  // the next call that asks for it; the scope ends before anything waits for the user.
  std::optional<FolderStatusReuse> one_placement(std::in_place);

  // The destination folder.
  std::string dir;
  if (RecreateDirs && !CurrentEntry.EntryDir().empty()) {
    std::string path = CurrentEntry.EntryDir();
    if (!RootDir().empty() && AnsiSameText(HeadOf(path, static_cast<int32_t>(RootDir().size())), RootDir()))
      path.erase(0, RootDir().size());
    if (ClimbsOut(path) || HasControlCharacter(path) || UnsafeFileName(CurrentEntry.EntryName())) {
      skip(srFileOpenError);
      return;
    }
    const bool rooted = !path.empty() && path[0] == '\\';
    const bool drive = path.size() >= 2 && path[1] == ':';
    if (!rooted && !drive) dir = DestDir() + "\\" + path;
    else if (DestDir().empty()) dir = path;
    else if (rooted) dir = DestDir() + path;
    else if (path.size() > 2 && path[2] == '\\') dir = DestDir() + path.substr(2);
    else dir = DestDir() + "\\" + path.substr(2);  // "C:x\" would otherwise make a sibling "<dest>x"
    CreateDirTree(dir);  // asks first whether the folder is there, so no look-up of it beforehand
  } else {
    if (UnsafeFileName(CurrentEntry.EntryName())) {
      skip(srFileOpenError);
      return;
    }
    dir = DestDir() + "\\";
  }

  // A directory entry has done its work once its folder is there; one that could not be made (a
  // file of that name is in the way) is a failure, not an extracted entry.
  if (CurrentEntry.EntryName().empty()) {
    if (RecreateDirs && !CurrentEntry.EntryDir().empty() && !DirIsPresent(dir)) {
      skip(srFileOpenError);
      return;
    }
    one_placement.reset();
    if (RecreateDirs && OnStartUnZip) {
      bool ignored = false;
      OnStartUnZip(this, FileIndex, dir, ignored);
    }
    return;
  }

  std::string name = dir + CurrentEntry.EntryName();

  if (CurrentEntry.IsEncrypted()) {
    const int32_t header_size = aes ? AesHeaderSize(aes_field->Strength) : kEncryptionHeaderSize;
    for (;;) {
      bool fits = false;
      if (aes) {
        fits = StartAes(*aes, Password, *run.ArchiveStream, header_size);
      } else {
        const uint8_t expected =
            ExpectedCheckByte(CurrentEntry.BitFlags, CurrentEntry.DosDateTime, CurrentEntry.Crc);
        CipherKeys keys;
        fits = DecryptHeader(keys, Password, *run.ArchiveStream) == expected;
        Key0 = keys.Key0;
        Key1 = keys.Key1;
        Key2 = keys.Key2;
      }
      CurrentEntry.PackedSize = AdjustPackedSize(CurrentEntry, -header_size);
      if (fits) break;
      one_placement.reset();
      if (OnBadPassword) {
        std::string new_password = Password;
        OnBadPassword(this, FileIndex, new_password);
        if (new_password != Password) {
          Password = new_password;
          run.ArchiveStream->Seek64(-header_size, soFromCurrent);
          CurrentEntry.PackedSize = AdjustPackedSize(CurrentEntry, header_size);
          continue;
        }
      }
      skip(srBadPassword);
      return;
    }
    if (aes) CurrentEntry.PackedSize = AdjustPackedSize(CurrentEntry, -kAesAuthCodeSize);
  }
  // Sizes too small to hold the AES header and code cannot be authentic.
  const bool aes_sizes_fit = !aes || CurrentEntry.PackedSize >= 0;

  // The overwrite policy.
  if (OverwriteMode != TUZOverwriteMode::Always && FileIsPresent(name)) {
    bool overwrite = false;
    if (OverwriteMode == TUZOverwriteMode::Prompt) {
      one_placement.reset();
      if (OnPromptForOverwrite) {
        OnPromptForOverwrite(this, overwrite, FileIndex, name);
      } else {
        overwrite = AppServices().MessageBox(SReplaceQuestion + CurrentEntry.EntryName() + "?", SFileExistsCaption,
                                             MB_YESNO) == IDYES;
      }
    }
    if (!overwrite) {
      skip(srNoOverwrite);
      return;
    }
  }

  bool complete = false;
  int64_t size_on_disk = -1;
  uint16_t result = 0;
  bool overflowed = false;
  bool authentic = true;
  {
    auto out = std::make_unique<TLFNFileStream>(name, fmCreate);
    one_placement.reset();
    // An encrypted entry has the second thread's other job, decrypting ahead; a third thread
    // would only share the two processors more finely.
    // While entries are decoded ahead the thread is taken.
    JobThread* writer = CurrentEntry.IsEncrypted() ? nullptr : run.OutputThread();
    if (writer != nullptr && !writer->InHand()) out->WriteBehind(*writer);
    run.OutStream = out.get();
    struct OutputRelease {
      ExtractionState& run;
      ~OutputRelease() {
        run.OutStream = nullptr;
        run.EntryCipher = nullptr;
      }
    } release{run};
    run.EntryCipher = aes.get();

    run.ResetForEntry();
    bool skipped = false;
    if (OnStartUnZip) OnStartUnZip(this, FileIndex, name, skipped);
    if (skipped) return;  // the file stays, empty; the entry still counts

    try {
      switch (CurrentEntry.Method) {
        case 0:
          run.CopyStored();
          break;
        case 1:
          result = Unshrink(run);
          break;
        case 2:
        case 3:
        case 4:
        case 5:
          result = Unreduce(run);
          break;
        case 6:
          result = Explode(run);
          break;
        case 8:
          if (DecodedAhead == nullptr ||
              !DecodedAhead->Pass(run, *this, *run.ArchiveStream, FileIndex, CurrentEntry, data_start, result))
            result = Inflate(run);
          break;
        case 9:
          InflateDeflate64(run);
          break;
        default:
          if (const EntryDecoder decoder = LibraryDecoder(CurrentEntry.Method)) {
            result = decoder(run);
            break;
          }
          AppServices().MessageBox(SUnknownMethod, SZipErrorCaption, MB_OK);
          result = kNoDecoder;
          break;
      }
    } catch (const EBiggerThanUncompressed&) {
      // The size check refused the block; what came before it is in the file.
      overflowed = true;
    }
    if (aes) authentic = aes_sizes_fit && FinishAes(run, CurrentEntry, *aes);
    complete = true;
    // The size on disk (which tells a short write), the date and the attributes all go through
    // the file still open once the last buffered bytes are out, instead of finding and opening it
    // again by name. Nothing is written after the date, so closing keeps it.
    out->Flush();
    FileHandle& file = out->Handle();
    size_on_disk = file.Size();
    EntryDated = file.SetDate(static_cast<int32_t>(CurrentEntry.DosDateTime));
    if (RetainAttributes) file.SetAttributes(static_cast<int32_t>(CurrentEntry.ExternalAttr));
    out.reset();  // closes the file
  }

  const bool written_in_full = !complete || size_on_disk == run.FileBytesDone;

  RunningCrc = ~RunningCrc;
  if (!written_in_full) {
    DeleteFailedFile(name);
    skip(srFileOpenError);
    return;
  }
  if (!authentic) {
    if (OnBadAuthCode) OnBadAuthCode(this, FileIndex);
    else if (OnBadCRC)
      OnBadCRC(this, static_cast<int32_t>(RunningCrc), static_cast<int32_t>(CurrentEntry.Crc), FileIndex);
    DeleteFailedFile(name);
    --run.ExtractedCount;
    return;
  }
  const bool crc_matches = RunningCrc == CurrentEntry.Crc;
  // AE-2 keeps 0 for the CRC (a writer that stored one anyway is still held to it).
  const bool checks = aes && aes_field->Version != 1
                          ? result == 0 && !overflowed && run.FileBytesDone == CurrentEntry.UnpackedSize &&
                                (CurrentEntry.Crc == 0 || crc_matches)
                          : crc_matches;
  if (checks) {
    if (OnEndUnZip) OnEndUnZip(this, FileIndex, name);
    return;
  }
  if (CurrentEntry.IsEncrypted() && !aes) {
    if (OnBadPassword) {
      std::string new_password = Password;
      OnBadPassword(this, FileIndex, new_password);
      if (new_password != Password) {
        Password = new_password;
        run.RetryEntry = true;
      }
    }
    if (!run.RetryEntry && OnSkippingFile) OnSkippingFile(this, srBadPassword, stored_name, FileIndex);
  } else if (OnBadCRC) {
    OnBadCRC(this, static_cast<int32_t>(RunningCrc), static_cast<int32_t>(CurrentEntry.Crc), FileIndex);
  }
  DeleteFailedFile(name);
  if (!run.RetryEntry) --run.ExtractedCount;
}

}  // namespace corvina
