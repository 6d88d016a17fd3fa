// The parts of starting a program that every backend shares: the show command of a mode and the
// splitting of a Windows command line.
#include "platform/Process.h"

namespace corvina {

int32_t ShowCommandForMode(int32_t mode) {
  switch (mode) {
    case 0: return 5;  // SW_SHOW
    case 1: return 3;  // SW_SHOWMAXIMIZED
    case 2: return 2;  // SW_SHOWMINIMIZED
    case 3: return 7;  // SW_SHOWMINNOACTIVE
    default: return 0;  // SW_HIDE
  }
}

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = command_line.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (;;) {
    while (i < n && blank(command_line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(command_line[i]))) {
      if (command_line[i] == '\\') {
        size_t slashes = 0;
        while (i < n && command_line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && command_line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg.push_back('"');  // an escaped quote is a character
            ++i;
          }
          // with an even count the quote is handled below as a delimiter
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (command_line[i] == '"') {
        if (quoted && i + 1 < n && command_line[i + 1] == '"') {
          arg.push_back('"');  // "" inside quotes is one quote
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(command_line[i]);
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

}  // namespace corvina
