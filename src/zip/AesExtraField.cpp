/*
 * Walks the extra field's records, each a little-endian 16-bit id and length followed by that many
 * bytes, returning the first valid AES record.
 */
#include "zip/AesExtraField.h"

namespace corvina {

std::optional<AesExtraField> FindAesExtraField(const uint8_t* extra, size_t size) {
  size_t at = 0;
  while (at + 4 <= size) {
    const uint16_t id = static_cast<uint16_t>(extra[at] | extra[at + 1] << 8);
    const size_t length = static_cast<size_t>(extra[at + 2] | extra[at + 3] << 8);
    const uint8_t* data = extra + at + 4;
    // A record running past the end stops the search.
    if (length > size - at - 4) return std::nullopt;
    // Seven bytes: version, vendor "AE", strength, method.
    if (id == kAesExtraFieldId && length >= 7 && data[2] == 'A' && data[3] == 'E' && data[4] >= 1 && data[4] <= 3) {
      AesExtraField field;
      field.Version = static_cast<uint16_t>(data[0] | data[1] << 8);
      field.Strength = data[4];
      field.Method = static_cast<uint16_t>(data[5] | data[6] << 8);
      return field;
    }
    // Example: length 7 at 0 moves to 11.
    at += 4 + length;
  }
  return std::nullopt;
}

}  // namespace corvina
