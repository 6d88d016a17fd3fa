// The reader's containers: growth, sorted insertion, the comparisons of the sort modes, the class
// registry and the "ObjectContainer" stream format.
#include "zip/Containers.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Exception.h"

namespace corvina {

// ---- ClassRegistry ----

bool TClassRegistry::NameLess::operator()(const std::string& a, const std::string& b) const {
  return CompareText(a, b) < 0;
}

bool TClassRegistry::Register(const std::string& class_name, tRegisterRec record) {
  return rows_.emplace(class_name, std::move(record)).second;
}

bool TClassRegistry::Unregister(const std::string& class_name) { return rows_.erase(class_name) != 0; }

const tRegisterRec* TClassRegistry::Find(const std::string& class_name) const {
  auto it = rows_.find(class_name);
  return it == rows_.end() ? nullptr : &it->second;
}

TClassRegistry& ClassRegistry() {
  static TClassRegistry registry;
  return registry;
}

namespace {

void WriteByte(TStream& stream, uint8_t value) { stream.WriteBuffer(&value, 1); }

uint8_t ReadByte(TStream& stream) {
  uint8_t value = 0;
  stream.ReadBuffer(&value, 1);
  return value;
}

void WriteInt32(TStream& stream, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 24)};
  stream.WriteBuffer(bytes, 4);
}

