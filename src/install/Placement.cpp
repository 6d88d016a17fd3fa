#include "install/Placement.h"

#include <optional>
#include <string_view>

#include "app/Folders.h"
#include "app/SetupDefinition.h"
#include "install/ExtractionRun.h"
#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"

namespace corvina {
namespace {

std::string Ru(const char* utf8) { return Utf8ToAnsi(utf8); }

std::string Item(const std::string& path) { return "\"" + path + "\", "; }

// Everything before the last backslash; "" when there is none.
std::string FolderPart(const std::string& path) {
  const size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Deletes a staged file, read-only or not.
void DeleteStaged(const std::string& path) {
  ClearReadOnly(path);
  FileSystem().DeleteFile(path);
}

}  // namespace

std::unique_ptr<std::vector<std::string>> ExcludedCodes;

bool IsExcludedDir(const std::string& D, const std::vector<std::string>& codes) {
  std::string top = D;
  const size_t cut = top.find('\\');
  if (cut != std::string::npos) top.erase(cut);
  top = Trim(AnsiUpperCase(top));
  if (top.empty()) return false;
  for (const std::string& code : codes)
    if (AnsiSameText(code, top)) return true;
  return false;
}

bool IsExcludedDir(const std::string& D) { return AnyExcludedCodes() && IsExcludedDir(D, *ExcludedCodes); }

bool AnyExcludedCodes() { return ExcludedCodes && !ExcludedCodes->empty(); }

bool IsSystemEntry(const std::string& N) { return UpperCase(N.substr(0, 7)) == "SYSTEM\\"; }

bool IsReplaceable(const std::string& N) {
  if (PreservedFileCount <= 0) return true;
  const std::string name = AnsiUpperCase(N);
  for (int32_t i = 0; i < PreservedFileCount; ++i)
    if (AnsiUpperCase(PreservedFiles[i]) == name) return false;
  return true;
}

bool IsLaterDosTime(int32_t staged, int32_t existing) {
  if (staged == -1) return false;
  return static_cast<uint32_t>(staged) > static_cast<uint32_t>(existing);
}

void RecordCreatedDir(const std::string& folder) {
  // A full list takes nothing more, so a large installation does not compare every folder it
  // makes with all of it.
  if (CreatedDirCount >= CreatedDirs.Capacity) return;
  for (int32_t i = 0; i < CreatedDirCount; ++i)
    if (SameText(CreatedDirs[i], folder)) return;
  CreatedDirs[CreatedDirCount] = UpperCase(folder);
  ++CreatedDirCount;
}

bool IsSafeEntryName(const std::string& N) {
  if (N.empty() || N.find(':') != std::string::npos || N.find('/') != std::string::npos ||
      N.find('\0') != std::string::npos)
    return false;
  // Asked for every placed file: each part is looked at in place, blanks and control characters
  // at its ends left out (as Trim does), without copies.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t start = 0;
  for (;;) {
    const size_t end = N.find('\\', start);
    const size_t stop = end == std::string::npos ? N.size() : end;
    size_t first = start;
    size_t last = stop;
    while (first < last && blank(N[first])) ++first;
    while (last > first && blank(N[last - 1])) --last;
    const std::string_view part(N.data() + first, last - first);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string RetryQuestionText(const std::string& destination) {
  return Ru("Ошибка при обновлении файла \"") + destination +
         Ru("\". Возможно, прежняя версия файла используется в одном из работающих приложений. "
            "Закройте все приложения, кроме программы установки ") +
         ProductName +
         Ru(", и повторите попытку обновления, нажав кнопку \"Повтор\".\r\n"
            "При повторном возникновении ошибки нажмите кнопку \"Далее\".");
}

void TInstallationRun::PlaceFile(const std::string& N, int32_t entry_date, bool staged_dated) {
  IFileSystem& fs = FileSystem();
  // 1. Entries of environments the user left out stay in the staging folder.
  if (AnyExcludedCodes() && IsExcludedDir(FolderPart(N))) return;
  // One placement is one short operation of the file system (until a question to the user):
  // the folders' statuses its calls take serve the calls after them.
  std::optional<FolderStatusReuse> one_operation(std::in_place);
  const std::string S = StagingDir() + "\\" + N;
  const bool system = IsSystemEntry(N);
  if (!IsSafeEntryName(N) || (system && (SystemDir.empty() || !IsSafeEntryName(N.substr(7, 200))))) {
    CreateFailures += Item(N);
    return;
  }
  NoteStagedFolder(S);

  // The staged file should carry the entry's date; when the component could not give it (the
  // date is set after the file is written, and a failure there goes unreported) it is given now,
  // and the comparison below goes by the entry's date whatever the file says: a staged file dated
  // "now" would otherwise replace a later system file with an older one. A file the component
  // dated is not asked again.
  int32_t staged_date = entry_date;
  if (entry_date == -1) staged_date = fs.FileAge(S);
  else if (!staged_dated && fs.FileAge(S) != entry_date) fs.SetFileDate(S, entry_date);

  // 3. The destination; a system file is replaced only by a later one.
  std::string T;
  if (system) {
    T = SystemDir + "\\" + N.substr(7, 200);
    if (fs.FileExists(T) && !IsLaterDosTime(staged_date, fs.FileAge(T))) return;
  } else {
    T = InstallDir + "\\" + N;
  }

  // 4. Its folder; only the deepest one made here is remembered. Failures show in the move. A
  // folder made just now holds no file yet, so the destination is not asked for below.
  bool made = false;
  try {
    const std::string P = FolderPart(T);
    if (ForceDirectories(P, &made) && made) RecordCreatedDir(P);
  } catch (...) {
    made = false;
  }
  const bool destination_exists = !made && fs.FileExists(T);

  if (IsReplaceable(N)) {
    // 5. Replace: the earlier file is kept aside first, so that a failed run can put it back.
    bool ok = true;
    bool existed = false;
    int32_t attributes_before = -1;
    // The earlier file goes only once a copy of it is kept (a file this run placed needs none): a
    // copy that cannot be made is a file that cannot be replaced, and each retry tries the copy
    // and the deletion again.
    auto make_way = [&] {
      if (!WasPlaced(T) && !KeepEarlierFile(T)) return false;
      ClearReadOnly(T);
      return fs.DeleteFile(T);
    };
    if (destination_exists) {
      existed = true;
      attributes_before = fs.GetFileAttributes(T);
      ok = make_way();
    }
    while (!ok) {
      // The user may change anything while the question is open.
      one_operation.reset();
      if (AppServices().MessageDlg(RetryQuestionText(T), MsgDlgType::mtWarning,
                                   {MsgDlgBtn::mbRetry, MsgDlgBtn::mbIgnore}) == mrIgnore)
        break;
      ok = make_way();
    }
    const bool moved = ok && fs.MoveFile(S, T);
    if (!moved) {
      UpdateFailures += Item(T);
      DeleteStaged(S);
      if (existed && fs.FileExists(T)) {
        // Not replaced: the file keeps its content and gets its attributes back.
        if (attributes_before != -1) fs.SetFileAttributes(T, attributes_before);
        if (!WasPlaced(T)) DropKeptFile(T);
      } else if (existed) {
        // Deleted but not replaced: the earlier file comes back at once.
        RestoreKeptFile(T);
      }
      return;
    }
    AddPlaced(T);
  } else {
    // 6. A preserved file is never overwritten.
    if (destination_exists) {
      DeleteStaged(S);
    } else {
      if (!fs.MoveFile(S, T)) {
        CreateFailures += Item(T);
        DeleteStaged(S);
        return;
      }
      AddPlaced(T);
    }
  }

  // 7.
  if (!system && UninstallList) UninstallList->push_back(T);
}

}  // namespace corvina
