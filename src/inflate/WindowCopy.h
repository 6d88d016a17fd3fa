// Copying a match inside the sliding window when source and destination overlap (the distance
// back is shorter than the length): the copy repeats the last `distance` bytes, so it must run
// forward. Whole 8-byte steps are exact while the distance is at least 8; shorter distances go
// byte by byte. Shared by inflate and explode.
#pragma once

#include <cstdint>
#include <cstring>

namespace corvina {

inline void CopyOverlappingForward(uint8_t* to, const uint8_t* from, uint32_t count, uint32_t distance) {
  if (distance >= 8) {
    while (count >= 8) {
      std::memcpy(to, from, 8);
      to += 8;
      from += 8;
      count -= 8;
    }
  }
  while (count-- > 0) *to++ = *from++;
}

}  // namespace corvina
