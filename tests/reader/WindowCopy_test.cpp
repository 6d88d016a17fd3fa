// The overlapping window copy against its definition: byte i of the destination is the byte
// `distance` places before it, copied in order, for every short distance (where the copy repeats a
// pattern) and the first long ones, and every count around the 8-byte steps. Bytes past the count
// must keep their values: in the sliding window they are still history a later match may read.
#include "decode/WindowCopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace corvina {
namespace {

TEST(WindowCopy, OverlappingCopyRepeatsTheLastBytesAndWritesNothingPastTheCount) {
  constexpr uint32_t kBefore = 16;  // history in front of the destination
  for (uint32_t distance = 0; distance <= 10; ++distance) {
    for (uint32_t count = 0; count <= 40; ++count) {
      std::vector<uint8_t> window(kBefore + 48);
      for (size_t i = 0; i < window.size(); ++i) window[i] = static_cast<uint8_t>(i * 37 + 11);
      std::vector<uint8_t> expected = window;
      for (uint32_t i = 0; i < count; ++i) expected[kBefore + i] = expected[kBefore + i - distance];
      CopyOverlappingForward(window.data() + kBefore, window.data() + kBefore - distance, count, distance);
      ASSERT_EQ(window, expected) << "distance " << distance << " count " << count;
    }
  }
}

}  // namespace
}  // namespace corvina
