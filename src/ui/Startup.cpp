/*
 * Builds the main window's starting state and the texts it shows. RunStartup finds the folders,
 * reads the options, fills the setup definition, captions and lays out the controls, and checks
 * each data volume, stopping the program at the first missing one. It then creates the other
 * windows and seeds the environment list. The two setters store hooks in function-local statics
 * that RunStartup reads, so a hook only counts if it is set before RunStartup runs.
 */
#include "ui/Startup.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/Folders.h"
#include "app/OptionsFile.h"
#include "app/SetupDefinition.h"
#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "ui/Application.h"
#include "ui/InstF1.h"
#include "ui/InstF3.h"
#include "ui/InstF4.h"
#include "ui/Views.h"

namespace corvina {

namespace {

// Starts as an empty std::function; when it is empty, RunStartup passes nullptr to CreateForms.
ProgressWindowFactory& ProgressFactory() {
  static ProgressWindowFactory factory;
  return factory;
}

DefinitionAdjustment& Adjustment() {
  static DefinitionAdjustment adjustment;
  return adjustment;
}

std::string A(const char* utf8) { return Utf8ToAnsi(utf8); }

// True when the file's modification time lies before the first or after the last time a DOS date
// can hold (1980-01-01 00:00:00, 2107-12-31 23:59:58), where FileAge gives the nearest of them in
// place of the file's own date.
bool OutsideDosDates(const std::string& path) {
  // The date holds year offset 0, month 1, day 1 in the high 16 bits, and the time is zero.
  constexpr int32_t kFirstDosTime = (1 << 5 | 1) << 16;
  // The seconds field holds 29 because DOS stores seconds halved, so 29 means 58 s.
  constexpr uint32_t kLastDosTime = (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
  std::error_code error;
  const auto written = std::filesystem::last_write_time(FileSystem().HostPath(path), error);
  int64_t first = 0;
  int64_t last = 0;
  // An unreadable file time or a failed conversion counts as inside the range, which leaves the
  // decision to FormatDataDate.
  if (error || !DosDateTimeToUnixTime(kFirstDosTime, first) ||
      !DosDateTimeToUnixTime(static_cast<int32_t>(kLastDosTime), last))
    return false;
  const int64_t seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written))
                              .time_since_epoch()
                              .count();
  // The +1 keeps a file stamped at second 59 inside, since the last DOS time stops at second 58.
  return seconds < first || seconds > last + 1;
}

// The dark blue of the titles and texts.
constexpr TColor kTitleColor = RGB(0, 0, 192);

}  // namespace

std::string MissingVolumeMessage(int32_t volume) {
  // A program outside every drive has no Windows name, and its data file is named by its host
  // path (the program's own with the extension ".dat").
  std::string missing = DataName + VolumeSuffix(volume);
  if (ProgramFile().empty()) {
    std::string host = ProgramHostFile();
    const size_t dot = host.rfind('.');
    // The extension is cut only when the dot lies after the last '/', so "/opt/app.d/setup" keeps
    // its whole path and gives "/opt/app.d/setup.dat".
    if (dot != std::string::npos && host.find('/', dot) == std::string::npos) host.erase(dot);
    missing = Utf8ToAnsi(host + ".dat") + VolumeSuffix(volume);
  }
  return A("Не найден файл ") + missing + ".\r\n" + A("Выполнить установку ") +
         ProductNounGenitive + " " + ProductName + A(" невозможно.");
}

std::string FormatDataDate(int32_t dos_date_time) {
  int64_t unix_time = 0;
  // A value of -1, or one the converter rejects, gives "", which hides the version line.
  if (dos_date_time == -1 || !DosDateTimeToUnixTime(dos_date_time, unix_time)) return "";
  const uint32_t date = static_cast<uint32_t>(dos_date_time) >> 16;
  char text[16];
  // The day is in bits 0–4, the month in bits 5–8, and the years since 1980 start at bit 9.
  std::snprintf(text, sizeof text, "%02u.%02u.%04u", date & 31u, (date >> 5) & 15u, 1980u + (date >> 9));
  return text;
}