int32_t ReadInt32(TStream& stream) {
  uint8_t bytes[4];
  stream.ReadBuffer(bytes, 4);
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                              (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

// Reads one object record and makes the object it describes.
std::unique_ptr<TPersistent> ReadObject(TStream& stream) {
  const uint8_t length = ReadByte(stream);
  std::string name(length, '\0');
  if (length > 0) stream.ReadBuffer(name.data(), length);
  if (name.size() > kMaxStreamedClassName) name.resize(kMaxStreamedClassName);
  const tRegisterRec* row = ClassRegistry().Find(name);
  if (row == nullptr || !row->ClassRef) throw EClassNotFound(Format(SClassNotRegistered, {name}));
  std::unique_ptr<TPersistent> object = row->ClassRef();
  if (!object) throw EClassNotFound(Format(SClassNotRegistered, {name}));
  if (row->LoadProc) row->LoadProc(*object, stream);
  return object;
}

void WriteObject(const TPersistent* object, TStream& stream) {
  if (object == nullptr) throw EClassNotFound(SNilSourceClass);
  std::string name = object->ClassName();
  if (name.size() > kMaxStreamedClassName) name.resize(kMaxStreamedClassName);
  const tRegisterRec* row = ClassRegistry().Find(name);
  if (row == nullptr) throw EClassNotFound(Format(SSourceClassNotRegistered, {name}));
  WriteByte(stream, static_cast<uint8_t>(name.size()));
  if (!name.empty()) stream.WriteBuffer(name.data(), static_cast<int32_t>(name.size()));
  if (row->StoreProc) row->StoreProc(*object, stream);
}

}  // namespace

// ---- TObjectList ----

TObjectList::~TObjectList() {
  FreeAll();
  Clear();
}

void TObjectList::DefineProperties(TFiler& filer) {
  filer.DefineBinaryProperty(
      "ObjectContainer", [this](TStream& stream) { LoadData(stream); },
      [this](TStream& stream) { SaveData(stream); }, count_ > 0);
}

void TObjectList::Error() const { throw EListError(SListIndexErrorText); }

void TObjectList::Grow() {
  // Past the usual limit (a list whose Limit was raised) the list grows by a quarter, so that
  // filling it does not copy the slots over and over.
  const int32_t step = capacity_ >= kMaxListSize ? std::max(16, capacity_ / 4) : capacity_ > 8 ? 16 : capacity_ > 4 ? 8 : 4;
  // The last step stops at the limit, so that the list can hold every object it may hold; a full
  // list of the largest size cannot grow.
  const int32_t target = static_cast<int64_t>(capacity_) + step > Limit ? Limit : capacity_ + step;
  if (target == capacity_) Error();
  SetCapacity(target);
}

void TObjectList::Put(int32_t index, TPersistent* item) {
  if (index < 0 || index >= count_) Error();
  items_[index] = item;
}

void TObjectList::FreeObject(TPersistent* item) {
  if (OwnsObjects) delete item;
}

int32_t TObjectList::Add(TPersistent* item) {
  if (count_ == capacity_) Grow();
  items_[count_] = item;
  return count_++;
}

void TObjectList::Clear() {
  SetCount(0);
  SetCapacity(0);
}

int32_t TObjectList::IndexOf(const TPersistent* item) const {
  for (int32_t i = 0; i < count_; ++i)
    if (items_[i] == item) return i;
  return -1;
}

void TObjectList::Insert(int32_t index, TPersistent* item) {
  if (index < 0 || index > count_) Error();
  if (count_ == capacity_) Grow();
  for (int32_t i = count_; i > index; --i) items_[i] = items_[i - 1];
  items_[index] = item;
  ++count_;
}

void TObjectList::LoadData(TStream& stream) { LoadObjects(stream); }

void TObjectList::SaveData(TStream& stream) const { SaveObjects(stream); }

void TObjectList::LoadObjects(TStream& stream) {
  OwnsObjects = ReadByte(stream) != 0;
  const int32_t n = ReadInt32(stream);
  if (n > 0 && capacity_ - count_ < n) {
    // Checked here in 64 bits: a count near the 32-bit limit must not wrap into a small capacity.
    if (static_cast<int64_t>(count_) + n > Limit) Error();
    SetCapacity(count_ + n);
  }
  for (int32_t i = 0; i < n; ++i) {
    std::unique_ptr<TPersistent> object = ReadObject(stream);
    const int32_t before = count_;
    Add(object.get());
    // A sorted list may refuse an equal key without raising; the object it did not take was made
    // here and is freed here.
    if (count_ != before) object.release();
  }
}

void TObjectList::SaveObjects(TStream& stream) const {
  WriteByte(stream, OwnsObjects ? 1 : 0);
  WriteInt32(stream, count_);
  for (int32_t i = 0; i < count_; ++i) WriteObject(items_[i], stream);
}

TPersistent* TObjectList::First() const { return Get(0); }

TPersistent* TObjectList::Last() const { return Get(count_ - 1); }

TPersistent* TObjectList::Neighbour(const TPersistent* item, bool forward) const {
  if (item == nullptr) return forward ? First() : Last();
  int32_t i = IndexOf(item);
  if (i < 0) throw EListError(Format(SObjectNotInList, {std::string(item->ClassName())}));
  i += forward ? 1 : -1;
  return i >= 0 && i < count_ ? items_[i] : nullptr;
}

TPersistent* TObjectList::Get(int32_t index) const {
  if (index < 0 || index >= count_) Error();
  return items_[index];
}

void TObjectList::SetCapacity(int32_t capacity) {
  if (capacity == capacity_) return;
  if (capacity < count_ || capacity > Limit) Error();
  std::unique_ptr<TPersistent*[]> slots;
  if (capacity > 0) {
    slots.reset(new TPersistent*[capacity]);
    std::copy(items_.get(), items_.get() + count_, slots.get());
  }
  items_ = std::move(slots);
  capacity_ = capacity;
}

void TObjectList::SetCount(int32_t count) {
  if (count < 0 || count > Limit) Error();
  if (count > capacity_) SetCapacity(count);
  for (int32_t i = count_; i < count; ++i) items_[i] = nullptr;
  count_ = count;
}

void TObjectList::FreeAll() {
  for (int32_t i = 0; i < count_; ++i) FreeObject(items_[i]);
  Clear();
}

// ---- TSortedObjectList ----

void TSortedObjectList::Put(int32_t, TPersistent*) { throw EListError(SSortedPutError); }

int32_t TSortedObjectList::Add(TPersistent* item) {
  Insert(0, item);
  return 0;
}

int32_t TSortedObjectList::IndexOf(const TPersistent* item) const {
  if (item == nullptr) return -1;  // no key to compare
  int32_t position = 0;
  return Search(KeyOf(item), position) ? position : -1;
}

void TSortedObjectList::Insert(int32_t, TPersistent* item) {
  // A sorted list compares what it holds: an empty slot has no place in the order.
  if (item == nullptr) Error();
  int32_t position = 0;
  if (Search(KeyOf(item), position)) {
    if (Duplicates == TDuplicates::IgnoreDuplicates) return;
    if (Duplicates == TDuplicates::RejectDuplicates) throw EListError(SDuplicateObjectIndex);
  }
  TObjectList::Insert(position, item);
}

bool TSortedObjectList::Search(const TPersistent* key, int32_t& position) const {
  int32_t lo = 0;
  int32_t hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int32_t mid = static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) >> 1);
    const int32_t c = Compare(KeyOf(Get(mid)), key);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (Duplicates != TDuplicates::AcceptDuplicates) lo = mid;
      }
    }
  }
  position = lo;
  return found;
}

