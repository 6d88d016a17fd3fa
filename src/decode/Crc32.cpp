#include "decode/Crc32.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define CORVINA_CRC_CARRYLESS 1
#endif

namespace corvina {
namespace {

#if CORVINA_CRC_CARRYLESS
// Carry-less multiplication (PCLMULQDQ), where the processor has it. The register is a polynomial
// over GF(2), and appending n zero bits to a message multiplies its remainder by x^n mod P. So a
// 128-bit block that lies n bits before the end can be replaced by its two 64-bit halves times
// (x^(n+64) mod P) and (x^n mod P), which is 96 bits again, xor-ed onto the block n bits later:
// "folding". Four blocks are folded 512 bits ahead at a time (four independent chains), then
// onto one another, then block by block; the last 128 bits are folded to 64 and 32, and the
// remainder of those 64 bits is taken by Barrett reduction with floor(x^64 / P). Everything is in
// the reflected bit order of the register, so the constants are reflected and shifted left by one
// (a reflected product is one bit short). They are computed here from the polynomial.
constexpr uint64_t kPolynomialNormal = 0x104C11DB7u;  // x^32 + ... , kCrc32Polynomial reflected

constexpr uint64_t Reflect(uint64_t v, int bits) {
  uint64_t r = 0;
  for (int i = 0; i < bits; ++i) r |= ((v >> i) & 1u) << (bits - 1 - i);
  return r;
}

// Reflected (x^n mod P) << 1.
constexpr uint64_t FoldConstant(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if ((r >> 32) & 1u) r ^= kPolynomialNormal;
  }
  return Reflect(r, 32) << 1;
}

// Reflected floor(x^64 / P), 33 bits.
constexpr uint64_t BarrettQuotient() {
  unsigned __int128 a = static_cast<unsigned __int128>(1) << 64;
  uint64_t q = 0;
  for (int shift = 32; shift >= 0; --shift) {
    if ((a >> (shift + 32)) & 1u) {
      q |= uint64_t{1} << shift;
      a ^= static_cast<unsigned __int128>(kPolynomialNormal) << shift;
    }
  }
  return Reflect(q, 33);
}

constexpr uint64_t kFold512Low = FoldConstant(544);   // the low half of a block 512 bits back
constexpr uint64_t kFold512High = FoldConstant(480);
constexpr uint64_t kFold128Low = FoldConstant(160);   // ... 128 bits back
constexpr uint64_t kFold128High = FoldConstant(96);
constexpr uint64_t kFold64 = FoldConstant(64);
constexpr uint64_t kBarrettPolynomial = Reflect(kPolynomialNormal, 33);
constexpr uint64_t kBarrettQuotient = BarrettQuotient();

[[gnu::target("pclmul,sse4.1")]] inline __m128i Fold(__m128i block, __m128i constants, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(block, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(block, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// length >= 64 and a multiple of 16.
[[gnu::target("pclmul,sse4.1")]] uint32_t UpdateCrcCarryless(uint32_t crc, const uint8_t* data, size_t length) {
  auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const __m128i fold512 = _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
  const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
  __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(data + 16);
  __m128i x2 = load(data + 32);
  __m128i x3 = load(data + 48);
  data += 64;
  length -= 64;
  while (length >= 64) {
    x0 = Fold(x0, fold512, load(data));
    x1 = Fold(x1, fold512, load(data + 16));
    x2 = Fold(x2, fold512, load(data + 32));
    x3 = Fold(x3, fold512, load(data + 48));
    data += 64;
    length -= 64;
  }
  x0 = Fold(x0, fold128, x1);
  x0 = Fold(x0, fold128, x2);
  x0 = Fold(x0, fold128, x3);
  while (length >= 16) {
    x0 = Fold(x0, fold128, load(data));
    data += 16;
    length -= 16;
  }
  // 128 -> 64 bits: the low half times x^96 onto the high half.
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(x0, fold128, 0x10), _mm_srli_si128(x0, 8));
  // 64 -> 32 bits (plus the 32 bits above them).
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, low32),
                                          _mm_set_epi64x(0, static_cast<long long>(kFold64)), 0x00),
                     _mm_srli_si128(x0, 4));
  // Barrett reduction of the remaining 64 bits to the 32-bit register.
  const __m128i barrett =
      _mm_set_epi64x(static_cast<long long>(kBarrettQuotient), static_cast<long long>(kBarrettPolynomial));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(t, x0), 1));
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

uint32_t UpdateCrcBytewise(uint32_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) crc = UpdateCrc(data[i], crc);
  return crc;
}

uint32_t UpdateCrcBuffer(uint32_t crc, const uint8_t* data, size_t length) {
#if CORVINA_CRC_CARRYLESS
  if (length >= 64 && HasCarrylessMultiply()) {
    const size_t blocks = length & ~size_t{15};
    crc = UpdateCrcCarryless(crc, data, blocks);
    data += blocks;
    length -= blocks;
  }
#endif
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
