// The spelling of Windows paths that the file systems share: separators, drive letters, trailing
// separators.
#pragma once

#include <string>

#include "platform/CodePage.h"

namespace corvina {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "X:..." with a letter A to Z in either case.
inline bool HasDrive(const std::string& path) {
  const char letter = UpCaseAscii(path.size() >= 2 ? path[0] : '\0');
  return path.size() >= 2 && path[1] == ':' && letter >= 'A' && letter <= 'Z';
}

// The path without trailing separators, but with the one of a drive root ("C:\").
inline std::string WithoutTrailingSeparators(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && IsSeparator(folder.back()) && !(folder.size() == 3 && HasDrive(folder)))
    folder.pop_back();
  return folder;
}

}  // namespace corvina
