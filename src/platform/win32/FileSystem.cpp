// The file system of Windows itself, through the wide-character functions: the program's code page
// 1251 names become UTF-16 here, so that they are right whatever the machine's ANSI code page is.
// Letter case, attributes, sharing violations and "access denied" are the system's own; dates are
// DOS date-times in local time, through FILETIME.
#include "platform/FileSystem.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "platform/CodePage.h"
#include "platform/win32/WindowsApi.h"

namespace corvina {

namespace {

using win32::Narrow;
using win32::Wide;

// The five DOS attribute bits; attributes reported to callers are masked to these, so system bits
// such as reparse point or compressed never reach them.
constexpr DWORD kDosAttributeBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
// Same as kDosAttributeBits minus the directory bit, which cannot be set or cleared through
// SetFileAttributesW.
constexpr DWORD kSettableBits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Reduces requested attributes to the settable bits. When none remain (for example 0, or the
// directory bit alone), it returns FILE_ATTRIBUTE_NORMAL, because the system takes that value only
// when it stands alone.
DWORD SettableAttributes(int32_t attributes) {
  const DWORD bits = static_cast<DWORD>(attributes) & kSettableBits;
  return bits == 0 ? FILE_ATTRIBUTE_NORMAL : bits;
}

// A FILETIME (UTC) as a DOS date-time in local time; times DOS cannot hold become its first or last.
int32_t DosDateTimeOf(const FILETIME& utc) {
  // Both limits are packed the same way as below: date in the high 16 bits, clock in the low 16.
  constexpr int32_t kFirst = (1 << 5 | 1) << 16;  // 1980-01-01 00:00:00
  // Year field 127 (1980 + 127 = 2107), month 12, day 31, 23:59, with the seconds field 29 giving
  // 58 seconds.
  constexpr uint32_t kLast = (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
  FILETIME local;
  SYSTEMTIME t;
  // A conversion failure gives the earliest DOS time rather than an error value.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return kFirst;
  if (t.wYear < 1980) return kFirst;
  if (t.wYear > 2107) return static_cast<int32_t>(kLast);
  // The year is stored as an offset from 1980 in bits 9..15, the month in bits 5..8 and the day in
  // bits 0..4.
  const uint32_t date = static_cast<uint32_t>((t.wYear - 1980) << 9 | t.wMonth << 5 | t.wDay);
  // DOS keeps seconds in two-second steps, so odd seconds round down. For 14:30:45 this gives
  // 14<<11 | 30<<5 | 22 = 29654, and reading it back yields 44 seconds.
  const uint32_t clock = static_cast<uint32_t>(t.wHour << 11 | t.wMinute << 5 | t.wSecond / 2);
  return static_cast<int32_t>(date << 16 | clock);
}

// A DOS date-time in local time as a FILETIME (UTC); false for fields out of range.
bool FileTimeOf(int32_t dos_date_time, FILETIME& utc) {
  // Unpacks the fields in the reverse of DosDateTimeOf's packing. The year can only come out as
  // 1980..2107, since the field has 7 bits.
  const uint32_t value = static_cast<uint32_t>(dos_date_time);
  const uint32_t date = value >> 16;
  const uint32_t clock = value & 0xFFFF;
  SYSTEMTIME t = {};
  t.wYear = static_cast<WORD>((date >> 9) + 1980);
  t.wMonth = static_cast<WORD>((date >> 5) & 15);
  t.wDay = static_cast<WORD>(date & 31);
  t.wHour = static_cast<WORD>(clock >> 11);
  t.wMinute = static_cast<WORD>((clock >> 5) & 63);
  t.wSecond = static_cast<WORD>((clock & 31) * 2);
  // The day's upper limit for the month is not checked here; it is left to SystemTimeToFileTime.
  if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59) return false;
  FILETIME local;
  return SystemTimeToFileTime(&t, &local) && LocalFileTimeToFileTime(&local, &utc);
}

// The full name of a path ("C:\a\b" for "b" in C:\a); the path itself when the system cannot say.
std::wstring FullName(const std::wstring& path) {
  if (path.empty()) return path;
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  // A result as large as the buffer means the name grew between the two calls, so the input path
  // is returned unchanged.
  if (size == 0 || size >= full.size()) return path;
  full.resize(size);
  return full;
}

// A folder name without its trailing separator, except for a root ("C:\").
std::string WithoutTrailingBackslash(std::string folder) {
  // For example, "C:\a\" becomes "C:\a", while "C:\" (size 3) stays a root.
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

// "C:", "C:\" or "C:/" -> L"C:\"; "" -> the current drive's root; anything else -> "".
std::wstring DriveRoot(const std::string& root) {
  std::wstring name = Wide(root);
  // With no name given, the first two characters of the current folder are used, such as "C:" from
  // "C:\work". A UNC current folder yields "\\", which the next test rejects.
  if (name.empty()) name = FullName(L".").substr(0, 2);
  if (name.size() < 2 || name[1] != L':' || name.size() > 3 || (name.size() == 3 && !IsSeparator(name[2])))
    return L"";
  // Lower-case letters are accepted; "d:/" becomes L"D:\".
  const wchar_t letter = static_cast<wchar_t>(towupper(name[0]));
  if (letter < L'A' || letter > L'Z') return L"";
  return std::wstring(1, letter) + L":\\";
}

// Owns one open file handle and closes it on destruction. Copying is deleted so that the handle is
// closed exactly once.
class WindowsFileHandle : public FileHandle {
public:
  explicit WindowsFileHandle(HANDLE handle) : handle_(handle) {}
  ~WindowsFileHandle() override { CloseHandle(handle_); }
  WindowsFileHandle(const WindowsFileHandle&) = delete;
  WindowsFileHandle& operator=(const WindowsFileHandle&) = delete;

  // ReadFile takes a DWORD count, so larger requests are read in chunks of at most 2^30 bytes.
  // Once some bytes have arrived, an error returns the partial count; if none have, it returns -1.
  int64_t Read(void* buffer, int64_t count) override {
    int64_t done = 0;
    while (done < count) {
      const DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count - done, 1 << 30));
      DWORD got = 0;
      if (!ReadFile(handle_, static_cast<char*>(buffer) + done, chunk, &got, nullptr)) return done > 0 ? done : -1;
      // A successful read of zero bytes is end of file. The count read so far is returned, which
      // can be less than the count requested.
      if (got == 0) break;
      done += got;
    }
    return done;
  }
  // Writes in the same chunks as Read. Writing zero bytes counts as a failure, so the loop cannot
  // spin without progress.
  int64_t Write(const void* buffer, int64_t count) override {
    int64_t done = 0;
    while (done < count) {
      const DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count - done, 1 << 30));
      DWORD wrote = 0;
      if (!WriteFile(handle_, static_cast<const char*>(buffer) + done, chunk, &wrote, nullptr) || wrote == 0)
        return done > 0 ? done : -1;
      done += wrote;
    }
    return done;
  }
  int64_t Seek(int64_t offset, int origin) override {
    // Origins 0, 1 and 2 map to begin, current and end. Any other origin gets the sentinel 3 and
    // is rejected.
    const DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : 3;
    if (method == 3) return -1;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result;
    if (!SetFilePointerEx(handle_, distance, &result, method)) return -1;
    // Returns the new absolute position. Seek(0, 1) therefore reads the current position without
    // moving it.
    return result.QuadPart;
  }
  int64_t Size() override {
    LARGE_INTEGER size;
    return GetFileSizeEx(handle_, &size) ? size.QuadPart : -1;
  }
  // The end moves; the position stays where it was, as it does for a POSIX file.
  bool Truncate(int64_t size) override {
    if (size < 0) return false;
    const int64_t position = Seek(0, 1);
    // SetEndOfFile puts the end at the file pointer, so the pointer is first moved to the
    // requested size.
    if (position < 0 || Seek(size, 0) < 0) return false;
    const bool done = SetEndOfFile(handle_) != 0;
    Seek(position, 0);
    return done;
  }
  // Reports the last-write time only, as a local DOS date-time.
  int32_t GetDate() override {
    FILETIME written;
    return GetFileTime(handle_, nullptr, nullptr, &written) ? DosDateTimeOf(written) : -1;
  }
  // An out-of-range DOS value fails before the handle is touched. Creation and access times are
  // passed as null and stay as they are.
  bool SetDate(int32_t dos_date_time) override {
    FILETIME utc;
    return FileTimeOf(dos_date_time, utc) && SetFileTime(handle_, nullptr, nullptr, &utc);
  }
  bool SetAttributes(int32_t attributes) override {
    FILE_BASIC_INFO info = {};  // zero times are left as they are
    info.FileAttributes = SettableAttributes(attributes);
    return SetFileInformationByHandle(handle_, FileBasicInfo, &info, sizeof info) != 0;
  }

private:
  HANDLE handle_;
};