void TSortedObjectList::LoadData(TStream& stream) {
  const uint8_t policy = ReadByte(stream);
  // Only the three policies exist; any other byte means the data is not a list of this kind.
  if (policy > static_cast<uint8_t>(TDuplicates::RejectDuplicates)) throw EReadError(SReadError);
  Duplicates = static_cast<TDuplicates>(policy);
  LoadObjects(stream);
}

void TSortedObjectList::SaveData(TStream& stream) const {
  WriteByte(stream, static_cast<uint8_t>(Duplicates));
  SaveObjects(stream);
}

// ---- TSortedZip ----

bool DosDateTimeToDateTime(uint32_t dos_date_time, double& date_time) {
  const uint32_t time = dos_date_time & 0xFFFFu;
  const uint32_t date = dos_date_time >> 16;
  const int32_t year = static_cast<int32_t>(date >> 9) + 1980;
  const int32_t month = static_cast<int32_t>((date >> 5) & 0x0F);
  const int32_t day = static_cast<int32_t>(date & 0x1F);
  const int32_t hour = static_cast<int32_t>(time >> 11);
  const int32_t minute = static_cast<int32_t>((time >> 5) & 0x3F);
  const int32_t second = static_cast<int32_t>(time & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
  static constexpr int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int32_t month_days = kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > month_days) return false;
  // Days from 1 January 0001 of the proleptic Gregorian calendar, then shifted to the epoch.
  const int32_t y = year - 1;
  int32_t days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int32_t m = 1; m < month; ++m) days += kDaysInMonth[m - 1] + (m == 2 && leap ? 1 : 0);
  days += day - 1;
  constexpr int32_t kDaysTo18991230 = 693593;
  date_time = static_cast<double>(days - kDaysTo18991230) + (hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

namespace {

// What nearbyint gives in the default rounding mode (to nearest, a half to the even neighbour),
// without the maths library, which zipread would otherwise load (and its pages count in its
// memory) for this one call: adding 2^52 to a double below 2^52 leaves no bits for a fraction, so
// the sum is rounded as nearbyint rounds, and taking 2^52 away again is exact. Larger values are
// whole numbers already.
double RoundHalfToEven(double value) {
  constexpr double kTwoTo52 = 4503599627370496.0;
  if (!(value < kTwoTo52 && value > -kTwoTo52)) return value;
  return value >= 0.0 ? (value + kTwoTo52) - kTwoTo52 : (value - kTwoTo52) + kTwoTo52;
}

}  // namespace

int32_t CompressionRate(const TZipHeaderInfo& entry) {
  if (entry.UnpackedSize <= 0) return 0;
  // Exact for every 32-bit size: the quotient of two integers below 2^53 is rounded correctly,
  // and the rounding takes a half to the even neighbour.
  const double rate = RoundHalfToEven(static_cast<double>(entry.PackedSize) * 100.0 / entry.UnpackedSize);
  // A damaged record's negative packed size can give a rate below what an int holds.
  if (rate < static_cast<double>(INT32_MIN)) return INT32_MIN;
  return rate > 100.0 ? 100 : static_cast<int32_t>(rate);
}

namespace {

double EntryDate(const TZipHeaderInfo& entry) {
  double value = 0.0;
  return DosDateTimeToDateTime(entry.DosDateTime, value) ? value : 0.0;
}

}  // namespace

void TSortedZip::AddAll(const TObjectList& entries) {
  if (Duplicates != TDuplicates::AcceptDuplicates) {
    for (int32_t i = 0; i < entries.Count(); ++i) Add(entries.Get(i));
    return;
  }
  std::vector<TPersistent*> order;
  order.reserve(static_cast<size_t>(entries.Count()));
  for (int32_t i = 0; i < entries.Count(); ++i) {
    TPersistent* entry = entries.Get(i);
    if (entry == nullptr) Error();  // a sorted list refuses an empty slot
    order.push_back(entry);
  }
  SortInAddingOrder(order);
  for (TPersistent* entry : order) TObjectList::Insert(Count(), entry);
}

bool TSortedZip::LaterFirst() const {
  // Added one by one, an entry goes in front of those that compare equal to it (0), and after
  // the equal ones of the orders whose comparisons never answer 0 (date, sizes, and a mode outside
  // the enumeration, where every entry compares as smaller).
  return SortMode == TZipSortMode::ByName || SortMode == TZipSortMode::ByFileName ||
         SortMode == TZipSortMode::ByDirectoryName || SortMode == TZipSortMode::ByRate ||
         SortMode == TZipSortMode::ByNone;
}

bool TSortedZip::SortsBefore(const TPersistent* a, const TPersistent* b, bool later_first) const {
  // The orders that never answer 0 say "before" of equal entries both ways, so there it is asked
  // whether b sorts after a, which is false for them.
  return later_first ? Compare(a, b) < 0 : Compare(b, a) > 0;
}

void TSortedZip::SortInAddingOrder(std::vector<TPersistent*>& entries) const {
  const bool later_first = LaterFirst();
  // Reversed where a later equal entry goes first, so that the stable sort keeps equal entries in
  // the order one-by-one insertion leaves them.
  if (later_first) std::reverse(entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(), [this, later_first](const TPersistent* a, const TPersistent* b) {
    return SortsBefore(a, b, later_first);
  });
}

void TSortedZip::SortAppended() {
  if (!appended_out_of_order_) return;
  appended_out_of_order_ = false;
  const int32_t count = Count();
  std::vector<TPersistent*> order;
  order.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) order.push_back(Get(i));
  SortInAddingOrder(order);
  for (int32_t i = 0; i < count; ++i) TObjectList::Put(i, order[static_cast<size_t>(i)]);
  if (Duplicates != TDuplicates::RejectDuplicates) return;
  for (int32_t i = 1; i < count; ++i)
    if (Compare(KeyOf(Get(i - 1)), KeyOf(Get(i))) == 0) throw EListError(SDuplicateObjectIndex);
}

