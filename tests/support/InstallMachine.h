// A machine for end-to-end runs of the built setup program: a temporary Wine-style root holding a
// Tallyframe base package (DELPHI7 and VC6, five base files, a read-only old journal.dat), a system
// folder with two old DLLs, the profile's Start-menu and desktop folders, and a distribution folder
// with the program and an unattended options file (AutoRun, no environment dialog, no post-install
// program). Pack writes a payload and packs it as setup.dat with Info-ZIP `zip -P` and the program's
// fixed password, entries in the order given and without folder entries; RunSetup starts the program in
// console mode (no display and no Qt platform, unless the extra environment assignments name one)
// with standard input from a string and returns its exit status and output.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/InfoZipArchive.h"
#include "support/WineRoot.h"

// Tests that put faults into the built setup program (CORVINA_FAULTS, CORVINA_FAULT_LOG) need a
// build whose setup reads them: the CMake option CORVINA_FAULT_INJECTION, which scripts/test sets.
#if CORVINA_FAULT_INJECTION
#define CORVINA_REQUIRE_FAULT_INJECTION() static_cast<void>(0)
#else
#define CORVINA_REQUIRE_FAULT_INJECTION() \
  GTEST_SKIP() << "setup is built without CORVINA_FAULT_INJECTION, so it reads no fault variables"
#endif

