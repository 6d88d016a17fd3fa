// The built setup program installing end to end in console mode, unattended (AutoRun, no
// environment dialog), inside a temporary Wine-style root holding a Tallyframe base package. Each
// test writes a payload, packs it as setup.dat with Info-ZIP `zip -P` and the program's fixed
// password (entries in the order given, no folder entries), runs the program and looks at the
// disk, the uninstall log, the messages and the exit status. Failures are provoked by damaging
// an entry's CRC in the packed archive, or through CORVINA_FAULTS.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/InstallMachine.h"

namespace corvina {
namespace {

using testing::Contains;
using testing::HostExists;
using testing::HostTime;
using testing::HostWritable;
using testing::kNewTime;
using testing::kOldTime;
using testing::kPassword;
using testing::LogText;
using testing::MakeHostDirs;
using testing::PayloadFile;
using testing::ReadHostFile;
using testing::RunResult;
using testing::SetHostTime;
using testing::StandardPayload;
using testing::Utf8Of1251;
using testing::WriteHostFile;

class InstallRunTest : public ::testing::Test, protected testing::InstallMachine {
protected:
  void SetUp() override {
    if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
    Prepare();
  }
};

const char* const kHeader =
    "Удаление Corvina|Удалить задачник Corvina и связанные с ним компоненты?|Задачник Corvina полностью удален.|"
    "Задачник Corvina удален, за исключением следующих файлов:|";

TEST_F(InstallRunTest, FullInstallationPlacesFilesWritesTheLogAndSucceeds) {
  Pack(StandardPayload());
  const RunResult run = RunSetup("");
  EXPECT_EQ(run.status, 0) << run.output;

  // Files in the installation folder, in the archive's letter case.
  const std::pair<const char*, const char*> placed[] = {
      {"Corvina/Corvina.chm", "help"},         {"Corvina/ReadMe.txt", "readme"},
      {"MPICH1/Include/MpiCorv.H", "mpi header"}, {"LIB/corvina.lib", "library"},
      {"DELPHI7/TF4Unit.pas", "delphi 7 unit"},    {"journal.dat", "new journal"},
  };
  for (const auto& [path, content] : placed) EXPECT_EQ(ReadHostFile(Tf4() + "/" + path), content) << path;
  // The unchecked environment is left out; staging and kept-copy folders are gone.
  EXPECT_FALSE(HostExists(Tf4() + "/DELPHI10"));
  EXPECT_FALSE(HostExists(Tf4() + "/TEMP"));
  EXPECT_FALSE(HostExists(Tf4() + "/UNINST/KEPT"));
  // The system folder: a new file, a newer one replaces an older one, an older one is not copied.
  EXPECT_EQ(ReadHostFile(System32() + "/purgekit.exe"), "uninstaller");
  EXPECT_EQ(ReadHostFile(System32() + "/Stale.dll"), "newer dll");
  EXPECT_EQ(ReadHostFile(System32() + "/Kept.dll"), "kept dll");

  const std::string log = ReadHostFile(Log()).value_or("<no log>");
  const std::string programs = "C:\\users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
  EXPECT_EQ(Utf8Of1251(log), LogText({
                                 kHeader,
                                 "C:\\Program Files\\TF4\\Corvina\\Corvina.chm",
                                 "C:\\Program Files\\TF4\\Corvina\\ReadMe.txt",
                                 "C:\\Program Files\\TF4\\MPICH1\\Include\\MpiCorv.H",
                                 "C:\\Program Files\\TF4\\LIB\\corvina.lib",
                                 "C:\\Program Files\\TF4\\DELPHI7\\TF4Unit.pas",
                                 "C:\\Program Files\\TF4\\journal.dat",
                                 programs + "\\Corvina\\Corvina Info.lnk",
                                 programs + "\\Corvina\\Corvina Readme.lnk",
                                 "C:\\Program Files\\TF4\\UNINST\\CorvinaUninstall.lnk",
                                 programs + "\\Corvina\\Corvina Uninstall.lnk",
                             }));
  EXPECT_TRUE(HostExists(Programs() + "/Corvina/Corvina Info.lnk"));
  EXPECT_TRUE(Contains(run.output, "Информация\nУстановка задачника Corvina успешно завершена.\nЯрлыки задачника Corvina "
                                   "помещены в группу \"Corvina\" раздела \"Программы\" меню \"Пуск\".\n"))
      << run.output;
  // Run=0: the note about the post-install program is left out.
  EXPECT_FALSE(Contains(run.output, "TF4Setup")) << run.output;
}

// StartMenu=0: no group folder and no Start-menu link, no group sentence; the uninstall link in
// UNINST is still made, and a real .lnk reader finds its target, arguments and working folder.
TEST_F(InstallRunTest, StartMenuOffLeavesTheGroupOutAndKeepsTheUninstallLink) {
  WriteHostFile(Dist() + "/setup.ini",
                "[Main]\r\nAutoRun=1\r\nSelectDialog=0\r\n[Links]\r\nStartMenu=0\r\n[Setup]\r\nRun=0\r\n");
  Pack(StandardPayload());
  const RunResult run = RunSetup("");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(HostExists(Programs() + "/Corvina"));
  EXPECT_FALSE(Contains(run.output, "Ярлыки задачника Corvina")) << run.output;
  const std::string link = Tf4() + "/UNINST/CorvinaUninstall.lnk";
  ASSERT_TRUE(HostExists(link));
  const std::string log = Utf8Of1251(ReadHostFile(Log()).value_or(""));
  EXPECT_TRUE(Contains(log, "C:\\Program Files\\TF4\\UNINST\\CorvinaUninstall.lnk\r\n")) << log;
  EXPECT_FALSE(Contains(log, "Start Menu")) << log;

  if (std::system("command -v lnkinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "lnkinfo is not installed";
  const std::string out = Dist() + "/lnkinfo.txt";
  ASSERT_EQ(std::system(("lnkinfo '" + link + "' > '" + out + "' 2>&1").c_str()), 0);
  const std::string info = ReadHostFile(out).value_or("");
  EXPECT_TRUE(Contains(info, "Local path\t\t\t: C:\\windows\\system32\\purgekit.exe")) << info;
  EXPECT_TRUE(Contains(info, "Working directory\t\t: C:\\windows\\system32")) << info;
  EXPECT_TRUE(Contains(info, "Command line arguments\t\t: \"C:\\Program Files\\TF4\\UNINST\\corvina1_0.log\"")) << info;
}

TEST_F(InstallRunTest, SecondInstallationKeepsTheOldHeaderAndAppendsOnlyNewPaths) {
  Pack({{"Corvina/Corvina.chm", "help"}, {"LIB/corvina.lib", "library"}});
  MakeHostDirs(Tf4() + "/UNINST");
  // An earlier log with its own header, lone line feeds, and one of the new paths in other case.
  WriteHostFile(Log(), "old header|\nC:\\Program Files\\TF4\\OLD.TXT\nc:\\program files\\tf4\\lib\\CORVINA.LIB\n");
  const RunResult run = RunSetup("");
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string log = ReadHostFile(Log()).value_or("<no log>");
  ASSERT_GE(log.size(), 13u);
  EXPECT_EQ(log.substr(0, 13), "old header|\r\n") << log;
  EXPECT_TRUE(Contains(log, "C:\\Program Files\\TF4\\OLD.TXT\r\nc:\\program files\\tf4\\lib\\CORVINA.LIB\r\n"
                            "C:\\Program Files\\TF4\\Corvina\\Corvina.chm\r\n"))
      << log;
  EXPECT_FALSE(Contains(log, "C:\\Program Files\\TF4\\LIB\\corvina.lib")) << log;
  EXPECT_FALSE(Contains(Utf8Of1251(log), "Удаление Corvina")) << log;
}

// An entry that fails its check ends the run as a read failure, wherever it is in the archive:
// nothing of the run stays, and everything it replaced is back as it was.
TEST_F(InstallRunTest, EntryFailingItsCrcRollsBackEverything) {
  struct Case {
    const char* damaged;
    const char* description;
  };
  const Case cases[] = {{"SYSTEM/Kept.dll", "last entry"}, {"DELPHI7/TF4Unit.pas", "entry in the middle"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Prepare();
    // The damaged entry comes after the replacements, so there is something to put back.
    std::vector<PayloadFile> files = StandardPayload();
    if (std::string(c.damaged) == "DELPHI7/TF4Unit.pas") std::swap(files[4], files.back());
    Pack(files);
    DamageCrc(c.damaged);
    const RunResult run = RunSetup("");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "Ошибка\nОшибка при чтении данных. Вероятно, испорчен файл setup.dat.\n"
                                     "Продолжение установки невозможно.\n"))
        << run.output;
    EXPECT_FALSE(Contains(run.output, "Информация")) << run.output;
    // What the run placed is gone, folders included.
    for (const char* path : {"Corvina", "MPICH1", "LIB", "DELPHI7/TF4Unit.pas", "TEMP", "UNINST"})
      EXPECT_FALSE(HostExists(Tf4() + "/" + path)) << path;
    EXPECT_FALSE(HostExists(System32() + "/purgekit.exe"));
    // What it replaced is back: content, date, read-only attribute.
    EXPECT_EQ(ReadHostFile(Tf4() + "/journal.dat"), "base journal.dat");
    EXPECT_EQ(HostTime(Tf4() + "/journal.dat"), kOldTime);
    EXPECT_FALSE(HostWritable(Tf4() + "/journal.dat"));
    EXPECT_EQ(ReadHostFile(System32() + "/Stale.dll"), "stale dll");
    EXPECT_EQ(HostTime(System32() + "/Stale.dll"), kOldTime);
    EXPECT_EQ(ReadHostFile(System32() + "/Kept.dll"), "kept dll");
    // The base package is untouched.
    EXPECT_EQ(ReadHostFile(Tf4() + "/TF4Setup.exe"), "base TF4Setup.exe");
    EXPECT_TRUE(HostExists(Tf4() + "/DELPHI7"));
  }
}

// How the run ends for archives that are whole but unusual, or not usable at all.
TEST_F(InstallRunTest, OutcomeOfEachKindOfArchive) {
  enum class Kind { ExcludedLast, FolderEntryLast, OtherPassword, NotAZip, Empty };
  struct Case {
    const char* what;
    Kind kind;
    int status;
  };
  const Case cases[] = {
      {"an excluded last entry still finishes", Kind::ExcludedLast, 0},
      {"a folder entry last still finishes", Kind::FolderEntryLast, 0},
      {"entries under another password fail", Kind::OtherPassword, 1},
      {"a data volume that is no ZIP archive", Kind::NotAZip, 1},
      {"an archive without entries", Kind::Empty, 1},
  };
  const std::vector<PayloadFile> files = {{"Corvina/ReadMe.txt", "readme"}, {"DELPHI10/TF4Unit.pas", "excluded"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    switch (c.kind) {
      case Kind::ExcludedLast: Pack(files); break;
      case Kind::FolderEntryLast: Pack({files[0]}, kPassword, "Corvina/Empty"); break;
      case Kind::OtherPassword: Pack(files, "wrong"); break;
      case Kind::NotAZip: WriteHostFile(Dist() + "/setup.dat", std::string(300, 'x')); break;
      // The smallest ZIP archive: an end record alone.
      case Kind::Empty: WriteHostFile(Dist() + "/setup.dat", std::string("PK\x05\x06", 4) + std::string(18, '\0')); break;
    }
    const RunResult run = RunSetup("");
    EXPECT_EQ(run.status, c.status) << run.output;
    if (c.status == 0) {
      EXPECT_EQ(ReadHostFile(Tf4() + "/Corvina/ReadMe.txt"), "readme");
      EXPECT_FALSE(HostExists(Tf4() + "/DELPHI10"));
      EXPECT_TRUE(Contains(ReadHostFile(Log()).value_or(""), "C:\\Program Files\\TF4\\Corvina\\ReadMe.txt\r\n"));
    } else {
      EXPECT_TRUE(Contains(run.output, "Ошибка при чтении данных. Вероятно, испорчен файл setup.dat.")) << run.output;
      EXPECT_FALSE(HostExists(Tf4() + "/Corvina"));
      EXPECT_FALSE(HostExists(Tf4() + "/TEMP"));
    }
  }
}

// The finishing step rolls back when the log cannot be written; the replaced files come back from
// where they were kept, and one that cannot be put back stays there and is named.
TEST_F(InstallRunTest, LogThatCannotBeWrittenRollsBackAndNamesWhatCouldNotBePutBack) {
  struct Case {
    const char* what;
    std::string faults;
    bool restored;
  };
  const Case cases[] = {
      {"every kept file put back", "open=*\\UNINST\\*", true},
      {"kept files that cannot be moved back", "open=*\\UNINST\\*;move=*\\KEPT\\*", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    Pack(StandardPayload());
    const RunResult run = RunSetup("", "CORVINA_FAULTS='" + c.faults + "'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "Ошибка при чтении данных. Вероятно, испорчен файл setup.dat.")) << run.output;
    EXPECT_FALSE(HostExists(Tf4() + "/Corvina"));
    EXPECT_FALSE(HostExists(Programs() + "/Corvina/Corvina Info.lnk"));
    EXPECT_FALSE(HostExists(Tf4() + "/UNINST/CorvinaUninstall.lnk"));
    EXPECT_FALSE(HostExists(Log()));
    if (c.restored) {
      EXPECT_EQ(ReadHostFile(Tf4() + "/journal.dat"), "base journal.dat");
      EXPECT_EQ(ReadHostFile(System32() + "/Stale.dll"), "stale dll");
      EXPECT_FALSE(HostExists(Tf4() + "/UNINST"));
      EXPECT_FALSE(Contains(run.output, "Не удалось восстановить")) << run.output;
    } else {
      // The earlier content is still there to be had, and the message says where.
      EXPECT_FALSE(HostExists(Tf4() + "/journal.dat"));
      EXPECT_TRUE(Contains(run.output, "Не удалось восстановить прежние версии следующих файлов: \n"
                                       "\"C:\\Program Files\\TF4\\journal.dat\" (сохранён как "
                                       "\"C:\\Program Files\\TF4\\UNINST\\KEPT\\"))
          << run.output;
      bool kept_somewhere = false;
      for (int n = 1; n <= 3; ++n)
        kept_somewhere |= ReadHostFile(Tf4() + "/UNINST/KEPT/" + std::to_string(n)) == std::optional<std::string>("base journal.dat");
      EXPECT_TRUE(kept_somewhere);
    }
  }
}

// With Run on and FinalMessage off there is no dialog, and the base package's setup program is
// started in the installation folder without being awaited.
TEST_F(InstallRunTest, PostInstallProgramStartsWithoutAFinalMessage) {
  Pack({{"Corvina/ReadMe.txt", "readme"}});
  WriteHostFile(Tf4() + "/TF4Setup.exe", "#!/bin/sh\necho \"$*\" > started.tmp && mv started.tmp started.txt\n");
  chmod((Tf4() + "/TF4Setup.exe").c_str(), 0755);
  WriteHostFile(Dist() + "/setup.ini",
                "[Main]\r\nAutoRun=1\r\nSelectDialog=0\r\nFinalMessage=0\r\n[Setup]\r\nParams=-go %STARTDIR%\r\n");
  const RunResult run = RunSetup("");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(Contains(run.output, "Информация")) << run.output;
  // The program runs on its own; wait (bounded) for the file it writes.
  std::optional<std::string> started;
  for (int i = 0; i < 200 && !started; ++i) {
    started = ReadHostFile(Tf4() + "/started.txt");
    if (!started) usleep(50000);
  }
  EXPECT_EQ(started, std::optional<std::string>("-go C:\\dist\n"));
}

TEST_F(InstallRunTest, MissingUninstallFolderEndsAsAReadFailure) {
  Pack(StandardPayload());
  const RunResult run = RunSetup("", "CORVINA_FAULTS='mkdir=*TF4\\UNINST'");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Contains(run.output, "Ошибка при чтении данных. Вероятно, испорчен файл setup.dat.")) << run.output;
  EXPECT_FALSE(HostExists(Tf4() + "/Corvina"));
  EXPECT_EQ(ReadHostFile(Tf4() + "/journal.dat"), "base journal.dat");
}

// A destination that cannot be deleted brings up the retry question. The change number of its
// deletion comes from a first run's fault log, so the second run fails exactly that one deletion.
TEST_F(InstallRunTest, RetryAfterAFailedDeletionReplacesTheFile) {
  Pack(StandardPayload());
  const std::string fault_log = root_.Root() + "/faults.log";
  ASSERT_EQ(RunSetup("", "CORVINA_FAULT_LOG='" + fault_log + "'").status, 0);
  const std::string history = ReadHostFile(fault_log).value_or("");
  const size_t at = history.find(" DeleteFile C:\\Program Files\\TF4\\journal.dat ok");
  ASSERT_NE(at, std::string::npos) << history;
  const std::string number = history.substr(history.rfind('\n', at) + 1, at - history.rfind('\n', at) - 1);

  Prepare();
  Pack(StandardPayload());
  const RunResult run = RunSetup("Повтор\n", "CORVINA_FAULTS=nth=" + number);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "Предупреждение\nОшибка при обновлении файла \"C:\\Program Files\\TF4\\journal.dat\". "
                                   "Возможно, прежняя версия файла используется в одном из работающих приложений. "
                                   "Закройте все приложения, кроме программы установки Corvina, и повторите попытку "
                                   "обновления, нажав кнопку \"Повтор\".\nПри повторном возникновении ошибки нажмите "
                                   "кнопку \"Далее\".\n  1. Повтор\n  2. Далее\n"))
      << run.output;
  EXPECT_EQ(ReadHostFile(Tf4() + "/journal.dat"), "new journal");
  EXPECT_TRUE(Contains(run.output, "успешно завершена")) << run.output;
}

TEST_F(InstallRunTest, IgnoringAFailedDeletionKeepsTheOldFileAndReportsIt) {
  Pack(StandardPayload());
  // Every deletion of journal.dat fails: one Retry, then Ignore.
  const RunResult run = RunSetup("Повтор\nДалее\n", "CORVINA_FAULTS='delete=*TF4\\journal.dat'");
  EXPECT_EQ(run.status, 3) << run.output;
  size_t questions = 0;
  for (size_t at = run.output.find("Ошибка при обновлении файла"); at != std::string::npos;
       at = run.output.find("Ошибка при обновлении файла", at + 1))
    ++questions;
  EXPECT_EQ(questions, 2u) << run.output;
  EXPECT_TRUE(Contains(run.output, "Установка задачника Corvina завершена.\nЯрлыки задачника Corvina помещены в группу "
                                   "\"Corvina\" раздела \"Программы\" меню \"Пуск\".\nНе удалось обновить следующие "
                                   "файлы: \n\"C:\\Program Files\\TF4\\journal.dat\".\nИз-за указанных проблем задачник "
                                   "Corvina может работать не вполне корректно.\nРекомендуется перезагрузить компьютер "
                                   "и повторно выполнить установку задачника Corvina."))
      << run.output;
  // The old file keeps its content and its read-only attribute, and is not in the log.
  EXPECT_EQ(ReadHostFile(Tf4() + "/journal.dat"), "base journal.dat");
  EXPECT_FALSE(HostWritable(Tf4() + "/journal.dat"));
  EXPECT_FALSE(Contains(ReadHostFile(Log()).value_or(""), "journal.dat"));
  EXPECT_EQ(ReadHostFile(Tf4() + "/Corvina/ReadMe.txt"), "readme");
}

}  // namespace
}  // namespace corvina
