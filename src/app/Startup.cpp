/*
 * Runs the installer's start-up on its main form. RunStartup finds the program and Program Files
 * folders, reads the options, finds the system folders, sets the captions and fills the setup
 * definition. It then stops if a data volume file is missing; otherwise it creates the other forms
 * and fills the environment list. The helpers build data file names from StartDir and DataName.
 * Function-local statics hold the program path, progress window factory and definition adjustment
 * set before RunStartup, and each override is empty until set.
 */
#include "app/Startup.h"

#include <cstdio>
#include <utility>

#include "app/Folders.h"
#include "app/OptionsFile.h"
#include "app/SetupDefinition.h"
#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/Strings.h"
#include "platform/SystemFolders.h"
#include "ui/Application.h"
#include "ui/InstF1.h"
#include "ui/InstF3.h"
#include "ui/InstF4.h"
#include "ui/Views.h"

namespace corvina {

namespace {

// Empty until SetProgramFile is called, which makes ProgramFile fall back to the running program's
// own file.
std::string& ProgramFileOverride() {
  static std::string path;
  return path;
}

// Stays empty unless SetProgressWindowFactory is called; RunStartup then passes null to
// CreateForms.
ProgressWindowFactory& ProgressFactory() {
  static ProgressWindowFactory factory;
  return factory;
}

DefinitionAdjustment& Adjustment() {
  static DefinitionAdjustment adjustment;
  return adjustment;
}

// Converts the UTF-8 literals below to the ANSI code page used by the captions.
std::string A(const char* utf8) { return Utf8ToAnsi(utf8); }

// Removes at most one backslash: "C:\" gives "C:".
std::string DropOneTrailingBackslash(std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

// The dark blue of the titles and texts.
constexpr TColor kTitleColor = RGB(0, 0, 192);

}  // namespace

std::string ProgramFile() {
  if (!ProgramFileOverride().empty()) return ProgramFileOverride();
  return OwnProgramFile();
}

void SetProgramFile(const std::string& windows_path) { ProgramFileOverride() = windows_path; }

// The first volume has no suffix, so volume 1 gives "" and volume 3 gives "3".
std::string VolumeSuffix(int32_t volume) { return volume == 1 ? std::string() : IntToStr(volume); }

// E.g. StartDir "D:\setup", DataName "setup.dat" and volume 2 give "D:\setup\setup.dat2".
std::string DataVolumeFile(int32_t volume) { return StartDir + "\\" + DataName + VolumeSuffix(volume); }

// A folder that is already set is kept; otherwise the first of "C:\Program Files" to "Z:\Program
// Files" that exists is taken, and dir stays empty if none does.
void FindProgramFilesDir(std::string& dir) {
  if (!dir.empty()) return;
  IFileSystem& fs = FileSystem();
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const std::string folder = std::string(1, letter) + ":\\Program Files";
    if (fs.DirectoryExists(folder + "\\")) {
      dir = folder;
      return;
    }
  }
}

// Read-only access to HKLM; a missing key or value gives an empty string.
std::string RegistryProgramFilesDir() {
  static const std::string kKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  std::string value;
  try {
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (registry.KeyExists(kKey) && registry.OpenKeyReadOnly(kKey)) {
      value = registry.ReadString("ProgramFilesDir");
      registry.CloseKey();
    }
  } catch (const Exception&) {
    // A value of another type, or a hive that cannot be read, is as good as no value: the drives
    // are probed instead of ending the program.
    value.clear();
  }
  // The folder is kept without its trailing backslash, so "\TF4" can be appended to it.
  return DropOneTrailingBackslash(value);
}

// Gives the first existing drive as "X:" without a backslash, or empty when no drive from C to Z
// exists.
std::string FirstDriveRoot() {
  IFileSystem& fs = FileSystem();
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const std::string drive = std::string(1, letter) + ":";
    if (fs.DirectoryExists(drive + "\\")) return drive;
  }
  return "";
}

void DiscoverStartAndProgramFiles() {
  // A program in a drive root has "C:\" as its folder part; the folder is then "C:".
  StartDir = DropOneTrailingBackslash(ExtractFilePath(ProgramFile()));

  // Fallback order: registry value, then probed drives, then the bare first drive root.
  ProgramFilesDir = RegistryProgramFilesDir();
  FindProgramFilesDir(ProgramFilesDir);
  if (ProgramFilesDir.empty()) ProgramFilesDir = FirstDriveRoot();
}

void DiscoverSystemFolders() {
  SystemDir = SystemDirectory();
  ProgramsDir = SpecialFolderPath(SpecialFolder::Programs);
  DesktopDir = SpecialFolderPath(SpecialFolder::DesktopDirectory);
}

std::string MissingVolumeMessage(int32_t volume) {
  return A("Не найден файл ") + DataName + VolumeSuffix(volume) + ".\r\n" + A("Выполнить установку ") +
         ProductNounGenitive + " " + ProductName + A(" невозможно.");
}

// The date is the high 16-bit word: day in bits 0-4, month in 5-8, years since 1980 in 9-15; e.g.
// 23150 = 45<<9 | 3<<5 | 14 gives "14.03.2025". -1, or a value DosDateTimeToUnixTime rejects,
// gives "".
std::string FormatDataDate(int32_t dos_date_time) {
  int64_t unix_time = 0;
  if (dos_date_time == -1 || !DosDateTimeToUnixTime(dos_date_time, unix_time)) return "";
  const uint32_t date = static_cast<uint32_t>(dos_date_time) >> 16;
  char text[16];
  std::snprintf(text, sizeof text, "%02u.%02u.%04u", date & 31u, (date >> 5) & 15u, 1980u + (date >> 9));
  return text;
}

