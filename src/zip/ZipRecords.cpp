// The ZIP records: parsing of the byte images, the record readers, the end-record search and the
// assignment between records.
#include "zip/ZipRecords.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/Strings.h"

namespace corvina {

namespace {

// Reads little-endian fields one after another from a record image. Each field is read with the
// width of the variable it goes into, so the record layouts below are just their fields in
// on-disk order, and a signed field takes the same four bytes as an unsigned one.
class FieldReader {
public:
  explicit FieldReader(const uint8_t* bytes) : next_(bytes) {}

  template <typename Field>
  void Read(Field& field) {
    static_assert(std::is_integral_v<Field> && (sizeof(Field) == 2 || sizeof(Field) == 4));
    using Unsigned = std::make_unsigned_t<Field>;
    Unsigned value = 0;
    for (size_t i = 0; i < sizeof(Field); ++i) value = static_cast<Unsigned>(value | (Unsigned{next_[i]} << (8 * i)));
    next_ += sizeof(Field);
    field = static_cast<Field>(value);
  }

private:
  const uint8_t* next_;
};

// Fills the fields in order from the image of image_size bytes at bytes. The widths of the
// fields must add up to the image's size (checked when compiling), so a field declared with the
// wrong width cannot shift the ones after it unnoticed.
template <size_t image_size, typename... Fields>
void ReadFields(const uint8_t* bytes, Fields&... fields) {
  static_assert((sizeof(Fields) + ...) == image_size, "the fields do not cover the record image");
  FieldReader reader(bytes);
  (reader.Read(fields), ...);
}

// The four bytes that begin every record.
uint32_t RecordSignature(const uint8_t* bytes) {
  uint32_t value = 0;
  ReadFields<4>(bytes, value);
  return value;
}

// The bytes of one record, read from the volume the record starts on and, when a next-volume
// handler is given (central records of a spanned archive), from the volumes after it: a read
// that comes up short at the end of a volume goes on at the start of the next one. Only the bytes
// asked for are read. A volume that was switched to and gives nothing ends the read, so a run of
// empty volumes cannot keep it asking (and the handler refuses to go beyond the last volume).
class RecordInput {
public:
  RecordInput(TStream& stream, const TNextVolumeHandler& next_volume, TZipHeaderInfo& record)
      : stream_(&stream), next_volume_(next_volume), record_(record) {}

  // Reads count bytes into buffer; false when they cannot all be had. At a volume end the read
  // goes on only when may_continue(bytes read so far) says so.
  template <typename MayContinue>
  bool Read(uint8_t* buffer, int32_t count, MayContinue may_continue) {
    if (count == 0) return true;
    int32_t got = 0;
    bool on_new_volume = false;
    for (;;) {
      const int32_t n = std::max<int32_t>(0, stream_->Read(buffer + got, count - got));
      got += n;
      if (got == count) return true;
      if (!next_volume_ || (on_new_volume && n == 0) || !may_continue(got)) return false;
      next_volume_(record_, stream_);
      switched_ = true;
      if (stream_ == nullptr) return false;
      on_new_volume = true;
    }
  }
  bool Read(uint8_t* buffer, int32_t count) {
    return Read(buffer, count, [](int32_t) { return true; });
  }

