// Copying a match inside the sliding window when source and destination overlap (the distance
// back is shorter than the length): the copy repeats the last `distance` bytes, so it must run
// forward. Whole 8-byte steps are exact while the distance is at least 8. A shorter distance makes
// the bytes periodic: eight of them are built once and stored at steps of the largest multiple of
// the distance that fits in eight, so every store starts in phase. The tail goes byte by byte, and
// nothing is written past the count. Shared by inflate and explode; SlidingWindow below is the
// window of explode and unreduce.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corvina {

// For a distance of 1 to 7: the first eight bytes such a copy writes (from[i % distance]), and the
// largest multiple of the distance that fits in eight, the step at which stores of those eight
// bytes stay in phase.
inline void RepeatingPattern(const uint8_t* from, uint32_t distance, uint8_t (&pattern)[8], uint32_t& step) {
  for (uint32_t i = 0; i < 8; ++i) pattern[i] = i < distance ? from[i] : pattern[i - distance];
  static constexpr uint8_t kSteps[8] = {8, 8, 8, 6, 8, 5, 6, 7};
  step = kSteps[distance];
}

inline void CopyOverlappingForward(uint8_t* to, const uint8_t* from, uint32_t count, uint32_t distance) {
  if (distance >= 8) {
    while (count >= 8) {
      std::memcpy(to, from, 8);
      to += 8;
      from += 8;
      count -= 8;
    }
  } else if (distance > 0 && count >= 8) {
    uint8_t pattern[8];
    uint32_t step = 0;
    RepeatingPattern(from, distance, pattern, step);
    uint32_t done = 0;
    for (; done + 8 <= count; done += step) std::memcpy(to + done, pattern, 8);
    to += done;
    from += done;
    count -= done;
  }
  while (count-- > 0) *to++ = *from++;
}

// The output window of explode and unreduce, kSize bytes (a power of two): a byte is put at w, a
// match copies n bytes from an earlier position d, and the window goes to output (FlushWindow) each
// time it fills. Until it first fills, positions at or after w hold no byte of this entry: a match
// that reaches there gives zeros, as the window was cleared before the entry.
template <uint32_t kSize, typename Output>
struct SlidingWindow {
  Output& output;
  uint8_t* bytes;
  uint32_t w = 0;
  bool first_window = true;

  void Put(uint8_t c) {
    bytes[w++] = c;
    if (w == kSize) Wrap();
  }
  void Wrap() {
    output.FlushWindow(kSize);
    w = 0;
    first_window = false;
  }
  // Copies n bytes from d (only its bits below kSize count), in pieces that end at the window's end
  // or the source's wrap.
  void Copy(uint32_t d, uint32_t n) {
    do {
      d &= kSize - 1;
      uint32_t piece = kSize - std::max(d, w);
      if (piece > n) piece = n;
      n -= piece;
      if (first_window && d >= w) {
        std::memset(bytes + w, 0, piece);  // before the entry's first byte
      } else if (d > w || w - d >= piece) {
        std::memmove(bytes + w, bytes + d, piece);
      } else {
        CopyOverlappingForward(bytes + w, bytes + d, piece, w - d);
      }
      w += piece;
      d += piece;
      if (w == kSize) Wrap();
    } while (n != 0);
  }
};

}  // namespace corvina
