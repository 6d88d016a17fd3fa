/*
 * Updates a running CRC-32 over a buffer, either one byte at a time through UpdateCrc or, in
 * UpdateCrcBuffer, in steps of sixteen and then eight bytes through the slice tables. The caller
 * passes the running value in and gets the updated one back; no inversion is done here, at the
 * start or the end.
 */
#include "inflate/Crc32.h"

#include <bit>
#include <cstring>

namespace corvina {

uint32_t UpdateCrcBytewise(uint32_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) crc = UpdateCrc(data[i], crc);
  return crc;
}

// For example, 30 bytes that start 3 bytes short of an 8-byte boundary go as 3 single bytes, one
// 16-byte step, one 8-byte step and 3 single bytes.
uint32_t UpdateCrcBuffer(uint32_t crc, const uint8_t* data, size_t length) {
  const auto& t = crc32_detail::kSliceTables;
  // Align to 8 bytes so that the word loads below are aligned ones on every platform.
  while (length > 0 && (reinterpret_cast<uintptr_t>(data) & 7u) != 0) {
    crc = UpdateCrc(*data++, crc);
    --length;
  }
  while (length >= 16) {
    uint32_t w[4];
    std::memcpy(w, data, 16);
    if constexpr (std::endian::native != std::endian::little) {
      for (int i = 0; i < 4; ++i)
        w[i] = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16 |
               uint32_t(data[4 * i + 3]) << 24;
    }
    // The running CRC folds into the first four bytes only. Each byte then looks up the table
    // numbered by how many bytes of the step follow it, so the first byte uses t[15] and the last
    // uses t[0].
    w[0] ^= crc;
    crc = t[15][w[0] & 0xFFu] ^ t[14][(w[0] >> 8) & 0xFFu] ^ t[13][(w[0] >> 16) & 0xFFu] ^ t[12][w[0] >> 24] ^
          t[11][w[1] & 0xFFu] ^ t[10][(w[1] >> 8) & 0xFFu] ^ t[9][(w[1] >> 16) & 0xFFu] ^ t[8][w[1] >> 24] ^
          t[7][w[2] & 0xFFu] ^ t[6][(w[2] >> 8) & 0xFFu] ^ t[5][(w[2] >> 16) & 0xFFu] ^ t[4][w[2] >> 24] ^
          t[3][w[3] & 0xFFu] ^ t[2][(w[3] >> 8) & 0xFFu] ^ t[1][(w[3] >> 16) & 0xFFu] ^ t[0][w[3] >> 24];
    data += 16;
    length -= 16;
  }
  if (length >= 8) {
    uint32_t lo;
    uint32_t hi;
    std::memcpy(&lo, data, 4);
    std::memcpy(&hi, data + 4, 4);
    // The byte order of the register matches the byte order of the data only on little-endian
    // hosts; assemble the words explicitly elsewhere.
    if constexpr (std::endian::native != std::endian::little) {
      lo = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
      hi = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24;
    }
    lo ^= crc;
    crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^ t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
    data += 8;
    length -= 8;
  }
  while (length-- > 0) crc = UpdateCrc(*data++, crc);
  return crc;
}

}  // namespace corvina
