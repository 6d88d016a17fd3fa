// zipread: the ZIP reader as a command-line tool.
//
//   zipread list [-l | -v] ARCHIVE
//   zipread extract [-d DIR] [-P PASSWORD] [-n] ARCHIVE [PATTERN...]
//   zipread test [-P PASSWORD] ARCHIVE [PATTERN...]
//   zipread --help
//
// `list` prints one line per entry in the central directory's order: unpacked size, packed size,
// method, CRC-32 (eight lowercase hex digits) and the full name in UTF-8, separated by single
// spaces (a form for scripts). -l gives the table of `unzip -l` (size, date, time, name) and -v
// that of `unzip -v` (size, method, packed size, ratio, date, time, CRC-32, name).
//
// `extract` writes the entries with their folders below DIR (default: the current folder),
// replacing existing files unless -n keeps them; `test` decodes and checks every selected entry
// (CRC-32, password) without writing anything: its output goes to a file system of its own that
// keeps nothing. PATTERNs select entries in the reader's wildcard language, matched against the
// full stored name; "/" stands for "\" as a user types it. A pattern that matches no entry is
// reported ("zipread: nothing matches PATTERN"). Each entry that is not extracted (bad CRC or AES
// authentication code, wrong or missing password, unsupported method by name, unsafe name, kept
// by -n) gets one line on standard error, its name and the reason; so does each entry whose UTF-8
// name holds characters that code page 1251 lacks (they are written as "_"). A progress line is shown there when it is a terminal.
// Nothing is ever asked: the application services installed for the run answer every question.
//
// ARCHIVE may be a split archive: Info-ZIP's (name.z01, name.z02, ..., given as name.zip) or
// 7-Zip's numbered volumes (name.zip.001, name.zip.002, ..., given as the first one), which are
// read as the one archive they were cut from.
//
// Encrypted entries are decrypted on a second thread, one chunk ahead, and output files are
// written behind the decoder; ZIPREAD_SINGLE_THREAD=1 in the environment keeps all work on one
// thread (what a machine without a free processor gets).
//
// extract and test hold 1,024 directory entries at a time where the archive allows it
// (see TUnZipper::DirectoryBatch), so that their memory does not grow with the number of entries;
// ZIPREAD_DIRECTORY_BATCH=N sets the batch (0: the whole directory at once).
//
// Commands live in one table (name, usage line, handler), so a new command is one more row.
// ARCHIVE and DIR are host paths; the reader sees them under their Windows names.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/ForwardingFileSystem.h"
#include "zip/MethodNames.h"
#include "platform/Process.h"
#include "zip/UnZipper.h"
#include "zip/Wildcard.h"
#include "zip/ZipRecords.h"

namespace {

using corvina::TUnZipper;
using corvina::TZipHeaderInfo;

constexpr int kExitOk = 0;
constexpr int kExitNotAllExtracted = 1;
constexpr int kExitFailure = 2;

using Arguments = std::vector<std::string>;

// The program writes through the platform's plain outputs, never the C++ streams (see
// platform/Console.h): corvina::WriteStandardOutput or corvina::WriteStandardError.
using Output = void (*)(std::string_view text);

// printf to one of the program's outputs (which write UTF-8 to a Windows console as well).
[[gnu::format(printf, 2, 3)]] void Print(Output out, const char* format, ...) {
  char stack[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(stack, sizeof stack, format, args);
  va_end(args);
  if (n >= 0 && static_cast<size_t>(n) < sizeof stack) {
    out(std::string_view(stack, static_cast<size_t>(n)));
  } else if (n >= 0) {
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    out(std::string_view(text.data(), static_cast<size_t>(n)));
  }
  va_end(again);
}

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const Arguments& args);  // the arguments after the command's name
};

int ListArchive(const Arguments& args);
int ExtractArchive(const Arguments& args);
int TestArchive(const Arguments& args);