namespace corvina::testing {

// The password the setup program opens its data volume with.
inline constexpr const char* kPassword = "5837261049372617804938271650493827";
constexpr int64_t kOldTime = 1500000000;  // 2017-07-14 02:40:00 UTC: an even second, DOS-exact
constexpr int64_t kNewTime = 1700000000;  // 2023-11-14 22:13:20 UTC

struct PayloadFile {
  std::string path;  // relative, "/" separated, in the archive's letter case
  std::string content;
  int64_t time = kNewTime;
};

struct RunResult {
  int status = -1;
  std::string output;  // UTF-8
};

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline void SetHostTime(const std::string& path, int64_t time) {
  struct utimbuf times{static_cast<time_t>(time), static_cast<time_t>(time)};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

inline int64_t HostTime(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

inline bool HostWritable(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

inline void MakeHostDirs(const std::string& path) {
  ASSERT_EQ(std::system(("mkdir -p '" + path + "'").c_str()), 0) << path;
}

// The payload every test starts from: the add-on's help and readme, MPICH1 and LIB files, one
// folder for a checked environment (DELPHI7, present in the base package) and one for an unchecked
// one (DELPHI10), a replacement for a base package file, and three system-folder files.
inline std::vector<PayloadFile> StandardPayload() {
  return {
      {"Corvina/Corvina.chm", "help"},
      {"Corvina/ReadMe.txt", "readme"},
      {"MPICH1/Include/MpiCorv.H", "mpi header"},
      {"LIB/corvina.lib", "library"},
      {"DELPHI7/TF4Unit.pas", "delphi 7 unit"},
      {"DELPHI10/TF4Unit.pas", "delphi 2006 unit"},
      {"journal.dat", "new journal"},
      {"SYSTEM/purgekit.exe", "uninstaller"},
      {"system/Stale.dll", "newer dll", kNewTime},
      {"SYSTEM/Kept.dll", "older dll", kOldTime},
  };
}

class InstallMachine {
public:
  std::string C() const { return root_.DriveC(); }
  std::string Tf4() const { return C() + "/Program Files/TF4"; }
  std::string System32() const { return C() + "/windows/system32"; }
  std::string Dist() const { return C() + "/dist"; }
  std::string Profile() const { return C() + "/users/tester"; }
  std::string Programs() const { return Profile() + "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"; }
  std::string Log() const { return Tf4() + "/UNINST/corvina1_0.log"; }

  // A fresh machine: the base package with DELPHI7 and VC6, system folder, profile folders and
  // the distribution folder with the program and its options file.
  void Prepare() {
    RemoveTree(C() + "/Program Files");
    RemoveTree(C() + "/windows");
    RemoveTree(C() + "/users");
    RemoveTree(Dist());
    for (const std::string& folder : {Tf4() + "/DELPHI7", Tf4() + "/VC6", System32(), Programs(),
                                      Profile() + "/Desktop", Dist()})
      MakeHostDirs(folder);
    for (const char* name : {"journal.dat", "TF4Setup.exe", "TF4Demo.exe", "TF4Load.exe", "TF4Res.exe"})
      WriteHostFile(Tf4() + "/" + name, std::string("base ") + name);
    SetHostTime(Tf4() + "/journal.dat", kOldTime);
    chmod((Tf4() + "/journal.dat").c_str(), 0444);
    WriteHostFile(System32() + "/Stale.dll", "stale dll");
    SetHostTime(System32() + "/Stale.dll", kOldTime);
    WriteHostFile(System32() + "/Kept.dll", "kept dll");
    SetHostTime(System32() + "/Kept.dll", kOldTime);
    ASSERT_EQ(std::system(("cp '" CORVINA_BINARY_DIR "/setup' '" + Dist() + "/setup'").c_str()), 0);
    WriteHostFile(Dist() + "/setup.ini", "[Main]\r\nAutoRun=1\r\nSelectDialog=0\r\n[Setup]\r\nRun=0\r\n");
  }

  // setup.dat from the files, in their order; a trailing folder is stored as a folder entry last.
  void Pack(const std::vector<PayloadFile>& files, const std::string& password = kPassword,
            const std::string& trailing_folder = "") {
    const std::string payload = root_.Root() + "/payload";
    RemoveTree(payload);
    std::string names;
    for (const PayloadFile& file : files) {
      const std::string path = payload + "/" + file.path;
      MakeHostDirs(path.substr(0, path.rfind('/')));
      WriteHostFile(path, file.content);
      SetHostTime(path, file.time);
      names += " '" + file.path + "'";
    }
    std::remove((Dist() + "/setup.dat").c_str());
    ASSERT_TRUE(RunZip(payload, "-D -P " + password + " '" + Dist() + "/setup.dat'" + names));
    if (!trailing_folder.empty()) {
      MakeHostDirs(payload + "/" + trailing_folder);
      ASSERT_TRUE(RunZip(payload, "-P " + password + " '" + Dist() + "/setup.dat' '" + trailing_folder + "'"));
    }
  }

  // Damages the stored CRC of one entry (its low byte, which the password check does not use).
  void DamageCrc(const std::string& entry_name) {
    std::vector<uint8_t> zip = ReadBytes(Dist() + "/setup.dat");
    const size_t end = zip.size() - 22;
    size_t at = Le(zip, end + 16, 4);
    const uint32_t count = Le(zip, end + 10, 2);
    bool found = false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t name_length = Le(zip, at + 28, 2);
      const std::string name(zip.begin() + static_cast<long>(at + 46),
                             zip.begin() + static_cast<long>(at + 46 + name_length));
      if (name == entry_name) {
        zip[at + 16] ^= 0x5A;
        const size_t local = Le(zip, at + 42, 4);
        zip[local + 14] ^= 0x5A;
        found = true;
      }
      at += 46 + name_length + Le(zip, at + 30, 2) + Le(zip, at + 32, 2);
    }
    ASSERT_TRUE(found) << entry_name;
    WriteBytes(Dist() + "/setup.dat", zip);
  }

  RunResult RunSetup(const std::string& input, const std::string& environment = "") {
    WriteHostFile(Dist() + "/input.txt", input);
    const std::string command = "cd '" + Dist() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u CORVINA_FAULTS " +
                                "-u CORVINA_FAULT_LOG -u QT_QPA_PLATFORM USER=tester WINEPREFIX='" + root_.Root() + "' " +
                                environment + " timeout 120 ./setup < input.txt > output.txt 2>&1";
    RunResult result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.output = ReadHostFile(Dist() + "/output.txt").value_or("");
    return result;
  }

protected:
  WineRoot root_;
};

// The log as the uninstaller reads it: 1251 bytes, every line ended by CR LF.
inline std::string LogText(const std::vector<std::string>& utf8_lines) {
  std::string text;
  for (const std::string& line : utf8_lines) text += line + "\r\n";
  return text;
}

inline std::string Utf8Of1251(const std::string& bytes) {
  // The log holds 1251 bytes; convert with iconv so the oracle is independent of the program.
  TempDir dir;
  WriteHostFile((dir.Path() / "in").string(), bytes);
  const std::string command = "iconv -f CP1251 -t UTF-8 '" + (dir.Path() / "in").string() + "' > '" +
                              (dir.Path() / "out").string() + "'";
  if (std::system(command.c_str()) != 0) return "<iconv failed>";
  return ReadHostFile((dir.Path() / "out").string()).value_or("");
}

}  // namespace corvina::testing
