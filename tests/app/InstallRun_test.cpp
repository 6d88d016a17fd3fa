// The built setup program installing end to end in console mode, unattended (AutoRun, no
// environment dialog), inside a temporary Wine-style root holding a Tallyframe base package. Each
// test writes a payload, packs it as setup.dat with Info-ZIP `zip -P` and the program's fixed
// password (entries in the order given, no folder entries), runs the program and looks at the
// disk, the uninstall log, the messages and the exit status. Failures are provoked by damaging
// an entry's CRC in the packed archive, or through CORVINA_FAULTS.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
// Staging folders go as soon as the run is done with them; an archive that comes back to a folder
// later, or under another letter case, still has every file placed (in the folder made first, as
// names are compared without case) and nothing of the staging folder left.
TEST_F(InstallRunTest, FoldersTheArchiveComesBackToAreAllPlaced) {
  Pack({{"Corvina/A/x.txt", "x"},
        {"Corvina/B/y.txt", "y"},
        {"Corvina/a/z.txt", "z"},
        {"Corvina/A/sub/w.txt", "w"},
        {"Corvina/B/v.txt", "v"}});
  const RunResult run = RunSetup("");
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* path : {"A/x.txt", "A/z.txt", "A/sub/w.txt", "B/y.txt", "B/v.txt"})
    EXPECT_EQ(ReadHostFile(Tf4() + "/Corvina/" + path), std::string(1, path[std::string(path).size() - 5])) << path;
  EXPECT_FALSE(HostExists(Tf4() + "/Corvina/a"));
  EXPECT_FALSE(HostExists(Tf4() + "/TEMP"));
}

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
  CORVINA_REQUIRE_FAULT_INJECTION();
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

// The program as released reads no fault variables: a leftover CORVINA_FAULTS that would fail the
// run in a test build, and a CORVINA_FAULT_LOG, change nothing.
TEST_F(InstallRunTest, ReleasedSetupIgnoresTheFaultVariables) {
  ASSERT_EQ(std::system(("cp '" CORVINA_BINARY_DIR "/setup_released' '" + Dist() + "/setup'").c_str()), 0);
  Pack(StandardPayload());
  const std::string fault_log = root_.Root() + "/faults.log";
  const RunResult run = RunSetup("", "CORVINA_FAULTS='mkdir=*TF4\\UNINST;any=*' CORVINA_FAULT_LOG='" + fault_log + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "успешно завершена")) << run.output;
  EXPECT_TRUE(HostExists(Log()));
  EXPECT_FALSE(HostExists(fault_log));
}

TEST_F(InstallRunTest, MissingUninstallFolderEndsAsAReadFailure) {
  CORVINA_REQUIRE_FAULT_INJECTION();
  Pack(StandardPayload());
  const RunResult run = RunSetup("", "CORVINA_FAULTS='mkdir=*TF4\\UNINST'");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Contains(run.output, "Ошибка при чтении данных. Вероятно, испорчен файл setup.dat.")) << run.output;
  EXPECT_FALSE(HostExists(Tf4() + "/Corvina"));
  EXPECT_EQ(ReadHostFile(Tf4() + "/journal.dat"), "base journal.dat");
}

