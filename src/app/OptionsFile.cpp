/*
 * Loads the installer's options from an optional INI-style file named after the program into the
 * global SetupOptions. ReadSetupOptions first puts the options back to their defaults, then reads
 * the whole file as text. TProfileText splits that text into a flat list of section/key/value
 * entries, and the typed readers look entries up by section and key. A missing file leaves the
 * defaults in place, and an exception keeps whatever was already read. The install folder may name
 * %PROGRAMFILESDIR%, so ProgramFilesDir must be final before the call.
 */
#include "app/OptionsFile.h"

#include <memory>

#include "app/Folders.h"
#include "app/SetupDefinition.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace corvina {

namespace {

// Blanks and tabs, the characters the profile reader drops around names and values.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// An all-blank input gives an empty result because begin meets end, e.g. " \tab " gives "ab".
std::string TrimBlanks(const std::string& s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// Strips one pair only when the same quote opens and closes the value: "'x'" gives x, "'x\"" stays
// as is, a lone quote stays, and two quotes give an empty value.
std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

// Handles both LF and CRLF files, since the trailing CR of each line is dropped before trimming.
TProfileText::TProfileText(const std::string& text) {
  std::string section;
  bool in_section = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // After the last line start passes the end of the text, which ends the loop even when there is
    // no final newline.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = TrimBlanks(line);
    if (line.empty()) continue;
    // Without a closing bracket the rest of the line becomes the section name, and text after the
    // bracket is ignored.
    if (line.front() == '[') {
      const size_t close = line.find(']');
      section = TrimBlanks(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      in_section = true;
      continue;
    }
    const size_t equals = line.find('=');
    // Lines without '=' and key lines before the first section header are dropped.
    if (!in_section || equals == std::string::npos) continue;
    std::string value = Unquote(TrimBlanks(line.substr(equals + 1)));
    // The cut is applied after unquoting, so the limit counts the bare value.
    if (value.size() > MaxProfileValueLength) value.resize(MaxProfileValueLength);
    // Duplicate keys are all kept in file order.
    entries_.push_back({section, TrimBlanks(line.substr(0, equals)), std::move(value)});
  }
}

std::string TProfileText::ReadString(const std::string& section, const std::string& key,
                                     const std::string& fallback) const {
  // A linear search that compares names with AnsiSameText; the first match wins, so the earliest
  // of duplicate keys counts.
  for (const Entry& entry : entries_)
    if (AnsiSameText(entry.Section, section) && AnsiSameText(entry.Key, key)) return entry.Value;
  return fallback;
}

int32_t TProfileText::ReadInteger(const std::string& section, const std::string& key, int32_t fallback) const {
  const std::string text = ReadString(section, key, "");
  int32_t value = 0;
  // A missing key yields "", which fails TryStrToInt, so missing and non-numeric values both give
  // the fallback.
  return TryStrToInt(text, value) ? value : fallback;
}

bool TProfileText::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
  // Any nonzero integer is true: "2" gives true, "0" false, and "yes" the fallback.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

std::string OptionsFileName() { return ChangeFileExt(ProgramFile(), ".ini"); }

void ReadSetupOptions() {
  TSetupOptions& options = SetupOptions;
  options.InstallDir = "";
  options.AutoRun = false;
  options.SelectDialog = true;
  options.FinalMessage = true;
  options.StartMenu = true;
  options.Desktop = true;
  options.Run = true;
  options.Params = "";
  options.ExcludeDirCount = 0;

  const std::string path = OptionsFileName();
  // No path or no file: the defaults set above stay.
  if (path.empty() || !FileSystem().FileExists(path)) return;
  try {
    std::string content;
    if (!ReadWholeFile(path, content)) return;
    const TProfileText profile(content);

    options.InstallDir = profile.ReadString("Main", "InstallDir", "");
    static const std::string kMacro = "%PROGRAMFILESDIR%";
    // The search runs on an uppercase copy so the macro matches in any case; only its first
    // occurrence is replaced, e.g. "%programfilesdir%\TF4" becomes ProgramFilesDir followed by
    // "\TF4".
    const size_t at = AnsiUpperCase(options.InstallDir).find(kMacro);
    if (at != std::string::npos) options.InstallDir.replace(at, kMacro.size(), ProgramFilesDir);

    options.AutoRun = profile.ReadBool("Main", "AutoRun", false);
    options.SelectDialog = profile.ReadBool("Main", "SelectDialog", true);
    options.FinalMessage = profile.ReadBool("Main", "FinalMessage", true);
    options.StartMenu = profile.ReadBool("Links", "StartMenu", true);
    options.Desktop = profile.ReadBool("Links", "Desktop", true);
    options.Run = profile.ReadBool("Setup", "Run", true);
    options.Params = profile.ReadString("Setup", "Params", "");

    // Keys "1", "2", ... are read until the first missing or empty one, so with only 1 and 3
    // present just entry 1 is taken.
    for (int32_t k = 1; k <= MaxExcludeDirCount; ++k) {
      const std::string entry = profile.ReadString("ExcludeDir", IntToStr(k), "");
      if (entry.empty()) break;
      options.ExcludeDir[options.ExcludeDirCount] = entry;
      ++options.ExcludeDirCount;
    }
  } catch (const std::exception&) {
    // A damaged or unreadable options file must not stop the setup program: what was read stays,
    // everything else keeps its default.
  }
}

}  // namespace corvina
