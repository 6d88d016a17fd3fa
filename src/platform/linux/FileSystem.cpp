// The real file system: POSIX calls on the host paths that the environment gives for Windows names,
// with Windows semantics where the program relies on them.
//
// - Relative names ("a\b", "\a", "C:a") are completed from the current folder, as Windows does.
// - Read-only is the absence of the owner's write bit; the check is made on the mode bits, so it
//   holds for root too. DeleteFile refuses a read-only file and CopyFile a read-only target.
// - Hidden, system and archive live in the user.DOSATTRIB extended attribute as "0x" + hex, the
//   way Wine keeps them; a file without the attribute reports archive, as a new Windows file does.
//   Where the file system has no extended attributes only read-only and folder are kept.
// - MoveFile never replaces an existing target (the rename itself is asked not to replace, so no
//   race loses a file); across devices it copies (data, mode, attributes, date) and then deletes
//   the source, and a copy that fails is removed again, leaving the source as it was.
// - Copying a file onto itself fails instead of truncating it.
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/CodePage.h"
#include "platform/PathSyntax.h"
#include "platform/linux/Environment.h"
#include "platform/Registry.h"

namespace corvina {

namespace {

constexpr const char* kDosAttribName = "user.DOSATTRIB";
constexpr int32_t kKeptInAttribute = faHidden | faSysFile | faArchive;

std::string SystemMessage(int error) { return std::strerror(error); }

// The number of components of an absolute name "X:\\a\\b" when each is an ordinary name (none
// empty, "." or ".."), else 0.
size_t OrdinaryComponents(const std::string& absolute) {
  if (absolute.size() < 4 || !HasDrive(absolute) || !IsSeparator(absolute[2])) return 0;
  size_t count = 0;
  for (size_t start = 3; start <= absolute.size();) {
    // A loop rather than find_first_of, which calls memchr once per character.
    size_t end = start;
    while (end < absolute.size() && !IsSeparator(absolute[end])) ++end;
    const size_t length = end - start;
    if (length == 0 || (length == 1 && absolute[start] == '.') ||
        (length == 2 && absolute[start] == '.' && absolute[start + 1] == '.'))
      return 0;
    ++count;
    start = end + 1;
  }
  return count;
}

// ---- DOS attributes in the extended attribute ----

int32_t ReadDosAttrib(const std::string& host) {
  char buffer[64];
  ssize_t length = getxattr(host.c_str(), kDosAttribName, buffer, sizeof buffer - 1);
  if (length <= 2) return -1;
  buffer[length] = '\0';
  if (buffer[0] != '0' || (buffer[1] != 'x' && buffer[1] != 'X')) return -1;
  char* end = nullptr;
  unsigned long value = std::strtoul(buffer + 2, &end, 16);
  if (end == buffer + 2) return -1;
  return static_cast<int32_t>(value & 0xFFFF);
}

// The attribute's value for the DOS attributes it keeps; its length.
int FormatDosAttrib(int32_t attributes, char (&buffer)[16]) {
  return std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(attributes & kKeptInAttribute));
}

void WriteDosAttrib(const std::string& host, int32_t attributes) {
  char buffer[16];
  const int length = FormatDosAttrib(attributes, buffer);
  setxattr(host.c_str(), kDosAttribName, buffer, static_cast<size_t>(length), 0);
}

// A file's mode with read-only set or cleared as the attributes say; folders keep theirs, since
// Windows ignores read-only on folders for deleting their contents.
mode_t ModeForAttributes(const struct stat& st, int32_t attributes) {
  mode_t mode = st.st_mode & 07777;
  if (S_ISDIR(st.st_mode)) return mode;
  if (attributes & faReadOnly) mode &= ~static_cast<mode_t>(0222);
  else mode |= S_IWUSR;
  return mode;
}

void CopyDosAttrib(const std::string& from, const std::string& to) {
  int32_t attributes = ReadDosAttrib(from);
  if (attributes >= 0) WriteDosAttrib(to, attributes);
}

int32_t AttributesOf(const std::string& host, const struct stat& st) {
  int32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= faDirectory;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= faReadOnly;
  int32_t kept = ReadDosAttrib(host);
  if (kept >= 0) attributes |= kept & kKeptInAttribute;
  else if (!S_ISDIR(st.st_mode)) attributes |= faArchive;
  return attributes;
}

// ---- reading folders ----

// The record getdents64 fills (the C library declares no type for it).
struct linux_dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Calls visit(name, type) for each entry of the open folder fd but "." and "..", read straight
// from getdents64 (a directory stream would take the folder's status first, a system call per
// folder); false when the folder cannot be read to its end.
template <typename Visit>
bool ForEachFolderEntry(int fd, Visit&& visit) {
  alignas(8) char buffer[16384];
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0) return got == 0;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct linux_dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      visit(name, entry->d_type);
    }
  }
}

// ---- copying and removing host trees ----

bool SetTimes(const std::string& host, const struct stat& st) {
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  return utimensat(AT_FDCWD, host.c_str(), times, 0) == 0;
}

// Copies a regular file. When the target must not exist it is created exclusively; otherwise an
// existing target must be a writable regular file other than the source.
bool CopyHostFile(const std::string& from, const std::string& to, bool target_must_be_new) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat source;
  if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
    close(in);
    return false;
  }
  struct stat target;
  bool existed = stat(to.c_str(), &target) == 0;
  if (existed && (target_must_be_new || !S_ISREG(target.st_mode) || (target.st_mode & S_IWUSR) == 0 ||
                  (target.st_dev == source.st_dev && target.st_ino == source.st_ino))) {
    close(in);
    return false;
  }
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (existed ? 0 : O_EXCL);
  int out = open(to.c_str(), flags, 0600);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  while (ok) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t wrote = write(out, buffer + done, static_cast<size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        ok = false;
        break;
      }
      done += wrote;
    }
  }
  close(in);
  if (ok) ok = fchmod(out, source.st_mode & 07777) == 0;
  if (close(out) != 0) ok = false;
  if (!ok) {
    unlink(to.c_str());
    return false;
  }
  CopyDosAttrib(from, to);
  SetTimes(to, source);
  return true;
}

// Removes everything in the open folder folder_fd (which it closes), by names relative to it, so a
// deep tree costs no path walks. Links are removed, never followed. A read-only file stays when
// keep_read_only is set, and so do the folders above it. True when everything went.
bool RemoveHostEntries(int folder_fd, bool keep_read_only) {
  std::vector<std::pair<std::string, unsigned char>> entries;
  const bool listed =
      ForEachFolderEntry(folder_fd, [&](const char* name, unsigned char type) { entries.emplace_back(name, type); });
  if (!listed && entries.empty()) {
    close(folder_fd);
    return false;
  }
  // What could be read goes; a folder that could not be read to its end is not reported emptied.
  const int fd = folder_fd;
  bool ok = listed;
  for (const auto& [name, type] : entries) {
    unsigned char kind = type;
    bool writable = true;
    if (type == DT_UNKNOWN || (type == DT_REG && keep_read_only)) {
      struct stat st;
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ok = false;
        continue;
      }
      kind = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      writable = (st.st_mode & S_IWUSR) != 0;
    }
    if (kind == DT_DIR) {
      // An empty folder (the usual state of a staging folder whose files have moved on) goes at
      // once, without being opened and listed.
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) continue;
      const int inner = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0 || !RemoveHostEntries(inner, keep_read_only)) ok = false;
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (kind == DT_REG && keep_read_only && !writable) {
      ok = false;
    } else if (unlinkat(fd, name.c_str(), 0) != 0) {
      ok = false;
    }
  }
  close(fd);
  return ok;
}

