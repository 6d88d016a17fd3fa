// The folders the whole program works with, discovered once by start-up (InstallDir is set by the
// main window's install command). They are Windows paths in code page 1251; none ends in a
// backslash, and a bare drive is written as its letter and colon ("C:"). SystemDir, ProgramsDir
// and DesktopDir are empty when the environment does not report them.
#pragma once

#include <cstdint>
#include <string>

namespace corvina {

inline std::string StartDir;         // folder of the running setup program
inline std::string ProgramFilesDir;  // Program Files folder, or a bare drive when none was found
inline std::string SystemDir;        // the Windows system folder
inline std::string ProgramsDir;      // the user's Start-menu Programs folder
inline std::string DesktopDir;       // the user's desktop folder
inline std::string InstallDir;       // target folder of the installation
inline std::string DataName;         // the setup program's file name with the extension ".dat"

// The running program's full Windows path; "" when it has no Windows name.
std::string ProgramFile();
// The running program's host path (UTF-8): /proc/self/exe, or where the path SetProgramFile put in
// its place lies on the host; "" when it cannot be told.
std::string ProgramHostFile();
// Puts another path in place of the program's own file; "" goes back to /proc/self/exe.
void SetProgramFile(const std::string& windows_path);

// "" for data volume 1, the decimal volume number otherwise.
std::string VolumeSuffix(int32_t volume);
// The file of data volume n: StartDir + "\" + DataName + VolumeSuffix(n).
std::string DataVolumeFile(int32_t volume);

// When dir is empty, the first of the drives C to Z that has a "Program Files" folder sets it to
// that folder ("D:\Program Files"); otherwise, or when no drive has one, dir is left as it is.
void FindProgramFilesDir(std::string& dir);

// The string "ProgramFilesDir" of HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion, without a
// trailing backslash; "" when the key or the value is missing or not a string.
std::string RegistryProgramFilesDir();
// The first of the drives C to Z whose root exists, as letter and colon; "" when none does.
std::string FirstDriveRoot();

// StartDir, then ProgramFilesDir: registry, Program Files probe, bare drive.
void DiscoverStartAndProgramFiles();
// SystemDir, ProgramsDir, DesktopDir.
void DiscoverSystemFolders();

}  // namespace corvina
