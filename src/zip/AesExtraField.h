// The extra-field record 0x9901 that marks a WinZip AES entry (method 99): the AE version, the
// vendor "AE", the key strength and the entry's real compression method. The cipher itself is
// decode/WinZipAes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvina {

inline constexpr uint16_t kAesMethod = 99;
inline constexpr uint16_t kAesExtraFieldId = 0x9901;

struct AesExtraField {
  uint16_t Version = 0;   // 1 = AE-1, 2 = AE-2
  uint8_t Strength = 0;   // 1 = AES-128, 2 = AES-192, 3 = AES-256
  uint16_t Method = 0;    // the compression method of the data once decrypted
};

// The 0x9901 record among an extra field's records, when one is there whole and names the vendor
// "AE" and a strength of 1 to 3.
std::optional<AesExtraField> FindAesExtraField(const uint8_t* extra, size_t size);

}  // namespace corvina