std::string VersionLine() {
  const std::string file = DataVolumeFile(1);
  if (OutsideDosDates(file)) return "";
  const std::string date = FormatDataDate(FileSystem().FileAge(file));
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
  // Reset before the definition and the adjustment, which may raise it; the volume loop checks
  // whatever count they leave.
  VolumeCount = 1;

  for (MainControl id : {MainControl::Label1, MainControl::Label3, MainControl::Label4, MainControl::Label6})
    control(id).SetFontColor(kTitleColor);

  const std::string title = "Corvina Install";
  if (TApplication* application = Application()) application->SetTitle(title);
  else form.FrontEnd().SetTitle(title);
  form.View().SetCaption(title + A(" - Программа установки"));

  control(MainControl::Label1).SetCaption("Corvina");
  control(MainControl::Label3).SetCaption(A("Электронный задачник по параллельному MPI-программированию"));
  control(MainControl::Label4).SetCaption(CreditLine());
  control(MainControl::Label5).SetCaption(A("Задачник будет установлен в следующем каталоге:"));
  control(MainControl::Edit1).SetCaption(ProgramFilesDir + "\\TF4");

  // The shortcut rows are composed from SystemDir and ProgramsDir, found above.
  FillSetupDefinition();
  // Runs after FillSetupDefinition, so it can overwrite anything the definition set.
  if (const DefinitionAdjustment& adjust = Adjustment()) adjust();

  // The folder field starts 20 pixels right of its prompt and keeps its right edge.
  const TBounds label5 = control(MainControl::Label5).Bounds();
  TBounds edit1 = control(MainControl::Edit1).Bounds();
  // With Label5 at Left 10, Width 200, new_left is 230. An edit box at Left 200, Width 300 becomes
  // Left 230, Width 270, keeping its right edge at 500.
  const int32_t new_left = label5.Left + label5.Width + 20;
  edit1.Width += edit1.Left - new_left;
  edit1.Left = new_left;
  control(MainControl::Edit1).SetBounds(edit1);

  // Set before the volume loop, because MissingVolumeMessage builds its file name from DataName.
  DataName = ChangeFileExt(ExtractFileName(ProgramFile()), ".dat");

  for (int32_t volume = 1; volume <= VolumeCount; ++volume) {
    if (fs.FileExists(DataVolumeFile(volume))) continue;
    AppServices().MessageDlg(MissingVolumeMessage(volume), MsgDlgType::mtError, {MsgDlgBtn::mbOK});
    form.View().Minimize();
    // Returning right after Terminate skips every later step, including window creation and the
    // list marks.
    AppServices().Terminate(2);
    return;
  }

  control(MainControl::Label2).SetCaption(control(MainControl::Label1).Caption());
  control(MainControl::Label6).SetCaption(VersionLine());
  control(MainControl::Button2).SetCaption(A("Описание ") + ProductNounGenitive);
  InstallTitle = ComposeInstallTitle();

  if (!fs.FileExists(StartDir + "\\readme.txt")) {
    control(MainControl::Button2).SetVisible(false);
    TBounds button3 = control(MainControl::Button3).Bounds();
    // Button3 takes Button2's position; the bounds of a hidden control still read as before.
    button3.Left = control(MainControl::Button2).Bounds().Left;
    control(MainControl::Button3).SetBounds(button3);
  }
  if (!fs.FileExists(StartDir + "\\license.txt")) control(MainControl::Button3).SetVisible(false);

  if (TApplication* application = Application()) {
    const ProgressWindowFactory& factory = ProgressFactory();
    // The other windows exist only when there is an application; otherwise InstF4 stays as it was
    // and the list step may be skipped.
    application->CreateForms(factory ? factory(application->FrontEnd()) : nullptr);
  }

  if (InstF4 != nullptr) {
    InstF4->Prepare();
    ICheckListView& list = InstF4->CheckListBox1();
    // Items are added in environment order, so list index i matches EnvironmentCodes[i], which the
    // install command relies on.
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

  // Applied last, so the options file's folder overrides the default ProgramFilesDir\TF4.
  if (!SetupOptions.InstallDir.empty()) control(MainControl::Edit1).SetCaption(SetupOptions.InstallDir);
}

}  // namespace corvina
