// The three ZIP records the reader interprets (local file header, central directory file header,
// end of central directory record) and the two in-memory classes that hold them: TZipHeaderInfo,
// one archive entry, and TEndCentral, the end record of the loaded archive. Records are parsed
// from little-endian byte images, never by overlaying a struct, so the layout does not depend on
// the compiler's packing; one field reader serves every record, taking each field with the width
// of the variable it fills. Stored names are OEM (866) text with either slash; in memory they are
// ANSI (1251) text with backslashes, split into EntryDir and EntryName.
//
// Choices a reader would not guess:
// - Record readers return false and put the stream back at the record's start; they never raise
//   themselves (an exception of the next-volume handler, such as a cancelled request, passes on).
// - ReadCentral's next-volume handler receives the stream variable and replaces it with the next
//   volume. The previous stream may be destroyed by the handler, so after a switch the reader never
//   touches it again (not even to seek back on a later failure).
// - A central record may be split between volumes anywhere: in its fixed part (continued when the
//   bytes left on the volume, if any, are the beginning of the central signature, even when fewer
//   than four), or in its name, extra field or comment, and over more than one volume end.
// - With a next-volume handler the extra field and comment are read rather than skipped, to find
//   a volume end among them, and the comment is kept with the record: one that ran over onto the
//   next volume could not be found again by stepping back from the record's end.
// - Assign copies the comment state with the record: a source without a loaded comment leaves the
//   destination without one, so a destination never keeps a comment that belongs to another entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Stream.h"

namespace corvina {

class TFiler;

// The persistent-object base of the reader's records and containers: assignment between objects
// of compatible classes, with the platform's assignment error for the rest.
class TPersistent {
public:
  virtual ~TPersistent() = default;
  // Copies this object into dest; the base raises the assignment error.
  virtual void AssignTo(TPersistent& dest) const;
  // Declares streamed properties; the base declares none.
  virtual void DefineProperties(TFiler& filer);
  // Copies source into this object; the base hands over to source->AssignTo(*this), and a null
  // source is an assignment error.
  virtual void Assign(const TPersistent* source);
  virtual const char* ClassName() const { return "TPersistent"; }

protected:
  // EConvertError "Cannot assign a <source class> to a <this class>" ("nil" for no source).
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

// Signatures and fixed sizes of the records.
inline constexpr uint32_t kLocalHeaderSignature = 0x04034B50u;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014B50u;
inline constexpr uint32_t kEndCentralSignature = 0x06054B50u;
inline constexpr int32_t kLocalHeaderSize = 30;
inline constexpr int32_t kCentralHeaderSize = 46;
inline constexpr int32_t kEndCentralSize = 22;
inline constexpr uint32_t kDataDescriptorSignature = 0x08074B50u;
inline constexpr int32_t kDataDescriptorSize = 16;
inline constexpr uint32_t kZip64EndSignature = 0x06064B50u;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50u;
inline constexpr int32_t kZip64EndSize = 56;      // the fixed part, before its extensible data
inline constexpr int32_t kZip64LocatorSize = 20;
// Extra field blocks the reader interprets.
inline constexpr uint16_t kZip64ExtraId = 0x0001;
inline constexpr uint16_t kUnicodePathExtraId = 0x7075;
// Messages of the ZIP64 end records that cannot be used.
inline constexpr const char* SZip64LocatorDamaged = "Not a valid zip file: the ZIP64 end locator is missing or damaged";
inline constexpr const char* SZip64EndDamaged = "Not a valid zip file: the ZIP64 end record cannot be read";
// Only this many bytes at the end of a file are searched for the end record.
inline constexpr int32_t kEndCentralSearchWindow = 65528;

// The fixed part of a central directory file header, field by field.
struct CentralHeaderImage {
  uint32_t Signature = 0;
  uint16_t MadeBy = 0;
  uint16_t NeededVersion = 0;
  uint16_t BitFlags = 0;
  uint16_t Method = 0;
  uint32_t DosDateTime = 0;  // time in the low 16 bits, date in the high 16 bits, as stored
  uint32_t Crc = 0;
  int32_t PackedSize = 0;
  int32_t UnpackedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t StartDisk = 0;
  uint16_t InternalAttr = 0;
  uint32_t ExternalAttr = 0;
  uint32_t LocalOffset = 0;

  // Parses the 46 bytes at bytes.
  static CentralHeaderImage Parse(const uint8_t* bytes);
};

// The fixed part of a local file header, field by field.
struct LocalHeaderImage {
  uint32_t Signature = 0;
  uint16_t NeededVersion = 0;
  uint16_t BitFlags = 0;
  uint16_t Method = 0;
  uint32_t DosDateTime = 0;
  uint32_t Crc = 0;
  int32_t PackedSize = 0;
  int32_t UnpackedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;