const Command kCommands[] = {
    {"list", "zipread list [-l | -v] ARCHIVE", ListArchive},
    {"extract", "zipread extract [-d DIR] [-P PASSWORD] [-n] ARCHIVE [PATTERN...]", ExtractArchive},
    {"test", "zipread test [-P PASSWORD] ARCHIVE [PATTERN...]", TestArchive},
};

constexpr const char* kHelp = R"(zipread: the Corvina ZIP reader as a command-line tool.

  zipread list [-l | -v] ARCHIVE
      Lists the entries in the order of the archive's central directory. Plain: one line per
      entry, "unpacked-size packed-size method crc32 name", for scripts. -l: size, date, time
      and name, like unzip -l. -v: size, method, packed size, ratio, date, time, CRC-32 and
      name, like unzip -v.
  zipread extract [-d DIR] [-P PASSWORD] [-n] ARCHIVE [PATTERN...]
      Extracts the entries (or those a PATTERN selects) with their folders below DIR (default:
      the current folder). Existing files are replaced unless -n keeps them.
  zipread test [-P PASSWORD] ARCHIVE [PATTERN...]
      Decodes every selected entry and checks its CRC-32 (and password) without writing.
  zipread --help
      This text.

Patterns: * any run of characters (folders included), ? one character, <abc> or <a-z> one
character of a set, <!...> one that is not. Letter case of A-Z is ignored; "/" and "\" both
separate folders. A pattern that matches nothing is reported.

What it reads: stored, shrunk, reduced, imploded and deflated entries (methods 0 to 6 and 8),
traditional (ZipCrypto) encryption, ZIP64 (archives over 4 GiB, entries over 4 GiB, more than
65,535 entries), UTF-8 names (flag bit 11 and Info-ZIP's Unicode path field) and OEM 866 names,
split archives of Info-ZIP (name.z01 ... name.zip, given as name.zip) and of 7-Zip
(name.zip.001, name.zip.002 ..., given as the first), and the numbered sets and disk sets of
the setup program's own archives. Names become code page 1251; a character 1251 lacks is
written as "_" and the entry is reported.

Exit status:
  0  every selected entry was extracted (or tested) and verified
  1  some selected entry was not, or was written under a changed name (a character 1251 lacks
     became "_"), or a pattern matched nothing; a line on standard error says which and why
  2  usage error, or the archive cannot be read (the reader's message on standard error)
)";

int PrintUsage() {
  std::string text = "usage:\n";
  for (const Command& c : kCommands) text = text + "  " + c.usage + "\n";
  corvina::WriteStandardError(text + "  zipread --help\n");
  return kExitFailure;
}

// A file that keeps nothing: it takes every write and knows only its size.
class DiscardedFile : public corvina::FileHandle {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    position_ += count;
    size_ = std::max(size_, position_);
    return count;
  }
  int64_t Seek(int64_t offset, int origin) override {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? position_ : size_;
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
  }
  int64_t Size() override { return size_; }
  bool Truncate(int64_t size) override {
    size_ = size;
    return true;
  }
  int32_t GetDate() override { return 0; }
  bool SetDate(int32_t) override { return true; }
  bool SetAttributes(int32_t) override { return true; }

private:
  int64_t position_ = 0;
  int64_t size_ = 0;
};