// Whether the host path path is folder itself or lies below it.
bool IsAtOrBelow(std::string_view path, std::string_view folder) {
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// Removes the named folders below the open folder root_fd where they are empty: relative host
// paths ("a/b"), each after every folder below it. Each folder on the way is opened once, by name
// relative to the one above it and never through a link; a folder that is not there, not empty or
// not reached stays.
void RemoveEmptyFolders(int root_fd, const std::vector<std::string>& deepest_first) {
  struct OpenFolder {
    std::string_view path;
    int fd;
  };
  std::vector<OpenFolder> chain;  // the folders open below root_fd, each inside the one before
  const auto innermost = [&] { return chain.empty() ? root_fd : chain.back().fd; };
  for (const std::string& folder : deepest_first) {
    const std::string_view path(folder);
    const size_t cut = path.rfind('/');
    const std::string_view parent = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
    while (!chain.empty() && !IsAtOrBelow(parent, chain.back().path)) {
      close(chain.back().fd);
      chain.pop_back();
    }
    bool reached = true;
    for (size_t at = chain.empty() ? 0 : chain.back().path.size() + 1; at < parent.size();) {
      const size_t end = std::min(parent.find('/', at), parent.size());
      const std::string name(parent.substr(at, end - at));
      const int fd = openat(innermost(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        reached = false;
        break;
      }
      chain.push_back({parent.substr(0, end), fd});
      at = end + 1;
    }
    if (reached) unlinkat(innermost(), folder.c_str() + (cut == std::string_view::npos ? 0 : cut + 1), AT_REMOVEDIR);
  }
  for (const OpenFolder& open_folder : chain) close(open_folder.fd);
}

bool RemoveHostTree(const std::string& host) {
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(host.c_str()) == 0;
  const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const bool emptied = fd >= 0 && RemoveHostEntries(fd, false);
  return rmdir(host.c_str()) == 0 && emptied;
}

// Copies a file, link or folder tree to a target that does not exist yet.
bool CopyHostTree(const std::string& from, const std::string& to) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    std::string target(4096, '\0');
    ssize_t length = readlink(from.c_str(), target.data(), target.size());
    if (length < 0) return false;
    target.resize(static_cast<size_t>(length));
    return symlink(target.c_str(), to.c_str()) == 0;
  }
  if (S_ISREG(st.st_mode)) return CopyHostFile(from, to, true);
  if (!S_ISDIR(st.st_mode)) return false;
  if (mkdir(to.c_str(), 0700) != 0) return false;
  DIR* dir = opendir(from.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names)
    if (!CopyHostTree(from + "/" + name, to + "/" + name)) return false;
  chmod(to.c_str(), st.st_mode & 07777);
  CopyDosAttrib(from, to);
  SetTimes(to, st);
  return true;
}

// rename() that never replaces an existing target.
int RenameNoReplace(const std::string& from, const std::string& to) {
  int result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return -1;
    }
    result = rename(from.c_str(), to.c_str());
  }
  return result;
}

// ---- name look-up ----
//
// The environment's look-up walks a Windows name one folder at a time (a stat per component, and a
// folder listing where the exact spelling is missing), which costs dozens of system calls for every
// file an extraction creates. Most names are already spelled as on disk, so the real file system
// first tries the whole name as given: when it exists, every folder on the way matched exactly,
// which is what the walk would have found. Otherwise it steps back to the longest part of the name
// that exists as spelled (the walk would have matched all of it exactly too) and walks only the
// rest, by the same rules. A new file in a folder whose names are remembered (below) costs one stat
// of the folder; in another folder, two stats and one listing; a new folder chain one stat per level.

std::string JoinHost(const std::string& folder, std::string_view name) {
  std::string joined = folder;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

bool HostEntryExists(const std::string& host_path) {
  struct stat st;
  return lstat(host_path.c_str(), &st) == 0;
}

// What the look-up learnt about the path it returns, so that the call that asked for it need not
// stat it again: its status when it exists and is no symbolic link (so stat would say the same), or
// that it does not exist at all.
// When the look-up took the status of the path's folder on the way (a folder spelled as on disk),
// that too: a change the caller makes in the folder then keeps the folder's remembered names.
// When the path is missing, the status of the longest part of it that exists as spelled, if the
// look-up took it (a folder, no link), and how many components that part has: the folder where
// the missing levels begin.
struct KnownStatus {
  enum class Is : uint8_t { Unknown, Present, Missing } is = Is::Unknown;
  struct stat st {};
  bool folder_known = false;
  struct stat folder_st {};
  size_t prefix_components = 0;  // 0: no status of an existing part at hand
  struct stat prefix_st {};

  const struct stat* Folder() const { return folder_known ? &folder_st : nullptr; }
};

// stat() or lstat() of a host path, answered from what the look-up learnt where it can (a path it
// found present is no symbolic link, so both would say the same).
bool StatHost(const std::string& host, const KnownStatus& known, struct stat& st, bool follow_links = true) {
  if (known.is == KnownStatus::Is::Present) {
    st = known.st;
    return true;
  }
  if (known.is == KnownStatus::Is::Missing) {
    errno = ENOENT;
    return false;
  }
  return (follow_links ? stat(host.c_str(), &st) : lstat(host.c_str(), &st)) == 0;
}

// Whether a host name equals component (1251) in upper case by the 1251 rules. The name's ASCII
// bytes read the same in 1251, so a difference among its leading ASCII bytes settles it at once;
// a name with other bytes takes the full conversion, with wanted (component in upper case) made on
// first need.
bool SameNameIgnoringCase(const std::string& name, const std::string& component, std::string& wanted) {
  size_t i = 0;
  for (; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) break;
    if (i >= component.size() || AnsiUpChar(static_cast<char>(c)) != AnsiUpChar(component[i])) return false;
  }
  if (i == name.size()) return i == component.size();
  if (wanted.empty()) wanted = AnsiUpperCase(component);
  const std::string ansi = Utf8ToAnsi(name);
  if (AnsiToUtf8(ansi) != name) return false;  // not spelled exactly by 1251
  return AnsiUpperCase(ansi) == wanted;
}

