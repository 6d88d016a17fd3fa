// The bridge between the extraction run's buffers and a decoder that a library runs (bzip2, LZMA):
// such a library takes a span of input and a span of room and says how much of each it used. The
// input spans are the run's input buffer as it is refilled from the archive (decrypted, across
// volumes, never past the entry's compressed data); the room is the free end of the run's output
// buffer, which goes out (size check, CRC, progress) each time it fills, as every decoder's output
// does. So a library decoder reads and writes through the same plumbing as inflate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/ExtractionState.h"

namespace corvina {

class LibraryStream {
public:
  explicit LibraryStream(ExtractionState& state) : state_(state) {}

  // The compressed bytes not yet taken, refilled from the archive when all were taken; size 0 once
  // the entry's compressed data is used up.
  const uint8_t* Input(size_t& size) {
    if (state_.InCount == 0 && state_.CompLeft > 0) state_.RefillInput();
    size = state_.CompLeft > 0 ? state_.InCount : 0;
    return state_.InPtr;
  }
  // The library took count bytes of the last Input.
  void Took(size_t count) {
    state_.InPtr += count;
    state_.InCount = static_cast<uint16_t>(state_.InCount - count);
    state_.CompLeft -= static_cast<int32_t>(count);
  }
  // Reads exactly count bytes (a header before the library's stream); false when the data ends first.
  bool ReadExact(uint8_t* into, size_t count) {
    while (count > 0) {
      size_t size = 0;
      const uint8_t* data = Input(size);
      if (size == 0) return false;
      const size_t piece = size < count ? size : count;
      for (size_t i = 0; i < piece; ++i) into[i] = data[i];
      Took(piece);
      into += piece;
      count -= piece;
    }
    return true;
  }

  // Free room at the end of the output buffer (never empty).
  uint8_t* Room(size_t& size) {
    size = ExtractionState::kBufferUse - state_.OutCount;
    return state_.OutPtr;
  }
  // The library wrote count bytes into the last Room; a full buffer goes out at once.
  void Wrote(size_t count) {
    state_.OutPtr += count;
    state_.OutCount = static_cast<uint16_t>(state_.OutCount + count);
    if (state_.OutCount == ExtractionState::kBufferUse) state_.FlushOutput();
  }
  // Sends out what the output buffer still holds.
  void Finish() { state_.FlushOutput(); }

private:
  ExtractionState& state_;
};

// Result codes of the library decoders.
enum : uint16_t {
  kLibraryDecodeOk = 0,
  kLibraryDecodeDataError = 1,  // damaged data, or the compressed data ended before the stream did
  kLibraryDecodeRefused = 2,    // the library could not start (no memory, unsupported properties)
};

}  // namespace corvina
