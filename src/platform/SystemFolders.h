// Where the machine keeps what the program needs to know of it: the running program's own file,
// the Windows system folder and the shell's special folders. Each backend answers from its own
// machine: Windows from the system and the shell; the Wine-style machine from /proc/self/exe named
// through the drive map, C:\windows\system32 and the login's profile folders.
#pragma once

#include <cstdint>
#include <string>

namespace corvina {

// The running program's full Windows path; "" when it has no Windows name.
std::string OwnProgramFile();
// The running program's host path (UTF-8), which it has even outside every drive; "" when the
// machine cannot tell it.
std::string OwnProgramHostFile();

// The Windows system folder (no trailing backslash).
std::string SystemDirectory();

// The shell's special folders the program asks for, numbered as the shell numbers them.
enum class SpecialFolder : int32_t { Programs = 2, DesktopDirectory = 16 };
// The folder's path; "" when the machine does not report it (or it does not exist).
std::string SpecialFolderPath(SpecialFolder folder);

}  // namespace corvina