// `zipread test` extracts below a folder that only this layer knows: files made there keep
// nothing, folders there always exist, and nothing there touches the disk.
class DiscardingFileSystem : public corvina::ForwardingFileSystem {
public:
  DiscardingFileSystem(std::shared_ptr<corvina::IFileSystem> inner, std::string sink)
      : ForwardingFileSystem(std::move(inner)), sink_(std::move(sink)) {}
  std::unique_ptr<corvina::FileHandle> Open(const std::string& path, corvina::OpenMode mode,
                                            std::string& error) override {
    if (InSink(path)) return std::make_unique<DiscardedFile>();
    return inner_->Open(path, mode, error);
  }
  bool FileExists(const std::string& path) override { return !InSink(path) && inner_->FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return InSink(path) || inner_->DirectoryExists(path); }
  bool CreateDirectory(const std::string& path) override { return InSink(path) || inner_->CreateDirectory(path); }
  bool DeleteFile(const std::string& path) override { return InSink(path) || inner_->DeleteFile(path); }
  int32_t GetFileAttributes(const std::string& path) override {
    return InSink(path) ? -1 : inner_->GetFileAttributes(path);
  }
  bool SetFileAttributes(const std::string& path, int32_t attributes) override {
    return InSink(path) || inner_->SetFileAttributes(path, attributes);
  }
  bool SetFileDate(const std::string& path, int32_t dos_date_time) override {
    return InSink(path) || inner_->SetFileDate(path, dos_date_time);
  }
  bool ForceDirectories(const std::string& path, bool* made) override {
    if (!InSink(path)) return inner_->ForceDirectories(path, made);
    if (made != nullptr) *made = false;
    return true;
  }

private:
  bool InSink(const std::string& path) const {
    return path.size() >= sink_.size() && corvina::SameText(path.substr(0, sink_.size()), sink_) &&
           (path.size() == sink_.size() || path[sink_.size()] == '\\');
  }
  std::string sink_;
};

// Several files read as one, one after the other: the pieces of a 7-Zip volume set.
class JoinedFile : public corvina::FileHandle {
public:
  explicit JoinedFile(std::vector<std::unique_ptr<corvina::FileHandle>> pieces) : pieces_(std::move(pieces)) {
    for (auto& piece : pieces_) {
      starts_.push_back(size_);
      size_ += std::max<int64_t>(0, piece->Size());
    }
  }
  int64_t Read(void* buffer, int64_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count && position_ < size_) {
      const size_t i = PieceAt(position_);
      corvina::FileHandle& piece = *pieces_[i];
      if (piece.Seek(position_ - starts_[i], 0) < 0) return done > 0 ? done : -1;
      const int64_t piece_end = i + 1 < starts_.size() ? starts_[i + 1] : size_;
      const int64_t got = piece.Read(out + done, std::min(count - done, piece_end - position_));
      if (got < 0) return done > 0 ? done : -1;
      if (got == 0) break;
      done += got;
      position_ += got;
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { return -1; }
  int64_t Seek(int64_t offset, int origin) override {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? position_ : size_;
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
  }
  int64_t Size() override { return size_; }
  bool Truncate(int64_t) override { return false; }
  int32_t GetDate() override { return pieces_.front()->GetDate(); }
  bool SetDate(int32_t) override { return false; }
  bool SetAttributes(int32_t) override { return false; }

private:
  size_t PieceAt(int64_t position) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), position);
    return static_cast<size_t>(it - starts_.begin()) - 1;
  }
  std::vector<std::unique_ptr<corvina::FileHandle>> pieces_;
  std::vector<int64_t> starts_;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

// Opens name.001 of a 7-Zip volume set as the whole archive: name.002, name.003, ... follow as
// long as they are there.
class VolumeJoiningFileSystem : public corvina::ForwardingFileSystem {
public:
  VolumeJoiningFileSystem(std::shared_ptr<corvina::IFileSystem> inner, std::string first)
      : ForwardingFileSystem(std::move(inner)), first_(std::move(first)) {}
  // How many volumes the last opening found.
  int VolumesFound() const { return found_; }
  std::unique_ptr<corvina::FileHandle> Open(const std::string& path, corvina::OpenMode mode,
                                            std::string& error) override {
    if (mode != corvina::OpenMode::Read || !corvina::SameText(path, first_)) return inner_->Open(path, mode, error);
    std::vector<std::unique_ptr<corvina::FileHandle>> pieces;
    const std::string stem = path.substr(0, path.size() - 3);
    for (int n = 1;; ++n) {
      char number[16];
      std::snprintf(number, sizeof number, "%03d", n);
      if (n > 1 && !inner_->FileExists(stem + number)) break;
      auto piece = inner_->Open(stem + number, mode, error);
      if (!piece) return nullptr;
      pieces.push_back(std::move(piece));
    }
    found_ = static_cast<int>(pieces.size());
    return std::make_unique<JoinedFile>(std::move(pieces));
  }

private:
  std::string first_;
  int found_ = 0;
};

