#include "install/ExtractionRun.h"

#include <exception>

#include "app/Folders.h"
#include "app/SetupDefinition.h"
#include "install/PathMacros.h"
#include "install/Placement.h"
#include "install/ProgressView.h"
#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "zip/UnZipper.h"

namespace corvina {

int32_t CurrentVolume = 0;

namespace {

// Raised by the component's failure events to end the volume loop; never shown.
class EEntryFailed : public Exception {
public:
  EEntryFailed() : Exception("entry failed its check") {}
};

std::string Ru(const char* utf8) { return Utf8ToAnsi(utf8); }

}  // namespace

std::string StagingDir() { return InstallDir + "\\TEMP"; }
std::string UninstallDir() { return InstallDir + "\\UNINST"; }
std::string KeptFilesDir() { return UninstallDir() + "\\KEPT"; }

void ClearReadOnly(const std::string& path) {
  IFileSystem& fs = FileSystem();
  const int32_t attributes = fs.GetFileAttributes(path);
  if (attributes != -1 && (attributes & faReadOnly) != 0) fs.SetFileAttributes(path, attributes & ~faReadOnly);
}

std::string NotRestoredText(const std::vector<TKeptFile>& kept) {
  if (kept.empty()) return "";
  std::string text = Ru("Не удалось восстановить прежние версии следующих файлов: \r\n");
  for (size_t i = 0; i < kept.size(); ++i)
    text += (i > 0 ? ", " : "") + ("\"" + kept[i].Destination + "\" (" + Ru("сохранён как ") + "\"" + kept[i].Copy + "\")");
  return text + ".\r\n";
}

std::string ReadFailureMessage(int32_t volume) {
  return Ru("Ошибка при чтении данных. Вероятно, испорчен файл ") + DataName + VolumeSuffix(volume) + ".\r\n" +
         Ru("Продолжение установки невозможно.");
}

TInstallationRun::TInstallationRun(IProgressView& view) : view_(view) {}

TInstallationRun::~TInstallationRun() = default;

void TInstallationRun::SetProgress(int32_t position) {
  progress_ = position;
  view_.SetProgress(position);
}

void TInstallationRun::FormShow() {
  IFileSystem& fs = FileSystem();
  // 1, 2. Let the window paint, then expand the configured paths.
  AppServices().ProcessMessages();
  ExpandConfiguredPaths();

  // 3. The component: every entry, folders recreated below the staging folder, overwritten.
  UnZipper1 = std::make_unique<TUnZipper>(nullptr);
  UnZipper1->RecreateDirs = true;
  UnZipper1->OverwriteMode = TUZOverwriteMode::Always;
  UnZipper1->DoAll = true;
  // The placing of each file makes the file-system side slower than the decoding through a run of
  // small files; more room ahead lets the decoding go on meanwhile.
  UnZipper1->DecodeAheadRoom = 8 * 1024 * 1024;
  UnZipper1->OnTotalPercentDone = [this](TComponent* sender, int32_t percent) {
    UnZipper1TotalPercentDone(sender, percent);
  };
  UnZipper1->OnEndUnZip = [this](TComponent* sender, int32_t index, const std::string& name) {
    UnZipper1EndUnZip(sender, index, name);
  };
  UnZipper1->OnStartUnZipInfo = [this](TComponent*, int32_t, int64_t, bool&) { staging_planned_ = false; };
  UnZipper1->OnBadCRC = [this](TComponent*, int32_t, int32_t, int32_t index) { EntryFailed(index); };
  UnZipper1->OnSkippingFile = [this](TComponent*, TSkipReason, const std::string&, int32_t index) {
    EntryFailed(index);
  };
  UnZipper1->Password = kArchivePassword;
  UnZipper1->SetDestDir(StagingDir());

  // 4, 5.
  progress_max_ = VolumeCount * 100 + ShortcutCount * 5;
  view_.SetProgressMax(progress_max_);
  SetProgress(0);
  UpdateFailures.clear();
  CreateFailures.clear();
  LinkFailures.clear();
  GroupFailure.clear();
  ForgetAllPlaced();
  staged_folders_.clear();
  last_staged_folder_.clear();
  KeptFiles.clear();
  entry_failed_ = false;
  group_existed_ = fs.DirectoryExists(ProgramsDir + MenuGroup);

  // 6. The configured folders; a failure is passed over.
  for (int32_t i = 0; i < CreatedDirCount; ++i)
    if (!fs.DirectoryExists(CreatedDirs[i])) ForceDirectories(CreatedDirs[i]);

  // 7. Without the uninstall and staging folders nothing can be installed: end as a read failure.
  CurrentVolume = 1;
  Finished = false;
  bool folders_ready = true;
  if (!fs.DirectoryExists(UninstallDir())) folders_ready = fs.CreateDirectory(UninstallDir());
  if (folders_ready && !fs.DirectoryExists(StagingDir())) folders_ready = fs.CreateDirectory(StagingDir());
  if (!folders_ready) {
    AbortInstallation();
    return;
  }

  // 8. The copy of the setup program, placed by the finishing step.
  if (!SelfCopyName.empty()) {
    const std::string copy = StagingDir() + "\\" + SelfCopyName;
    if (fs.CopyFile(ProgramFile(), copy, false)) ClearReadOnly(copy);
  }

  // 9. The uninstall list: header, then the extra entries.
  UninstallList = std::make_unique<std::vector<std::string>>();
  UninstallList->push_back(UninstallTexts[0] + "|" + UninstallTexts[1] + "|" + UninstallTexts[2] + "|" +
                           UninstallTexts[3] + "|");
  for (int32_t i = 0; i < ExtraUninstallCount; ++i)
    UninstallList->push_back(ExpandInstallDir(ExtraUninstallEntries[i]));

  // 10, 11. The volumes; any exception ends the loop silently.
  Finished = false;
  for (int32_t volume = 1; volume <= VolumeCount; ++volume) {
    try {
      UnZipper1->SetZipName(DataVolumeFile(volume));
      CurrentVolume = volume;
      UnZipper1->UnZip();
      // A last volume whose last entry raised no end-of-entry event (a folder entry) is finished
      // here, when it had entries and none of them failed.
      if (volume == VolumeCount && !Finished && !entry_failed_ && UnZipper1->Count() > 0) FinishInstallation();
    } catch (...) {
      break;
    }
  }

  // 12.
  if (!Finished) AbortInstallation();
}

void TInstallationRun::UnZipper1TotalPercentDone(TComponent*, int32_t Percent) {
  SetProgress((CurrentVolume - 1) * 100 + Percent);
}

void TInstallationRun::UnZipper1EndUnZip(TComponent*, int32_t FileIndex, const std::string&) {
  // Said for every entry: the fixed part is converted once.
  static const std::string copying = Ru(": копирование файлов...");
  view_.SetStatus(InstallTitle + copying);
  const std::string name = UnZipper1->FullName(FileIndex);
  PlaceFile(name, static_cast<int32_t>(UnZipper1->CurrentEntry.DosDateTime), UnZipper1->EntryDated);
  RemoveDoneStagingFolders(FileIndex, name);
  if (FileIndex == UnZipper1->Count() - 1 && CurrentVolume == VolumeCount) FinishInstallation();
}

void TInstallationRun::EntryFailed(int32_t) {
  entry_failed_ = true;
  throw EEntryFailed();
}

void TInstallationRun::AbortInstallation() {
  IFileSystem& fs = FileSystem();
  // What this run placed goes; the extra uninstall entries and preserved files that were already
  // there are named in the list but were not placed, so they stay.
  for (const std::string& file : PlacedFiles) {
    ClearReadOnly(file);
    fs.DeleteFile(file);
  }
  if (UninstallList && links_from_ > 0) {
    for (size_t i = static_cast<size_t>(links_from_); i < UninstallList->size(); ++i) {
      ClearReadOnly((*UninstallList)[i]);
      fs.DeleteFile((*UninstallList)[i]);
    }
  }
  UninstallList.reset();
  if (links_from_ > 0 && !group_existed_) fs.RemoveDirectory(ProgramsDir + MenuGroup);
  const std::vector<std::string> not_restored = RestoreKeptFiles();

  fs.DeleteTree(StagingDir());
  if (not_restored.empty()) fs.RemoveDirectory(KeptFilesDir());
  fs.RemoveDirectory(UninstallDir());
  fs.RemoveDirectory(InstallDir);
  for (int pass = 0; pass < 4; ++pass)
    for (int32_t i = 0; i < CreatedDirCount; ++i) fs.RemoveDirectory(CreatedDirs[i]);

  std::string message = ReadFailureMessage(CurrentVolume);
  if (!not_restored.empty()) {
    message += Ru("\r\nНе удалось восстановить прежние версии следующих файлов: \r\n");
    for (size_t i = 0; i < not_restored.size(); ++i) message += (i > 0 ? ", " : "") + not_restored[i];
    message += ".\r\n";
  }
  AppServices().MessageDlg(message, MsgDlgType::mtError, {MsgDlgBtn::mbOK});
  AppServices().Terminate(1);
}

bool TInstallationRun::WasPlaced(const std::string& destination) const {
  return placed_index_.count(AnsiUpperCase(destination)) != 0;
}

void TInstallationRun::AddPlaced(const std::string& destination) {
  if (placed_index_.insert(AnsiUpperCase(destination)).second) PlacedFiles.push_back(destination);
}

void TInstallationRun::ForgetPlaced(const std::string& destination) {
  if (placed_index_.erase(AnsiUpperCase(destination)) == 0) return;
  for (size_t j = 0; j < PlacedFiles.size(); ++j)
    if (AnsiSameText(PlacedFiles[j], destination)) {
      PlacedFiles.erase(PlacedFiles.begin() + static_cast<std::ptrdiff_t>(j));
      return;
    }
}

void TInstallationRun::ForgetAllPlaced() {
  PlacedFiles.clear();
  placed_index_.clear();
}

void TInstallationRun::NoteStagedFolder(const std::string& staged_file) {
  // Files come folder by folder as a rule: the folder noted last is not looked up again.
  size_t cut = staged_file.rfind('\\');
  if (cut == last_staged_folder_.size() && staged_file.compare(0, cut, last_staged_folder_) == 0) return;
  const size_t root = StagingDir().size();
  last_staged_folder_.assign(staged_file, 0, cut == std::string::npos ? 0 : cut);
  // A folder already noted has its folders above it noted too.
  for (; cut != std::string::npos && cut > root; cut = staged_file.rfind('\\', cut - 1))
    if (!staged_folders_.insert(staged_file.substr(0, cut)).second) break;
}

// The staging paths are compared in upper case, as the file system compares names. A staged
// file or folder entry counts for its own path too, so that a folder stays while a later entry
// would find it in the way, exactly as it would without the early removal. A volume with a name
// that could lead elsewhere has nothing removed early.
void TInstallationRun::PlanStagingFolders() {
  last_entry_below_.clear();
  const std::string root = StagingDir();
  // Entries come folder by folder as a rule: the folder of the entry before, with the counts of
  // it and of the folders above it (a map's values stay where they are).
  std::string previous;
  std::vector<int32_t*> chain;
  for (int32_t i = 0, count = UnZipper1->Count(); i < count; ++i) {
    std::string name = UnZipper1->FullName(i);
    if (!name.empty() && name.back() == '\\') name.pop_back();  // a folder entry: the folder itself
    if (!IsSafeEntryName(name)) {
      last_entry_below_.clear();
      return;
    }
    const std::string path = AnsiUpperCase(root + "\\" + name);
    const size_t cut = path.rfind('\\');
    if (cut != previous.size() || path.compare(0, cut, previous) != 0) {
      previous.assign(path, 0, cut);
      chain.clear();
      for (std::string folder = previous; folder.size() > root.size(); folder.resize(folder.rfind('\\')))
        chain.push_back(&last_entry_below_[folder]);
    }
    for (int32_t* last : chain) *last = i;
    last_entry_below_[path] = i;
  }
}

void TInstallationRun::RemoveDoneStagingFolders(int32_t index, const std::string& name) {
  // Planned with the volume's first placed entry, when the decoding ahead is under way.
  if (!staging_planned_) {
    staging_planned_ = true;
    PlanStagingFolders();
  }
  const size_t cut = name.rfind('\\');
  if (last_entry_below_.empty() || cut == std::string::npos) return;
  const size_t root = StagingDir().size();
  IFileSystem& fs = FileSystem();
  for (std::string folder = StagingDir() + "\\" + name.substr(0, cut);;) {
    const auto found = last_entry_below_.find(AnsiUpperCase(folder));
    if (found == last_entry_below_.end() || found->second != index || !fs.RemoveDirectory(folder)) return;
    staged_folders_.erase(folder);
    if (folder == last_staged_folder_) last_staged_folder_.clear();
    const size_t up = folder.rfind('\\');
    if (up <= root) return;
    folder.resize(up);
  }
}

bool TInstallationRun::KeepEarlierFile(const std::string& destination) {
  IFileSystem& fs = FileSystem();
  for (const TKeptFile& kept : KeptFiles)
    if (AnsiSameText(kept.Destination, destination)) return true;
  if (!fs.DirectoryExists(KeptFilesDir()) && !fs.CreateDirectory(KeptFilesDir())) return false;
  TKeptFile kept;
  kept.Destination = destination;
  kept.Attributes = fs.GetFileAttributes(destination);
  kept.DosDateTime = fs.FileAge(destination);
  do {
    kept.Copy = KeptFilesDir() + "\\" + IntToStr(++kept_serial_);
  } while (fs.FileExists(kept.Copy) || fs.DirectoryExists(kept.Copy));
  if (kept.Attributes == -1 || !fs.CopyFile(destination, kept.Copy, true)) {
    fs.DeleteFile(kept.Copy);
    return false;
  }
  KeptFiles.push_back(kept);
  return true;
}

void TInstallationRun::DropKeptFile(const std::string& destination) {
  IFileSystem& fs = FileSystem();
  for (size_t i = 0; i < KeptFiles.size(); ++i) {
    if (!AnsiSameText(KeptFiles[i].Destination, destination)) continue;
    ClearReadOnly(KeptFiles[i].Copy);
    fs.DeleteFile(KeptFiles[i].Copy);
    KeptFiles.erase(KeptFiles.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void TInstallationRun::RestoreKeptFile(const std::string& destination) {
  IFileSystem& fs = FileSystem();
  for (size_t i = 0; i < KeptFiles.size(); ++i) {
    const TKeptFile kept = KeptFiles[i];
    if (!AnsiSameText(kept.Destination, destination)) continue;
    if (!fs.MoveFile(kept.Copy, kept.Destination)) {
      KeptFiles[i].Stranded = true;  // stays kept for the rollback, or to be named at the end
      return;
    }
    if (fs.FileAge(kept.Destination) != kept.DosDateTime) fs.SetFileDate(kept.Destination, kept.DosDateTime);
    fs.SetFileAttributes(kept.Destination, kept.Attributes);
    KeptFiles.erase(KeptFiles.begin() + static_cast<std::ptrdiff_t>(i));
    ForgetPlaced(destination);
    return;
  }
}

std::vector<std::string> TInstallationRun::RestoreKeptFiles() {
  IFileSystem& fs = FileSystem();
  std::vector<std::string> failed;
  std::vector<TKeptFile> left;
  for (const TKeptFile& kept : KeptFiles) {
    if (fs.FileExists(kept.Destination)) {
      ClearReadOnly(kept.Destination);
      fs.DeleteFile(kept.Destination);
    }
    if (!fs.MoveFile(kept.Copy, kept.Destination)) {
      failed.push_back("\"" + kept.Destination + "\" (" + Ru("сохранён как ") + "\"" + kept.Copy + "\")");
      left.push_back(kept);
      continue;
    }
    if (fs.FileAge(kept.Destination) != kept.DosDateTime) fs.SetFileDate(kept.Destination, kept.DosDateTime);
    fs.SetFileAttributes(kept.Destination, kept.Attributes);
  }
  KeptFiles = left;
  return failed;
}

void TInstallationRun::RemoveKeptFiles() {
  IFileSystem& fs = FileSystem();
  // A copy that could not be put back (its destination is missing, or holds what a failed save
  // left) is the only one left.
  std::vector<TKeptFile> left;
  for (const TKeptFile& kept : KeptFiles) {
    if (kept.Stranded || !fs.FileExists(kept.Destination)) {
      left.push_back(kept);
      continue;
    }
    ClearReadOnly(kept.Copy);
    fs.DeleteFile(kept.Copy);
  }
  KeptFiles = left;
  fs.RemoveDirectory(KeptFilesDir());
}

}  // namespace corvina