  // Parses the 30 bytes at bytes.
  static LocalHeaderImage Parse(const uint8_t* bytes);
};

// A stored name made into the in-memory form (same length): every "/" becomes "\", then the
// whole name goes from the OEM code page (866) to the ANSI code page (1251).
void ConvertEntryName(std::string& name);
// A UTF-8 name made into the in-memory form: "/" becomes "\" and the text becomes code page 1251,
// with "_" for each character 1251 lacks; lost counts them.
std::string ConvertUtf8EntryName(const std::string& name, size_t& lost);

// Makes a DOS date-time decodable: hours, minutes and seconds beyond their range are clamped to
// 23, 59 and 59, the year to 2099, the month into 1..12 and a day of 0 to 1. A value that needs
// no clamping comes back unchanged, bit for bit. Time in the low 16 bits, date in the high.
uint32_t RepairDosDateTime(uint32_t dos_date_time);

class TZipHeaderInfo;

// Replaces the stream variable with the next volume of a spanned archive, positioned at its start.
// It may destroy the stream it replaces.
using TNextVolumeHandler = std::function<void(TZipHeaderInfo& record, TStream*& stream)>;

// One archive entry. The numeric fields repeat the central record from "version made by" to
// "relative offset of local header". The sizes and the offset are 64-bit so that ZIP64 values fit;
// from a record without ZIP64 values they hold what the 32-bit fields held as before (the sizes as
// signed 32-bit numbers), so archives that are not ZIP64 read exactly as they always did.
//
// The record is kept small (96 bytes) because a directory holds one per entry: the name is one
// block (folder part, then file part) that is either the record's own or lives in the directory's
// arena (see TSortedZip::AddCopy), and a loaded comment, which few entries have, is kept in a
// table beside the records, keyed by the record, with only a flag in the record itself.
class TZipHeaderInfo : public TPersistent {
public:
  TZipHeaderInfo() { Clear(); }
  TZipHeaderInfo(const TZipHeaderInfo& other) : TPersistent() { Assign(&other); }
  TZipHeaderInfo& operator=(const TZipHeaderInfo& other) {
    if (this != &other) Assign(&other);
    return *this;
  }
  ~TZipHeaderInfo() override;

  // A record placed in a directory's arena is destroyed without freeing its memory, which the
  // arena releases as a whole; any other record is freed as usual.
  static void operator delete(TZipHeaderInfo* record, std::destroying_delete_t);

  void AssignTo(TPersistent& dest) const override;
  void Assign(const TPersistent* source) override;
  const char* ClassName() const override { return "TZipHeaderInfo"; }

  // Every field back to its default (the table below); names empty, no comment, not marked.
  void Clear();

  // Reads one central record at the stream's position. False (stream back at the record's start,
  // unless the handler switched volumes) when the record is cut short or its signature is wrong.
  // With a handler, a record that runs past the end of the volume goes on on the next one, and
  // its comment (when it has one) is loaded. The extra field is read for its ZIP64 values (0x0001)
  // and its Unicode path (0x7075). In a ZIP64 archive (zip64_archive) the 32-bit sizes and offset
  // are unsigned, as they are in any record that carries ZIP64 values.
  bool ReadCentral(TStream& stream, const TNextVolumeHandler& next_volume = {}, bool zip64_archive = false);
  // Reads one local header at the stream's position; the stream is left just after the name.
  bool ReadLocal(TStream& stream);
  // Takes the ZIP64 values (0x0001) and the Unicode path (0x7075) of an extra field read with the
  // record; local tells which record the extra field came from. stored_name is the name's bytes as
  // stored, whose CRC-32 a Unicode path must carry to be used.
  void ApplyExtraField(const std::string& extra, const std::string& stored_name, bool local, bool zip64_archive);

  // Takes the fields of a central record image and the converted name; CentralOffset 0.
  void FillFromCentral(const CentralHeaderImage& image, const std::string& name);
  // Takes the fields of a local header image and the converted name (or ""): MadeBy, the
  // attributes, StartDisk, LocalOffset and CentralOffset are 0.
  void FillFromLocal(const LocalHeaderImage& image, const std::string& name);

  bool IsEncrypted() const { return (BitFlags & 0x0001) != 0; }
  bool HasDataDescriptor() const { return (BitFlags & 0x0008) != 0; }
  bool HasComment() const { return CommentLength != 0; }
  // Bit 11 of the flags: the stored name is UTF-8.
  bool HasUtf8Name() const { return (BitFlags & 0x0800) != 0; }

  std::string EntryName() const { return std::string(NameView()); }
  std::string EntryDir() const { return std::string(DirView()); }
  // The same without a copy, valid until the name is changed: the folder part, the file part and
  // both together (the full stored name).
  std::string_view DirView() const { return {text_, dir_size_}; }
  std::string_view NameView() const { return {text_ + dir_size_, static_cast<size_t>(text_size_ - dir_size_)}; }
  std::string_view FullNameView() const { return {text_, text_size_}; }
  // Stores the name part; NameLength follows. An equal text changes nothing.
  void SetEntryName(const std::string& name);
  // Stores the folder part with a trailing backslash added when missing; NameLength follows.
  void SetEntryDir(const std::string& dir);
  // Splits a converted full name at its last backslash or colon into EntryDir and EntryName.
  void SetFullName(const std::string& name);

