// What the decoders and the extraction state raise when an entry's data cannot be read as it
// claims: the archive ends before its compressed data does, or the output grows past the size the
// entry declares. The archive reader raises the same exceptions and lets them through.
#pragma once

#include <string>
#include <utility>

#include "platform/Exception.h"

namespace corvina {

class EFatalUnzipError : public Exception {
public:
  explicit EFatalUnzipError(std::string message) : Exception(std::move(message)) {}
};
class EBiggerThanUncompressed : public Exception {
public:
  explicit EBiggerThanUncompressed(std::string message) : Exception(std::move(message)) {}
};

}  // namespace corvina