TEST_F(InstallRunTest, IgnoringAFailedDeletionKeepsTheOldFileAndReportsIt) {
  CORVINA_REQUIRE_FAULT_INJECTION();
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

// What lnkinfo (Debian's liblnk-utils) reads from a link file; nullopt when it cannot read it.
std::optional<std::string> LnkInfo(const std::string& link, const std::string& scratch) {
  const std::string out = scratch + "/lnkinfo.txt";
  if (std::system(("lnkinfo '" + link + "' > '" + out + "' 2>&1").c_str()) != 0) return std::nullopt;
  return ReadHostFile(out);
}

bool LnkInfoAvailable() { return std::system("command -v lnkinfo >/dev/null 2>&1") == 0; }

// The percentages the console printed for the progress bar, in order.
std::vector<int> ProgressLines(const std::string& output) {
  std::vector<int> shares;
  size_t from = 0;
  while (from < output.size()) {
    size_t end = output.find('\n', from);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(from, end - from);
    if (!line.empty() && line.size() <= 4 && line.back() == '%' &&
        line.find_first_not_of("0123456789%") == std::string::npos)
      shares.push_back(std::stoi(line));
    from = end + 1;
  }
  return shares;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A file whose earlier version cannot be kept aside (the copy fails, the folder for the copies
// cannot be made) is not replaced: the rollback would have nothing to put back. The retry question
// comes as for a file that cannot be deleted; "Далее" lists it, and it keeps its content.
TEST_F(InstallRunTest, FailedBackupAsksAndKeepsTheFileWhenIgnored) {
  CORVINA_REQUIRE_FAULT_INJECTION();
  const struct {
    const char* name;
    const char* faults;
    const char* input;
    std::vector<std::pair<std::string, std::string>> unchanged;  // below C:, with its earlier content
  } cases[] = {
      {"the copy fails", "copy=*TF4\\journal.dat", "Повтор\nДалее\n",
       {{"Program Files/TF4/journal.dat", "base journal.dat"}}},
      {"no folder for copies", "mkdir=*UNINST\\KEPT", "Далее\nДалее\n",
       {{"Program Files/TF4/journal.dat", "base journal.dat"}, {"windows/system32/Stale.dll", "stale dll"}}},
  };
  for (const auto& c : cases) {
    Prepare();
    Pack(StandardPayload());
    const RunResult run = RunSetup(c.input, std::string("CORVINA_FAULTS='") + c.faults + "'");
    EXPECT_EQ(run.status, 3) << c.name << "\n" << run.output;
    EXPECT_EQ(Occurrences(run.output, "Ошибка при обновлении файла"), Occurrences(c.input, "\n")) << c.name << "\n" << run.output;
    EXPECT_TRUE(Contains(run.output, "Не удалось обновить следующие файлы: \n\"C:\\Program Files\\TF4\\journal.dat\""))
        << c.name << "\n" << run.output;
    for (const auto& [path, content] : c.unchanged) EXPECT_EQ(ReadHostFile(C() + "/" + path), content) << c.name;
    EXPECT_EQ(ReadHostFile(Tf4() + "/Corvina/ReadMe.txt"), "readme") << c.name;
  }
}

// A destination that cannot be deleted, or whose earlier version cannot be kept aside, brings up
// the retry question; "Повтор" tries again, and once the change succeeds the file is replaced. The
// change's number comes from a first run's fault log, so the second run fails exactly that change once.
TEST_F(InstallRunTest, RetryAfterAFailedChangeReplacesTheFile) {
  CORVINA_REQUIRE_FAULT_INJECTION();
  for (const char* change : {" DeleteFile C:\\Program Files\\TF4\\journal.dat ok",
                             " CopyFile C:\\Program Files\\TF4\\journal.dat -> "}) {
    SCOPED_TRACE(change);
    Prepare();
    Pack(StandardPayload());
    const std::string fault_log = root_.Root() + "/faults.log";
    ASSERT_EQ(RunSetup("", "CORVINA_FAULT_LOG='" + fault_log + "'").status, 0);
    const std::string history = ReadHostFile(fault_log).value_or("");
    const size_t at = history.find(change);
    ASSERT_NE(at, std::string::npos) << history;
    const std::string number = history.substr(history.rfind('\n', at) + 1, at - history.rfind('\n', at) - 1);

    Prepare();
    Pack(StandardPayload());
    const RunResult run = RunSetup("Повтор\n", "CORVINA_FAULTS=nth=" + number);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Occurrences(run.output, "Ошибка при обновлении файла"), 1u) << run.output;
    EXPECT_TRUE(Contains(run.output, "Предупреждение\nОшибка при обновлении файла \"C:\\Program Files\\TF4\\journal.dat\". "
                                     "Возможно, прежняя версия файла используется в одном из работающих приложений. "
                                     "Закройте все приложения, кроме программы установки Corvina, и повторите попытку "
                                     "обновления, нажав кнопку \"Повтор\".\nПри повторном возникновении ошибки нажмите "
                                     "кнопку \"Далее\".\n  1. Повтор\n  2. Далее\n"))
        << run.output;
    EXPECT_EQ(ReadHostFile(Tf4() + "/journal.dat"), "new journal");
    EXPECT_TRUE(Contains(run.output, "успешно завершена")) << run.output;
  }
}

// A post-install program that cannot be started is a failure the user is told of: one error
// message naming it after the final message, and exit status 3. Without wine on the path a
// Windows program cannot start on Linux.
TEST_F(InstallRunTest, PostInstallProgramThatCannotStartIsReportedWithStatus3) {
  const struct {
    const char* name;
    const char* content;  // nullptr: no file
    mode_t mode;
  } cases[] = {
      {"not executable", "#!/bin/sh\ntrue\n", 0644},
      {"a Windows program without wine", "MZ\x90", 0755},
      {"neither a host nor a Windows program", "plain text", 0755},
  };
  for (const auto& c : cases) {
    Prepare();
    Pack({{"Corvina/ReadMe.txt", "readme"}});
    WriteHostFile(Tf4() + "/TF4Setup.exe", c.content);
    chmod((Tf4() + "/TF4Setup.exe").c_str(), c.mode);
    WriteHostFile(Dist() + "/setup.ini", "[Main]\r\nAutoRun=1\r\nSelectDialog=0\r\nFinalMessage=0\r\n");
    // A path with the time limit the run needs and nothing else, so no wine.
    const std::string bin = root_.Root() + "/bin";
    MakeHostDirs(bin);
    symlink("/usr/bin/timeout", (bin + "/timeout").c_str());
    const RunResult run = RunSetup("", "PATH='" + bin + "'");
    EXPECT_EQ(run.status, 3) << c.name << "\n" << run.output;
    EXPECT_EQ(Occurrences(run.output, "Ошибка\n"), 1u) << c.name << "\n" << run.output;
    EXPECT_TRUE(Contains(run.output, "Ошибка\nНе удалось запустить программу \"C:\\Program Files\\TF4\\tf4setup.exe\"."))
        << c.name << "\n" << run.output;
  }
}

const char* const kPrograms = "C:\\users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";

// The links of the Start-menu group, read back by a real link parser: each points at its row's
// target with its arguments and working folder.
TEST_F(InstallRunTest, GroupLinksReadBackWithTheirRowsTargetArgumentsAndWorkingFolder) {
  Pack(StandardPayload());
  const RunResult run = RunSetup("");
  ASSERT_EQ(run.status, 0) << run.output;
  if (!LnkInfoAvailable()) GTEST_SKIP() << "lnkinfo is not installed";
  struct Case {
    const char* link;
    const char* target;
    const char* arguments;  // nullptr: the link has none
    const char* work_dir;
  };
  const Case cases[] = {
      {"Corvina Info", "C:\\Program Files\\TF4\\Corvina\\Corvina.chm", nullptr, "C:\\Program Files\\TF4"},
      {"Corvina Readme", "C:\\Program Files\\TF4\\Corvina\\readme.txt", nullptr, "C:\\Program Files\\TF4"},
      {"Corvina Uninstall", "C:\\windows\\system32\\purgekit.exe",
       "\"C:\\Program Files\\TF4\\UNINST\\corvina1_0.log\"", "C:\\windows\\system32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const std::optional<std::string> info = LnkInfo(Programs() + "/Corvina/" + c.link + ".lnk", root_.Root());
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(Contains(*info, std::string("Local path\t\t\t: ") + c.target + "\n")) << *info;
    EXPECT_TRUE(Contains(*info, std::string("Working directory\t\t: ") + c.work_dir + "\n")) << *info;
    if (c.arguments != nullptr)
      EXPECT_TRUE(Contains(*info, std::string("Command line arguments\t\t: ") + c.arguments + "\n")) << *info;
    else
      EXPECT_FALSE(Contains(*info, "Command line arguments")) << *info;
  }
}

// ExcludeDir entries of setup.ini: a folder that names no environment is left out in any letter
// case (not placed, not logged, and links to it are not made); one that names a detected
// environment leaves it in, since detection sets the marks; keys after the first gap are not read.
TEST_F(InstallRunTest, ExcludeDirLeavesThoseFoldersOut) {
  struct Case {
    const char* what;
    const char* section;
    std::vector<std::string> left_out;  // payload paths
    std::vector<std::string> links;     // group links made, besides Corvina Uninstall
  };
  const Case cases[] = {
      {"a folder in other case; a detected environment; a key after a gap",
       "1=mpich1\r\n2=delphi7\r\n4=Corvina\r\n",
       {"MPICH1/Include/MpiCorv.H"},
       {"Corvina Info", "Corvina Readme"}},
      {"the add-on's own folder: its links have no target", "1=CORVINA\r\n2=Lib\r\n",
       {"Corvina/Corvina.chm", "Corvina/ReadMe.txt", "LIB/corvina.lib"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    WriteHostFile(Dist() + "/setup.ini", std::string("[Main]\r\nAutoRun=1\r\nSelectDialog=0\r\n[Setup]\r\nRun=0\r\n"
                                                     "[ExcludeDir]\r\n") + c.section);
    Pack(StandardPayload());
    const RunResult run = RunSetup("");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string log = Utf8Of1251(ReadHostFile(Log()).value_or(""));
    for (const PayloadFile& file : StandardPayload()) {
      if (Contains(file.path, "SYSTEM/") || Contains(file.path, "system/") || Contains(file.path, "DELPHI10/"))
        continue;
      std::string windows = "C:\\Program Files\\TF4\\" + file.path;
      for (char& ch : windows)
        if (ch == '/') ch = '\\';
      bool left_out = false;
      for (const std::string& path : c.left_out) left_out |= path == file.path;
      SCOPED_TRACE(file.path);
      EXPECT_EQ(HostExists(Tf4() + "/" + file.path), !left_out);
      EXPECT_EQ(Contains(log, windows + "\r\n"), !left_out) << log;
    }
    for (const char* link : {"Corvina Info", "Corvina Readme"}) {
      bool made = false;
      for (const std::string& name : c.links) made |= name == link;
      EXPECT_EQ(HostExists(Programs() + "/Corvina/" + link + ".lnk"), made) << link;
      EXPECT_EQ(Contains(log, std::string(kPrograms) + "\\Corvina\\" + link + ".lnk\r\n"), made) << link;
    }
    EXPECT_TRUE(HostExists(Programs() + "/Corvina/Corvina Uninstall.lnk"));
    // The excluded files went away with the staging folder.
    EXPECT_FALSE(HostExists(Tf4() + "/TEMP"));
  }
}

// Installation runs of test builds of the program, whose definition differs from the shipped one:
// two data volumes (setup.dat and setup.dat2), or two more shortcut rows on the desktop.
class TestBuildInstallRunTest : public InstallRunTest {
protected:
  // Puts the test build `name` in the distribution folder as its setup program.
  void UseProgram(const std::string& name) {
    ASSERT_EQ(std::system(("cp '" CORVINA_BINARY_DIR "/" + name + "' '" + Dist() + "/setup'").c_str()), 0) << name;
  }
  // The second data volume, packed like the first; damaged_entry, when given, gets a wrong CRC.
  void PackSecondVolume(const std::vector<PayloadFile>& files, const std::string& damaged_entry = "") {
    Pack(files);
    if (!damaged_entry.empty()) DamageCrc(damaged_entry);
    ASSERT_EQ(std::rename((Dist() + "/setup.dat").c_str(), (Dist() + "/setup.dat2").c_str()), 0);
  }
};

std::vector<PayloadFile> FirstVolume() {
  return {
      {"Corvina/Corvina.chm", "help"},
      {"Corvina/ReadMe.txt", "readme"},
      {"journal.dat", "new journal"},
      {"SYSTEM/purgekit.exe", "uninstaller"},
      {"system/Stale.dll", "newer dll"},
  };
}

std::vector<PayloadFile> SecondVolume() {
  return {
      {"MPICH1/Include/MpiCorv.H", "mpi header"},
      {"DELPHI10/TF4Unit.pas", "delphi 2006 unit"},
      {"LIB/corvina.lib", "library"},
      {"DELPHI7/TF4Unit.pas", "delphi 7 unit"},
  };
}

TEST_F(TestBuildInstallRunTest, TwoGoodVolumesInstallEverythingAndFinishOnceAfterTheLast) {
  UseProgram("setup_two_volumes");
  PackSecondVolume(SecondVolume());
  Pack(FirstVolume());
  const RunResult run = RunSetup("");
  EXPECT_EQ(run.status, 0) << run.output;
  for (const std::vector<PayloadFile>& volume : {FirstVolume(), SecondVolume()})
    for (const PayloadFile& file : volume) {
      if (Contains(file.path, "DELPHI10/")) continue;
      const std::string path = Contains(file.path, "YSTEM/") || Contains(file.path, "ystem/")
                                   ? System32() + "/" + file.path.substr(7)
                                   : Tf4() + "/" + file.path;
      EXPECT_EQ(ReadHostFile(path), file.content) << file.path;
    }
  EXPECT_FALSE(HostExists(Tf4() + "/DELPHI10"));
  EXPECT_FALSE(HostExists(Tf4() + "/TEMP"));
  EXPECT_FALSE(HostExists(Tf4() + "/UNINST/KEPT"));
  // Both volumes' files, then the links: the finishing step ran after the second volume's last
  // entry, and only then.
  const std::string programs = kPrograms;
  EXPECT_EQ(Utf8Of1251(ReadHostFile(Log()).value_or("<no log>")),
            LogText({
                kHeader,
                "C:\\Program Files\\TF4\\Corvina\\Corvina.chm",
                "C:\\Program Files\\TF4\\Corvina\\ReadMe.txt",
                "C:\\Program Files\\TF4\\journal.dat",
                "C:\\Program Files\\TF4\\MPICH1\\Include\\MpiCorv.H",
                "C:\\Program Files\\TF4\\LIB\\corvina.lib",
                "C:\\Program Files\\TF4\\DELPHI7\\TF4Unit.pas",
                programs + "\\Corvina\\Corvina Info.lnk",
                programs + "\\Corvina\\Corvina Readme.lnk",
                "C:\\Program Files\\TF4\\UNINST\\CorvinaUninstall.lnk",
                programs + "\\Corvina\\Corvina Uninstall.lnk",
            }));
  EXPECT_EQ(Occurrences(run.output, "Установка задачника Corvina успешно завершена."), 1u) << run.output;
  // The bar's maximum is 2 x 100 + 4 x 5: the first volume ends at 100 of 220 (45%), the second
  // at 200 (90%), and the four link steps of 5 follow it to the end.
  const std::vector<int> shares = ProgressLines(run.output);
  EXPECT_NE(std::find(shares.begin(), shares.end(), 45), shares.end()) << run.output;
  ASSERT_GE(shares.size(), 5u) << run.output;
  EXPECT_EQ(std::vector<int>(shares.end() - 5, shares.end()), (std::vector<int>{90, 93, 95, 97, 100})) << run.output;
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end())) << run.output;
}

// A second volume that cannot be read ends the run as a read failure naming setup.dat2, and the
// rollback takes back what the first volume placed and replaced as well.
TEST_F(TestBuildInstallRunTest, DamagedSecondVolumeRollsBackBothVolumes) {
  enum class Damage { Crc, NotAZip };
  struct Case {
    const char* what;
    Damage damage;
  };
  const Case cases[] = {{"an entry of the second volume fails its CRC", Damage::Crc},
                        {"the second volume is no ZIP archive", Damage::NotAZip}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    UseProgram("setup_two_volumes");
    if (c.damage == Damage::Crc) PackSecondVolume(SecondVolume(), "LIB/corvina.lib");
    else WriteHostFile(Dist() + "/setup.dat2", std::string(300, 'x'));
    Pack(FirstVolume());
    const RunResult run = RunSetup("");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "Ошибка\nОшибка при чтении данных. Вероятно, испорчен файл setup.dat2.\n"
                                     "Продолжение установки невозможно.\n"))
        << run.output;
    EXPECT_FALSE(Contains(run.output, "Информация")) << run.output;
    for (const char* path : {"Corvina", "MPICH1", "LIB", "DELPHI7/TF4Unit.pas", "TEMP", "UNINST"})
      EXPECT_FALSE(HostExists(Tf4() + "/" + path)) << path;
    EXPECT_FALSE(HostExists(System32() + "/purgekit.exe"));
    EXPECT_FALSE(HostExists(Programs() + "/Corvina"));
    EXPECT_EQ(ReadHostFile(Tf4() + "/journal.dat"), "base journal.dat");
    EXPECT_EQ(HostTime(Tf4() + "/journal.dat"), kOldTime);
    EXPECT_FALSE(HostWritable(Tf4() + "/journal.dat"));
    EXPECT_EQ(ReadHostFile(System32() + "/Stale.dll"), "stale dll");
    EXPECT_EQ(HostTime(System32() + "/Stale.dll"), kOldTime);
    EXPECT_TRUE(HostExists(Tf4() + "/DELPHI7"));
  }
}

TEST_F(TestBuildInstallRunTest, MissingSecondVolumeEndsAtStartUp) {
  UseProgram("setup_two_volumes");
  Pack(FirstVolume());
  const RunResult run = RunSetup("");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_TRUE(Contains(run.output, "Ошибка\nНе найден файл setup.dat2.\nВыполнить установку задачника Corvina "
                                   "невозможно.\n"))
      << run.output;
  EXPECT_FALSE(HostExists(Tf4() + "/Corvina"));
  EXPECT_FALSE(HostExists(Tf4() + "/UNINST"));
  EXPECT_EQ(ReadHostFile(Tf4() + "/journal.dat"), "base journal.dat");
}

// The Desktop option of setup.ini: off, it skips the row whose folder is the desktop itself
// (without a progress step) but not the row in a subfolder of the desktop; the shipped program's
// definition has no desktop rows at all.
TEST_F(TestBuildInstallRunTest, DesktopOptionDecidesTheLinksOnTheDesktopItself) {
  struct Case {
    const char* what;
    const char* program;
    const char* links_section;
    bool on_desktop;
    bool in_subfolder;
    int last_share;
  };
  const Case cases[] = {
      {"Desktop on", "setup_desktop_links", "[Links]\r\nDesktop=1\r\n", true, true, 100},
      {"Desktop by default", "setup_desktop_links", "", true, true, 100},
      // One skipped row of six: 125 of 130.
      {"Desktop off", "setup_desktop_links", "[Links]\r\nDesktop=0\r\n", false, true, 96},
      {"the shipped definition", "setup", "[Links]\r\nDesktop=1\r\n", false, false, 100},
  };
  const std::string desktop = "C:\\users\\tester\\Desktop";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    UseProgram(c.program);
    MakeHostDirs(Profile() + "/Desktop/Corvina");
    WriteHostFile(Dist() + "/setup.ini",
                  std::string("[Main]\r\nAutoRun=1\r\nSelectDialog=0\r\n[Setup]\r\nRun=0\r\n") + c.links_section);
    Pack(StandardPayload());
    const RunResult run = RunSetup("");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string log = Utf8Of1251(ReadHostFile(Log()).value_or(""));
    EXPECT_EQ(HostExists(Profile() + "/Desktop/Corvina Desktop.lnk"), c.on_desktop);
    EXPECT_EQ(Contains(log, desktop + "\\Corvina Desktop.lnk\r\n"), c.on_desktop) << log;
    EXPECT_EQ(HostExists(Profile() + "/Desktop/Corvina/Corvina Desktop Folder.lnk"), c.in_subfolder);
    EXPECT_EQ(Contains(log, desktop + "\\Corvina\\Corvina Desktop Folder.lnk\r\n"), c.in_subfolder) << log;
    // The group links are made whatever the desktop option says.
    EXPECT_TRUE(Contains(log, std::string(kPrograms) + "\\Corvina\\Corvina Info.lnk\r\n")) << log;
    const std::vector<int> shares = ProgressLines(run.output);
    ASSERT_FALSE(shares.empty()) << run.output;
    EXPECT_EQ(shares.back(), c.last_share) << run.output;
    if (c.on_desktop && LnkInfoAvailable()) {
      const std::optional<std::string> info = LnkInfo(Profile() + "/Desktop/Corvina Desktop.lnk", root_.Root());
      ASSERT_TRUE(info.has_value());
      EXPECT_TRUE(Contains(*info, "Local path\t\t\t: C:\\Program Files\\TF4\\Corvina\\Corvina.chm\n")) << *info;
    }
  }
}

