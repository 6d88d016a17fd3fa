// TS_StringResource and the cache behind LoadResMessage.
#include "inflate/StringResource.h"

#include <map>
#include <memory>

#include "platform/CodePage.h"
#include "platform/Exception.h"

namespace corvina {

namespace {

// Orders cache keys by CompareText rather than by byte value, so two names that it ranks equal
// find the same open table.
struct NameLess {
  bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};

// Name -> open table. Created on first use and freed when the program ends; each table stays
// open until then.
using Cache = std::map<std::string, std::unique_ptr<TS_StringResource>, NameLess>;

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// The identifier is little-endian and signed: the bytes 0xFF 0xFF give -1.
int16_t IdOf(const uint8_t* r) { return static_cast<int16_t>(r[0] | (r[1] << 8)); }

// True when the record at offset lies whole inside the table: the end record is its two
// identifier bytes, any other record three header bytes and its text.
bool Fits(std::span<const uint8_t> table, size_t offset) {
  // The offset is checked against the size before any byte is read. Each subtraction runs only
  // once the size is known to reach that far, so none can wrap. For example, a 10-byte table with
  // a record at offset 4 whose length byte is 5 fails, because 10 - 4 - 3 = 3 is less than 5.
  if (offset > table.size() || table.size() - offset < 2) return false;
  const uint8_t* r = table.data() + offset;
  if (IdOf(r) == 0) return true;
  return table.size() - offset >= 3 && table.size() - offset - 3 >= r[2];
}

}  // namespace

const uint8_t* NextTableRecord(std::span<const uint8_t> table, const uint8_t* r) {
  // r is checked against the table's bounds before its offset is computed, so the offset is always
  // inside the table.
  if (r == nullptr || table.empty() || r < table.data() || r >= table.data() + table.size()) return nullptr;
  const size_t offset = static_cast<size_t>(r - table.data());
  // An end record, or a record that does not fit, has no successor. The successor must fit as
  // well, so a damaged length byte ends the walk instead of leading outside the table.
  if (!Fits(table, offset) || IdOf(r) == 0) return nullptr;
  // For example, a record at offset 0 with a length byte of 10 is followed by the record at offset
  // 13.
  const size_t next = offset + 3 + r[2];
  return Fits(table, next) ? table.data() + next : nullptr;
}

const uint8_t* FindTableRecord(std::span<const uint8_t> table, int16_t id) {
  // Identifier 0 is refused at once because it would match the end record. A table whose first
  // record does not fit is treated as empty.
  if (id == 0 || !Fits(table, 0)) return nullptr;
  const uint8_t* r = table.data();
  // The walk also stops when NextTableRecord returns nullptr, and then that nullptr is returned.
  while (r != nullptr && IdOf(r) != id) {
    if (IdOf(r) == 0) return nullptr;  // the end record
    r = NextTableRecord(table, r);
  }
  return r;
}

void RegisterReaderResources() {
  // The static initialiser runs once, so the built-in table is registered a single time however
  // often lookups call this.
  static const bool registered = [] {
    RegisterBuiltinResource(kStringTableResourceType, kStreamStringTableName, kStreamStringTable);
    return true;
  }();
  (void)registered;
}

namespace {
// Registered when the program starts as well, so that a direct look-up of the module's resources
// finds them before any table was opened.
const bool kReaderResourcesRegistered = (RegisterReaderResources(), true);
}  // namespace

std::string ProgramString(int32_t id) {
  // These three texts live in code rather than in a table, so the errors of opening a table can be
  // reported even when no table loads.
  switch (id) {
    case SResourceNotLoaded: return "Cannot load string resource";
    case SResourceNotLocked: return "Cannot lock string resource";
    case SNoSuchResource: return "No such string resource: %s";
    default: return std::string();
  }
}

TS_StringResource::TS_StringResource(const std::string& name) {
  if (!name.empty()) Open(name);
}

TS_StringResource::~TS_StringResource() { Close(); }

std::span<const uint8_t> TS_StringResource::Mapped() const {
  if (data_ == nullptr) return {};
  return std::span<const uint8_t>(data_, static_cast<size_t>(end_ - data_));
}

TS_StringResource::Record TS_StringResource::NextRecord(Record r) const { return NextTableRecord(Mapped(), r); }

TS_StringResource::Record TS_StringResource::FindRecord(int16_t id) const { return FindTableRecord(Mapped(), id); }

void TS_StringResource::Open(const std::string& name) {
  // The object is closed first, and resource_ is set only after both checks pass, so a failed Open
  // leaves it closed.
  Close();
  RegisterReaderResources();
  const ModuleResource* found = FindModuleResource(kStringTableResourceType, name);
  if (found == nullptr) throw Exception(Format(ProgramString(SNoSuchResource), {name}));
  if (found->Data.data() == nullptr) throw EOutOfResources(ProgramString(SResourceNotLoaded));
  resource_ = found;
}

void TS_StringResource::Close() {
  if (data_ != nullptr) Unlock();
  resource_ = nullptr;
}

void TS_StringResource::Lock() {
  if (resource_ == nullptr || resource_->Data.data() == nullptr) {
    throw EOutOfResources(ProgramString(SResourceNotLocked));
  }
  data_ = resource_->Data.data();
  end_ = data_ + resource_->Data.size();
}

void TS_StringResource::Unlock() {
  data_ = nullptr;
  end_ = nullptr;
}

void TS_StringResource::GetString(int16_t id, std::string& text) {
  Lock();
  // The guard unmaps on every way out of the call, including a throw, so the data stays locked
  // only while this call runs.
  struct Unlocker {
    TS_StringResource& owner;
    ~Unlocker() { owner.Unlock(); }
  } unlocker{*this};
  Record r = FindRecord(id);
  // The text starts after the two identifier bytes and the length byte. FindRecord returns only
  // records that lie whole in the table, so r[2] bytes are there; for example, 01 00 0A followed
  // by "Seek error" gives "Seek error".
  text = r == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(r + 3), r[2]);
}

void LoadResMessage(const std::string& name, int16_t id, std::string& text) {
  Cache& cache = TheCache();
  auto it = cache.find(name);
  // A name is opened only on its first lookup; later lookups reuse the cached object for the rest
  // of the program.
  if (it == cache.end()) {
    auto resource = std::make_unique<TS_StringResource>(name);  // raises before anything is cached
    it = cache.emplace(name, std::move(resource)).first;
  }
  it->second->GetString(id, text);
}

std::string LoadResMessage(const std::string& name, int16_t id) {
  std::string text;
  LoadResMessage(name, id, text);
  return text;
}

// This only looks the name up; unlike LoadResMessage, it never opens or adds a table.
TS_StringResource* CachedStringResource(const std::string& name) {
  Cache& cache = TheCache();
  auto it = cache.find(name);
  return it == cache.end() ? nullptr : it->second.get();
}

size_t StringResourceCacheCount() { return TheCache().size(); }

}  // namespace corvina
