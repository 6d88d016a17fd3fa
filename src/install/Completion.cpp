#include "install/Completion.h"

#include "app/Folders.h"
#include "app/SetupDefinition.h"
#include "install/ExtractionRun.h"
#include "install/ProgressView.h"
#include "install/Shortcuts.h"
#include "install/UninstallLog.h"
#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace corvina {
namespace {

std::string Ru(const char* utf8) { return Utf8ToAnsi(utf8); }

std::string GroupSentence() {
  return Ru("Ярлыки ") + ProductNounGenitive + " " + ProductName + Ru(" помещены в группу \"") + GroupName() +
         Ru("\" раздела \"Программы\" меню \"Пуск\".");
}

}  // namespace

std::string WrapFailureList(const std::string& heading, const std::string& list) {
  if (list.empty()) return list;
  return heading + list.substr(0, list.size() >= 2 ? list.size() - 2 : 0) + ".\r\n";
}

std::string GroupName() { return MenuGroup.size() > 1 ? MenuGroup.substr(1, 100) : std::string(); }

bool PostInstallProgramReady() {
  return !SetupProgram.empty() && FileSystem().FileExists(SetupProgram) && SetupOptions.Run;
}

std::string ComposeFinalMessage(const TFailureTexts& failures, bool will_run) {
  const bool shortcuts_in_group = ShortcutCount > 0 && SetupOptions.StartMenu;
  std::string message;
  if (!failures.Any()) {
    message = Ru("Установка ") + ProductNounGenitive + " " + ProductName + Ru(" успешно завершена.");
    if (shortcuts_in_group) message += "\r\n" + GroupSentence();
    if (will_run) message += SetupNote;
    return message;
  }
  const std::string updates = WrapFailureList(Ru("Не удалось обновить следующие файлы: \r\n"), failures.UpdateFailures);
  const std::string creates = WrapFailureList(Ru("Не удалось создать следующие файлы: \r\n"), failures.CreateFailures);
  const std::string links = WrapFailureList(Ru("Не удалось создать следующие ярлыки: \r\n"), failures.LinkFailures);
  message = Ru("Установка ") + ProductNounGenitive + " " + ProductName + Ru(" завершена.\r\n");
  if (failures.GroupFailure.empty()) {
    if (shortcuts_in_group) message += GroupSentence() + "\r\n";
    message += updates + creates + links;
  } else {
    message += updates + creates + failures.GroupFailure;
  }
  message += Ru("Из-за указанных проблем ") + ProductNoun + " " + ProductName +
             Ru(" может работать не вполне корректно.\r\n") +
             Ru("Рекомендуется перезагрузить компьютер и повторно выполнить установку ") + ProductNounGenitive + " " +
             ProductName + ".";
  return message;
}

void TInstallationRun::MakeAssociationsAndShortcuts() {
  RegisterFileTypes(FileAssociations, FileAssociationCount);
  GroupFailure = CreateProgramGroup(ProgramsDir, MenuGroup, SetupOptions.StartMenu);
  const TShortcutPlaces places{ProgramsDir, DesktopDir, SetupOptions.StartMenu, SetupOptions.Desktop};
  std::vector<std::string> none;
  // A link that replaces a file (a link of an earlier installation, or any file of that name) keeps
  // it aside like a placed file does, so that the rollback can put it back; a save that failed
  // puts it back at once (a save that fails part-way leaves no file) or forgets the copy.
  TLinkReplacementGuard guard;
  guard.Keep = [this](const std::string& link) { return WasPlaced(link) || KeepEarlierFile(link); };
  guard.Settle = [this](const std::string& link, bool saved) {
    if (saved || WasPlaced(link)) return;
    // Whatever a failed save left there (the earlier link, part of a new one when removing it
    // failed too) gives way to the kept copy.
    IFileSystem& fs = FileSystem();
    if (fs.FileExists(link)) {
      ClearReadOnly(link);
      fs.DeleteFile(link);
    }
    RestoreKeptFile(link);
  };
  CreateShortcuts(
      Shortcuts, ShortcutCount, places, UninstallList ? *UninstallList : none, LinkFailures,
      [this] {
        SetProgress(progress_ + 5);
        AppServices().ProcessMessages();
      },
      guard);
}

void TInstallationRun::WriteUninstallLog() {
  // An earlier log is kept like a replaced file: the save swaps the new log in and moves the old
  // one back on failure, but when that move fails as well only the kept copy gives it back.
  const std::string log = UninstallLogPath(InstallDir, UninstallLogName);
  if (FileSystem().FileExists(log) && !WasPlaced(log)) KeepEarlierFile(log);
  // A log that cannot be written leaves the finishing step before Finished: the run is rolled back.
  if (!UninstallList || !SaveUninstallLog(log, *UninstallList))
    throw EInOutError("the uninstall log could not be written");
}

bool TInstallationRun::StartPostInstallProgram() {
  // Started and not awaited; one that cannot be started (not executable, a Windows program with no
  // wine to run it) is named in an error message, since the final message has promised it.
  if (RunProgram(SetupProgram, SetupParams, SetupWorkDir, 0)) return true;
  AppServices().MessageDlg(Ru("Не удалось запустить программу \"") + SetupProgram + "\".", MsgDlgType::mtError,
                           {MsgDlgBtn::mbOK});
  return false;
}

void TInstallationRun::FinishInstallation() {
  // 1, 2. The copy of the setup program, then the staging folder goes.
  if (!SelfCopyName.empty()) PlaceFile(SelfCopyName);
  FileSystem().DeleteEmptiedTree(StagingDir(), {staged_folders_.begin(), staged_folders_.end()});
  staged_folders_.clear();
  last_staged_folder_.clear();

  // 3, 4. Associations, the group folder and the links.
  view_.SetStatus(InstallTitle + Ru(": создание ярлыков..."));
  links_from_ = UninstallList ? UninstallList->size() : 0;
  MakeAssociationsAndShortcuts();

  // 5 - 7. The uninstall log; a failure leaves here for the rollback.
  WriteUninstallLog();
  UninstallList.reset();
  Finished = true;
  RemoveKeptFiles();

  // 8 - 11.
  view_.SetStatus(InstallTitle);
  view_.Hide();
  const TFailureTexts failures{UpdateFailures, CreateFailures, LinkFailures, GroupFailure};
  // Earlier files that could not be given back stay kept; the message says where.
  const std::string not_restored = NotRestoredText(KeptFiles);
  const bool problems = failures.Any() || !not_restored.empty();
  const bool will_run = !problems && PostInstallProgramReady();
  UpdateFailures = WrapFailureList(Ru("Не удалось обновить следующие файлы: \r\n"), UpdateFailures);
  CreateFailures = WrapFailureList(Ru("Не удалось создать следующие файлы: \r\n"), CreateFailures);
  LinkFailures = WrapFailureList(Ru("Не удалось создать следующие ярлыки: \r\n"), LinkFailures);
  if (problems || SetupOptions.FinalMessage) {
    std::string message = ComposeFinalMessage(failures, will_run);
    if (!not_restored.empty()) message += "\r\n" + not_restored;
    AppServices().MessageDlg(message, MsgDlgType::mtInformation, {MsgDlgBtn::mbOK});
  }

  // 12, 13. A post-install program that does not start ends the run as one with problems.
  const bool started = !will_run || StartPostInstallProgram();
  AppServices().Terminate(problems || !started ? 3 : 0);
}

}  // namespace corvina
