// What every file system shares: the one in use, the base versions of the calls that a file
// system in front of another makes one change at a time, and the DOS date-time conversions.
#include "platform/FileSystem.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "platform/CodePage.h"
#include "platform/PathSyntax.h"

namespace corvina {

namespace {

// An empty pointer means nothing is installed and CurrentFileSystem falls back to
// RealFileSystem(). As a function-local static it is built on first use, whatever the order of
// static initialisation.
std::shared_ptr<IFileSystem>& InstalledFileSystem() {
  static std::shared_ptr<IFileSystem> installed;
  return installed;
}

}  // namespace

int32_t UnixTimeToDosDateTime(int64_t unix_time) {
  // kFirst packs year offset 0, month 1 and day 1 with a zero time. kLast packs year offset 127
  // (2107), December 31 and 23:59:58, the seconds field holding seconds / 2. Its top bit is set,
  // so kLast is negative as an int32_t.
  constexpr int32_t kFirst = (1 << 5 | 1) << 16;  // 1980-01-01 00:00:00
  constexpr uint32_t kLast = (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
  std::tm local;
  // A time the backend cannot put in the local calendar becomes the first DOS time, never -1.
  if (!LocalCalendarTime(unix_time, local)) return kFirst;
  int year = local.tm_year + 1900;
  if (year < 1980) return kFirst;
  if (year > 2107) return static_cast<int32_t>(kLast);
  // For 2024-03-15 10:30:45: the date is 44<<9 | 3<<5 | 15 = 22639 and the clock is 10<<11 | 30<<5
  // | 22 = 21462. An odd second rounds down to the even one below.
  uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  uint32_t clock = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return static_cast<int32_t>(date << 16 | clock);
}

bool DosDateTimeToUnixTime(int32_t dos_date_time, int64_t& unix_time) {
  uint32_t value = static_cast<uint32_t>(dos_date_time);
  uint32_t date = value >> 16;
  uint32_t clock = value & 0xFFFF;
  std::tm local = {};
  local.tm_year = static_cast<int>((date >> 9) + 1980 - 1900);
  local.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  local.tm_mday = static_cast<int>(date & 31);
  local.tm_hour = static_cast<int>(clock >> 11);
  local.tm_min = static_cast<int>((clock >> 5) & 63);
  local.tm_sec = static_cast<int>((clock & 31) * 2);
  // Month field 0 gives tm_mon -1, and day field 0 gives tm_mday 0; both are rejected here, as is
  // a seconds field of 30 or more.
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 || local.tm_min > 59 ||
      local.tm_sec > 59)
    return false;
  static const int kDaysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = local.tm_year + 1900;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The table allows February 29, and the leap test then refuses it in other years. For example,
  // 2100 is not a leap year, so February 29, 2100 is false.
  if (local.tm_mday > kDaysInMonth[local.tm_mon] || (local.tm_mon == 1 && local.tm_mday == 29 && !leap)) return false;
  // An extraction dates thousands of files, mostly with a few date-times, and mktime looks at the
  // zone file on every call: the last conversion is kept, with the TZ setting it was made under.
  struct LastConversion {
    int32_t dos_date_time = -1;
    std::string zone;
    bool zone_set = false;
    int64_t unix_time = 0;
  };
  // One cached conversion per thread, so no locking is needed. It is valid only while TZ is set or
  // unset, and spelled, as when it was made.
  thread_local LastConversion last;
  const char* zone = std::getenv("TZ");
  if (last.dos_date_time == dos_date_time && last.zone_set == (zone != nullptr) && (zone == nullptr || last.zone == zone)) {
    unix_time = last.unix_time;
    return true;
  }
  // -1 lets mktime decide from the zone rules whether daylight saving applies on that date.
  local.tm_isdst = -1;
  const std::time_t result = std::mktime(&local);
  // A failed mktime returns before the cache is touched, so a failure is never cached.
  if (result == static_cast<std::time_t>(-1)) return false;
  unix_time = static_cast<int64_t>(result);
  last.dos_date_time = dos_date_time;
  last.zone_set = zone != nullptr;
  last.zone = zone != nullptr ? zone : "";
  last.unix_time = unix_time;
  return true;
}

IFileSystem& FileSystem() { return *CurrentFileSystem(); }

void SetFileSystem(std::shared_ptr<IFileSystem> file_system) { InstalledFileSystem() = std::move(file_system); }

std::shared_ptr<IFileSystem> CurrentFileSystem() {
  auto& installed = InstalledFileSystem();
  return installed ? installed : RealFileSystem();
}

bool IFileSystem::ForceDirectories(const std::string& path, bool* made) {
  const std::string folder = WithoutTrailingSeparators(path);
  if (folder.empty()) return false;
  if (DirectoryExists(folder)) return true;
  size_t cut = folder.find_last_of("\\/");
  // Climbs to the parents first, recursively. A cut at position 0 ("\A") has no parent to make.
  // The qualified call keeps the climb in this base version rather than an override.
  if (cut != std::string::npos && cut > 0) {
    std::string parent = folder.substr(0, cut);
    // "C:" alone would name the drive's current folder. Adding "\" makes it the root, e.g.
    // "C:\A\B" climbs to "C:\A" and then "C:\".
    if (parent.size() == 2 && HasDrive(parent)) parent += '\\';
    if (parent != folder && !IFileSystem::ForceDirectories(parent, nullptr)) return false;
  }
  // A folder this call made is there; only a failure needs asking whether someone else made it.
  if (CreateDirectory(folder)) {
    if (made != nullptr) *made = true;
    return true;
  }
  return DirectoryExists(folder);
}

// Depth first: each entry goes before its folder. A file that will not delete leaves its folder
// non-empty, so that RemoveDirectory fails and the folder stays.
void IFileSystem::DeleteTree(const std::string& folder) {
  for (const DirEntry& entry : ListDirectory(folder)) {
    const std::string path = folder + "\\" + entry.Name;
    if ((entry.Attributes & faDirectory) != 0) DeleteTree(path);
    else DeleteFile(path);
  }
  RemoveDirectory(folder);
}

// The list of subfolders is not used here; the outcome is the same either way.
void IFileSystem::DeleteEmptiedTree(const std::string& folder, const std::vector<std::string>&) { DeleteTree(folder); }

bool ForceDirectories(const std::string& path, bool* made) { return FileSystem().ForceDirectories(path, made); }

namespace {
// depth counts nested scopes, current is the outermost scope's number (0 outside), and last only
// grows, so each outermost scope gets a fresh number.
struct ReuseScopes {
  int depth = 0;
  uint64_t current = 0;
  uint64_t last = 0;
};
thread_local ReuseScopes reuse_scopes;
}  // namespace

FolderStatusReuse::FolderStatusReuse() {
  // Only the outermost scope takes a new number. For example, the first scope gets 1, a nested one
  // shares 1, and once both end the next outermost scope gets 2.
  if (reuse_scopes.depth++ == 0) reuse_scopes.current = ++reuse_scopes.last;
}

FolderStatusReuse::~FolderStatusReuse() {
  if (--reuse_scopes.depth == 0) reuse_scopes.current = 0;
}

uint64_t FolderStatusReuse::Current() { return reuse_scopes.current; }

bool ReadWholeFile(const std::string& path, std::string& content) {
  std::string error;
  std::unique_ptr<FileHandle> file = FileSystem().Open(path, OpenMode::Read, error);
  if (!file) return false;
  // content is cleared only once the file has opened. A read error later leaves the part read so
  // far in it.
  content.clear();
  char buffer[8192];
  for (;;) {
    const int64_t got = file->Read(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    content.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace corvina
