// Shell links: the program's way to make a shortcut, as the shell link's SetPath / SetArguments /
// SetWorkingDirectory and its save to a named file. On Windows the shell's own link object makes
// it; the Wine-style machine writes the ".lnk" file itself (linux/ShellLinkFile.h).
//
// The link's own file name goes through a fixed buffer of 200 UTF-16 units (199 characters and a
// terminating zero); a longer name converts to nothing and the save fails, so a link path of 200
// characters or more is refused. A link of the same name is replaced.
#pragma once

#include <cstddef>
#include <string>

namespace corvina {

// The longest link file name, in characters, that the save accepts.
inline constexpr size_t MaxShellLinkPathLength = 199;

// Makes the link file `path` that starts `target` with `arguments` in `directory`, filling the
// target facts from the file system. True when the file was saved.
bool CreateShellLink(const std::string& target, const std::string& arguments, const std::string& directory,
                     const std::string& path);

}  // namespace corvina