// Removes the entries of a folder and then the folder. A junction or symbolic link is removed
// itself and never followed; read-only files stay, and so do the folders that hold them.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      const DWORD attributes = data.dwFileAttributes;
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) RemoveDirectoryW(path.c_str());
        else DeleteFileW(path.c_str());
      } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(path);
      } else if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

class WindowsFileSystem : public IFileSystem {
public:
  // Read mode lets others read and write meanwhile. The other modes also write and let others only
  // read. Create truncates or makes the file; any other mode needs an existing file.
  std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode mode, std::string& error) override {
    DWORD access = GENERIC_READ;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD disposition = OPEN_EXISTING;
    if (mode != OpenMode::Read) {
      access |= GENERIC_WRITE;
      share = FILE_SHARE_READ;
      if (mode == OpenMode::Create) disposition = CREATE_ALWAYS;
    }
    HANDLE handle = CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // On failure the caller gets the system's message through error, and a null handle.
      error = win32::ErrorMessage(GetLastError());
      return nullptr;
    }
    return std::make_unique<WindowsFileHandle>(handle);
  }

  bool FileExists(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  bool DirectoryExists(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  bool CreateDirectory(const std::string& path) override { return CreateDirectoryW(Wide(path).c_str(), nullptr); }
  bool RemoveDirectory(const std::string& path) override { return RemoveDirectoryW(Wide(path).c_str()); }
  bool DeleteFile(const std::string& path) override { return DeleteFileW(Wide(path).c_str()); }
  bool MoveFile(const std::string& from, const std::string& to) override {
    // Allows a move across volumes by copy and delete. Without MOVEFILE_REPLACE_EXISTING, an
    // existing target makes the move fail.
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_COPY_ALLOWED);
  }
  bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) override {
    return CopyFileW(Wide(from).c_str(), Wide(to).c_str(), fail_if_exists);
  }
  int32_t GetFileAttributes(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? -1 : static_cast<int32_t>(attributes & kDosAttributeBits);
  }
  bool SetFileAttributes(const std::string& path, int32_t attributes) override {
    return SetFileAttributesW(Wide(path).c_str(), SettableAttributes(attributes));
  }
  // Gives -1 for a missing path and for a folder; otherwise the last-write time as a local DOS
  // date-time.
  int32_t FileAge(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return -1;
    return DosDateTimeOf(data.ftLastWriteTime);
  }
  bool SetFileDate(const std::string& path, int32_t dos_date_time) override {
    FILETIME utc;
    if (!FileTimeOf(dos_date_time, utc)) return false;
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well as a file, and
    // FILE_WRITE_ATTRIBUTES is enough for SetFileTime.
    HANDLE handle = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool done = SetFileTime(handle, nullptr, nullptr, &utc) != 0;
    CloseHandle(handle);
    return done;
  }

  // A folder that is itself a junction or a link is left alone, as is the folder it points to.
  void DeleteTree(const std::string& folder) override {
    const std::wstring name = Wide(folder);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      return;
    // Trailing separators are stripped so that RemoveTree does not build names like "C:\a\\*". A
    // root such as "C:\" keeps its three characters.
    std::wstring path = name;
    while (path.size() > 3 && IsSeparator(path.back())) path.pop_back();
    RemoveTree(path);
  }

  std::vector<DirEntry> ListDirectory(const std::string& path) override {
    std::vector<DirEntry> entries;
    // An empty path lists nothing. "C:" has no trailing separator, so it becomes the pattern
    // "C:\*".
    std::wstring pattern = Wide(path);
    if (pattern.empty()) return entries;
    if (!IsSeparator(pattern.back())) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      DirEntry entry;
      entry.Name = Narrow(name);
      entry.Attributes = static_cast<int32_t>(data.dwFileAttributes & kDosAttributeBits);
      const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // Folders report size 0. Files combine the two 32-bit halves, so sizes above 4 GiB come
      // through whole.
      entry.Size = folder ? 0 : static_cast<int64_t>(static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
      entry.DosDateTime = DosDateTimeOf(data.ftLastWriteTime);
      entries.push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // The order the system returns is replaced by AnsiCompareText order over the code page 1251
    // names.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return AnsiCompareText(a.Name, b.Name) < 0; });
    return entries;
  }

  // Unusable names, and every system answer not listed below, give NoRootDir.
  DriveType GetDriveType(const std::string& root) override {
    const std::wstring drive = DriveRoot(root);
    if (drive.empty()) return DriveType::NoRootDir;
    switch (GetDriveTypeW(drive.c_str())) {
      case DRIVE_REMOVABLE: return DriveType::Removable;
      case DRIVE_FIXED: return DriveType::Fixed;
      case DRIVE_REMOTE: return DriveType::Remote;
      case DRIVE_CDROM: return DriveType::CDRom;
      case DRIVE_RAMDISK: return DriveType::RamDisk;
      default: return DriveType::NoRootDir;
    }
  }

  bool GetVolumeLabel(const std::string& root, std::string& label) override {
    const std::wstring drive = DriveRoot(root);
    if (drive.empty()) return false;
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(drive.c_str(), name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
      return false;
    label = Narrow(name);
    return true;
  }

  // Drive 0 is the current drive, and 1..26 are A..Z; for example, 3 gives "C:" and the current
  // folder of C.
  std::string DriveCurrentDir(int drive) override {
    if (drive == 0) return GetCurrentDir();
    if (drive < 0 || drive > 26) return "";
    // "X:" alone names the current folder of drive X.
    const std::wstring name = {static_cast<wchar_t>(L'A' + drive - 1), L':'};
    return WithoutTrailingBackslash(Narrow(FullName(name)));
  }
  std::string GetCurrentDir() override {
    // Takes two calls. The first returns the size including the terminator; the second returns the
    // length without it. A result that no longer fits gives "".
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return "";
    std::wstring current(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, current.data());
    if (length == 0 || length >= size) return "";
    current.resize(length);
    return WithoutTrailingBackslash(Narrow(current));
  }
  bool SetCurrentDir(const std::string& path) override { return SetCurrentDirectoryW(Wide(path).c_str()); }

  // On Windows the host's name of a file is its full Windows name, spelled in UTF-8; a drive that
  // does not exist has none.
  std::string HostPath(const std::string& windows_path) override {
    // Bit 0 of GetLogicalDrives is A, and so on. Names with no drive letter, such as UNC paths,
    // are not checked against it.
    const std::wstring full = FullName(Wide(windows_path));
    if (full.size() >= 2 && full[1] == L':') {
      const wchar_t letter = static_cast<wchar_t>(towupper(full[0]));
      if (letter < L'A' || letter > L'Z' || (GetLogicalDrives() & (1u << (letter - L'A'))) == 0) return "";
    }
    return win32::Utf8FromWide(full);
  }
  // Reads the host name as UTF-8 and returns its full name in code page 1251.
  std::string WindowsPath(const std::string& host_path) override {
    if (host_path.empty()) return "";
    return Narrow(FullName(win32::WideFromUtf8(host_path)));
  }
};

}  // namespace

// Every call returns the same instance, created on the first call.
std::shared_ptr<IFileSystem> RealFileSystem() {
  static std::shared_ptr<IFileSystem> real = std::make_shared<WindowsFileSystem>();
  return real;
}

std::string DriveLetters() {
  std::string letters;
  const DWORD drives = GetLogicalDrives();
  // Bit i of the mask is drive 'A' + i; for example, a mask of 0b101 gives "AC".
  for (int i = 0; i < 26; ++i)
    if ((drives & (1u << i)) != 0) letters += static_cast<char>('A' + i);
  return letters;
}

bool LocalCalendarTime(int64_t unix_time, std::tm& local) {
  const std::time_t time = static_cast<std::time_t>(unix_time);
  // Uses the Microsoft localtime_s, which takes the output first and returns 0 on success.
  return localtime_s(&local, &time) == 0;
}

}  // namespace corvina
