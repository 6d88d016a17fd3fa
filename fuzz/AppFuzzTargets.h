// The fuzz targets of the setup program's own text readers, one entry function per target, shared
// by the libFuzzer programs (fuzz/fuzz_<target>.cpp) and the replay test of the recorded inputs
// (tests/app/AppFuzzRegressions_test.cpp). They follow the rules of FuzzTargets.h: each takes the
// raw input, returns 0 and abort()s on a fault; an exception that is not corvina::Exception escapes
// and libFuzzer counts it as a crash.
//
// The targets that read files work in a Wine-style root made once per process under TMPDIR
// (corvina-fuzz-XXXXXX/root, drive C: only) with C:\Dist\setup.exe as the program's file and
// C:\Tally\UNINST as the log's folder, through a guarding file system that aborts on any change
// outside the one folder the target may write (none for the options file).
//
// What each target makes of its bytes, and what it checks beyond "no crash":
// - options: the bytes are the options file. They are parsed on their own (TProfileText) and looked
//   up under every section and key name they spell plus the real option names: a value never
//   exceeds MaxProfileValueLength, is always a run of bytes of the input (nothing is read from
//   elsewhere), and a key that is there is found. Then ReadSetupOptions reads them as setup.ini
//   beside the program: the ExcludeDir list holds 0 to MaxExcludeDirCount non-empty values, every
//   value taken from the file is bounded and a run of its bytes, and the file and the root are left
//   exactly as they were.
// - reflow: the bytes are the content of readme.txt. SplitTextLines must give back the content
//   (joined with LF, every CR LF read as LF, one final break optional) with no LF inside a line;
//   ReflowTextLines never makes more memo lines than there were lines, keeps exactly one empty memo
//   line per empty line, and loses or adds no character above the blank (only blanks and control
//   characters where lines were joined may differ).
// - uninstall_log: byte 0 holds flags (bit 0: an earlier log exists, bit 1: it is read-only, bit
//   2: a stale ".new" file lies beside it, bit 3: a stale ".old" one), bytes 1-2 the length of the
//   earlier log (little-endian, cut to what follows), then the earlier log's bytes, then the
//   uninstall list, its entries separated by zero bytes (the first is the header; a line break in
//   it is dropped, the program's header never has one). SaveUninstallLog must succeed in the
//   writable folder and leave only the log there (and a stale ".old" when there was no earlier log
//   to move over it); the log is empty or ends in CR LF; without an
//   earlier log it is the list, each entry followed by CR LF, with the paths holding a line break
//   left out; with one, the earlier log's lines (split at CR LF, lone CR, lone LF) come first and
//   unchanged (after the list's header when the earlier log had no line at all), followed by each
//   path of the list the log did not hold yet, compared without case, once.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "FuzzTargets.h"
#include "app/Folders.h"
#include "app/OptionsFile.h"
#include "app/SetupDefinition.h"
#include "ui/Startup.h"
#include "install/UninstallLog.h"
#include "platform/CodePage.h"
#include "ui/InstF2.h"

namespace corvina::fuzz {

// --- The root the file-reading targets work in -----------------------------------------------

class AppSandbox {
public:
  static AppSandbox& Get() {
    static AppSandbox sandbox;
    return sandbox;
  }

  const std::string& Root() const { return root_; }
  std::string DistHost() const { return root_ + "/drive_c/Dist"; }
  std::string UninstHost() const { return root_ + "/drive_c/Tally/UNINST"; }

  // Every change through the file system aborts unless it lies in writable_host ("" for none).
  void AllowWritesIn(const std::string& writable_host) const {
    SetFileSystem(std::make_shared<GuardedFileSystem>(
        RealFileSystem(), writable_host.empty() ? root_ + "/nothing-is-writable" : writable_host));
  }