// ---- folder statuses within one operation ----
//
// Inside a FolderStatusReuse scope the statuses of the folders this file system took are kept
// (the last few), so that the next call of the same operation takes a folder's status from here
// instead of asking for it again. A change this file system makes in a folder replaces the status
// kept for it with the one taken after the change (FolderNames::Update) or forgets it; a change it
// does not follow name by name (a copy, a tree removed, attributes or dates set) forgets them all.
// Statuses are kept per thread, and only for the operation they were taken in.
class FolderStatusMemo {
public:
  bool Find(std::string_view folder, struct stat& st) const {
    const uint64_t operation = FolderStatusReuse::Current();
    if (operation == 0 || operation != operation_) return false;
    for (size_t i = 0; i < count_; ++i)
      if (entries_[i].folder == folder) {
        st = entries_[i].st;
        return true;
      }
    return false;
  }
  // Keeps the status of a folder just taken (anything but a folder is not kept).
  void Keep(std::string_view folder, const struct stat& st) {
    const uint64_t operation = FolderStatusReuse::Current();
    if (operation == 0) return;
    if (operation != operation_) {
      operation_ = operation;
      count_ = 0;
    }
    size_t at = 0;
    while (at < count_ && entries_[at].folder != folder) ++at;
    if (!S_ISDIR(st.st_mode)) {
      if (at < count_) Forget(folder);
      return;
    }
    if (at == count_) {
      // The oldest goes when all places are taken; the strings keep their buffers.
      if (count_ == kSize) std::rotate(entries_.begin(), entries_.begin() + 1, entries_.end());
      else ++count_;
      at = count_ - 1;
      entries_[at].folder.assign(folder);
    }
    entries_[at].st = st;
  }
  // Forgets the status of path and of every folder below it.
  void Forget(std::string_view path) {
    size_t kept = 0;
    for (size_t i = 0; i < count_; ++i) {
      if (!IsAtOrBelow(entries_[i].folder, path)) {
        if (kept != i) std::swap(entries_[kept], entries_[i]);
        ++kept;
      }
    }
    count_ = kept;
  }
  void ForgetAll() { count_ = 0; }

private:
  static constexpr size_t kSize = 4;
  struct Entry {
    std::string folder;
    struct stat st {};
  };
  std::array<Entry, kSize> entries_;
  size_t count_ = 0;
  uint64_t operation_ = 0;
};

thread_local FolderStatusMemo kept_statuses;

// lstat() of a folder on the way, answered from the statuses kept for the operation where it can;
// a folder's status taken here is kept.
int LstatKept(std::string_view path, const char* c_path, struct stat& st) {
  if (kept_statuses.Find(path, st)) return 0;
  const int result = lstat(c_path, &st);
  if (result == 0) kept_statuses.Keep(path, st);
  return result;
}

// ---- remembered folder names ----
//
// A name that is not spelled as on disk costs a listing of its folder, and so does every new name:
// a file may already be there in another case. An extraction makes thousands of new names, in as
// many folders as its archive has, in whatever order the archive holds them; so the look-up
// remembers, for every folder it listed or made, which names are there, with the folder's status at
// the time (device, inode, modification and change times to the nanosecond, size, link count). A
// record is used only while the folder's status is unchanged, so a change by anyone else makes the
// folder listed again.
//
// A record keeps a 32-bit hash of each name in upper case by the 1251 rules, not the name: it can
// say for certain that no spelling of a name is there, which is what a new name needs; when a hash
// matches (the name is there, or another one shares its hash) the caller tries the exact spelling
// and then lists the folder. That costs 16 bytes or less per name, so records are kept for the
// kMaxRecords folders used last, which covers the folders an archive jumps between; past
// kMaxRememberedNames names in all they are forgotten and built up anew.
//
// A record is keyed by the folder's path but answers only while the folder there has the identity
// and status it was taken with, so a record left under the old path of a folder that moved (with
// those of the folders below it) can never answer for another folder: only the record of the path
// removed or moved itself is dropped at once, the others age out.
//
// The changes this file system makes itself update the record of their folder at once (a new name
// is added, a deleted or moved one taken out, and the folder's new status taken), but only when the
// record was right just before the change: the caller passes the folder's status taken before it,
// and a record that no longer matches it (someone else changed the folder meanwhile) is dropped
// rather than brought up to date with a name missing. A copy or a move between devices drops the
// records involved.

struct FolderStatus {
  dev_t dev;
  ino_t ino;
  struct timespec mtime;
  struct timespec ctime;
  off_t size;
  nlink_t nlink;

  static FolderStatus Of(const struct stat& st) {
    return FolderStatus{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, st.st_size, st.st_nlink};
  }
  bool operator==(const FolderStatus& o) const {
    return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec && size == o.size && nlink == o.nlink;
  }
};

// The hash of a 1251 name in upper case (FNV-1a). 0 and 1 are kept for the name set's empty and
// removed slots.
uint32_t FoldedNameHash(std::string_view ansi) {
  uint32_t hash = 2166136261u;
  for (const char c : ansi) hash = (hash ^ static_cast<unsigned char>(AnsiUpChar(c))) * 16777619u;
  return hash < 2 ? hash + 2 : hash;
}

// The same hash of a host name (UTF-8); false for a name that 1251 cannot spell exactly, which no
// Windows name matches.
bool HostNameHash(const std::string& name, uint32_t& hash) {
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    hash = FoldedNameHash(name);
    return true;
  }
  const std::string ansi = Utf8ToAnsi(name);
  if (AnsiToUtf8(ansi) != name) return false;
  hash = FoldedNameHash(ansi);
  return true;
}

// A multiset of name hashes: open addressing over a power-of-two table, at most three quarters
// full, and at least twice as large as its names when it grows (5 to 16 bytes a name).
class NameHashes {
public:
  bool Contains(uint32_t hash) const {
    if (slots_.empty()) return false;
    for (size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      if (slots_[i] == hash) return true;
      if (slots_[i] == kEmpty) return false;
    }
  }
  void Insert(uint32_t hash) {
    if ((used_ + 1) * 4 > slots_.size() * 3) Rehash(std::max<size_t>(8, (live_ + 1) * 2));
    size_t i = hash & Mask();
    while (slots_[i] != kEmpty && slots_[i] != kRemoved) i = (i + 1) & Mask();
    if (slots_[i] == kEmpty) ++used_;
    slots_[i] = hash;
    ++live_;
  }
  void Erase(uint32_t hash) {
    if (slots_.empty()) return;
    for (size_t i = hash & Mask(); slots_[i] != kEmpty; i = (i + 1) & Mask())
      if (slots_[i] == hash) {
        slots_[i] = kRemoved;
        --live_;
        return;
      }
  }
  size_t Size() const { return live_; }

private:
  static constexpr uint32_t kEmpty = 0;
  static constexpr uint32_t kRemoved = 1;

  size_t Mask() const { return slots_.size() - 1; }
  void Rehash(size_t at_least) {
    size_t size = 8;
    while (size < at_least) size *= 2;
    std::vector<uint32_t> old = std::move(slots_);
    slots_.assign(size, kEmpty);
    used_ = live_ = 0;
    for (const uint32_t hash : old)
      if (hash != kEmpty && hash != kRemoved) Insert(hash);
  }

  std::vector<uint32_t> slots_;
  size_t used_ = 0;  // slots not empty, removed ones included
  size_t live_ = 0;
};

