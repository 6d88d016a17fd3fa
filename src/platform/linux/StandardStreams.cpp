// The C++ streams of standard output and error in the Linux build (see Console.cpp for why they
// are a file of their own). Kept in step with C's stdio, so that they and WriteStandardOutput mix.
#include <iostream>

#include "platform/Console.h"

namespace corvina {

std::ostream& StandardOutput() { return std::cout; }
std::ostream& StandardError() { return std::cerr; }

}  // namespace corvina