  // The file comment once loaded (none before); SetComment stores a copy and sets CommentLength
  // to its length, or clears both.
  std::optional<std::string> Comment() const;
  void SetComment(const std::optional<std::string>& comment);

  uint16_t MadeBy;
  uint16_t NeededVersion;
  uint16_t BitFlags;
  uint16_t Method;
  uint32_t DosDateTime;  // after RepairDosDateTime
  uint32_t Crc;
  int64_t PackedSize;  // the encryption header included
  int64_t UnpackedSize;
  uint16_t NameLength;  // length(EntryDir) + length(EntryName)
  uint16_t ExtraLength;
  uint16_t CommentLength;
  uint16_t StartDisk;
  uint16_t InternalAttr;
  uint32_t ExternalAttr;
  uint64_t LocalOffset;
  uint64_t CentralOffset;  // file position of the central record; 0 for an entry from a local header
  bool Marked;
  // An entry found by the scan of local headers whose sizes and CRC follow its data and whose data
  // descriptor could not be found: where its data ends is unknown, so it cannot be extracted.
  bool ExtentUnknown;

  // The sizes and the offset are 64-bit values (the record carried ZIP64 values, or the archive is
  // ZIP64): they are unsigned and are not wrapped at 32 bits.
  bool Zip64;
  // The name came from UTF-8 (bit 11 or a Unicode path field), and how many of its characters code
  // page 1251 lacks; each of those stands as "_" in the name.
  bool Utf8Name;
  uint16_t LostCharacters;

private:
  friend class TSortedZip;
  void CopyFrom(const TZipHeaderInfo& source);
  // Replaces the name block with folder + name (a copy the record owns).
  void SetText(std::string_view dir, std::string_view name);
  void FreeText();
  // Enters text as the loaded comment (CommentLength unchanged); ForgetComment drops it.
  void StoreComment(const std::string& text);
  void ForgetComment();

  static constexpr char kEmptyText[1] = "";
  const char* text_ = kEmptyText;  // dir_size_ bytes of folder, then the file name
  uint16_t text_size_ = 0;
  uint16_t dir_size_ = 0;
  bool owns_text_ = false;  // text_ was allocated for this record (else it is kEmptyText or in an arena)
  bool in_arena_ = false;   // the record itself lives in a directory's arena
  bool has_comment_ = false;  // the comment table holds this record's loaded comment
};

// The end of central directory record of the loaded archive.
class TEndCentral : public TPersistent {
public:
  TEndCentral() { Clear(); }
  TEndCentral(const TEndCentral& other) : TPersistent() { Assign(&other); }
  TEndCentral& operator=(const TEndCentral& other) {
    if (this != &other) Assign(&other);
    return *this;
  }

  void AssignTo(TPersistent& dest) const override;
  void Assign(const TPersistent* source) override;
  const char* ClassName() const override { return "TEndCentral"; }

  // Signature 0x06054B50, every number 0, no comment.
  void Clear();

  // Finds the end record among the last 65528 bytes of the stream (the one nearest the end wins)
  // and takes its fields; CommentOffset = stream size - CommentLength. False when the stream is
  // under 22 bytes, cannot be read, or holds no end signature there. A ZIP64 end locator right
  // before the end record leads to the ZIP64 end record, whose values are taken instead. A locator
  // whose record cannot be read, or an end record whose 32-bit size or offset says ZIP64
  // (0xFFFFFFFF) without a locator, still returns true, with Zip64Problem naming the fault: the
  // loader refuses such an archive rather than read it with the wrong numbers.
  bool FindInStream(TStream& stream);

  bool HasComment() const { return CommentLength > 0; }

  // The archive comment once loaded (none before). Storing it leaves CommentLength as the record
  // gave it.
  const std::optional<std::string>& Comment() const { return comment_; }
  void SetComment(const std::optional<std::string>& comment) { comment_ = comment; }

  // The numbers are as wide as the ZIP64 end record's; without one they hold the 16- and 32-bit
  // fields of the end record.
  uint32_t Signature;
  uint32_t ThisDisk;
  uint32_t CentralDisk;
  uint64_t EntriesThisDisk;
  uint64_t TotalEntries;
  uint64_t CentralSize;
  uint64_t DirectoryOffset;
  uint16_t CommentLength;
  uint64_t CommentOffset;
  // The archive has a ZIP64 end record (found through its locator) whose values replaced the end
  // record's.
  bool Zip64;
  const char* Zip64Problem;  // null, or what is wrong with the ZIP64 end records (see FindInStream)

private:
  void CopyFrom(const TEndCentral& source);
  // Looks for the ZIP64 end locator in the 20 bytes before the end record (locator points at
  // them, or is null when the file has fewer) and takes the ZIP64 end record it leads to.
  void ReadZip64End(TStream& stream, int64_t end_record_position, const uint8_t* locator);

  std::optional<std::string> comment_;
};

}  // namespace corvina