// True when the (host) archive name is the first of 7-Zip's numbered volumes, name.001.
bool IsFirstNumberedVolume(const std::string& host_path) {
  return host_path.size() > 4 && host_path.compare(host_path.size() - 4, 4, ".001") == 0;
}

// Installs a file system for the lifetime of the object and puts the previous one back.
class FileSystemScope {
public:
  explicit FileSystemScope(std::shared_ptr<corvina::IFileSystem> file_system)
      : previous_(corvina::CurrentFileSystem()) {
    corvina::SetFileSystem(std::move(file_system));
  }
  ~FileSystemScope() { corvina::SetFileSystem(previous_); }
  FileSystemScope(const FileSystemScope&) = delete;
  FileSystemScope& operator=(const FileSystemScope&) = delete;

private:
  std::shared_ptr<corvina::IFileSystem> previous_;
};

// The Windows name of a host path; the file system makes it absolute, so that the reader never
// sees a relative name (nor the "?" that would ask for a folder).
std::string WindowsNameOf(const std::string& host_path) { return corvina::FileSystem().WindowsPath(host_path); }

// Opens the archive for a command and loads its directory: a 7-Zip volume set is read through the
// joining layer, which stays installed for as long as the returned scope lives. A set that cannot
// be read because its volumes stop short names the first one missing.
std::unique_ptr<FileSystemScope> OpenArchiveName(TUnZipper& zipper, const std::string& host_path) {
  std::unique_ptr<FileSystemScope> scope;
  const std::string name = WindowsNameOf(host_path);
  std::shared_ptr<VolumeJoiningFileSystem> joining;
  if (IsFirstNumberedVolume(host_path)) {
    joining = std::make_shared<VolumeJoiningFileSystem>(corvina::CurrentFileSystem(), name);
    scope = std::make_unique<FileSystemScope>(joining);
  }
  zipper.SetZipName(name);
  try {
    zipper.OpenArchive();
  } catch (const corvina::Exception& e) {
    if (!joining || joining->VolumesFound() == 0) throw;
    char last[16], next[16];
    std::snprintf(last, sizeof last, "%03d", joining->VolumesFound());
    std::snprintf(next, sizeof next, "%03d", joining->VolumesFound() + 1);
    const std::string stem = corvina::Utf8ToAnsi(host_path.substr(0, host_path.size() - 3));
    throw corvina::Exception(e.Message + " (" + stem + next + " is missing: the volumes found end at " + stem + last +
                             ")");
  }
  zipper.CloseArchive();
  return scope;
}

// A DOS date-time as unzip prints it: "2024-05-17 13:45".
std::string DateAndTime(uint32_t dos_date_time) {
  const uint32_t time = dos_date_time & 0xFFFF, date = dos_date_time >> 16;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                time >> 11, (time >> 5) & 0x3F);
  return text;
}

std::string MethodName(uint16_t method) {
  static const std::map<uint16_t, const char*> kNames = {
      {0, "Stored"}, {1, "Shrunk"}, {2, "Reduce1"}, {3, "Reduce2"}, {4, "Reduce3"}, {5, "Reduce4"},
      {6, "Implode"}, {8, "Defl"}, {9, "Defl64"}, {12, "BZip2"}, {14, "LZMA"}, {99, "AES"}};
  const auto it = kNames.find(method);
  return it != kNames.end() ? it->second : "Unk:" + std::to_string(method);
}

// Percent saved, as unzip -v shows it ("47%"); a grown entry shows a negative figure.
std::string Ratio(int64_t packed, int64_t unpacked) {
  if (unpacked <= 0) return "0%";
  const double saved = 100.0 - 100.0 * static_cast<double>(packed) / static_cast<double>(unpacked);
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", saved);
  return text;
}