// A link that replaces a file already there (a link left by an earlier installation) keeps that
// file aside like a placed file: a run that is rolled back after making its links puts it back
// byte for byte, a save that fails part-way puts it back at once, a file that cannot be kept is
// not replaced, and a finished run drops the kept copy.
TEST_F(InstallRunTest, LinkReplacingAnExistingFileIsKeptAndPutBack) {
  CORVINA_REQUIRE_FAULT_INJECTION();
  struct Case {
    const char* what;
    std::string faults;
    int status;
    bool old_link_stays;
  };
  const Case cases[] = {
      {"the run finishes: the new link replaces the old one", "", 0, false},
      {"the log cannot be written: the rollback puts the old link back", "open=*\\UNINST\\*", 1, true},
      {"the link's save fails part-way: the old link comes back at once", "write=*Corvina Info.lnk", 3, true},
      {"no copy can be kept: the old link is left alone and the link is a failure", "copy=*\\KEPT\\*", 3, true},
  };
  static const char kOldLink[] = "L\0\0\0old link of an earlier installation\r\n";
  const std::string old_link(kOldLink, sizeof kOldLink - 1);
  const std::string link = Programs() + "/Corvina/Corvina Info.lnk";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    MakeHostDirs(Programs() + "/Corvina");
    WriteHostFile(link, old_link);
    SetHostTime(link, kOldTime);
    Pack(StandardPayload());
    const RunResult run = RunSetup("", c.faults.empty() ? "" : "CORVINA_FAULTS='" + c.faults + "'");
    EXPECT_EQ(run.status, c.status) << run.output;
    const std::optional<std::string> content = ReadHostFile(link);
    ASSERT_TRUE(content.has_value());
    if (c.old_link_stays) {
      EXPECT_EQ(*content, old_link);
      EXPECT_EQ(HostTime(link), kOldTime);
    } else {
      EXPECT_NE(*content, old_link);
      if (LnkInfoAvailable()) {
        const std::optional<std::string> info = LnkInfo(link, root_.Root());
        ASSERT_TRUE(info.has_value());
        EXPECT_TRUE(Contains(*info, "Local path\t\t\t: C:\\Program Files\\TF4\\Corvina\\Corvina.chm\n")) << *info;
      }
    }
    if (c.status == 3) {
      EXPECT_TRUE(Contains(run.output, "Не удалось создать следующие ярлыки: \n\"" + std::string(kPrograms) +
                                           "\\Corvina\\Corvina Info\".\n"))
          << run.output;
    }
    // No kept copy stays behind, whichever way the run ended.
    EXPECT_FALSE(HostExists(Tf4() + "/UNINST/KEPT"));
  }
}

}  // namespace
}  // namespace corvina
