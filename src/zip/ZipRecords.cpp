// The ZIP records: parsing of the byte images, the record readers, the end-record search and the
// assignment between records.
#include "zip/ZipRecords.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "decode/Crc32.h"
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
    static_assert(std::is_integral_v<Field> && (sizeof(Field) == 2 || sizeof(Field) == 4 || sizeof(Field) == 8));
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

// Calls visit(id, data, size) for each block of an extra field; a block that claims more bytes than
// are left ends the walk (the rest is damaged and is not interpreted).
template <typename Visit>
void ForEachExtraBlock(const std::string& extra, Visit visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(extra.data());
  size_t pos = 0;
  while (pos + 4 <= extra.size()) {
    uint16_t id = 0, size = 0;
    ReadFields<4>(bytes + pos, id, size);
    pos += 4;
    if (size > extra.size() - pos) return;
    visit(id, bytes + pos, static_cast<size_t>(size));
    pos += size;
  }
}

// The 32-bit value that says "see the ZIP64 extra field", and its 16-bit form for disk numbers.
constexpr uint32_t kZip64Escape32 = 0xFFFFFFFFu;
constexpr uint16_t kZip64Escape16 = 0xFFFFu;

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

std::string ConvertUtf8EntryName(const std::string& name, size_t& lost) {
  std::string text = Utf8ToAnsi(name, '_', lost);
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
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

namespace {

// The loaded comments of the records that have one, by record. Never destroyed, so that a record
// that outlives the other statics can still be destroyed; records may be used on several threads.
struct CommentTable {
  std::mutex lock;
  std::unordered_map<const TZipHeaderInfo*, std::string> texts;
};

CommentTable& Comments() {
  static CommentTable* const table = new CommentTable;
  return *table;
}

}  // namespace

// A directory holds one record per entry, so its size is the directory's cost per entry.
static_assert(sizeof(void*) != 8 || sizeof(TZipHeaderInfo) == 96, "TZipHeaderInfo grew");

TZipHeaderInfo::~TZipHeaderInfo() {
  FreeText();
  ForgetComment();
}

void TZipHeaderInfo::ForgetComment() {
  if (!has_comment_) return;
  CommentTable& table = Comments();
  const std::lock_guard<std::mutex> hold(table.lock);
  table.texts.erase(this);
  has_comment_ = false;
}

std::optional<std::string> TZipHeaderInfo::Comment() const {
  if (!has_comment_) return std::nullopt;
  CommentTable& table = Comments();
  const std::lock_guard<std::mutex> hold(table.lock);
  return table.texts.at(this);
}

void TZipHeaderInfo::SetComment(const std::optional<std::string>& comment) {
  CommentLength = comment.has_value() ? static_cast<uint16_t>(comment->size()) : 0;
  if (CommentLength == 0) {
    ForgetComment();
    return;
  }
  StoreComment(*comment);
}

void TZipHeaderInfo::StoreComment(const std::string& text) {
  CommentTable& table = Comments();
  const std::lock_guard<std::mutex> hold(table.lock);
  table.texts.insert_or_assign(this, text);
  has_comment_ = true;
}

void TZipHeaderInfo::operator delete(TZipHeaderInfo* record, std::destroying_delete_t) {
  const bool in_arena = record->in_arena_;
  record->~TZipHeaderInfo();
  if (!in_arena) ::operator delete(record);
}

void TZipHeaderInfo::FreeText() {
  if (owns_text_) delete[] text_;
  text_ = kEmptyText;
  text_size_ = 0;
  dir_size_ = 0;
  owns_text_ = false;
}

void TZipHeaderInfo::SetText(std::string_view dir, std::string_view name) {
  // A name comes from a 16-bit length (a UTF-8 name converted to 1251 only gets shorter), so the
  // sizes fit; longer texts given through the setters are cut as the 16-bit NameLength would be.
  const size_t dir_size = std::min<size_t>(dir.size(), UINT16_MAX);
  const size_t name_size = std::min<size_t>(name.size(), UINT16_MAX - dir_size);
  char* text = nullptr;
  if (dir_size + name_size > 0) {
    text = new char[dir_size + name_size];
    std::memcpy(text, dir.data(), dir_size);
    std::memcpy(text + dir_size, name.data(), name_size);
  }
  FreeText();
  if (text != nullptr) {
    text_ = text;
    owns_text_ = true;
  }
  dir_size_ = static_cast<uint16_t>(dir_size);
  text_size_ = static_cast<uint16_t>(dir_size + name_size);
}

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
  FreeText();
  ForgetComment();
  Marked = false;
  ExtentUnknown = false;
  Zip64 = false;
  Utf8Name = false;
  LostCharacters = 0;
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
  Zip64 = s.Zip64;
  Utf8Name = s.Utf8Name;
  LostCharacters = s.LostCharacters;
  if (DirView() != s.DirView() || NameView() != s.NameView()) {
    SetText(s.DirView(), s.NameView());
    NameLength = text_size_;
  }
  // The comment travels with its record: a copy when the source has one loaded, else none.
  const std::optional<std::string> comment = s.CommentLength > 0 ? s.Comment() : std::nullopt;
  if (comment) StoreComment(*comment);
  else ForgetComment();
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
  if (name == NameView()) return;
  const std::string dir(DirView());
  SetText(dir, name);
  NameLength = text_size_;
}