// Empty when the first volume's age is unknown, which leaves Label6 blank.
std::string VersionLine() {
  const std::string date = FormatDataDate(FileSystem().FileAge(DataVolumeFile(1)));
  if (date.empty()) return "";
  return A("Версия ") + Version + A(" от ") + date;
}

std::string CreditLine() { return A("Разработка: авторский коллектив задачника Tallyframe"); }

void SetProgressWindowFactory(ProgressWindowFactory factory) { ProgressFactory() = std::move(factory); }

void SetDefinitionAdjustment(DefinitionAdjustment adjustment) { Adjustment() = std::move(adjustment); }

void RunStartup(TInstF1& form) {
  IFileSystem& fs = FileSystem();
  auto control = [&form](MainControl id) -> IControl& { return form.Control(id); };

  DiscoverStartAndProgramFiles();
  // The options file may name "%PROGRAMFILESDIR%", so it is read once that folder is final.
  ReadSetupOptions();
  DiscoverSystemFolders();
  // The volume check below runs up to VolumeCount as it stands once the definition and its
  // adjustment have run.
  VolumeCount = 1;

  for (MainControl id : {MainControl::Label1, MainControl::Label3, MainControl::Label4, MainControl::Label6})
    control(id).SetFontColor(kTitleColor);

  const std::string title = "Corvina Install";
  // Without an Application object the title goes to the form's front end.
  if (TApplication* application = Application()) application->SetTitle(title);
  else form.FrontEnd().SetTitle(title);
  form.View().SetCaption(title + A(" - Программа установки"));

  control(MainControl::Label1).SetCaption("Corvina");
  control(MainControl::Label3).SetCaption(A("Электронный задачник по параллельному MPI-программированию"));
  control(MainControl::Label4).SetCaption(CreditLine());
  control(MainControl::Label5).SetCaption(A("Задачник будет установлен в следующем каталоге:"));
  // The default folder; a non-empty InstallDir from the options replaces it at the end.
  control(MainControl::Edit1).SetCaption(ProgramFilesDir + "\\TF4");

  // The shortcut rows are composed from SystemDir and ProgramsDir, found above.
  FillSetupDefinition();
  // Runs after FillSetupDefinition so it can change the filled definition.
  if (const DefinitionAdjustment& adjust = Adjustment()) adjust();

  // The folder field starts 20 pixels right of its prompt and keeps its right edge.
  const TBounds label5 = control(MainControl::Label5).Bounds();
  TBounds edit1 = control(MainControl::Edit1).Bounds();
  // E.g. label Left 10, Width 200 gives new_left 230; an edit at Left 220, Width 300 becomes Left
  // 230, Width 290, so its right edge stays at 520.
  const int32_t new_left = label5.Left + label5.Width + 20;
  edit1.Width += edit1.Left - new_left;
  edit1.Left = new_left;
  control(MainControl::Edit1).SetBounds(edit1);

  // Must be set before the volume loop, since DataVolumeFile appends to it; "setup.exe" gives
  // "setup.dat".
  DataName = ChangeFileExt(ExtractFileName(ProgramFile()), ".dat");

  // At the first missing volume an error is shown, the form is minimized, exit code 2 is requested
  // and the rest of the start-up is skipped.
  for (int32_t volume = 1; volume <= VolumeCount; ++volume) {
    if (fs.FileExists(DataVolumeFile(volume))) continue;
    AppServices().MessageDlg(MissingVolumeMessage(volume), MsgDlgType::mtError, {MsgDlgBtn::mbOK});
    form.View().Minimize();
    AppServices().Terminate(2);
    return;
  }

  control(MainControl::Label2).SetCaption(control(MainControl::Label1).Caption());
  control(MainControl::Label6).SetCaption(VersionLine());
  control(MainControl::Button2).SetCaption(A("Описание ") + ProductNounGenitive);
  InstallTitle = ComposeInstallTitle();

  // Without a readme, Button3 takes Button2's left edge so no gap remains; it is hidden as well
  // when the license is absent too.
  if (!fs.FileExists(StartDir + "\\readme.txt")) {
    control(MainControl::Button2).SetVisible(false);
    TBounds button3 = control(MainControl::Button3).Bounds();
    button3.Left = control(MainControl::Button2).Bounds().Left;
    control(MainControl::Button3).SetBounds(button3);
  }
  if (!fs.FileExists(StartDir + "\\license.txt")) control(MainControl::Button3).SetVisible(false);

  if (TApplication* application = Application()) {
    const ProgressWindowFactory& factory = ProgressFactory();
    // Forms are created only with an Application; without a factory, null is passed.
    application->CreateForms(factory ? factory(application->FrontEnd()) : nullptr);
  }

  if (InstF4 != nullptr) {
    InstF4->Prepare();
    ICheckListView& list = InstF4->CheckListBox1();
    // Items are added in index order, so item i matches EnvironmentCodes[i] in the loop below.
    for (int32_t i = 0; i < EnvironmentCount; ++i) list.Add(EnvironmentNames[i]);
    // Every environment starts checked; an ExcludeDir entry naming its code, in any case,
    // unchecks it.
    for (int32_t i = 0; i < EnvironmentCount; ++i) {
      list.SetChecked(i, true);
      const std::string code = AnsiUpperCase(EnvironmentCodes[i]);
      for (int32_t j = 0; j < SetupOptions.ExcludeDirCount; ++j) {
        if (AnsiUpperCase(SetupOptions.ExcludeDir[j]) == code) {
          list.SetChecked(i, false);
          break;
        }
      }
    }
  }

  // Comes last so that the options file overrides the default folder set earlier.
  if (!SetupOptions.InstallDir.empty()) control(MainControl::Edit1).SetCaption(SetupOptions.InstallDir);
}

}  // namespace corvina