TSortedZip::~TSortedZip() { FreeAll(); }

char* TSortedZip::ArenaAllocate(size_t record_size, size_t text_size) {
  record_size = (record_size + 7) & ~size_t{7};
  if (record_size + text_size > static_cast<size_t>(arena_end_ - arena_next_)) {
    const size_t block = std::max(record_size + text_size, kArenaBlockSize);
    // Left uninitialised: the pages of a block take memory only as records fill them.
    arena_blocks_.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[block]));
    arena_next_ = arena_blocks_.back().get();
    arena_end_ = arena_next_ + block;
  }
  char* const record = reinterpret_cast<char*>(arena_next_);
  arena_next_ += record_size;
  arena_end_ -= text_size;
  return record;
}

TZipHeaderInfo* TSortedZip::AddCopy(const TZipHeaderInfo& entry) { return AddCopy(entry, false); }

TZipHeaderInfo* TSortedZip::AppendCopy(const TZipHeaderInfo& entry) { return AddCopy(entry, true); }

TZipHeaderInfo* TSortedZip::AddCopy(const TZipHeaderInfo& entry, bool append) {
  if (!OwnsObjects) Error();
  if (append && Count() == Capacity()) {
    // Doubling: a directory of n entries copies its slots about log n times, not n / 16 times.
    if (Capacity() >= Limit) Error();
    SetCapacity(static_cast<int32_t>(std::min<int64_t>(Limit, std::max<int64_t>(16, int64_t{Capacity()} * 2))));
  }
  const size_t text_size = entry.text_size_;
  char* const memory = ArenaAllocate(sizeof(TZipHeaderInfo), text_size);
  auto* record = new (memory) TZipHeaderInfo();
  record->in_arena_ = true;
  if (text_size > 0) {
    char* const text = reinterpret_cast<char*>(arena_end_);
    std::memcpy(text, entry.text_, text_size);
    record->text_ = text;
    record->text_size_ = entry.text_size_;
    record->dir_size_ = entry.dir_size_;
  }
  record->CopyFrom(entry);  // the name is already in place, so only the fields are copied
  try {
    if (append) {
      if (Count() > 0 && !SortsBefore(Last(), record, LaterFirst())) appended_out_of_order_ = true;
      TObjectList::Insert(Count(), record);
    } else {
      Add(record);
    }
  } catch (...) {
    delete record;
    throw;
  }
  return record;
}