  // The paths below the folder the root was made in, the root's own layout left out; sorted.
  std::vector<std::string> Tree() const {
    std::vector<std::string> paths;
    for (const auto& item : std::filesystem::recursive_directory_iterator(outer_)) {
      std::string p = item.path().string();
      if (p == root_ || p == root_ + "/drive_c" || p == root_ + "/dosdevices" || p == root_ + "/dosdevices/c:" ||
          p == DistHost() || p == root_ + "/drive_c/Tally" || p == UninstHost())
        continue;
      paths.push_back(std::move(p));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // Removes what the last input left in the log's folder.
  void CleanUninst() const {
    RemoveHostTree(UninstHost());
    if (mkdir(UninstHost().c_str(), 0777) != 0) Fault("cannot recreate " + UninstHost());
  }

private:
  AppSandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvina-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fault("mkdtemp failed");
    outer_ = std::filesystem::path(pattern).lexically_normal().string();
    root_ = outer_ + "/root";
    for (const std::string& folder : {root_, root_ + "/drive_c", root_ + "/dosdevices", DistHost(),
                                      root_ + "/drive_c/Tally", UninstHost()})
      if (mkdir(folder.c_str(), 0777) != 0) Fault("cannot lay out " + root_);
    if (symlink("../drive_c", (root_ + "/dosdevices/c:").c_str()) != 0) Fault("cannot lay out " + root_);
    setenv("WINEPREFIX", root_.c_str(), 1);
    ResetEnvironment();
    SetAppServices(std::make_shared<SilentServices>());
    SetProgramFile("C:\\Dist\\setup.exe");
    ProgramFilesDir = "C:\\Program Files";
    AllowWritesIn("");
  }
  ~AppSandbox() { RemoveHostTree(outer_); }

  std::string outer_;
  std::string root_;
};

inline void WriteHost(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out.flush()) Fault("cannot write " + path);
}

inline std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fault("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- Options file ----------------------------------------------------------------------------

inline bool IsProfileBlank(char c) { return c == ' ' || c == '\t'; }

inline std::string TrimProfileBlanks(const std::string& s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && IsProfileBlank(s[begin])) ++begin;
  while (end > begin && IsProfileBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// A value handed back by the reader must be bounded and cut from the input.
inline void CheckProfileValue(const std::string& value, const std::string& input, const std::string& what) {
  if (value.size() > MaxProfileValueLength)
    Fault(what + ": a value of " + std::to_string(value.size()) + " characters");
  if (!value.empty() && input.find(value) == std::string::npos) Fault(what + ": a value that is not in the file");
}

inline void CheckProfileLookups(const std::string& input) {
  // The names the input spells, as a plain reading of its lines finds them, and the pairs of
  // section and key it certainly holds (a key line after a section line).
  constexpr size_t kMaxNames = 16;
  std::vector<std::string> sections = {"Main", "Links", "Setup", "ExcludeDir"};
  std::vector<std::string> keys = {"InstallDir", "AutoRun", "SelectDialog", "FinalMessage", "StartMenu",
                                   "Desktop",    "Run",     "Params",       "1",            "20"};
  std::set<std::pair<std::string, std::string>> present;
  std::string section;
  bool in_section = false;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = TrimProfileBlanks(line);
    if (line.empty()) continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      section = TrimProfileBlanks(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      in_section = true;
      if (sections.size() < kMaxNames + 4) sections.push_back(section);
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = TrimProfileBlanks(line.substr(0, equals));
    if (keys.size() < kMaxNames + 10) keys.push_back(key);
    if (in_section) present.insert({section, key});
  }

  const TProfileText profile(input);
  // No value can be this long, so getting it back means "not found".
  const std::string missing(MaxProfileValueLength + 1, 'm');
  for (const std::string& s : sections) {
    for (const std::string& k : keys) {
      const std::string value = profile.ReadString(s, k, missing);
      if (value == missing) {
        if (present.count({s, k}) != 0) Fault("key [" + s + "] " + k + " is in the file but was not found");
        continue;
      }
      CheckProfileValue(value, input, "ReadString");
      profile.ReadInteger(s, k, 0);
      profile.ReadBool(s, k, true);
    }
  }
}

inline int FuzzOptions(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    CheckProfileLookups(input);
  } catch (const Exception&) {
    // An orderly refusal.
  }

  AppSandbox& sandbox = AppSandbox::Get();
  const std::string ini = sandbox.DistHost() + "/setup.ini";
  WriteHost(ini, input);
  const std::vector<std::string> before = sandbox.Tree();
  sandbox.AllowWritesIn("");
  SetupOptions.ExcludeDirCount = -1;
  try {
    ReadSetupOptions();
  } catch (const Exception&) {
  }
  const TSetupOptions& options = SetupOptions;
  if (options.ExcludeDirCount < 0 || options.ExcludeDirCount > MaxExcludeDirCount)
    Fault("ExcludeDirCount " + std::to_string(options.ExcludeDirCount));
  for (int32_t i = 0; i < options.ExcludeDirCount; ++i) {
    if (options.ExcludeDir[i].empty()) Fault("an empty ExcludeDir entry " + std::to_string(i + 1));
    CheckProfileValue(options.ExcludeDir[i], input, "ExcludeDir");
  }
  CheckProfileValue(options.Params, input, "Params");
  if (options.InstallDir.size() > MaxProfileValueLength + ProgramFilesDir.size())
    Fault("an InstallDir of " + std::to_string(options.InstallDir.size()) + " characters");
  if (sandbox.Tree() != before) Fault("reading the options file changed the files around it");
  if (ReadHost(ini) != input) Fault("reading the options file changed it");
  return 0;
}

// --- Text viewer reflow ------------------------------------------------------------------------

// The bytes above the blank, in order: what joining lines must neither lose nor add.
inline std::string Visible(const std::string& text) {
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') out += c;
  return out;
}

inline int FuzzReflow(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::vector<std::string> memo;
  try {
    lines = SplitTextLines(content);
    memo = ReflowTextLines(lines);
  } catch (const Exception&) {
    return 0;
  }

  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find('\n') != std::string::npos) Fault("a line holds a line feed");
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  std::string expected;
  for (size_t i = 0; i < content.size(); ++i)
    if (!(content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')) expected += content[i];
  if (!expected.empty() && expected.back() == '\n') expected.pop_back();
  if (joined != expected) Fault("the lines do not give back the text");

  if (memo.size() > lines.size())
    Fault(std::to_string(memo.size()) + " memo lines from " + std::to_string(lines.size()) + " lines");
  const auto empty = [](const std::string& s) { return s.empty(); };
  if (std::count_if(memo.begin(), memo.end(), empty) != std::count_if(lines.begin(), lines.end(), empty))
    Fault("the empty lines did not each stay one empty memo line");
  std::string visible_lines;
  for (const std::string& line : lines) visible_lines += Visible(line);
  std::string visible_memo;
  for (const std::string& line : memo) {
    if (line.find('\n') != std::string::npos) Fault("a memo line holds a line feed");
    visible_memo += Visible(line);
  }
  if (visible_memo != visible_lines) Fault("the reflow lost, added or moved characters");
  return 0;
}

// --- Uninstall log merge -----------------------------------------------------------------------

// Lines ending at CR LF, a lone CR or a lone LF; the last needs no ending.
inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

inline bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

inline int FuzzUninstallLog(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const bool has_earlier = (flags & 1) != 0;
  const size_t earlier_size = std::min<size_t>(data[1] | static_cast<size_t>(data[2]) << 8, size - 3);
  const std::string earlier(reinterpret_cast<const char*>(data) + 3, earlier_size);
  std::vector<std::string> list;
  const size_t list_start = 3 + earlier_size;
  if (list_start < size) {
    std::string entry;
    for (size_t i = list_start; i < size; ++i) {
      if (data[i] == 0) {
        list.push_back(entry);
        entry.clear();
      } else {
        entry += static_cast<char>(data[i]);
      }
    }
    list.push_back(entry);
    std::erase_if(list[0], [](char c) { return c == '\r' || c == '\n'; });
  }

  AppSandbox& sandbox = AppSandbox::Get();
  sandbox.CleanUninst();
  const std::string host_log = sandbox.UninstHost() + "/corvina.log";
  if (has_earlier) {
    WriteHost(host_log, earlier);
    if (flags & 2) chmod(host_log.c_str(), 0444);
  }
  if (flags & 4) WriteHost(host_log + ".new", "stale new");
  if (flags & 8) WriteHost(host_log + ".old", "stale old");
  const std::vector<std::string> outside = [&] {
    std::vector<std::string> tree = sandbox.Tree();
    std::erase_if(tree, [&](const std::string& p) { return HostPathWithin(p, sandbox.UninstHost()); });
    return tree;
  }();

  sandbox.AllowWritesIn(sandbox.UninstHost());
  bool saved = false;
  try {
    saved = SaveUninstallLog("C:\\Tally\\UNINST\\corvina.log", list);
  } catch (const Exception& e) {
    Fault(std::string("SaveUninstallLog raised: ") + e.what());
  }
  sandbox.AllowWritesIn("");
  if (!saved) Fault("SaveUninstallLog failed in a writable folder");

  std::vector<std::string> tree = sandbox.Tree();
  std::vector<std::string> expected_tree = outside;
  expected_tree.push_back(host_log);
  // A stale ".old" is cleared only on its way to holding the earlier log; without one it stays.
  if ((flags & 8) && !has_earlier) expected_tree.push_back(host_log + ".old");
  std::sort(expected_tree.begin(), expected_tree.end());
  if (tree != expected_tree) Fault("the log's folder holds more than the log, or something else changed");

  const std::string log = ReadHost(host_log);
  if (!log.empty() && log.compare(log.size() - 2, 2, "\r\n") != 0) Fault("the log does not end in CR LF");
  // With every line ending in CR LF and no other break, the lines read back are what was written.
  const std::vector<std::string> lines = LinesOf(log);
  std::string rejoined;
  for (const std::string& line : lines) rejoined += line + "\r\n";
  if (rejoined != log) Fault("the log holds a line break other than CR LF after each line");

  if (!has_earlier) {
    std::vector<std::string> expected;
    for (size_t i = 0; i < list.size(); ++i)
      if (i == 0 || !HasLineBreak(list[i])) expected.push_back(list[i]);
    if (lines != expected) Fault("a new log is not the list");
    return 0;
  }

  std::vector<std::string> kept = LinesOf(earlier);
  if (kept.empty() && !list.empty()) kept.push_back(list[0]);
  if (lines.size() < kept.size() || !std::equal(kept.begin(), kept.end(), lines.begin()))
    Fault("the earlier log's lines were not kept as they were");
  std::unordered_set<std::string> seen;
  for (const std::string& line : kept) seen.insert(AnsiUpperCase(line));
  std::unordered_set<std::string> listed;
  for (size_t i = 1; i < list.size(); ++i)
    if (!HasLineBreak(list[i])) listed.insert(AnsiUpperCase(list[i]));
  for (size_t i = kept.size(); i < lines.size(); ++i) {
    const std::string upper = AnsiUpperCase(lines[i]);
    if (listed.count(upper) == 0) Fault("an added line that is no path of the list: " + lines[i]);
    if (!seen.insert(upper).second) Fault("a path added that the log held already: " + lines[i]);
  }
  for (const std::string& path : listed)
    if (seen.count(path) == 0) Fault("a path of the list is missing from the log: " + path);
  return 0;
}

// --- The targets by name ----------------------------------------------------------------------

inline constexpr Target kAppTargets[] = {
    {"fuzz_options", FuzzOptions},
    {"fuzz_reflow", FuzzReflow},
    {"fuzz_uninstall_log", FuzzUninstallLog},
};

}  // namespace corvina::fuzz
