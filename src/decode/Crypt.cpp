#include "decode/Crypt.h"

#include "platform/Stream.h"

namespace corvina {

void InitKeys(CipherKeys& keys, const std::string& password) {
  keys = CipherKeys{};
  for (char c : password) UpdateKeys(keys, static_cast<uint8_t>(c));
}

// The keys form one chain through every byte: Key2 gives the key-stream byte, which gives the
// plain byte, which moves Key0, whose low byte moves Key1, whose top byte moves Key2. Only that
// chain limits the speed (about 30 cycles a byte when written as defined), so everything that does
// not wait on it is computed beside it, and the chain itself is made of loads, one multiply each
// for the key-stream byte and Key1, and single logic steps:
// - Key1 * 134775813 + 1 is formed early; the chain adds only b * 134775813 for the low byte b of
//   the new Key0 ((k + b) * m + 1 = (k * m + 1) + b * m).
// - b itself is one byte load xor the byte of Key0 >> 8, known early.
// - The key-stream base t = (Key2 | 2) mod 2^16 and t xor 1 come straight from two 16-bit tables
//   of the CRC entries with bit 1 set (and bit 0 flipped), xor the early-known Key2 >> 8, since
//   (a xor c) | 2 = (a | 2) xor (c & ~2).
// - Key0 xor the cipher byte is formed before the key-stream byte that turns it into the plain byte.
// OffChain keeps the compiler from folding those early values back into the chain.
namespace {

template <class T>
[[gnu::always_inline]] inline T OffChain(T x) {
  __asm__("" : "+r"(x));
  return x;
}

struct DecryptTables {
  uint8_t crc_low[256];     // the CRC table's low bytes
  uint16_t base[256];       // its low 16 bits with bit 1 set
  uint16_t base_xor1[256];  // the same with bit 0 flipped
};

constexpr DecryptTables MakeDecryptTables() {
  DecryptTables t{};
  for (size_t i = 0; i < 256; ++i) {
    t.crc_low[i] = static_cast<uint8_t>(kCrcTable[i]);
    t.base[i] = static_cast<uint16_t>(kCrcTable[i] | 2u);
    t.base_xor1[i] = static_cast<uint16_t>((kCrcTable[i] | 2u) ^ 1u);
  }
  return t;
}

constexpr DecryptTables kDecryptTables = MakeDecryptTables();

}  // namespace

void DecryptBuffer(CipherKeys& keys, uint8_t* buffer, uint32_t length) {
  constexpr uint32_t kFactor = 134775813u;
  const DecryptTables& tables = kDecryptTables;
  uint32_t key0 = keys.Key0;
  uint32_t key1 = keys.Key1;
  uint32_t key2 = keys.Key2;
  uint32_t t = (key2 | 2u) & 0xFFFFu;  // the key-stream base of the next byte
  uint32_t t1 = t ^ 1u;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t cipher = buffer[i];
    const uint32_t key0_cipher = OffChain((key0 ^ cipher) & 0xFFu);
    const uint32_t key0_high = OffChain((key0 >> 8) & 0xFFu);
    const uint32_t key1_scaled = OffChain(key1 * kFactor + 1u);
    const uint32_t key2_low = OffChain(key2 & 0xFFu);
    const uint32_t key2_high = key2 >> 8;
    const uint32_t key2_base = OffChain(key2_high & 0xFFFDu);

    const uint32_t stream = ((t * t1) >> 8) & 0xFFu;
    buffer[i] = static_cast<uint8_t>(cipher ^ stream);
    const uint32_t index0 = key0_cipher ^ stream;  // (Key0 xor plain) & 0xFF
    key0 = kCrcTable[index0] ^ (key0 >> 8);
    key1 = key1_scaled + (tables.crc_low[index0] ^ key0_high) * kFactor;
    const uint32_t index2 = key2_low ^ (key1 >> 24);
    key2 = kCrcTable[index2] ^ key2_high;
    t = tables.base[index2] ^ key2_base;
    t1 = tables.base_xor1[index2] ^ key2_base;
  }
  keys = CipherKeys{key0, key1, key2};
}

void EncryptBuffer(CipherKeys& keys, uint8_t* buffer, uint32_t length) {
  CipherKeys k = keys;
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t plain = buffer[i];
    buffer[i] = plain ^ DecryptByte(k);
    UpdateKeys(k, plain);
  }
  keys = k;
}

uint8_t DecryptHeader(CipherKeys& keys, const std::string& password, TStream& stream) {
  uint8_t header[kEncryptionHeaderSize] = {};
  stream.Read(header, kEncryptionHeaderSize);
  InitKeys(keys, password);
  DecryptBuffer(keys, header, kEncryptionHeaderSize);
  return header[kEncryptionHeaderSize - 1];
}

bool PasswordMatches(CipherKeys& keys, const std::string& password, TStream& stream, uint16_t bit_flags,
                     uint32_t dos_date_time, uint32_t crc) {
  const uint8_t expected = ExpectedCheckByte(bit_flags, dos_date_time, crc);
  return DecryptHeader(keys, password, stream) == expected;
}

}  // namespace corvina