class FolderNames {
public:
  // The entry of folder whose name equals component without regard to case ("" when none does).
  // folder_st is the folder's status just taken (it is a folder, no link), or null when unknown.
  std::string FindIgnoringCase(const std::string& folder, const struct stat* folder_st, const std::string& component) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (folder_st != nullptr) {
      const Record* known = Valid(folder, *folder_st);
      if (known != nullptr && !known->names.Contains(FoldedNameHash(component))) return "";
    }
    Record fresh;
    std::string found;
    if (!List(folder, component, fresh, found)) return "";
    Remember(folder, std::move(fresh));
    return found;
  }

  // Whether the record of folder, still valid for its status folder_st just taken, rules out
  // every spelling of component. False when it does not, or when no valid record is at hand.
  bool KnownMissing(std::string_view folder, const struct stat& folder_st, std::string_view component) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Record* known = Valid(folder, folder_st);
    return known != nullptr && !known->names.Contains(FoldedNameHash(component));
  }

  // The status of host_path's folder before this file system changes something in it, when the
  // folder has a record (there is nothing to keep up to date otherwise).
  std::optional<struct stat> FolderBeforeChange(const std::string& host_path) {
    const std::string folder = Split(host_path).first;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (records_.find(folder) == records_.end()) return std::nullopt;
    }
    struct stat st;
    if (LstatKept(folder, folder.c_str(), st) != 0) return std::nullopt;
    return st;
  }

  // This file system has just made host_path (a file or a folder). folder_before is the status of
  // its folder taken before the change (null when the caller has none).
  void Created(const std::string& host_path, const struct stat* folder_before) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto [folder, name] = Split(host_path);
    Update(folder, folder_before, nullptr, &name);
  }

  // This file system has just made the folder host_path: it is known to be empty. made, when
  // given, receives its status (the status before a change inside it).
  void CreatedFolder(const std::string& host_path, const struct stat* parent_before, struct stat* made = nullptr) {
    Created(host_path, parent_before);
    struct stat st;
    if (lstat(host_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    kept_statuses.Keep(host_path, st);
    if (made != nullptr) *made = st;
    Record empty;
    empty.status = FolderStatus::Of(st);
    std::lock_guard<std::mutex> lock(mutex_);
    Remember(host_path, std::move(empty));
  }

  // This file system has just removed host_path (a file or a folder).
  void Removed(const std::string& host_path, const struct stat* folder_before) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_statuses.Forget(host_path);
    Drop(host_path);
    const auto [folder, name] = Split(host_path);
    Update(folder, folder_before, &name, nullptr);
  }

  // This file system has just moved from to to (renamed in place when both are in one folder).
  void Moved(const std::string& from, const struct stat* from_folder_before, const std::string& to,
             const struct stat* to_folder_before) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_statuses.Forget(from);
    Drop(from);
    const auto [from_folder, from_name] = Split(from);
    const auto [to_folder, to_name] = Split(to);
    if (from_folder == to_folder) {
      Update(from_folder, from_folder_before, &from_name, &to_name);
    } else {
      Update(from_folder, from_folder_before, &from_name, nullptr);
      Update(to_folder, to_folder_before, nullptr, &to_name);
    }
  }

  // This file system is about to change host_path in ways it does not follow name by name (a copy,
  // a move between devices): forget its folder's record and those of the path and all below it.
  void Changing(const std::string& host_path) {
    kept_statuses.ForgetAll();
    std::lock_guard<std::mutex> lock(mutex_);
    DropBelow(host_path);
    Drop(Split(host_path).first);
  }

private:
  // Names remembered in all, over every folder (at most about two megabytes of tables), and
  // folders remembered (some hundred kilobytes for their paths and records).
  static constexpr size_t kMaxRememberedNames = size_t{1} << 18;
  static constexpr size_t kMaxRecords = 1024;

  struct Record {
    FolderStatus status{};
    NameHashes names;
    uint64_t last_use = 0;
  };

  static std::pair<std::string, std::string> Split(const std::string& host_path) {
    const size_t cut = host_path.rfind('/');
    if (cut == std::string::npos) return {"", host_path};
    return {cut == 0 ? "/" : host_path.substr(0, cut), host_path.substr(cut + 1)};
  }

  // The folder's record when it matches the status st.
  const Record* Valid(std::string_view folder, const struct stat& st) {
    const auto it = records_.find(folder);
    if (it == records_.end() || !(it->second.status == FolderStatus::Of(st))) return nullptr;
    it->second.last_use = ++uses_;
    return &it->second;
  }

  // After a change of this file system's own in folder: takes the folder's new status and the
  // names removed and added into its record. The record is dropped instead when it did not match
  // the status before the change (someone else changed the folder too), that status is unknown,
  // or the folder is no longer a folder.
  void Update(const std::string& folder, const struct stat* before, const std::string* removed,
              const std::string* added) {
    // The folder changed: a status kept for it from before is replaced below, or forgotten.
    const auto it = records_.find(folder);
    if (it == records_.end()) {
      kept_statuses.Forget(folder);
      return;
    }
    Record& record = it->second;
    struct stat st;
    if (before == nullptr || !(record.status == FolderStatus::Of(*before)) || lstat(folder.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      kept_statuses.Forget(folder);
      Drop(folder);
      return;
    }
    kept_statuses.Keep(folder, st);
    record.status = FolderStatus::Of(st);
    record.last_use = ++uses_;
    uint32_t hash;
    if (removed != nullptr && HostNameHash(*removed, hash)) {
      const size_t size = record.names.Size();
      record.names.Erase(hash);
      total_names_ -= size - record.names.Size();
    }
    // A multiset: a name sharing its hash with another keeps the hash there when the other goes.
    if (added != nullptr && HostNameHash(*added, hash)) {
      record.names.Insert(hash);
      if (++total_names_ > kMaxRememberedNames) Forget();
    }
  }

  // Forgets the records of host_path and of every folder below it.
  void DropBelow(const std::string& host_path) {
    for (auto it = records_.begin(); it != records_.end();) {
      if (IsAtOrBelow(it->first, host_path)) {
        total_names_ -= it->second.names.Size();
        it = records_.erase(it);
      } else {
        ++it;
      }
    }
  }
  void Drop(const std::string& folder) {
    const auto it = records_.find(folder);
    if (it == records_.end()) return;
    total_names_ -= it->second.names.Size();
    records_.erase(it);
  }
  // Drops the records used longest ago, half of them at once, so that a run through thousands of
  // folders does not search for the oldest record each time.
  void ForgetOlderHalf() {
    std::vector<uint64_t> uses;
    uses.reserve(records_.size());
    for (const auto& entry : records_) uses.push_back(entry.second.last_use);
    auto middle = uses.begin() + static_cast<std::ptrdiff_t>(uses.size() / 2);
    std::nth_element(uses.begin(), middle, uses.end());
    const uint64_t keep_from = *middle;
    for (auto it = records_.begin(); it != records_.end();) {
      if (it->second.last_use < keep_from) {
        total_names_ -= it->second.names.Size();
        it = records_.erase(it);
      } else {
        ++it;
      }
    }
  }
  void Forget() {
    records_.clear();
    total_names_ = 0;
  }
  void Remember(const std::string& folder, Record&& record) {
    Drop(folder);
    if (total_names_ + record.names.Size() > kMaxRememberedNames) Forget();
    if (records_.size() >= kMaxRecords) ForgetOlderHalf();
    record.last_use = ++uses_;
    total_names_ += record.names.Size();
    records_.insert_or_assign(folder, std::move(record));
  }

  // Reads the folder's names (straight from getdents64, which spares the stream's own status
  // calls) into a record, with its status taken before them, and finds the first that equals
  // component without regard to case; false when the folder cannot be read.
  static bool List(const std::string& folder, const std::string& component, Record& record, std::string& found) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok) record.status = FolderStatus::Of(st);
    const uint32_t wanted_hash = FoldedNameHash(component);
    std::string wanted;
    if (ok) {
      ok = ForEachFolderEntry(fd, [&](const char* entry_name, unsigned char) {
        const std::string name = entry_name;
        uint32_t hash;
        if (!HostNameHash(name, hash)) return;
        record.names.Insert(hash);
        if (found.empty() && hash == wanted_hash && SameNameIgnoringCase(name, component, wanted)) found = name;
      });
    }
    close(fd);
    return ok;
  }

  std::mutex mutex_;
  // Looked up by a view of a longer path as well, without a copy of the folder's part.
  struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
  };
  std::unordered_map<std::string, Record, PathHash, std::equal_to<>> records_;
  size_t total_names_ = 0;
  uint64_t uses_ = 0;
};

