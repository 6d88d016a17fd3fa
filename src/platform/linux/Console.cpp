#include "platform/Console.h"

#include <unistd.h>

#include <iostream>

namespace corvina {

bool StandardInputIsInteractive() { return isatty(STDIN_FILENO) == 1; }
bool StandardErrorIsInteractive() { return isatty(STDERR_FILENO) == 1; }

std::ostream& StandardOutput() { return std::cout; }
std::ostream& StandardError() { return std::cerr; }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace corvina
