// The names of ZIP compression methods, for messages about an entry this build cannot decode.
#pragma once

#include <cstdint>
#include <string>

namespace corvina {

// "bzip2 (12)", "PPMd (98)", ...; "method 42" for a number without a known name.
std::string CompressionMethodName(uint16_t method);

}  // namespace corvina