int32_t TSortedZip::Compare(const TPersistent* item_key, const TPersistent* key) const {
  const auto& a = *static_cast<const TZipHeaderInfo*>(item_key);
  const auto& b = *static_cast<const TZipHeaderInfo*>(key);
  switch (SortMode) {
    case TZipSortMode::ByName:
      return CompareTextJoined(a.DirView(), a.NameView(), b.DirView(), b.NameView());
    case TZipSortMode::ByFileName:
      return CompareText(a.NameView(), b.NameView());
    case TZipSortMode::ByDirectoryName:
      return CompareText(a.DirView(), b.DirView());
    case TZipSortMode::ByDate:
      return EntryDate(b) > EntryDate(a) ? 1 : -1;
    case TZipSortMode::ByCompressedSize:
      return static_cast<int64_t>(b.PackedSize) - a.PackedSize > 0 ? 1 : -1;
    case TZipSortMode::ByUnCompressedSize:
      return static_cast<int64_t>(b.UnpackedSize) - a.UnpackedSize > 0 ? 1 : -1;
    case TZipSortMode::ByRate: {
      // Rates can lie far apart (see CompressionRate), so the difference is taken in 64 bits.
      const int64_t difference = static_cast<int64_t>(CompressionRate(b)) - CompressionRate(a);
      return static_cast<int32_t>(std::clamp<int64_t>(difference, INT32_MIN, INT32_MAX));
    }
    case TZipSortMode::ByNone: {
      if (a.StartDisk != b.StartDisk) return static_cast<int32_t>(a.StartDisk) - static_cast<int32_t>(b.StartDisk);
      // Offsets of 32-bit records compare as the signed field they came from; those of a ZIP64
      // archive, which go beyond 2 and 4 GiB, as the unsigned values they are.
      if (a.Zip64 || b.Zip64) return a.LocalOffset > b.LocalOffset ? 1 : a.LocalOffset == b.LocalOffset ? 0 : -1;
      const int32_t oa = static_cast<int32_t>(a.LocalOffset);
      const int32_t ob = static_cast<int32_t>(b.LocalOffset);
      return oa > ob ? 1 : oa == ob ? 0 : -1;
    }
  }
  return -1;
}

}  // namespace corvina