FolderNames& Listings() {
  static FolderNames names;
  return names;
}

// lstat() of the part of path that ends at end, without copying it.
// Folders' statuses kept for the operation answer (see FolderStatusMemo).
int LstatPrefix(std::string& path, size_t end, struct stat& st) {
  if (end == path.size()) return LstatKept(path, path.c_str(), st);
  const char saved = path[end];
  path[end] = '\0';
  const int result = LstatKept(std::string_view(path.data(), end), path.c_str(), st);
  path[end] = saved;
  return result;
}

// An absolute Windows name ("X:\...") on a mapped drive spelled as a host path, letter case as
// given: its components as views of the name ("." dropped, ".." taking the one before away), and
// the host spelling (an ASCII component reads the same in UTF-8) in which ends[i] is where the path
// of the first i + 1 components ends and begins[i] where the component begins. The look-up runs
// several times for every file an extraction writes, so the lists are kept from call to call (per
// thread) rather than allocated each time.
struct SpelledName {
  std::vector<std::string_view> parts;
  std::vector<size_t> ends;
  std::vector<size_t> begins;
  std::string exact;
  const std::string* drive_root = nullptr;  // the drive's host folder
};

// Fills name for windows_path; false for a name that is not absolute or whose drive is not mapped.
bool SpellHostName(const std::string& windows_path, SpelledName& name) {
  if (windows_path.size() < 3 || windows_path[1] != ':' || !IsSeparator(windows_path[2])) return false;
  const auto& drives = Environment().Drives();
  const auto drive = drives.find(UpCaseAscii(windows_path[0]));
  if (drive == drives.end()) return false;
  name.drive_root = &drive->second;
  // One pass over the name: each component goes to the host spelling as it is found, and ".."
  // takes the one before back out of it.
  std::vector<std::string_view>& parts = name.parts;
  std::string& exact = name.exact;
  parts.clear();
  name.begins.clear();
  name.ends.clear();
  exact.clear();
  exact.reserve(drive->second.size() + windows_path.size() * 2);
  exact = drive->second;
  const char* const text = windows_path.data();
  const size_t size = windows_path.size();
  for (size_t start = 3; start <= size;) {
    size_t end = start;
    bool ascii = true;
    for (; end < size && !IsSeparator(text[end]); ++end) ascii = ascii && static_cast<unsigned char>(text[end]) < 0x80;
    const std::string_view part(text + start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) continue;
      parts.pop_back();
      name.begins.pop_back();
      name.ends.pop_back();
      exact.resize(name.ends.empty() ? drive->second.size() : name.ends.back());
      continue;
    }
    if (exact.empty() || exact.back() != '/') exact += '/';
    name.begins.push_back(exact.size());
    if (ascii) exact.append(part);
    else exact += AnsiToUtf8(std::string(part));
    name.ends.push_back(exact.size());
    parts.push_back(part);
  }
  return true;
}

// The host path of an absolute Windows name ("X:\..."), as WineEnvironment::HostPath gives it.
// A caller that expects the name to be missing (it is about to create it) says so: the look-up
// then asks the parent folder first, and a remembered listing of it answers without a stat of the
// name itself. existing, when given, receives how many of the name's leading components were found
// on disk; the others end the host path as spelled.
std::string ResolveHostPath(const std::string& windows_path, KnownStatus* known = nullptr,
                            bool expect_missing = false, size_t* existing = nullptr) {
  thread_local SpelledName spelling;
  if (!SpellHostName(windows_path, spelling)) return Environment().HostPath(windows_path);
  const std::vector<std::string_view>& parts = spelling.parts;
  if (existing != nullptr) *existing = 0;
  if (parts.empty()) return *spelling.drive_root;
  const size_t count = parts.size();
  const std::vector<size_t>& ends = spelling.ends;
  const std::vector<size_t>& begins = spelling.begins;
  std::string& exact = spelling.exact;
  const std::string* const drive_root = spelling.drive_root;
  auto spelled = [&](size_t i) { return std::string_view(exact).substr(begins[i], ends[i] - begins[i]); };
  auto folder_seen = [&](const struct stat& folder_st) {
    if (known != nullptr && S_ISDIR(folder_st.st_mode)) {
      known->folder_known = true;
      known->folder_st = folder_st;
    }
  };
  auto present = [&](const struct stat& st) {
    if (existing != nullptr) *existing = count;
    if (known != nullptr && !S_ISLNK(st.st_mode)) {
      known->is = KnownStatus::Is::Present;
      known->st = st;
    }
    return std::move(exact);  // the look-up ends here
  };

  // The longest prefix that exists as spelled, tried from the whole name backwards (from its folder
  // when the name is expected to be missing): the walk matches each of its components exactly.
  // matched counts its components; prefix_st is its status once matched < count.
  size_t matched = count;
  struct stat st;
  struct stat prefix_st;
  int missing_error = 0;
  bool searched = false;  // the backward search has already stopped at matched
  if (expect_missing && count >= 2) {
    if (LstatPrefix(exact, ends[count - 2], prefix_st) != 0) {
      missing_error = errno;  // a missing folder: the whole name is missing the same way
      matched = count - 2;
    } else {
      folder_seen(prefix_st);
      if (S_ISDIR(prefix_st.st_mode) &&
          Listings().KnownMissing(std::string_view(exact).substr(0, ends[count - 2]), prefix_st, parts.back())) {
        if (known != nullptr) known->is = KnownStatus::Is::Missing;
        if (existing != nullptr) *existing = count - 1;
        return exact;
      }
      if (lstat(exact.c_str(), &st) == 0) return present(st);
      missing_error = errno;
      matched = count - 1;
      searched = true;
    }
  } else {
    // A folder whose status the operation already took, and whose remembered names rule the name
    // out, answers without a look at the name itself.
    struct stat kept_folder;
    if (count >= 2 && kept_statuses.Find(std::string_view(exact).substr(0, ends[count - 2]), kept_folder) &&
        S_ISDIR(kept_folder.st_mode) &&
        Listings().KnownMissing(std::string_view(exact).substr(0, ends[count - 2]), kept_folder, parts.back())) {
      folder_seen(kept_folder);
      if (known != nullptr) known->is = KnownStatus::Is::Missing;
      if (existing != nullptr) *existing = count - 1;
      return exact;
    }
    if (LstatKept(exact, exact.c_str(), st) == 0) return present(st);
    missing_error = errno;
    --matched;
  }
  if (!searched) {
    while (matched > 0 && LstatPrefix(exact, ends[matched - 1], prefix_st) != 0) --matched;
    if (matched == count - 1 && matched > 0) folder_seen(prefix_st);
    if (known != nullptr && matched > 0 && S_ISDIR(prefix_st.st_mode)) {
      known->prefix_components = matched;
      known->prefix_st = prefix_st;
    }
  }

  // The walk from there on: each component as spelled, else without regard to case, and once one
  // is not found at all the rest keep the case they were given.
  std::string host = matched == 0 ? *drive_root : exact.substr(0, ends[matched - 1]);
  bool found_so_far = true;
  for (size_t i = matched; i < count; ++i) {
    std::string name;
    if (found_so_far) {
      // The first one was already tried as spelled by the backward search.
      if (i > matched && HostEntryExists(JoinHost(host, spelled(i)))) {
        name = spelled(i);
      } else {
        // The existing prefix's status is at hand for the first component after it; a folder
        // (no link) can have its listing remembered.
        const bool prefix_known = i == matched && matched > 0 && S_ISDIR(prefix_st.st_mode);
        name = Listings().FindIgnoringCase(host, prefix_known ? &prefix_st : nullptr, std::string(parts[i]));
      }
    }
    if (name.empty()) {
      if (found_so_far && existing != nullptr) *existing = i;
      found_so_far = false;
      name = spelled(i);
    }
    host = JoinHost(host, name);
  }
  if (found_so_far && existing != nullptr) *existing = count;
  // The whole name as spelled was found missing above; stat would fail on it the same way.
  if (known != nullptr && host == exact && (missing_error == ENOENT || missing_error == ENOTDIR))
    known->is = KnownStatus::Is::Missing;
  return host;
}