// The entries in the order of their central records. The directory keeps them in the order of
// their data (volume, then offset), which is usually the same; where the records say otherwise,
// and each entry's record is known (not a volume set, not rebuilt from the local headers), the
// records' order is the one shown.
std::vector<int32_t> CentralDirectoryOrder(TUnZipper& zipper) {
  std::vector<int32_t> order(static_cast<size_t>(zipper.Count()));
  for (int32_t i = 0; i < zipper.Count(); ++i) order[static_cast<size_t>(i)] = i;
  bool known = zipper.EndRecord.ThisDisk == 0;
  for (int32_t i = 0; i < zipper.Count() && known; ++i) known = zipper.SortedView()->Entry(i)->CentralOffset != 0;
  if (known) {
    std::stable_sort(order.begin(), order.end(), [&zipper](int32_t a, int32_t b) {
      return zipper.SortedView()->Entry(a)->CentralOffset < zipper.SortedView()->Entry(b)->CentralOffset;
    });
  }
  return order;
}

int ListArchive(const Arguments& args) {
  char form = ' ';
  std::vector<std::string> operands;
  for (const std::string& a : args) {
    if (operands.empty() && (a == "-l" || a == "-v")) form = a[1];
    else operands.push_back(a);
  }
  if (operands.size() != 1) return PrintUsage();
  TUnZipper zipper(nullptr);
  const auto scope = OpenArchiveName(zipper, operands[0]);

  // Written as it goes, one line at a time through the output's buffer, so that a long listing
  // costs no memory of its own.
  const Output out = corvina::WriteStandardOutput;
  int64_t total_unpacked = 0, total_packed = 0;
  if (form == 'l') out("  Length      Date    Time    Name\n---------  ---------- -----   ----\n");
  if (form == 'v') {
    out(" Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
        "--------  ------  ------- ---- ---------- ----- --------  ----\n");
  }
  for (const int32_t i : CentralDirectoryOrder(zipper)) {
    const TZipHeaderInfo& entry = *zipper.SortedView()->Entry(i);
    const std::string name = corvina::AnsiToUtf8(std::string(entry.FullNameView()));
    total_unpacked += entry.UnpackedSize;
    total_packed += entry.PackedSize;
    switch (form) {
      case 'l':
        Print(out, "%9lld  %s   %s\n", static_cast<long long>(entry.UnpackedSize), DateAndTime(entry.DosDateTime).c_str(),
                    name.c_str());
        break;
      case 'v':
        Print(out, "%8lld  %-6s %8lld %4s %s %08x  %s\n", static_cast<long long>(entry.UnpackedSize),
                    MethodName(entry.Method).c_str(), static_cast<long long>(entry.PackedSize),
                    Ratio(entry.PackedSize, entry.UnpackedSize).c_str(), DateAndTime(entry.DosDateTime).c_str(),
                    static_cast<unsigned>(entry.Crc), name.c_str());
        break;
      default:
        Print(out, "%lld %lld %u %08x %s\n", static_cast<long long>(entry.UnpackedSize),
                    static_cast<long long>(entry.PackedSize), static_cast<unsigned>(entry.Method),
                    static_cast<unsigned>(entry.Crc), name.c_str());
    }
  }
  const int32_t count = zipper.Count();
  if (form == 'l') {
    Print(out, "---------                     -------\n%9lld                     %d file%s\n",
                static_cast<long long>(total_unpacked), count, count == 1 ? "" : "s");
  }
  if (form == 'v') {
    Print(out, "--------          -------  ---                            -------\n"
                "%8lld         %8lld %4s                            %d file%s\n",
                static_cast<long long>(total_unpacked), static_cast<long long>(total_packed),
                Ratio(total_packed, total_unpacked).c_str(), count, count == 1 ? "" : "s");
  }
  corvina::FlushStandardOutput();
  return kExitOk;
}

// What the reader asks of a front end, answered without a terminal: no dialog is shown, every
// question gets the answer that changes nothing, and the reader's "Unknown Compression Method"
// box becomes the failure of the entry in progress.
class UnattendedServices : public corvina::IAppServices {
public:
  std::function<void()> OnUnknownMethod;