void TZipHeaderInfo::SetEntryDir(const std::string& dir) {
  std::string value = dir;
  if (!value.empty() && value.back() != '\\') value += '\\';
  if (value == DirView()) return;
  const std::string name(NameView());
  SetText(value, name);
  NameLength = text_size_;
}

void TZipHeaderInfo::SetFullName(const std::string& name) {
  SetEntryName(ExtractFileName(name));
  SetEntryDir(ExtractFilePath(name));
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
  ForgetComment();
  Marked = false;
  ExtentUnknown = false;
  Zip64 = false;
  Utf8Name = false;
  LostCharacters = 0;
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
  ForgetComment();
  Marked = false;
  ExtentUnknown = false;
  Zip64 = false;
  Utf8Name = false;
  LostCharacters = 0;
}

void TZipHeaderInfo::ApplyExtraField(const std::string& extra, const std::string& stored_name, bool local,
                                     bool zip64_archive) {
  // The 32-bit fields of a record read as 64-bit values are unsigned: a ZIP64 archive, or a record
  // with ZIP64 values, may hold sizes and offsets between 2 and 4 GiB in them.
  const bool from_32_bits = !Zip64;
  const uint32_t packed32 = static_cast<uint32_t>(PackedSize);
  const uint32_t unpacked32 = static_cast<uint32_t>(UnpackedSize);
  bool zip64 = zip64_archive || Zip64;
  bool zip64_block_read = false;
  std::string unicode_path;
  bool have_unicode_path = false;
  ForEachExtraBlock(extra, [&](uint16_t id, const uint8_t* data, size_t size) {
    if (id == kZip64ExtraId && from_32_bits && !zip64_block_read) {
      zip64_block_read = true;
      zip64 = true;
      PackedSize = packed32;
      UnpackedSize = unpacked32;
      // The fields that say "see the extra field" are replaced from it, in its order, as far as
      // it goes. A local header carries both sizes whenever it carries either.
      size_t pos = 0;
      auto take64 = [&](bool wanted, auto& field) {
        if (!wanted || pos + 8 > size) return;
        uint64_t value = 0;
        ReadFields<8>(data + pos, value);
        pos += 8;
        // A size beyond what a signed 64-bit number holds is damage: the field keeps its value.
        if (value <= static_cast<uint64_t>(INT64_MAX)) field = static_cast<std::remove_reference_t<decltype(field)>>(value);
      };
      const bool both = local && size >= 16;
      take64(both || unpacked32 == kZip64Escape32, UnpackedSize);
      take64(both || packed32 == kZip64Escape32, PackedSize);
      if (!local) {
        take64(LocalOffset == kZip64Escape32, LocalOffset);
        if (StartDisk == kZip64Escape16 && pos + 4 <= size) {
          uint32_t disk = 0;
          ReadFields<4>(data + pos, disk);
          // Disk numbers stay 16-bit: a set of more than 65,535 volumes is not read.
          if (disk < kZip64Escape16) StartDisk = static_cast<uint16_t>(disk);
        }
      }
    } else if (id == kUnicodePathExtraId && size >= 5 && data[0] == 1 && !have_unicode_path) {
      uint32_t crc = 0;
      ReadFields<4>(data + 1, crc);
      if (crc == Crc32Of(reinterpret_cast<const uint8_t*>(stored_name.data()), stored_name.size())) {
        unicode_path.assign(reinterpret_cast<const char*>(data + 5), size - 5);
        have_unicode_path = true;
      }
    }
  });
  if (zip64 && from_32_bits && !zip64_block_read) {
    PackedSize = packed32;
    UnpackedSize = unpacked32;
  }
  Zip64 = zip64;
  // Bit 11 already made the stored name UTF-8; otherwise a Unicode path whose CRC matches the
  // stored name replaces it.
  if (have_unicode_path && !HasUtf8Name() && !unicode_path.empty()) {
    size_t lost = 0;
    SetFullName(ConvertUtf8EntryName(unicode_path, lost));
    Utf8Name = true;
    LostCharacters = static_cast<uint16_t>(std::min<size_t>(lost, UINT16_MAX));
  }
}