// ---- the open file ----

class PosixFileHandle : public FileHandle {
public:
  explicit PosixFileHandle(int fd) : fd_(fd) {}
  ~PosixFileHandle() override { close(fd_); }
  PosixFileHandle(const PosixFileHandle&) = delete;
  PosixFileHandle& operator=(const PosixFileHandle&) = delete;

  int64_t Read(void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    int64_t done = 0;
    while (done < count) {
      ssize_t got = read(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return done > 0 ? done : -1;
      if (got == 0) break;
      done += got;
    }
    return done;
  }
  int64_t ReadAt(void* buffer, int64_t count, int64_t offset) override {
    if (count <= 0) return 0;
    int64_t done = 0;
    while (done < count) {
      ssize_t got = pread(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done),
                          static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return done > 0 ? done : -1;
      if (got == 0) break;
      done += got;
    }
    return done;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    int64_t done = 0;
    while (done < count) {
      ssize_t wrote = write(fd_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return done > 0 ? done : -1;
      done += wrote;
    }
    return done;
  }
  int64_t Seek(int64_t offset, int origin) override {
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    off_t result = lseek(fd_, static_cast<off_t>(offset), whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
  }
  int64_t Size() override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return -1;
    mode_ = st.st_mode;
    return static_cast<int64_t>(st.st_size);
  }
  bool Truncate(int64_t size) override { return size >= 0 && ftruncate(fd_, static_cast<off_t>(size)) == 0; }
  int32_t GetDate() override {
    struct stat st;
    return fstat(fd_, &st) == 0 ? UnixTimeToDosDateTime(st.st_mtim.tv_sec) : -1;
  }
  bool SetDate(int32_t dos_date_time) override {
    int64_t unix_time;
    if (!DosDateTimeToUnixTime(dos_date_time, unix_time)) return false;
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unix_time), 0}};
    return futimens(fd_, times) == 0;
  }
  bool SetAttributes(int32_t attributes) override {
    // Only the file's type and mode are needed: the ones Size took just before (the extraction
    // asks for both in turn), else fresh ones.
    struct stat st;
    st.st_mode = mode_;
    if (mode_ == 0 && fstat(fd_, &st) != 0) return false;
    const mode_t mode = ModeForAttributes(st, attributes);
    if (mode != (st.st_mode & 07777)) {
      mode_ = 0;
      if (fchmod(fd_, mode) != 0) return false;
      mode_ = (st.st_mode & ~static_cast<mode_t>(07777)) | mode;
    }
    char buffer[16];
    const int length = FormatDosAttrib(attributes, buffer);
    fsetxattr(fd_, kDosAttribName, buffer, static_cast<size_t>(length), 0);
    return true;
  }

private:
  int fd_;
  mode_t mode_ = 0;  // the file's type and mode as last seen through this handle; 0 when unknown
};

// ---- the file system ----