  int32_t MessageDlg(const std::string&, corvina::MsgDlgType, const std::vector<corvina::MsgDlgBtn>&) override {
    return corvina::mrCancel;
  }
  int32_t MessageBox(const std::string& text, const std::string&, uint32_t style) override {
    if (text == "Unknown Compression Method" && OnUnknownMethod) OnUnknownMethod();
    return (style & 0xF) == corvina::MB_YESNO ? corvina::IDNO : corvina::IDOK;
  }
  bool SelectDirectory(std::string&, bool) override { return false; }
  bool OpenFileDialog(const std::string&, const std::string&, std::string&) override { return false; }
  void SetCursor(corvina::Cursor) override {}
  corvina::Cursor GetCursor() override { return corvina::Cursor::Default; }
  void ProcessMessages() override {}
  void Terminate(int) override {}
};

// Installs the services for the lifetime of the object and puts the default back afterwards.
class ServicesScope {
public:
  explicit ServicesScope(std::shared_ptr<corvina::IAppServices> services) {
    corvina::SetAppServices(std::move(services));
  }
  ~ServicesScope() { corvina::SetAppServices(nullptr); }
  ServicesScope(const ServicesScope&) = delete;
  ServicesScope& operator=(const ServicesScope&) = delete;
};

// A pattern as the reader matches it: "/" typed by the user stands for the stored "\".
std::string ReaderPattern(const std::string& typed) {
  std::string pattern = corvina::Utf8ToAnsi(typed);
  std::replace(pattern.begin(), pattern.end(), '/', '\\');
  return pattern;
}

// The patterns (as typed, and in the order of FilesList) that select no entry of the archive.
std::vector<std::string> UnmatchedPatterns(TUnZipper& zipper, const std::vector<std::string>& typed) {
  std::vector<std::string> unmatched;
  if (zipper.DirectoryInBatches) {
    for (size_t i = 0; i < typed.size(); ++i)
      if (!zipper.Survey.PatternMatched[i]) unmatched.push_back(typed[i]);
    return unmatched;
  }
  for (const std::string& t : typed) {
    const std::string pattern = corvina::LowerCase(ReaderPattern(t));
    bool found = false;
    for (int32_t i = 0; i < zipper.Count() && !found; ++i) {
      const TZipHeaderInfo& entry = *zipper.SortedView()->Entry(i);
      found = corvina::IsMatch(pattern, corvina::LowerCase(std::string(entry.FullNameView())));
    }
    if (!found) unmatched.push_back(t);
  }
  return unmatched;
}

// How many directory entries extract and test hold at a time (see TUnZipper::DirectoryBatch):
// ZIPREAD_DIRECTORY_BATCH in the environment, a number, overrides the default (0 loads the whole
// directory), so that tests can compare small batches with the whole directory.
int32_t DirectoryBatch() {
  constexpr int32_t kDefaultBatch = 1024;
  const char* text = std::getenv("ZIPREAD_DIRECTORY_BATCH");
  if (text == nullptr || *text == '\0') return kDefaultBatch;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end == '\0' && value >= 0 && value <= INT32_MAX ? static_cast<int32_t>(value) : kDefaultBatch;
}

struct ExtractOptions {
  std::string dir = ".";
  std::string password;
  bool keep_existing = false;
  bool test_only = false;
  std::vector<std::string> operands;  // the archive, then the patterns
};