// The stored name of a record in the in-memory form: UTF-8 when bit 11 says so, else OEM.
static std::string ConvertStoredName(const std::string& stored, uint16_t bit_flags, size_t& lost) {
  lost = 0;
  if (stored.empty()) return stored;
  if ((bit_flags & 0x0800) != 0) return ConvertUtf8EntryName(stored, lost);
  std::string name = stored;
  ConvertEntryName(name);
  return name;
}

bool TZipHeaderInfo::ReadCentral(TStream& first_stream, const TNextVolumeHandler& next_volume, bool zip64_archive) {
  RecordInput input(first_stream, next_volume, *this);
  const int64_t start = first_stream.Position();
  // Puts the stream back at the record's start, unless it is no longer the stream the record
  // started on (the handler may have destroyed that one).
  auto fail = [&]() {
    if (!input.Switched()) first_stream.Seek64(start, soFromBeginning);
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
  std::string stored_name;
  if (!ReadText(input, record.NameLength, stored_name)) return fail();
  std::string extra;
  std::optional<std::string> comment;
  if (input.Spans()) {
    // Read rather than skipped, to find the volume end. The comment is kept: once it has run over
    // onto the next volume it can no longer be found by stepping back from the record's end.
    std::string text;
    if (!ReadText(input, record.ExtraLength, extra) || !ReadText(input, record.CommentLength, text)) return fail();
    if (!text.empty()) comment = std::move(text);
  } else {
    // The extra field is read for what it says; one that the file ends in is taken as far as it
    // goes, and the record still ends where its lengths say, as when both were skipped.
    TStream& stream = *input.Stream();
    const int64_t record_end = stream.Position() + record.ExtraLength + record.CommentLength;
    if (record.ExtraLength > 0) {
      extra.assign(record.ExtraLength, '\0');
      extra.resize(static_cast<size_t>(std::max<int32_t>(0, stream.Read(extra.data(), record.ExtraLength))));
    }
    stream.Seek64(record_end, soFromBeginning);
  }
  size_t lost = 0;
  FillFromCentral(record, ConvertStoredName(stored_name, record.BitFlags, lost));
  Utf8Name = HasUtf8Name();
  LostCharacters = static_cast<uint16_t>(std::min<size_t>(lost, UINT16_MAX));
  if (!extra.empty() || zip64_archive) ApplyExtraField(extra, stored_name, false, zip64_archive);
  if (comment) SetComment(comment);
  CentralOffset = static_cast<uint64_t>(start);
  return true;
}

bool TZipHeaderInfo::ReadLocal(TStream& stream) {
  const TNextVolumeHandler no_next_volume;
  RecordInput input(stream, no_next_volume, *this);
  const int64_t start = stream.Position();
  uint8_t image[kLocalHeaderSize];
  if (input.Read(image, kLocalHeaderSize)) {
    const LocalHeaderImage header = LocalHeaderImage::Parse(image);
    std::string name;
    if (header.Signature == kLocalHeaderSignature && ReadText(input, header.NameLength, name)) {
      size_t lost = 0;
      FillFromLocal(header, ConvertStoredName(name, header.BitFlags, lost));
      Utf8Name = HasUtf8Name();
      LostCharacters = static_cast<uint16_t>(std::min<size_t>(lost, UINT16_MAX));
      LocalOffset = static_cast<uint64_t>(start);
      return true;
    }
  }
  stream.Seek64(start, soFromBeginning);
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
  Zip64 = false;
  Zip64Problem = nullptr;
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
  Zip64 = s.Zip64;
  Zip64Problem = s.Zip64Problem;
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
  const int64_t window_start = size - window;
  stream.Seek64(window_start, soFromBeginning);
  std::vector<uint8_t> buffer(static_cast<size_t>(window));
  if (stream.Read(buffer.data(), window) != window) return false;

  for (int32_t i = window - kEndCentralSize; i >= 0; --i) {
    const uint8_t* p = buffer.data() + i;
    if (p[0] != 0x50 || RecordSignature(p) != kEndCentralSignature) continue;
    uint16_t this_disk = 0, central_disk = 0, entries_this_disk = 0, total_entries = 0;
    uint32_t central_size = 0, directory_offset = 0;
    ReadFields<kEndCentralSize - 4>(p + 4, this_disk, central_disk, entries_this_disk, total_entries, central_size,
                                    directory_offset, CommentLength);
    ThisDisk = this_disk;
    CentralDisk = central_disk;
    EntriesThisDisk = entries_this_disk;
    TotalEntries = total_entries;
    CentralSize = central_size;
    DirectoryOffset = directory_offset;
    CommentOffset = static_cast<uint64_t>(size - CommentLength);
    Zip64 = false;
    Zip64Problem = nullptr;
    // The locator's 20 bytes lie before the end record, in the buffer or (behind an archive
    // comment of nearly 64 KiB) before it.
    uint8_t locator[kZip64LocatorSize];
    const int64_t locator_position = window_start + i - kZip64LocatorSize;
    bool have_locator = false;
    if (i >= kZip64LocatorSize) {
      std::memcpy(locator, p - kZip64LocatorSize, kZip64LocatorSize);
      have_locator = true;
    } else if (locator_position >= 0) {
      stream.Seek64(locator_position, soFromBeginning);
      have_locator = stream.Read(locator, kZip64LocatorSize) == kZip64LocatorSize;
    }
    ReadZip64End(stream, window_start + i, have_locator ? locator : nullptr);
    return true;
  }
  return false;
}

void TEndCentral::ReadZip64End(TStream& stream, int64_t end_record_position, const uint8_t* locator) {
  const bool says_zip64 = CentralSize == kZip64Escape32 || DirectoryOffset == kZip64Escape32;
  if (locator == nullptr || RecordSignature(locator) != kZip64LocatorSignature) {
    if (says_zip64) Zip64Problem = SZip64LocatorDamaged;
    return;
  }
  uint32_t signature = 0, zip64_disk = 0, total_disks = 0;
  uint64_t record_offset = 0;
  ReadFields<kZip64LocatorSize>(locator, signature, zip64_disk, record_offset, total_disks);
  // The record lies before its locator, on this volume: a set keeps its end records on the last one.
  const int64_t locator_position = end_record_position - kZip64LocatorSize;
  uint8_t image[kZip64EndSize];
  if (record_offset > static_cast<uint64_t>(locator_position - kZip64EndSize) ||
      locator_position < kZip64EndSize || stream.Seek64(static_cast<int64_t>(record_offset), soFromBeginning) < 0 ||
      stream.Read(image, kZip64EndSize) != kZip64EndSize || RecordSignature(image) != kZip64EndSignature) {
    Zip64Problem = SZip64EndDamaged;
    return;
  }
  uint32_t record_signature = 0;
  uint64_t record_size = 0;
  uint16_t made_by = 0, needed = 0;
  ReadFields<kZip64EndSize>(image, record_signature, record_size, made_by, needed, ThisDisk, CentralDisk,
                            EntriesThisDisk, TotalEntries, CentralSize, DirectoryOffset);
  // Volume numbers stay 16-bit (as in the entries): a set of more than 65,535 volumes is not read.
  if (ThisDisk >= kZip64Escape16 || CentralDisk >= kZip64Escape16) {
    Zip64Problem = SZip64EndDamaged;
    return;
  }
  Zip64 = true;
}

}  // namespace corvina
