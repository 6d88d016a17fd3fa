// A deflate writer for crafted streams (RFC 1951): bits and codes in the order the format sends
// them, canonical codes from code lengths, the fixed codes and matches. Independent of the
// decoder's own tables, so that a crafted stream checks them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace corvina::testing {

class BitWriter {
public:
  // value's bits, least significant first (header fields, extra bits).
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1u);
  }
  // A Huffman code: its most significant bit goes first.
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1u);
  }
  void AlignToByte() {
    while (count_ != 0) Bit(0);
  }
  void Byte(uint8_t b) { Bits(b, 8); }
  std::vector<uint8_t> Finish() {
    AlignToByte();
    return bytes_;
  }

private:
  void Bit(uint32_t bit) {
    if (count_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | (bit << count_));
    count_ = (count_ + 1) & 7;
  }
  std::vector<uint8_t> bytes_;
  int count_ = 0;
};

// The canonical codes of code lengths (at most 16), in symbol order within each length; a length
// of 0 gets no code (0).
inline std::vector<int> CanonicalCodes(const std::vector<int>& lengths) {
  int count[17] = {};
  for (int l : lengths) ++count[l];
  count[0] = 0;
  int next[17] = {};
  int code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<int> codes(lengths.size());
  for (size_t n = 0; n < lengths.size(); ++n)
    if (lengths[n] != 0) codes[n] = next[lengths[n]]++;
  return codes;
}

// Canonical codes from code lengths, written most significant bit first.
struct CanonicalCode {
  explicit CanonicalCode(const std::vector<int>& lengths) : lengths_(lengths), codes_(CanonicalCodes(lengths)) {}
  void Write(BitWriter& out, int symbol) const {
    ASSERT_NE(lengths_.at(symbol), 0) << "symbol " << symbol << " has no code";
    out.Code(static_cast<uint32_t>(codes_[symbol]), lengths_[symbol]);
  }
  std::vector<int> lengths_;
  std::vector<int> codes_;
};

inline std::vector<int> FixedLiteralLengths() {
  std::vector<int> l(288);
  for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return l;
}
inline const CanonicalCode& FixedLiterals() {
  static const CanonicalCode code(FixedLiteralLengths());
  return code;
}
inline const CanonicalCode& FixedDistances() {
  static const CanonicalCode code(std::vector<int>(30, 5));
  return code;
}

inline constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr int kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Writes a match with the given literal/length and distance codes.
inline void WriteMatch(BitWriter& out, const CanonicalCode& lit, const CanonicalCode& dist, int length, int distance) {
  int lc = 28;
  while (kLengthBase[lc] > length) --lc;
  if (length == 258) lc = 28;
  lit.Write(out, 257 + lc);
  out.Bits(static_cast<uint32_t>(length - kLengthBase[lc]), kLengthExtra[lc]);
  int dc = 29;
  while (kDistBase[dc] > distance) --dc;
  dist.Write(out, dc);
  out.Bits(static_cast<uint32_t>(distance - kDistBase[dc]), kDistExtra[dc]);
}

}  // namespace corvina::testing