int RunExtraction(const ExtractOptions& options) {
  auto services = std::make_shared<UnattendedServices>();
  ServicesScope services_scope(services);
  // The folder `test` "writes" to exists only in the discarding layer.
  const std::string sink = "Z:\\:zipread-test";
  std::unique_ptr<FileSystemScope> discard;
  if (options.test_only) {
    discard = std::make_unique<FileSystemScope>(std::make_shared<DiscardingFileSystem>(corvina::CurrentFileSystem(), sink));
  }
  TUnZipper zipper(nullptr);
  // The selection is set before the archive is opened: a survey for batches makes it then.
  zipper.RecreateDirs = true;
  const std::vector<std::string> typed(options.operands.begin() + 1, options.operands.end());
  for (const std::string& t : typed) zipper.FilesList().push_back(ReaderPattern(t));
  zipper.DoAll = typed.empty();
  zipper.DirectoryBatch = DirectoryBatch();
  const auto archive_scope = OpenArchiveName(zipper, options.operands[0]);
  zipper.SetDestDir(options.test_only ? sink : WindowsNameOf(options.dir));
  zipper.Password = options.password;
  zipper.OverwriteMode =
      options.keep_existing ? corvina::TUZOverwriteMode::Never : corvina::TUZOverwriteMode::Always;
  zipper.DoProcessMessages = false;
  const char* single_thread = std::getenv("ZIPREAD_SINGLE_THREAD");
  zipper.SecondThread = single_thread == nullptr || std::string(single_thread) != "1";

  // Every pattern must select something; one that does not is reported before anything is done.
  int status = kExitOk;
  if (!typed.empty()) {
    zipper.KeepZipOpen = true;
    zipper.OpenArchive();
    for (const std::string& t : UnmatchedPatterns(zipper, typed)) {
      corvina::WriteStandardError("zipread: nothing matches " + t + "\n");
      status = kExitNotAllExtracted;
    }
  }

  // One line per entry that is not extracted; an entry may be reported by several events (an
  // unknown method, then its bad CRC), only the first one counts.
  // Keyed by the entry's index in the whole directory: extracting in batches, an event's index
  // counts from the batch's first entry (DirectoryBase).
  std::map<int64_t, bool> reported;
  int32_t current = -1;
  int32_t selected = 0;
  bool names_changed = false;
  const bool progress = corvina::StandardErrorIsInteractive();
  const Output err = corvina::WriteStandardError;
  bool progress_shown = false;
  auto clear_progress = [&] {
    if (progress_shown) err("\r\033[K");
    progress_shown = false;
  };
  auto report = [&](int32_t index, const std::string& name, const char* reason) {
    const int64_t whole_index = static_cast<int64_t>(zipper.DirectoryBase) + index;
    if (reported.count(whole_index) != 0) return;
    reported[whole_index] = true;
    clear_progress();
    err(corvina::AnsiToUtf8(name) + ": " + reason + "\n");
  };
  services->OnUnknownMethod = [&] {
    if (current < 0) return;
    // The entry in progress holds the method it is decoded as (an AES entry's own, once decrypted).
    const std::string reason =
        "unsupported compression method " + corvina::CompressionMethodName(zipper.CurrentEntry.Method);
    report(current, zipper.FullName(current), reason.c_str());
  };
  zipper.OnStartUnZipInfo = [&](corvina::TComponent*, int32_t files, int64_t, bool&) { selected = files; };
  // The file of the entry in progress: when the run ends in an exception (a volume missing, the
  // archive cut short), what it holds was never verified, and it is removed.
  std::string unverified;
  zipper.OnStartUnZip = [&](corvina::TComponent*, int32_t index, const std::string& name, bool&) {
    current = index;
    unverified = name;
  };
  zipper.OnEndUnZip = [&](corvina::TComponent*, int32_t index, const std::string&) {
    unverified.clear();
    const TZipHeaderInfo& entry = *zipper.SortedView()->Entry(index);
    if (entry.LostCharacters == 0 || options.test_only) return;
    names_changed = true;
    clear_progress();
    Print(err, "%s: %d character%s of the name not in code page 1251, written as \"_\"\n",
                 corvina::AnsiToUtf8(zipper.FullName(index)).c_str(), entry.LostCharacters,
                 entry.LostCharacters == 1 ? "" : "s");
  };
  zipper.OnSkippingFile = [&](corvina::TComponent*, corvina::TSkipReason reason, const std::string& name,
                              int32_t index) {
    switch (reason) {
      case corvina::srBadPassword: report(index, name, "wrong or missing password"); break;
      case corvina::srNoOverwrite: report(index, name, "exists, kept"); break;
      case corvina::srFileOpenError:
        report(index, name,
               zipper.SortedView()->Entry(index)->ExtentUnknown ? "not written (where its data ends is unknown)"
                                                                 : "not written (unsafe name or write failure)");
        break;
    }
  };
  zipper.OnBadCRC = [&](corvina::TComponent*, int32_t, int32_t, int32_t index) {
    report(index, zipper.FullName(index), "bad CRC");
  };
  zipper.OnBadAuthCode = [&](corvina::TComponent*, int32_t index) {
    report(index, zipper.FullName(index), "authentication code does not match (damaged or altered data)");
  };
  if (progress) {
    int32_t shown_percent = -1;
    zipper.OnTotalPercentDone = [&, shown_percent](corvina::TComponent*, int32_t percent) mutable {
      if (progress_shown && percent == shown_percent) return;
      Print(err, "\r%s %3d%%", options.test_only ? "testing" : "extracting", static_cast<int>(percent));
      shown_percent = percent;
      progress_shown = true;
    };
  }

  int32_t extracted = 0;
  try {
    extracted = zipper.UnZip();
  } catch (...) {
    clear_progress();
    zipper.KeepZipOpen = false;
    zipper.CloseArchive();
    if (!unverified.empty() && corvina::FileSystem().FileExists(unverified)) {
      corvina::FileSystem().SetFileAttributes(unverified, 0x20);
      corvina::FileSystem().DeleteFile(unverified);
    }
    throw;
  }
  zipper.KeepZipOpen = false;
  zipper.CloseArchive();
  clear_progress();
  if (!reported.empty() || extracted != selected) return kExitNotAllExtracted;
  if (status != kExitOk) return status;
  if (names_changed) return kExitNotAllExtracted;
  if (options.test_only) {
    Print(corvina::WriteStandardOutput, "No errors detected in %d entr%s.\n", static_cast<int>(selected),
          selected == 1 ? "y" : "ies");
    corvina::FlushStandardOutput();
  }
  return kExitOk;
}

