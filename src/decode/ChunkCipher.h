// A cipher that an entry's compressed bytes pass through as they are read from the archive, in
// whole chunks and in order, before any decoder sees them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvina {

class IChunkCipher {
public:
  virtual ~IChunkCipher() = default;
  // Decrypts size bytes in place; the next call continues where this one ended.
  virtual void Decrypt(uint8_t* data, size_t size) = 0;
};

}  // namespace corvina
