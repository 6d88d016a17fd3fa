/*
 * Saves the uninstall log. Lines are merged with those of an earlier log, dropping duplicates
 * case-insensitively, joined with CRLF, and swapped in through ".new" and ".old" files beside the
 * log. SplitLogLines reads CR, LF and CRLF breaks alike.
 */
#include "install/UninstallLog.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "install/ExtractionRun.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

namespace corvina {
namespace {

// A path holding a break would come back as two lines when the log is read with SplitLogLines.
bool HoldsLineBreak(const std::string& line) {
  return std::any_of(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; });
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
  IFileSystem& fs = FileSystem();
  std::string error;
  std::unique_ptr<FileHandle> file = fs.Open(path, OpenMode::Create, error);
  if (!file) return false;
  // A short write deletes the file, so no truncated file is left behind. The handle is released
  // before the deletion.
  const bool written = file->Write(content.data(), static_cast<int64_t>(content.size())) ==
                       static_cast<int64_t>(content.size());
  file.reset();
  if (!written) fs.DeleteFile(path);
  return written;
}

// Deletes a file of ours (a leftover of an earlier save) even when it is read-only.
void DeleteLeftover(const std::string& path) {
  IFileSystem& fs = FileSystem();
  if (!fs.FileExists(path)) return;
  ClearReadOnly(path);
  fs.DeleteFile(path);
}

// Puts the new content at log_path: written beside it first, then moved over the old log, which is
// moved back when the new file cannot take its place.
bool ReplaceLog(const std::string& log_path, const std::string& content) {
  IFileSystem& fs = FileSystem();
  const std::string fresh = log_path + ".new";
  const std::string old = log_path + ".old";
  // Removes a ".new" left by an earlier save, so that the creation starts from nothing.
  DeleteLeftover(fresh);
  if (!WriteWholeFile(fresh, content)) return false;
  const bool had_log = fs.FileExists(log_path);
  if (had_log) {
    DeleteLeftover(old);
    if (!fs.MoveFile(log_path, old)) {
      fs.DeleteFile(fresh);
      return false;
    }
  }
  if (!fs.MoveFile(fresh, log_path)) {
    // The old log is moved back into place, so a failed move leaves the earlier log where it was.
    if (had_log) fs.MoveFile(old, log_path);
    fs.DeleteFile(fresh);
    return false;
  }
  if (had_log) fs.DeleteFile(old);  // a copy that cannot be removed is harmless
  return true;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace

std::string UninstallLogHeader(const std::string& caption, const std::string& question,
                               const std::string& removed, const std::string& kept_heading) {
  // The four fields are joined by "|" and ended by one: "A", "B", "C", "D" give "A|B|C|D|".
  return caption + "|" + question + "|" + removed + "|" + kept_heading + "|";
}

std::string UninstallLogPath(const std::string& install_dir, const std::string& log_name) {
  return install_dir + "\\UNINST\\" + log_name;
}

std::vector<std::string> SplitLogLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(text.substr(start, i - start));
      // CRLF is taken as one break. "a\r\n\nb" gives "a", "" and "b".
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // A text that does not end in a break keeps its last line. A final break adds no empty line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool SaveUninstallLog(const std::string& log_path, const std::vector<std::string>& uninstall_list) {
  IFileSystem& fs = FileSystem();
  std::vector<std::string> lines;
  if (fs.FileExists(log_path)) {
    // An earlier installation's log: keep it and append what it lacks.
    ClearReadOnly(log_path);
    std::string earlier;
    // If the earlier log cannot be read, the save fails and the log stays as it was, except for
    // its read-only attribute.
    if (!ReadWholeFile(log_path, earlier)) return false;
    lines = SplitLogLines(earlier);
    // The list's first entry becomes the first line only when the earlier log is empty; otherwise
    // the log keeps its own first line and that entry is not added.
    if (lines.empty() && !uninstall_list.empty()) lines.push_back(uninstall_list[0]);
    std::unordered_set<std::string> present;
    // Lines are keyed in 1251 upper case, so "c:\a" and "C:\A" count as one.
    for (const std::string& line : lines) present.insert(AnsiUpperCase(line));
    for (size_t i = 1; i < uninstall_list.size(); ++i) {
      const std::string& path = uninstall_list[i];
      if (HoldsLineBreak(path)) continue;
      // insert reports a duplicate, so repeats within the new list are skipped as well.
      if (present.insert(AnsiUpperCase(path)).second) lines.push_back(path);
    }
  } else {
    for (size_t i = 0; i < uninstall_list.size(); ++i)
      if (i == 0 || !HoldsLineBreak(uninstall_list[i])) lines.push_back(uninstall_list[i]);
  }
  return ReplaceLog(log_path, JoinLines(lines));
}

}  // namespace corvina