// Reads the options of extract and test; false on a usage error.
bool ParseExtractOptions(const Arguments& args, bool test_only, ExtractOptions& options) {
  options.test_only = test_only;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options.operands.empty() || a.empty() || a[0] != '-') options.operands.push_back(a);
    else if (a == "-n" && !test_only) options.keep_existing = true;
    else if (a == "-d" && !test_only && i + 1 < args.size()) options.dir = args[++i];
    else if (a == "-P" && i + 1 < args.size()) options.password = args[++i];
    else return false;
  }
  return !options.operands.empty();
}

int ExtractArchive(const Arguments& args) {
  ExtractOptions options;
  if (!ParseExtractOptions(args, false, options)) return PrintUsage();
  return RunExtraction(options);
}

int TestArchive(const Arguments& args) {
  ExtractOptions options;
  if (!ParseExtractOptions(args, true, options)) return PrintUsage();
  return RunExtraction(options);
}

}  // namespace

int main(int argc, char** argv) {
  corvina::KeepFreedMemoryForReuse();
  const Arguments all = corvina::ProgramArguments(argc, argv);
  if (all.empty()) return PrintUsage();
  const std::string& name = all[0];
  if (name == "--help" || name == "-h" || name == "help") {
    corvina::WriteStandardOutput(kHelp);
    corvina::FlushStandardOutput();
    return kExitOk;
  }
  const Arguments args(all.begin() + 1, all.end());
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    try {
      return c.run(args);
    } catch (const corvina::Exception& e) {
      corvina::FlushStandardOutput();
      corvina::WriteStandardError(corvina::AnsiToUtf8(e.Message) + "\n");
      return kExitFailure;
    } catch (const std::exception& e) {
      corvina::FlushStandardOutput();
      corvina::WriteStandardError(std::string(e.what()) + "\n");
      return kExitFailure;
    }
  }
  return PrintUsage();
}
