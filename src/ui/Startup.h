// Start-up: what turns a bare process into a ready main window, run once from the main window's
// FormCreate before it is first shown. RunStartup does it in order: the folders (StartDir,
// ProgramFilesDir from the registry or by probing the drives), the options file, the system,
// Programs and desktop folders, the setup definition, the main window's texts and layout, the data
// volume check (a missing volume ends the program after one message, exit status 2, before any
// later step), the version line, the description and licence buttons, the other three windows and
// the environment dialog's list with its default marks, and the options file's target folder.
//
// The machine is the one the environment shows: the system folder is C:\windows\system32, the
// Start-menu Programs and desktop folders are those of the login's profile and are reported only
// when they exist, and the program's own file is /proc/self/exe named through the drive map
// (tests put another path in its place with SetProgramFile).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvina {

class IFrontEnd;
class TInstF1;
class TInstF3;

// The error text for a missing data volume, named by its host path when the program has no
// Windows name (it lies outside every drive of the environment).
std::string MissingVolumeMessage(int32_t volume);
// A DOS date-time as "dd.mm.yyyy"; "" when it holds no valid date.
std::string FormatDataDate(int32_t dos_date_time);
// "Версия <Version> от <date of the first data volume>", or "" when the date cannot be had or no
// DOS date holds it (before 1980, after 2107).
std::string VersionLine();

// The text of the credit line.
std::string CreditLine();

// Makes the progress window when start-up creates the other windows; by default the plain one.
using ProgressWindowFactory = std::function<std::unique_ptr<TInstF3>(IFrontEnd&)>;
void SetProgressWindowFactory(ProgressWindowFactory factory);

// Runs right after the setup definition is filled and before the data volumes are checked; none by
// default. Test builds of the program use it to install with a definition of their own (more data
// volumes, further shortcut rows) while the shipped program keeps the compiled one.
using DefinitionAdjustment = std::function<void()>;
void SetDefinitionAdjustment(DefinitionAdjustment adjustment);

// The whole start-up sequence for the main window form (the application object must exist for the
// title and the other windows). Ends early, with the application terminated with status 2, when a
// data volume is missing.
void RunStartup(TInstF1& form);

}  // namespace corvina