class PosixFileSystem : public IFileSystem {
public:
  std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode mode, std::string& error) override {
    KnownStatus known;
    std::string host = HostPathKnown(path, known, mode == OpenMode::Create);
    if (host.empty()) {
      error = SystemMessage(ENOENT);
      return nullptr;
    }
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::Read: flags |= O_RDONLY; break;
      case OpenMode::ReadWrite: flags |= O_RDWR; break;
      case OpenMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    struct stat st;
    if (StatHost(host, known, st)) {
      if (S_ISDIR(st.st_mode)) {
        error = SystemMessage(EISDIR);
        return nullptr;
      }
      // Read-only files refuse writing whoever asks, as on Windows.
      if (mode != OpenMode::Read && (st.st_mode & S_IWUSR) == 0) {
        error = SystemMessage(EACCES);
        return nullptr;
      }
    }
    int fd = open(host.c_str(), flags, 0666);
    if (fd < 0) {
      error = SystemMessage(errno);
      return nullptr;
    }
    if (mode == OpenMode::Create && known.is != KnownStatus::Is::Present) Listings().Created(host, known.Folder());
    return std::make_unique<PosixFileHandle>(fd);
  }

  bool FileExists(const std::string& path) override {
    struct stat st;
    KnownStatus known;
    std::string host = HostPathKnown(path, known);
    return !host.empty() && StatHost(host, known, st) && !S_ISDIR(st.st_mode);
  }
  bool DirectoryExists(const std::string& path) override {
    struct stat st;
    KnownStatus known;
    std::string host = HostPathKnown(path, known);
    return !host.empty() && StatHost(host, known, st) && S_ISDIR(st.st_mode);
  }
  bool CreateDirectory(const std::string& path) override {
    KnownStatus known;
    std::string host = HostPathKnown(path, known, true);
    if (host.empty() || known.is == KnownStatus::Is::Present || mkdir(host.c_str(), 0777) != 0) return false;
    Listings().CreatedFolder(host, known.Folder());
    return true;
  }
  bool RemoveDirectory(const std::string& path) override {
    std::string host = HostPath(path);
    if (host.empty()) return false;
    const std::optional<struct stat> folder_before = Listings().FolderBeforeChange(host);
    if (rmdir(host.c_str()) != 0) return false;
    Listings().Removed(host, folder_before ? &*folder_before : nullptr);
    return true;
  }
  bool DeleteFile(const std::string& path) override {
    KnownStatus known;
    std::string host = HostPathKnown(path, known);
    struct stat st;
    if (host.empty() || !StatHost(host, known, st, false) || S_ISDIR(st.st_mode)) return false;
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return false;
    const std::optional<struct stat> folder_before = Listings().FolderBeforeChange(host);
    if (unlink(host.c_str()) != 0) return false;
    Listings().Removed(host, folder_before ? &*folder_before : nullptr);
    return true;
  }

  bool MoveFile(const std::string& from, const std::string& to) override {
    KnownStatus target_known;
    std::string target = HostPathKnown(to, target_known, true);
    if (target_known.is == KnownStatus::Is::Missing && RenameAsSpelled(from, target, target_known)) return true;
    KnownStatus source_known;
    std::string source = HostPathKnown(from, source_known);
    struct stat source_st;
    if (source.empty() || target.empty() || !StatHost(source, source_known, source_st, false)) return false;
    const std::optional<struct stat> source_folder = Listings().FolderBeforeChange(source);
    const struct stat* source_folder_before = source_folder ? &*source_folder : nullptr;
    struct stat target_st;
    if (StatHost(target, target_known, target_st, false)) {
      if (target_st.st_dev != source_st.st_dev || target_st.st_ino != source_st.st_ino) return false;
      // The same file under another spelling: a change of letter case only.
      std::string name = to;
      while (!name.empty() && IsSeparator(name.back())) name.pop_back();
      size_t cut = name.find_last_of("\\/:");
      name = AnsiToUtf8(cut == std::string::npos ? name : name.substr(cut + 1));
      std::string renamed = target.substr(0, target.rfind('/') + 1) + name;
      if (renamed == source) return true;
      if (rename(source.c_str(), renamed.c_str()) != 0) return false;
      Listings().Moved(source, source_folder_before, renamed, source_folder_before);
      return true;
    }
    // A folder cannot move into itself.
    if (target.compare(0, source.size() + 1, source + "/") == 0) return false;
    if (RenameNoReplace(source, target) == 0) {
      Listings().Moved(source, source_folder_before, target, target_known.Folder());
      return true;
    }
    if (errno != EXDEV) return false;
    Listings().Changing(source);
    Listings().Changing(target);
    if (!CopyHostTree(source, target)) {
      RemoveHostTree(target);
      return false;
    }
    if (S_ISDIR(source_st.st_mode)) return RemoveHostTree(source);
    if (unlink(source.c_str()) != 0) {
      RemoveHostTree(target);
      return false;
    }
    return true;
  }

  // MoveFile to a target known to be missing, from the source as spelled: when the rename succeeds
  // the source was there as spelled, which is the name its look-up would have found, so the look-up
  // (a stat of the source) is left out. False, with nothing changed, when the rename fails for any
  // reason; MoveFile then goes the whole way, which meets the same failure or finds the source in
  // another case, or copies across devices.
  bool RenameAsSpelled(const std::string& from, const std::string& target, const KnownStatus& target_known) {
    thread_local SpelledName spelling;
    if (!SpellHostName(AbsolutePath(from), spelling) || spelling.parts.empty()) return false;
    const std::string& source = spelling.exact;
    // A folder cannot move into itself.
    if (target.compare(0, source.size() + 1, source + "/") == 0) return false;
    const std::optional<struct stat> source_folder = Listings().FolderBeforeChange(source);
    if (RenameNoReplace(source, target) != 0) return false;
    Listings().Moved(source, source_folder ? &*source_folder : nullptr, target, target_known.Folder());
    return true;
  }

  bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) override {
    std::string source = HostPath(from);
    std::string target = HostPath(to);
    if (source.empty() || target.empty()) return false;
    Listings().Changing(target);
    return CopyHostFile(source, target, fail_if_exists);
  }

  int32_t GetFileAttributes(const std::string& path) override {
    KnownStatus known;
    std::string host = HostPathKnown(path, known);
    struct stat st;
    if (host.empty() || !StatHost(host, known, st)) return -1;
    return AttributesOf(host, st);
  }
  bool SetFileAttributes(const std::string& path, int32_t attributes) override {
    KnownStatus known;
    std::string host = HostPathKnown(path, known);
    struct stat st;
    if (host.empty() || !StatHost(host, known, st)) return false;
    const mode_t mode = ModeForAttributes(st, attributes);
    kept_statuses.ForgetAll();
    if (mode != (st.st_mode & 07777) && chmod(host.c_str(), mode) != 0) return false;
    WriteDosAttrib(host, attributes);
    return true;
  }
  int32_t FileAge(const std::string& path) override {
    KnownStatus known;
    std::string host = HostPathKnown(path, known);
    struct stat st;
    if (host.empty() || !StatHost(host, known, st) || S_ISDIR(st.st_mode)) return -1;
    return UnixTimeToDosDateTime(st.st_mtim.tv_sec);
  }
  bool SetFileDate(const std::string& path, int32_t dos_date_time) override {
    std::string host = HostPath(path);
    int64_t unix_time;
    if (host.empty() || !DosDateTimeToUnixTime(dos_date_time, unix_time)) return false;
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unix_time), 0}};
    kept_statuses.ForgetAll();
    return utimensat(AT_FDCWD, host.c_str(), times, 0) == 0;
  }

  // On the host tree itself; a link to a folder is not followed (the base version would empty the
  // folder it points to, wherever that is).
  void DeleteTree(const std::string& folder) override {
    const std::string host = HostPath(folder);
    if (host.empty()) return;
    const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    Listings().Changing(host);
    RemoveHostEntries(fd, true);
    rmdir(host.c_str());
  }

  // The named subfolders go first, deepest first, without a listing; only when the folder is still
  // not empty after them (a file was left, a folder came from elsewhere) is what remains listed
  // and removed as DeleteTree does.
  void DeleteEmptiedTree(const std::string& folder, const std::vector<std::string>& subfolders) override {
    const std::string host = HostPath(folder);
    if (host.empty()) return;
    const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    Listings().Changing(host);
    // The host spelling of each name below the folder; a name spelled otherwise on disk is not
    // found and stays for the listing.
    const std::string prefix = WithoutTrailingSeparators(folder) + "\\";
    std::vector<std::string> below;
    below.reserve(subfolders.size());
    for (const std::string& subfolder : subfolders) {
      if (subfolder.size() <= prefix.size() || subfolder.compare(0, prefix.size(), prefix) != 0) continue;
      // Only ordinary names below the folder: none leads out of it.
      std::string relative(subfolder, prefix.size());
      bool ordinary = true;
      bool ascii = true;
      for (size_t start = 0; ordinary && start <= relative.size();) {
        size_t end = start;
        for (; end < relative.size() && !IsSeparator(relative[end]); ++end) {
          if (static_cast<unsigned char>(relative[end]) >= 0x80) ascii = false;
        }
        const std::string_view part(relative.data() + start, end - start);
        ordinary = !part.empty() && part != "." && part != "..";
        if (end < relative.size()) relative[end] = '/';
        start = end + 1;
      }
      if (!ordinary) continue;
      below.push_back(ascii ? std::move(relative) : AnsiToUtf8(relative));
    }
    // A folder's path begins with that of every folder above it, so it sorts after them.
    std::sort(below.begin(), below.end(), std::greater<>());
    RemoveEmptyFolders(fd, below);
    if (rmdir(host.c_str()) == 0) {
      close(fd);
      return;
    }
    RemoveHostEntries(fd, true);
    rmdir(host.c_str());
  }

  // One look-up finds how much of the name exists (matching letter case as every look-up does);
  // the missing levels are then made in order. Names with "." or ".." parts, or whose drive root
  // is missing, go level by level as the base version does.
  bool ForceDirectories(const std::string& path, bool* made) override {
    const std::string folder = AbsolutePath(WithoutTrailingSeparators(path));
    const size_t count = OrdinaryComponents(folder);
    if (count == 0) return IFileSystem::ForceDirectories(path, made);
    KnownStatus known;
    size_t existing = 0;
    const std::string host = ResolveHostPath(folder, &known, false, &existing);
    if (host.empty() || existing == 0) return IFileSystem::ForceDirectories(path, made);
    if (existing == count) {
      struct stat st;
      return StatHost(host, known, st) && S_ISDIR(st.st_mode);
    }
    // host ends with the missing levels as spelled, one name per level: step back over them, then
    // make them from the first.
    size_t end = host.size();
    for (size_t i = existing; i < count; ++i) end = host.rfind('/', end - 1);
    // Every level made is remembered as empty, with its status as the one before the next level.
    std::optional<struct stat> parent_before;
    bool first = true;
    while (end < host.size()) {
      end = std::min(host.find('/', end + 1), host.size());
      const std::string level = host.substr(0, end);
      // The status of the first level's folder: the look-up took it already when only the last
      // level is missing (it is the name's folder), or when the existing part was found as spelled
      // (the folder where its backward search stopped); else it is taken now.
      if (first) {
        if (existing == count - 1 && known.Folder() != nullptr)
          parent_before = *known.Folder();
        else if (known.prefix_components == existing)
          parent_before = known.prefix_st;
        else
          parent_before = Listings().FolderBeforeChange(level);
      }
      first = false;
      if (mkdir(level.c_str(), 0777) == 0) {
        struct stat level_st;
        level_st.st_mode = 0;
        Listings().CreatedFolder(level, parent_before ? &*parent_before : nullptr, &level_st);
        parent_before = S_ISDIR(level_st.st_mode) ? std::optional<struct stat>(level_st) : std::nullopt;
        if (end == host.size() && made != nullptr) *made = true;
        continue;
      }
      // Someone else may have made it meanwhile; anything but a folder there is a failure.
      struct stat st;
      if (errno != EEXIST || stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
      parent_before.reset();
    }
    return true;
  }

  std::vector<DirEntry> ListDirectory(const std::string& path) override {
    std::vector<DirEntry> entries;
    std::string host = HostPath(path);
    if (host.empty()) return entries;
    DIR* dir = opendir(host.c_str());
    if (dir == nullptr) return entries;
    while (const dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = host == "/" ? "/" + name : host + "/" + name;
      struct stat st;
      if (stat(child.c_str(), &st) != 0 && lstat(child.c_str(), &st) != 0) continue;
      DirEntry item;
      item.Name = Utf8ToAnsi(name);
      item.Attributes = AttributesOf(child, st);
      item.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
      item.DosDateTime = UnixTimeToDosDateTime(st.st_mtim.tv_sec);
      entries.push_back(std::move(item));
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return AnsiCompareText(a.Name, b.Name) < 0; });
    return entries;
  }

  DriveType GetDriveType(const std::string& root) override {
    char letter = RootLetter(root);
    if (letter == 0) return DriveType::NoRootDir;
    const auto& drives = Environment().Drives();
    auto drive = drives.find(letter);
    struct stat st;
    if (drive == drives.end() || stat(drive->second.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return DriveType::NoRootDir;
    std::string kind;
    try {
      TRegistry registry;
      registry.SetRootKey(HKEY_LOCAL_MACHINE);
      if (registry.OpenKeyReadOnly("Software\\Wine\\Drives"))
        kind = LowerCase(registry.ReadString(std::string(1, LowCaseAscii(letter)) + ":"));
    } catch (const Exception&) {
      kind.clear();  // a value of another type says nothing about the drive
    }
    if (kind == "floppy") return DriveType::Removable;
    if (kind == "cdrom") return DriveType::CDRom;
    if (kind == "network") return DriveType::Remote;
    if (kind == "ramdisk") return DriveType::RamDisk;
    return DriveType::Fixed;
  }

  bool GetVolumeLabel(const std::string& root, std::string& label) override {
    char letter = RootLetter(root);
    if (letter == 0) return false;
    const auto& drives = Environment().Drives();
    auto drive = drives.find(letter);
    if (drive == drives.end()) return false;
    std::string file = drive->second == "/" ? "/.windows-label" : drive->second + "/.windows-label";
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[1024];
    ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    if (got < 0) return false;
    std::string text(buffer, static_cast<size_t>(got));
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    label = Utf8ToAnsi(text);
    return true;
  }

  std::string DriveCurrentDir(int drive) override {
    std::string current = GetCurrentDir();
    if (drive == 0) return current;
    if (drive < 0 || drive > 26) return "";
    char letter = static_cast<char>('A' + drive - 1);
    if (!current.empty() && UpCaseAscii(current[0]) == letter) return current;
    return std::string(1, letter) + ":\\";
  }
  std::string GetCurrentDir() override {
    std::string cwd(4096, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return "";
    cwd.resize(std::strlen(cwd.c_str()));
    std::string windows = Environment().WindowsPath(cwd);
    if (windows.size() > 3 && windows.back() == '\\') windows.pop_back();
    return windows;
  }
  bool SetCurrentDir(const std::string& path) override {
    std::string host = HostPath(path);
    return !host.empty() && chdir(host.c_str()) == 0;
  }

  std::string HostPath(const std::string& windows_path) override {
    return ResolveHostPath(AbsolutePath(windows_path));
  }
  // HostPath, and what its look-up learnt of the path's status on the way.
  // expect_missing: the caller is about to create the name (see ResolveHostPath).
  std::string HostPathKnown(const std::string& windows_path, KnownStatus& known, bool expect_missing = false) {
    return ResolveHostPath(AbsolutePath(windows_path), &known, expect_missing);
  }
  std::string WindowsPath(const std::string& host_path) override { return Environment().WindowsPath(host_path); }

private:
  // A name completed to "X:\..." from the current folder: "C:a" from C:'s current folder, "\a"
  // from the current drive's root, "a" from the current folder. "" when it cannot be completed.
  std::string AbsolutePath(const std::string& path) {
    if (path.empty()) return "";
    if (HasDrive(path)) {
      if (path.size() >= 3 && IsSeparator(path[2])) return path;
      std::string base = DriveCurrentDir(UpCaseAscii(path[0]) - 'A' + 1);
      if (path.size() == 2) return base;
      return (base.back() == '\\' ? base : base + "\\") + path.substr(2);
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return "";  // network names
    std::string current = GetCurrentDir();
    if (current.size() < 2) return "";
    if (IsSeparator(path[0])) return current.substr(0, 2) + path;
    return (current.back() == '\\' ? current : current + "\\") + path;
  }

  // "C:", "C:\" or "C:/" -> 'C'; "" -> the current drive; anything else -> 0.
  char RootLetter(const std::string& root) {
    std::string name = root;
    if (name.empty()) name = GetCurrentDir().substr(0, 2);
    if (!HasDrive(name)) return 0;
    if (name.size() > 3 || (name.size() == 3 && !IsSeparator(name[2]))) return 0;
    return UpCaseAscii(name[0]);
  }
};

}  // namespace

std::shared_ptr<IFileSystem> RealFileSystem() {
  static std::shared_ptr<IFileSystem> real = std::make_shared<PosixFileSystem>();
  return real;
}

std::string DriveLetters() {
  std::string letters;
  for (const auto& [letter, host] : Environment().Drives()) letters += letter;
  return letters;
}

bool LocalCalendarTime(int64_t unix_time, std::tm& local) {
  const time_t time = static_cast<time_t>(unix_time);
  return localtime_r(&time, &local) != nullptr;
}

}  // namespace corvina