  // The stream now read from: the one the record started on until the handler replaced it.
  TStream* Stream() const { return stream_; }
  bool Switched() const { return switched_; }
  bool Spans() const { return static_cast<bool>(next_volume_); }

private:
  TStream* stream_;
  const TNextVolumeHandler& next_volume_;
  TZipHeaderInfo& record_;
  bool switched_ = false;
};

// Reads a name, extra field or comment of count bytes; false when they cannot all be had.
bool ReadText(RecordInput& input, uint16_t count, std::string& text) {
  text.assign(count, '\0');
  return input.Read(reinterpret_cast<uint8_t*>(text.data()), count);
}

}  // namespace

// ---- TPersistent ----

void TPersistent::AssignTo(TPersistent& dest) const { dest.AssignError(this); }

void TPersistent::DefineProperties(TFiler&) {}

void TPersistent::Assign(const TPersistent* source) {
  if (source == nullptr) AssignError(nullptr);
  source->AssignTo(*this);
}

void TPersistent::AssignError(const TPersistent* source) const {
  std::string source_name = source != nullptr ? source->ClassName() : "nil";
  throw EConvertError(Format(SAssignError, {source_name, std::string(ClassName())}));
}

// ---- record images ----

CentralHeaderImage CentralHeaderImage::Parse(const uint8_t* bytes) {
  CentralHeaderImage r;
  ReadFields<kCentralHeaderSize>(bytes, r.Signature, r.MadeBy, r.NeededVersion, r.BitFlags, r.Method,
                                 r.DosDateTime, r.Crc, r.PackedSize, r.UnpackedSize, r.NameLength, r.ExtraLength,
                                 r.CommentLength, r.StartDisk, r.InternalAttr, r.ExternalAttr, r.LocalOffset);
  return r;
}

LocalHeaderImage LocalHeaderImage::Parse(const uint8_t* bytes) {
  LocalHeaderImage r;
  ReadFields<kLocalHeaderSize>(bytes, r.Signature, r.NeededVersion, r.BitFlags, r.Method, r.DosDateTime, r.Crc,
                               r.PackedSize, r.UnpackedSize, r.NameLength, r.ExtraLength);
  return r;
}

// ---- names and dates ----

void ConvertEntryName(std::string& name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  name = OemToChar(name);
}

uint32_t RepairDosDateTime(uint32_t value) {
  const uint32_t time = value & 0xFFFFu;
  const uint32_t date = value >> 16;
  uint32_t hours = time >> 11;
  uint32_t minutes = (time >> 5) & 0x3F;
  uint32_t seconds = (time & 0x1F) * 2;
  uint32_t year = 1980 + (date >> 9);
  uint32_t month = (date >> 5) & 0x0F;
  uint32_t day = date & 0x1F;

  bool clamped = false;
  auto clamp_above = [&clamped](uint32_t& field, uint32_t limit) {
    if (field > limit) {
      field = limit;
      clamped = true;
    }
  };
  clamp_above(hours, 23);
  clamp_above(minutes, 59);
  clamp_above(seconds, 59);
  clamp_above(year, 2099);
  clamp_above(month, 12);
  if (month == 0) {
    month = 1;
    clamped = true;
  }
  if (day == 0) {
    day = 1;
    clamped = true;
  }
  if (!clamped) return value;

  const uint32_t new_date = day + month * 32 + (year - 1980) * 512;
  const uint32_t new_time = seconds / 2 + minutes * 32 + hours * 2048;
  return (new_date << 16) | new_time;
}

// ---- TZipHeaderInfo ----

void TZipHeaderInfo::Clear() {
  MadeBy = 20;
  NeededVersion = 20;
  BitFlags = 0;
  Method = 8;
  DosDateTime = 0;
  Crc = 0xFFFFFFFFu;
  PackedSize = 0;
  UnpackedSize = 0;
  NameLength = 0;
  ExtraLength = 0;
  CommentLength = 0;
  StartDisk = 0;
  InternalAttr = 1;
  ExternalAttr = 0x20;  // the archive attribute
  LocalOffset = 0;
  CentralOffset = 0;
  entry_name_.clear();
  entry_dir_.clear();
  comment_.reset();
  Marked = false;
  ExtentUnknown = false;
}

void TZipHeaderInfo::CopyFrom(const TZipHeaderInfo& s) {
  MadeBy = s.MadeBy;
  NeededVersion = s.NeededVersion;
  BitFlags = s.BitFlags;
  Method = s.Method;
  DosDateTime = s.DosDateTime;
  Crc = s.Crc;
  PackedSize = s.PackedSize;
  UnpackedSize = s.UnpackedSize;
  NameLength = s.NameLength;
  ExtraLength = s.ExtraLength;
  CommentLength = s.CommentLength;
  StartDisk = s.StartDisk;
  InternalAttr = s.InternalAttr;
  ExternalAttr = s.ExternalAttr;
  LocalOffset = s.LocalOffset;
  CentralOffset = s.CentralOffset;
  Marked = s.Marked;
  ExtentUnknown = s.ExtentUnknown;
  SetEntryName(s.entry_name_);
  SetEntryDir(s.entry_dir_);
  // The comment travels with its record: a copy when the source has one loaded, else none.
  if (s.CommentLength > 0 && s.comment_.has_value()) comment_ = s.comment_;
  else comment_.reset();
}

void TZipHeaderInfo::Assign(const TPersistent* source) {
  if (const auto* info = dynamic_cast<const TZipHeaderInfo*>(source)) {
    if (info != this) CopyFrom(*info);
    return;
  }
  TPersistent::Assign(source);
}

void TZipHeaderInfo::AssignTo(TPersistent& dest) const {
  if (auto* info = dynamic_cast<TZipHeaderInfo*>(&dest)) {
    if (info != this) info->CopyFrom(*this);
    return;
  }
  TPersistent::AssignTo(dest);
}

void TZipHeaderInfo::SetEntryName(const std::string& name) {
  if (name == entry_name_) return;
  entry_name_ = name;
  NameLength = static_cast<uint16_t>(entry_dir_.size() + entry_name_.size());
}

void TZipHeaderInfo::SetEntryDir(const std::string& dir) {
  std::string value = dir;
  if (!value.empty() && value.back() != '\\') value += '\\';
  if (value == entry_dir_) return;
  entry_dir_ = std::move(value);
  NameLength = static_cast<uint16_t>(entry_dir_.size() + entry_name_.size());
}

void TZipHeaderInfo::SetFullName(const std::string& name) {
  SetEntryName(ExtractFileName(name));
  SetEntryDir(ExtractFilePath(name));
}

void TZipHeaderInfo::SetComment(const std::optional<std::string>& comment) {
  comment_ = comment;
  CommentLength = comment_.has_value() ? static_cast<uint16_t>(comment_->size()) : 0;
  if (CommentLength == 0) comment_.reset();
}

void TZipHeaderInfo::FillFromCentral(const CentralHeaderImage& image, const std::string& name) {
  MadeBy = image.MadeBy;
  NeededVersion = image.NeededVersion;
  BitFlags = image.BitFlags;
  Method = image.Method;
  DosDateTime = RepairDosDateTime(image.DosDateTime);
  Crc = image.Crc;
  PackedSize = image.PackedSize;
  UnpackedSize = image.UnpackedSize;
  NameLength = image.NameLength;
  ExtraLength = image.ExtraLength;
  CommentLength = image.CommentLength;
  StartDisk = image.StartDisk;
  InternalAttr = image.InternalAttr;
  ExternalAttr = image.ExternalAttr;
  LocalOffset = image.LocalOffset;
  CentralOffset = 0;
  SetFullName(name);
  comment_.reset();
  Marked = false;
  ExtentUnknown = false;
}

void TZipHeaderInfo::FillFromLocal(const LocalHeaderImage& image, const std::string& name) {
  MadeBy = 0;
  NeededVersion = image.NeededVersion;
  BitFlags = image.BitFlags;
  Method = image.Method;
  DosDateTime = RepairDosDateTime(image.DosDateTime);
  Crc = image.Crc;
  PackedSize = image.PackedSize;
  UnpackedSize = image.UnpackedSize;
  NameLength = image.NameLength;
  ExtraLength = image.ExtraLength;
  CommentLength = 0;
  StartDisk = 0;
  InternalAttr = 0;
  ExternalAttr = 0;
  LocalOffset = 0;
  CentralOffset = 0;
  SetFullName(name);
  comment_.reset();
  Marked = false;
  ExtentUnknown = false;
}

bool TZipHeaderInfo::ReadCentral(TStream& first_stream, const TNextVolumeHandler& next_volume) {
  RecordInput input(first_stream, next_volume, *this);
  const int32_t start = static_cast<int32_t>(first_stream.Position());
  // Puts the stream back at the record's start, unless it is no longer the stream the record
  // started on (the handler may have destroyed that one).
  auto fail = [&]() {
    if (!input.Switched()) first_stream.Seek(start, soFromBeginning);
    return false;
  };

  // The fixed part goes on past a volume end only when what the volume held of it (if anything)
  // is the beginning of a central record.
  uint8_t image[kCentralHeaderSize];
  uint8_t signature[4];
  for (int i = 0; i < 4; ++i) signature[i] = static_cast<uint8_t>(kCentralHeaderSignature >> (8 * i));
  const bool fixed_read = input.Read(image, kCentralHeaderSize, [&](int32_t got) {
    return std::memcmp(image, signature, static_cast<size_t>(std::min<int32_t>(got, 4))) == 0;
  });
  if (!fixed_read) return fail();
  const CentralHeaderImage record = CentralHeaderImage::Parse(image);
  if (record.Signature != kCentralHeaderSignature) return fail();

  // The name, extra field and comment may run over a volume end as well, anywhere.
  std::string name;
  if (!ReadText(input, record.NameLength, name)) return fail();
  if (!name.empty()) ConvertEntryName(name);
  std::optional<std::string> comment;
  if (input.Spans()) {
    // Read rather than skipped, to find the volume end. The comment is kept: once it has run over
    // onto the next volume it can no longer be found by stepping back from the record's end.
    std::string extra, text;
    if (!ReadText(input, record.ExtraLength, extra) || !ReadText(input, record.CommentLength, text)) return fail();
    if (!text.empty()) comment = std::move(text);
  } else {
    input.Stream()->Seek(static_cast<int32_t>(record.ExtraLength) + record.CommentLength, soFromCurrent);
  }
  FillFromCentral(record, name);
  if (comment) SetComment(comment);
  CentralOffset = static_cast<uint32_t>(start);
  return true;
}

bool TZipHeaderInfo::ReadLocal(TStream& stream) {
  const TNextVolumeHandler no_next_volume;
  RecordInput input(stream, no_next_volume, *this);
  const int32_t start = static_cast<int32_t>(stream.Position());
  uint8_t image[kLocalHeaderSize];
  if (input.Read(image, kLocalHeaderSize)) {
    const LocalHeaderImage header = LocalHeaderImage::Parse(image);
    std::string name;
    if (header.Signature == kLocalHeaderSignature && ReadText(input, header.NameLength, name)) {
      if (!name.empty()) ConvertEntryName(name);
      FillFromLocal(header, name);
      LocalOffset = static_cast<uint32_t>(start);
      return true;
    }
  }
  stream.Seek(start, soFromBeginning);
  return false;
}

// ---- TEndCentral ----

void TEndCentral::Clear() {
  Signature = kEndCentralSignature;
  ThisDisk = 0;
  CentralDisk = 0;
  EntriesThisDisk = 0;
  TotalEntries = 0;
  CentralSize = 0;
  DirectoryOffset = 0;
  CommentLength = 0;
  comment_.reset();
  CommentOffset = 0;
}

void TEndCentral::CopyFrom(const TEndCentral& s) {
  Signature = s.Signature;
  ThisDisk = s.ThisDisk;
  CentralDisk = s.CentralDisk;
  EntriesThisDisk = s.EntriesThisDisk;
  TotalEntries = s.TotalEntries;
  CentralSize = s.CentralSize;
  DirectoryOffset = s.DirectoryOffset;
  CommentLength = s.CommentLength;
  CommentOffset = s.CommentOffset;
  comment_ = s.comment_;
}

void TEndCentral::Assign(const TPersistent* source) {
  if (const auto* end = dynamic_cast<const TEndCentral*>(source)) {
    if (end != this) CopyFrom(*end);
    return;
  }
  TPersistent::Assign(source);
}

void TEndCentral::AssignTo(TPersistent& dest) const {
  if (auto* end = dynamic_cast<TEndCentral*>(&dest)) {
    if (end != this) end->CopyFrom(*this);
    return;
  }
  TPersistent::AssignTo(dest);
}

bool TEndCentral::FindInStream(TStream& stream) {
  const int64_t size = stream.Size();
  if (size < kEndCentralSize) return false;
  const int32_t window = static_cast<int32_t>(std::min<int64_t>(size, kEndCentralSearchWindow));
  // Counted from the beginning so that every stream class agrees on the place.
  stream.Seek64(size - window, soFromBeginning);
  std::vector<uint8_t> buffer(static_cast<size_t>(window));
  if (stream.Read(buffer.data(), window) != window) return false;

  for (int32_t i = window - kEndCentralSize; i >= 0; --i) {
    const uint8_t* p = buffer.data() + i;
    if (p[0] != 0x50 || RecordSignature(p) != kEndCentralSignature) continue;
    ReadFields<kEndCentralSize - 4>(p + 4, ThisDisk, CentralDisk, EntriesThisDisk, TotalEntries, CentralSize,
                                    DirectoryOffset, CommentLength);
    CommentOffset = static_cast<uint32_t>(size - CommentLength);
    return true;
  }
  return false;
}

}  // namespace corvina
