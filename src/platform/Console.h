// Standard input, output and error as the programs use them, and their command line. Text is
// UTF-8 at this interface: it goes out as those bytes to a pipe or a file, and to a Windows
// console as its characters (WriteConsoleW), so that Cyrillic shows whatever the console's code
// page is. Line ends are written as given ("\n"), on every system.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace corvina {

// Whether standard input is an interactive terminal or console rather than a pipe or a file.
bool StandardInputIsInteractive();
// Whether standard error is a terminal or console (where a progress line may be redrawn).
bool StandardErrorIsInteractive();

// Streams of UTF-8 text to standard output and standard error.
std::ostream& StandardOutput();
std::ostream& StandardError();

// The same two outputs without the C++ streams, for a program that needs nothing else of them
// (zipread): the streams' start-up (their locale) costs most of a megabyte of resident memory.
// Standard error goes out at once; standard output when FlushStandardOutput is called, when much
// is held, or when the program ends. Text written either way comes out in the order written.
void WriteStandardOutput(std::string_view text);
void FlushStandardOutput();
void WriteStandardError(std::string_view text);

// The program's arguments after its own name, in UTF-8: on Windows from the system's UTF-16
// command line, so that names the ANSI code page cannot spell survive.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace corvina
