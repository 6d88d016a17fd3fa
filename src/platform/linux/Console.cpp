// Standard input, output and error of the Linux build. The C++ streams over them are in
// StandardStreams.cpp, so that a program that writes only through the functions here (zipread)
// links none of the stream library's start-up.
#include "platform/Console.h"

#include <unistd.h>

#include <cstdio>

namespace corvina {

bool StandardInputIsInteractive() { return isatty(STDIN_FILENO) == 1; }
bool StandardErrorIsInteractive() { return isatty(STDERR_FILENO) == 1; }

// Through C's stdout and stderr, which the C++ streams of this build write through as well.
void WriteStandardOutput(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void FlushStandardOutput() { std::fflush(stdout); }
void WriteStandardError(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace corvina
