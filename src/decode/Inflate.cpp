#include "decode/Inflate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "decode/ExtractionState.h"
#include "decode/WindowCopy.h"
#include "decode/WordBitInput.h"
#include "platform/AppServices.h"

namespace corvina {
namespace {

constexpr int kMaxCodeLength = 16;
constexpr uint32_t kMaxSymbols = 512;

// Length codes 257..285 of RFC 1951, then 286 and 287 made invalid by an extra-bit count of 99.
constexpr uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                      35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
constexpr uint16_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                       3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// Deflate64 (method 9) differs in three places: a 64 KiB window, length code 285 standing for 3
// plus 16 extra bits (lengths up to 65538), and distance codes 30 and 31 (32769 and 49153 plus 14
// extra bits). An entry's Op holds the extra-bit count, and 16 is taken by literals, so the 16
// extra bits of that one length code are written as kOpSixteenExtraBits; no deflate length has 14
// extra bits, and a distance's 14 means 14.
constexpr uint8_t kOpSixteenExtraBits = 14;
constexpr uint16_t kWideLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                          35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3,   0,  0};
constexpr uint16_t kWideLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                           3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, kOpSixteenExtraBits, 99, 99};
// Distance codes 0..29 of RFC 1951; 30 and 31 only in Deflate64.
constexpr uint16_t kDistanceBase[32] = {1,    2,    3,    4,    5,    7,    9,     13,    17,    25,   33,
                                        49,   65,   97,   129,  193,  257,  385,   513,   769,   1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint16_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// What sets the two formats apart, for the decoder's templates.
template <bool Wide>
struct Format {
  static constexpr uint32_t kWindow = Wide ? ExtractionState::kWideWindowSize : ExtractionState::kWindowSize;
  static constexpr uint32_t kDistanceCodes = Wide ? 32 : 30;
  static constexpr const uint16_t* kLengthBases = Wide ? kWideLengthBase : kLengthBase;
  static constexpr const uint16_t* kLengthExtras = Wide ? kWideLengthExtra : kLengthExtra;
  static constexpr uint32_t kLargestDistanceOp = Wide ? 14 : 13;
  // The extra bits of a length whose entry has this op.
  static constexpr uint32_t LengthExtraBits(uint32_t op) { return Wide && op == kOpSixteenExtraBits ? 16 : op; }
};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

int32_t g_allocations_before_failure = -1;
bool g_fast_path_enabled = true;

HuffmanEntry* AllocateBlock(uint32_t entries) {
  if (g_allocations_before_failure == 0) return nullptr;
  if (g_allocations_before_failure > 0) --g_allocations_before_failure;
  return new (std::nothrow) HuffmanEntry[entries];
}

using namespace word_bits;  // the shared bit input (WordBitInput.h)

struct InflateRun {
  ExtractionState& s;
  BitInput v;
  uint32_t w;  // next free position in the window
};

// Resolves one code from its first-level table: returns the final entry with its bits dropped,
// or nullptr for an invalid code.
[[gnu::always_inline]] inline const HuffmanEntry* Decode(ExtractionState& s, BitInput& v, const HuffmanEntry* table,
                                                         uint32_t mask) {
  const HuffmanEntry* e = table + (v.buf & mask);
  uint32_t op = e->Op;
  while (op > kOpLiteral) {
    if (op == kOpInvalid) return nullptr;
    Drop(v, e->Bits);
    const uint32_t more = op - kOpLiteral;
    Need(s, v, more);
    e = e->Subtable + (v.buf & kMaskBits[more]);
    op = e->Op;
  }
  Drop(v, e->Bits);
  return e;
}

// Copies n bytes between two places of the window that do not overlap.
[[gnu::always_inline]] inline void CopyApart(uint8_t* to, const uint8_t* from, uint32_t n) {
  if (n > 64) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) std::memcpy(to + i, from + i, 8);
    if (i < n) std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else {
    for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// ---- Packed tables for the fast loop ----
//
// Beside the tables BuildHuffmanTable makes (which the byte-exact end-of-input path walks, since
// how many bits each of its lookups asks for decides when the input is refilled or overrun), each
// code of a block gets a flat table of 4-byte entries with a wider first level: 11 bits for
// literals and lengths, 8 for distances, so nearly every code resolves with one lookup. A code
// longer than the first level continues in one subtable, stored behind the first level in the same
// array; its link entry holds the subtable's offset in Value and its width in Op - 16, as the
// linked tables do. Entries keep the ops of HuffmanEntry (literal, end of block, extra-bit count,
// link, invalid), so both decoders read the same meanings. The sizes are the largest any code of
// up to 288 (or 32) symbols and 15 bits can need with these widths; a table that would not fit is
// simply not made and the block is decoded by the careful path alone.

struct PackedEntry {
  uint16_t Value;
  uint8_t Op;
  uint8_t Bits;
};

constexpr int kPackedLiteralBits = 11;
constexpr int kPackedDistanceBits = 8;
constexpr uint32_t kPackedLiteralEntries = 2342;
constexpr uint32_t kPackedDistanceEntries = 512;
constexpr int kMaxDeflateCodeLength = 15;

struct PackedCode {
  PackedEntry* entries;
  uint32_t capacity;
};

uint32_t ReverseBits(uint32_t code, int length) {
  uint32_t reversed = 0;
  for (int i = 0; i < length; ++i) {
    reversed = (reversed << 1) | (code & 1);
    code >>= 1;
  }
  return reversed;
}

// Fills code.entries for the n code lengths in b (symbols as for BuildHuffmanTable: below s a
// literal or the end code, else base d[v - s] and extra bits e[v - s]). Call it only for a set that
// BuildHuffmanTable accepted. Bit patterns that no symbol owns (an incomplete set) decode as
// invalid, as in the linked tables (all of them for a set without any code). The first level is
// always first_bits wide, shorter codes repeated in it, so the decoder's masks are constants.
// False when the table would not fit.
bool BuildPackedTable(const uint16_t* b, uint32_t n, uint32_t s, const uint16_t* d, const uint16_t* e,
                      int first_bits, PackedCode& code) {
  const PackedEntry invalid{0, kOpInvalid, 0};
  uint32_t count[kMaxDeflateCodeLength + 1] = {};
  for (uint32_t i = 0; i < n; ++i) {
    if (b[i] > kMaxDeflateCodeLength) return false;
    ++count[b[i]];
  }
  const int root = first_bits;
  const uint32_t root_size = uint32_t{1} << root;
  if (root_size > code.capacity) return false;
  int longest = kMaxDeflateCodeLength;
  while (longest > 0 && count[longest] == 0) --longest;
  if (longest == 0) {
    std::fill(code.entries, code.entries + root_size, invalid);
    return true;
  }

  // Kraft sum: a complete set fills every entry; otherwise start from invalid entries.
  uint32_t left = 1;
  for (int len = 1; len <= longest; ++len) left = (left << 1) - count[len];
  const bool complete = left == 0;
  if (!complete) std::fill(code.entries, code.entries + root_size, invalid);

  // Symbols in canonical order (by length, then by symbol).
  uint32_t offset[kMaxDeflateCodeLength + 2] = {};
  for (int len = 1; len <= longest; ++len) offset[len + 1] = offset[len] + count[len];
  uint16_t sorted[kMaxSymbols];
  for (uint32_t i = 0; i < n; ++i)
    if (b[i] != 0) sorted[offset[b[i]]++] = static_cast<uint16_t>(i);

  auto entry_of = [&](uint32_t symbol, int bits) {
    PackedEntry x;
    x.Bits = static_cast<uint8_t>(bits);
    if (symbol < s) {
      x.Op = symbol < 256 ? kOpLiteral : kOpEndOfBlock;
      x.Value = static_cast<uint16_t>(symbol);
    } else {
      x.Op = static_cast<uint8_t>(e[symbol - s] & 0xFF);
      x.Value = d[symbol - s];
    }
    return x;
  };

  uint32_t remaining[kMaxDeflateCodeLength + 1];
  std::copy(count, count + kMaxDeflateCodeLength + 1, remaining);
  uint32_t next_free = root_size;
  uint32_t open_prefix = UINT32_MAX;  // the first-level index whose subtable is being filled
  uint32_t sub_base = 0;
  uint32_t sub_size = 0;
  uint32_t canonical = 0;
  uint32_t p = 0;
  for (int len = 1; len <= longest; ++len, canonical <<= 1) {
    for (uint32_t k = 0; k < count[len]; ++k, ++canonical, --remaining[len]) {
      const PackedEntry x = entry_of(sorted[p++], len <= root ? len : len - root);
      if (len <= root) {
        for (uint32_t j = ReverseBits(canonical, len); j < root_size; j += uint32_t{1} << len) code.entries[j] = x;
        continue;
      }
      const uint32_t prefix = ReverseBits(canonical >> (len - root), root);
      if (prefix != open_prefix) {
        // The subtable is as wide as the codes that share this prefix need: it grows by a bit
        // while the codes left at the next lengths cannot fill it.
        int width = len - root;
        int32_t room = int32_t{1} << width;
        while (width + root < longest) {
          room -= static_cast<int32_t>(remaining[width + root]);
          if (room <= 0) break;
          ++width;
          room <<= 1;
        }
        sub_size = uint32_t{1} << width;
        if (next_free + sub_size > code.capacity) return false;
        sub_base = next_free;
        next_free += sub_size;
        if (!complete) std::fill(code.entries + sub_base, code.entries + sub_base + sub_size, invalid);
        code.entries[prefix] = PackedEntry{static_cast<uint16_t>(sub_base), static_cast<uint8_t>(kOpLiteral + width),
                                           static_cast<uint8_t>(root)};
        open_prefix = prefix;
      }
      const int low = len - root;
      for (uint32_t j = ReverseBits(canonical & ((uint32_t{1} << low) - 1), low); j < sub_size; j += uint32_t{1} << low)
        code.entries[sub_base + j] = x;
    }
  }
  return true;
}

// The flat tables of one block, on the decoder's stack: the distance table follows the literal
// table, so the decoder reaches both from one pointer.
struct PackedTables {
  PackedEntry storage[kPackedLiteralEntries + kPackedDistanceEntries];
  PackedCode literal{storage, kPackedLiteralEntries};
  PackedCode distance{storage + kPackedLiteralEntries, kPackedDistanceEntries};
  bool usable = false;

  // Builds both from the block's code lengths; usable stays false when one would not fit.
  template <bool Wide>
  void Build(const uint16_t* literal_lengths, uint32_t nl, const uint16_t* distance_lengths, uint32_t nd) {
    using F = Format<Wide>;
    usable = g_fast_path_enabled &&
             BuildPackedTable(literal_lengths, nl, 257, F::kLengthBases, F::kLengthExtras, kPackedLiteralBits,
                              literal) &&
             BuildPackedTable(distance_lengths, nd, 0, kDistanceBase, kDistanceExtra, kPackedDistanceBits, distance);
  }
};

// Passes the full window on and gives the position to go on from; out of line, as it is rare.
template <bool Wide>
[[gnu::noinline, gnu::cold]] uint32_t FlushFullWindow(ExtractionState& s) {
  s.FlushWindow(Format<Wide>::kWindow);
  return 0;
}

// Copies a match of n bytes from d to w inside the window (both modulo its size, byte by byte in
// effect), flushing the window each time it fills; w is advanced.
template <bool Wide>
[[gnu::always_inline]] inline void CopyMatch(ExtractionState& s, uint8_t* slide, uint32_t& w, uint32_t d, uint32_t n) {
  constexpr uint32_t kWindow = Format<Wide>::kWindow;
  // In pieces that end at the window's end or the source's wrap.
  do {
    d &= kWindow - 1;
    uint32_t piece = kWindow - std::max(d, w);
    if (piece > n) piece = n;
    n -= piece;
    if ((d < w && w - d >= piece) || d >= w + piece) {
      // Source and destination apart: short pieces in word moves, the last word ending exactly
      // at the piece's end (it may cover bytes already copied, with the same values).
      CopyApart(slide + w, slide + d, piece);
    } else if (d > w) {
      // The source overlaps ahead of the destination: a forward byte copy equals a move.
      std::memmove(slide + w, slide + d, piece);
    } else if (w - d == 1) {
      // A run of the last byte.
      std::memset(slide + w, slide[d], piece);
    } else {
      CopyOverlappingForward(slide + w, slide + d, piece, w - d);
    }
    w += piece;
    d += piece;
    if (w == kWindow) w = FlushFullWindow<Wide>(s);
  } while (n != 0);
}

// Copies a match of n (at least 3) bytes from distance bytes back to `to`, where the source lies
// wholly before `to` in the window and nothing wraps. From a distance of eight on, 8-byte steps are
// exact even where source and destination overlap (each step reads only bytes already final), and
// the last step ends exactly at the match's end, so nothing past it is written.
[[gnu::always_inline]] inline void CopyInWindow(uint8_t* to, uint32_t distance, uint32_t n) {
  const uint8_t* from = to - distance;
  if (distance >= 8) {
    if (n >= 8) {
      uint32_t i = 0;
      do {
        std::memcpy(to + i, from + i, 8);
        i += 8;
      } while (i + 8 <= n);
      if (i < n) std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      uint32_t head;
      uint32_t tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  } else if (distance == 1) {
    std::memset(to, from[0], n);
  } else {
    CopyOverlappingForward(to, from, n, distance);
  }
}

// Linked tables of a block, with the lookup widths they were built with.
struct LinkedCodes {
  const HuffmanEntry* tl;
  const HuffmanEntry* td;
  int32_t bl;
  int32_t bd;
};

enum class SymbolResult : uint8_t { More, EndOfBlock, Bad };

// One symbol through the linked tables, asking for bits exactly as a byte-wise decoder would:
// this is the path near the end of the buffered input, where each request may refill the input
// or read past the end of the entry's data.
template <bool Wide>
SymbolResult CarefulSymbol(ExtractionState& s, BitInput& v, uint32_t& w, const LinkedCodes& c) {
  using F = Format<Wide>;
  uint8_t* const slide = s.Slide;
  TopUp(s, v);
  Need(s, v, static_cast<uint32_t>(c.bl));
  const HuffmanEntry* e = Decode(s, v, c.tl, kMaskBits[c.bl]);
  if (e == nullptr) return SymbolResult::Bad;
  const uint32_t op = e->Op;
  if (op == kOpLiteral) {
    slide[w++] = static_cast<uint8_t>(e->Value);
    if (w == F::kWindow) {
      s.FlushWindow(w);
      w = 0;
    }
    return SymbolResult::More;
  }
  if (op == kOpEndOfBlock) return SymbolResult::EndOfBlock;

  // A length, then its distance.
  const uint32_t extra = F::LengthExtraBits(op);
  Need(s, v, extra);
  const uint32_t n = e->Value + (v.buf & kMaskBits[extra]);
  Drop(v, extra);
  if (c.td == nullptr) return SymbolResult::Bad;
  Need(s, v, static_cast<uint32_t>(c.bd));
  e = Decode(s, v, c.td, kMaskBits[c.bd]);
  if (e == nullptr || e->Op > F::kLargestDistanceOp) return SymbolResult::Bad;
  const uint32_t dop = e->Op;
  Need(s, v, dop);
  const uint32_t d = (w - e->Value - (v.buf & kMaskBits[dop])) & 0xFFFFu;
  Drop(v, dop);
  CopyMatch<Wide>(s, slide, w, d, n);
  return SymbolResult::More;
}

// Symbols through the packed tables while at least eight input bytes are buffered: one word load
// at the start of a symbol gives every bit it can take (at most 15 + 5 + 15 + 13 = 48), so no
// request of that symbol could refill the input or reach past the end of the data under any
// decoder, and nothing about the input needs checking until the next symbol. The register, the
// input pointer and the window position live in locals (registers) here; bits above cnt may hold
// the next input bytes, which the next load puts at the same places again, and are cleared when
// the loop hands over. Returns More when the input runs low and the careful path is to go on.
// Deflate64's symbols can take up to 15 + 16 + 15 + 14 = 60 bits, more than one load gives, so
// there a symbol starts only with sixteen bytes buffered and loads again before its distance.
template <bool Wide>
[[gnu::noinline]] SymbolResult FastSymbols(ExtractionState& s, BitInput& v, uint32_t& window_position,
                                           const PackedTables& packed) {
  using F = Format<Wide>;
  constexpr uint32_t kWindow = F::kWindow;
  constexpr uint64_t kLiteralMask = (uint64_t{1} << kPackedLiteralBits) - 1;
  constexpr uint64_t kDistanceMask = (uint64_t{1} << kPackedDistanceBits) - 1;
  const uint8_t* in = v.in;
  const uint8_t* const last_load = v.end - (Wide ? 16 : 8);  // a symbol may start at or before this byte
  uint64_t buf = v.buf;
  uint32_t cnt = v.cnt;
  uint32_t w = window_position;
  uint8_t* const slide = s.Slide;
  const PackedEntry* const literals = packed.storage;
  const PackedEntry* const distances = packed.storage + kPackedLiteralEntries;
  SymbolResult result = SymbolResult::More;

  while (in <= last_load) {
    // Top up to 56..63 bits without a branch: the bytes already held are loaded again at the
    // same places, and cnt + 8 * ((63 - cnt) / 8) = cnt | 56.
    auto load = [&] {
      uint64_t word;
      std::memcpy(&word, in, 8);
      if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap64(word);
      buf |= word << cnt;
      in += (63 - cnt) >> 3;
      cnt |= 56;
    };
    load();

    PackedEntry e = literals[buf & kLiteralMask];
    if (e.Op == kOpLiteral) {
      // Up to three more literals from the same load, as long as the first level says so: at
      // least 45 bits were left, and each of these takes at most 11, so every lookup (and any
      // request of at most 15 bits a byte-wise decoder would make for it) stays within bits
      // already held. Anything else starts the next round, which checks the input first. With
      // room for all four in the window, the window is checked once after them.
      if (kWindow - w >= 4) {
        buf >>= e.Bits;
        cnt -= e.Bits;
        slide[w++] = static_cast<uint8_t>(e.Value);
        for (int more = 0; more < 3; ++more) {
          e = literals[buf & kLiteralMask];
          if (e.Op != kOpLiteral) break;
          buf >>= e.Bits;
          cnt -= e.Bits;
          slide[w++] = static_cast<uint8_t>(e.Value);
        }
        if (w == kWindow) w = FlushFullWindow<Wide>(s);
        continue;
      }
      buf >>= e.Bits;
      cnt -= e.Bits;
      slide[w++] = static_cast<uint8_t>(e.Value);
      if (w == kWindow) w = FlushFullWindow<Wide>(s);
      for (int more = 0; more < 3; ++more) {
        e = literals[buf & kLiteralMask];
        if (e.Op != kOpLiteral) break;
        buf >>= e.Bits;
        cnt -= e.Bits;
        slide[w++] = static_cast<uint8_t>(e.Value);
        if (w == kWindow) w = FlushFullWindow<Wide>(s);
      }
      continue;
    }
    if (e.Op > kOpLiteral) {
      if (e.Op == kOpInvalid) return SymbolResult::Bad;
      buf >>= e.Bits;
      cnt -= e.Bits;
      e = literals[e.Value + (buf & kMaskBits[e.Op - kOpLiteral])];
      if (e.Op == kOpInvalid) return SymbolResult::Bad;
      if (e.Op == kOpLiteral) {
        buf >>= e.Bits;
        cnt -= e.Bits;
        slide[w++] = static_cast<uint8_t>(e.Value);
        if (w == kWindow) w = FlushFullWindow<Wide>(s);
        continue;
      }
    }
    buf >>= e.Bits;
    cnt -= e.Bits;
    if (e.Op == kOpEndOfBlock) {
      result = SymbolResult::EndOfBlock;
      break;
    }
    // A length, then its distance.
    const uint32_t extra = F::LengthExtraBits(e.Op);
    const uint32_t n = e.Value + static_cast<uint32_t>(buf & kMaskBits[extra]);
    buf >>= extra;
    cnt -= extra;
    if constexpr (Wide) load();
    e = distances[buf & kDistanceMask];
    if (e.Op > kOpLiteral) {
      if (e.Op == kOpInvalid) return SymbolResult::Bad;
      buf >>= e.Bits;
      cnt -= e.Bits;
      e = distances[e.Value + (buf & kMaskBits[e.Op - kOpLiteral])];
    }
    if (e.Op > F::kLargestDistanceOp) return SymbolResult::Bad;
    buf >>= e.Bits;
    cnt -= e.Bits;
    const uint32_t distance = e.Value + static_cast<uint32_t>(buf & kMaskBits[e.Op]);
    buf >>= e.Op;
    cnt -= e.Op;
    if (distance <= w && n <= kWindow - w) {
      // Source and destination both inside the window without wrapping: the common case.
      CopyInWindow(slide + w, distance, n);
      w += n;
      if (w == kWindow) w = FlushFullWindow<Wide>(s);
    } else {
      CopyMatch<Wide>(s, slide, w, (w - distance) & 0xFFFFu, n);
    }
  }

  if (in != v.in) s.LastByte = in[-1];
  v.in = in;
  v.buf = buf & ((uint64_t{1} << cnt) - 1);
  v.cnt = cnt;
  window_position = w;
  return result;
}

// The codes of a block until its end code: the fast path while the input allows, else the careful
// path one symbol at a time. Both consume the same bits, write the same window bytes and flush at
// the same points, so the output and every outcome are those of the careful path alone.
template <bool Wide>
uint16_t InflateCodes(InflateRun& run, const LinkedCodes& linked, const PackedTables& packed) {
  ExtractionState& s = run.s;
  BitInput v = run.v;
  uint32_t w = run.w;
  if (linked.tl == nullptr) return 1;  // a code without any symbol: every lookup is invalid

  for (;;) {
    SymbolResult r = SymbolResult::More;
    if (packed.usable && v.end - v.in >= (Wide ? 16 : 8)) r = FastSymbols<Wide>(s, v, w, packed);
    if (r == SymbolResult::More) r = CarefulSymbol<Wide>(s, v, w, linked);
    if (r == SymbolResult::Bad) return 1;
    if (r == SymbolResult::EndOfBlock) {
      run.v = v;
      run.w = w;
      return 0;
    }
  }
}

template <bool Wide>
uint16_t InflateStored(InflateRun& run) {
  constexpr uint32_t kWindow = Format<Wide>::kWindow;
  ExtractionState& s = run.s;
  BitInput v = run.v;
  uint32_t w = run.w;
  Drop(v, v.cnt & 7);
  Need(s, v, 16);
  uint32_t n = v.buf & 0xFFFFu;
  Drop(v, 16);
  Need(s, v, 16);
  if ((~v.buf & 0xFFFFu) != n) return 1;
  Drop(v, 16);
  while (n > 0) {
    if (v.cnt == 0 && v.end > v.in) {
      // Byte-aligned and nothing held: move straight from the input buffer.
      uint32_t piece = std::min<uint32_t>({n, static_cast<uint32_t>(v.end - v.in), kWindow - w});
      std::memcpy(s.Slide + w, v.in, piece);
      v.in += piece;
      s.LastByte = v.in[-1];
      w += piece;
      n -= piece;
    } else {
      Need(s, v, 8);
      s.Slide[w++] = static_cast<uint8_t>(v.buf);
      Drop(v, 8);
      --n;
    }
    if (w == kWindow) {
      s.FlushWindow(w);
      w = 0;
    }
  }
  run.v = v;
  run.w = w;
  return 0;
}

template <bool Wide>
uint16_t InflateFixed(InflateRun& run) {
  using F = Format<Wide>;
  uint16_t lengths[288];
  std::fill(lengths, lengths + 144, 8);
  std::fill(lengths + 144, lengths + 256, 9);
  std::fill(lengths + 256, lengths + 280, 7);
  std::fill(lengths + 280, lengths + 288, 8);
  HuffmanTables tl;
  int32_t bl = kFixedLiteralBits;
  uint16_t r = BuildHuffmanTable(lengths, 288, 257, F::kLengthBases, F::kLengthExtras, tl.Ref(), bl);
  if (r != 0) return r;

  // Five bits for every distance code; deflate leaves codes 30 and 31 unused, so its fixed
  // distance code is incomplete by design.
  uint16_t distance_lengths[32];
  std::fill(distance_lengths, distance_lengths + 32, 5);
  HuffmanTables td;
  int32_t bd = kFixedDistanceBits;
  r = BuildHuffmanTable(distance_lengths, F::kDistanceCodes, 0, kDistanceBase, kDistanceExtra, td.Ref(), bd);
  if (r > 1) return r;

  PackedTables packed;
  packed.Build<Wide>(lengths, 288, distance_lengths, F::kDistanceCodes);
  return InflateCodes<Wide>(run, LinkedCodes{tl.Get(), td.Get(), bl, bd}, packed) != 0 ? 1 : 0;
}

template <bool Wide>
uint16_t InflateDynamic(InflateRun& run) {
  using F = Format<Wide>;
  ExtractionState& s = run.s;
  BitInput& v = run.v;
  Need(s, v, 5);
  const uint32_t nl = 257 + (v.buf & 0x1F);
  Drop(v, 5);
  Need(s, v, 5);
  const uint32_t nd = 1 + (v.buf & 0x1F);
  Drop(v, 5);
  Need(s, v, 4);
  const uint32_t nb = 4 + (v.buf & 0x0F);
  Drop(v, 4);
  if (nl > 286 || nd > F::kDistanceCodes) return 1;

  uint16_t ll[286 + 32] = {};
  for (uint32_t j = 0; j < nb; ++j) {
    Need(s, v, 3);
    ll[kCodeLengthOrder[j]] = static_cast<uint16_t>(v.buf & 7);
    Drop(v, 3);
  }
  for (uint32_t j = nb; j < 19; ++j) ll[kCodeLengthOrder[j]] = 0;

  {
    HuffmanTables tc;
    int32_t bc = kCodeLengthBits;
    const uint16_t r = BuildHuffmanTable(ll, 19, 19, nullptr, nullptr, tc.Ref(), bc);
    if (r != 0) return r;
    const HuffmanEntry* table = tc.Get();
    if (table == nullptr) return 1;
    const uint32_t mc = kMaskBits[bc];

    const uint32_t n = nl + nd;
    uint32_t i = 0;
    uint16_t l = 0;
    while (i < n) {
      Need(s, v, static_cast<uint32_t>(bc));
      const HuffmanEntry& e = table[v.buf & mc];
      // The filler of a lone one-bit code stands for no symbol.
      if (e.Op == kOpInvalid) return 1;
      Drop(v, e.Bits);
      const uint32_t symbol = e.Value;
      if (symbol < 16) {
        ll[i++] = l = static_cast<uint16_t>(symbol);
        continue;
      }
      uint32_t repeat;
      uint16_t value;
      if (symbol == 16) {
        Need(s, v, 2);
        repeat = 3 + (v.buf & 3);
        Drop(v, 2);
        value = l;
      } else if (symbol == 17) {
        Need(s, v, 3);
        repeat = 3 + (v.buf & 7);
        Drop(v, 3);
        value = l = 0;
      } else {
        Need(s, v, 7);
        repeat = 11 + (v.buf & 0x7F);
        Drop(v, 7);
        value = l = 0;
      }
      if (i + repeat > n) return 1;
      while (repeat-- > 0) ll[i++] = value;
    }
  }

  HuffmanTables tl;
  int32_t bl = kDynamicLiteralBits;
  uint16_t r = BuildHuffmanTable(ll, nl, 257, F::kLengthBases, F::kLengthExtras, tl.Ref(), bl);
  if (r != 0) return r;
  HuffmanTables td;
  int32_t bd = kDynamicDistanceBits;
  r = BuildHuffmanTable(ll + nl, nd, 0, kDistanceBase, kDistanceExtra, td.Ref(), bd);
  if (r != 0) return r;  // unlike the fixed block, an incomplete distance code is an error here

  PackedTables packed;
  packed.Build<Wide>(ll, nl, ll + nl, nd);
  return InflateCodes<Wide>(run, LinkedCodes{tl.Get(), td.Get(), bl, bd}, packed) != 0 ? 1 : 0;
}

template <bool Wide>
uint16_t InflateBlock(InflateRun& run, bool& last) {
  Need(run.s, run.v, 1);
  last = (run.v.buf & 1) != 0;
  Drop(run.v, 1);
  Need(run.s, run.v, 2);
  const uint32_t type = run.v.buf & 3;
  Drop(run.v, 2);
  switch (type) {
    case 0:
      return InflateStored<Wide>(run);
    case 1:
      return InflateFixed<Wide>(run);
    case 2:
      return InflateDynamic<Wide>(run);
    default:
      return 2;
  }
}

}  // namespace

void SetHuffmanAllocationFailureForTesting(int32_t successes_before_failure) {
  g_allocations_before_failure = successes_before_failure;
}

void SetInflateFastPathForTesting(bool enabled) { g_fast_path_enabled = enabled; }

void FreeHuffmanTables(HuffmanEntry* t) {
  while (t != nullptr) {
    HuffmanEntry* block = t - 1;
    HuffmanEntry* next = block->Subtable;
    delete[] block;
    t = next;
  }
}

uint16_t BuildHuffmanTable(const uint16_t* b, uint32_t n, uint32_t s, const uint16_t* d, const uint16_t* e,
                           HuffmanEntry*& t, int32_t& m) {
  t = nullptr;
  if (n > kMaxSymbols) return 2;

  // Codes of each length.
  uint32_t c[kMaxCodeLength + 1] = {};
  for (uint32_t i = 0; i < n; ++i) {
    if (b[i] > kMaxCodeLength) return 2;
    ++c[b[i]];
  }
  if (c[0] == n) {
    m = 0;
    return 0;
  }

  int jmin = 1;
  while (c[jmin] == 0) ++jmin;
  int g = kMaxCodeLength;
  while (c[g] == 0) --g;
  if (m < jmin) m = jmin;
  if (m > g) m = g;

  // Over-subscription check; the slots left over at the longest length become invalid codes.
  int32_t y = int32_t{1} << jmin;
  for (int j = jmin; j < g; ++j) {
    y -= static_cast<int32_t>(c[j]);
    if (y < 0) return 2;
    y <<= 1;
  }
  y -= static_cast<int32_t>(c[g]);
  if (y < 0) return 2;
  c[g] += static_cast<uint32_t>(y);

  // Symbols sorted by length, then by symbol.
  uint32_t next_index[kMaxCodeLength + 2] = {};
  for (int j = 1; j < g; ++j) next_index[j + 1] = next_index[j] + c[j];
  uint16_t v[kMaxSymbols];
  uint32_t listed = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (b[i] != 0) {
      v[next_index[b[i]]++] = static_cast<uint16_t>(i);
      ++listed;
    }
  }

  HuffmanEntry* tables[kMaxCodeLength] = {};  // the table open at each level
  uint32_t sizes[kMaxCodeLength] = {};
  uint32_t opened_at[kMaxCodeLength] = {};    // the code at which each level's table was opened
  HuffmanEntry* last_block = nullptr;
  int h = -1;
  int w = -m;
  uint32_t i = 0;
  uint32_t p = 0;

  auto fail = [&](uint16_t code) {
    FreeHuffmanTables(t);
    t = nullptr;
    return code;
  };

  for (int k = jmin; k <= g; ++k) {
    uint32_t a = c[k];
    while (a-- != 0) {
      // Open deeper tables until this code fits.
      while (k > w + m) {
        ++h;
        w += m;
        const int limit = std::min(g - w, m);
        int jt = k - w;
        uint32_t f = uint32_t{1} << jt;
        if (f > a + 1) {
          f -= a + 1;
          int xp = k;
          if (jt < limit) {
            while (++jt < limit) {
              f <<= 1;
              if (f <= c[++xp]) break;
              f -= c[xp];
            }
          }
        }
        const uint32_t z = uint32_t{1} << jt;
        HuffmanEntry* block = AllocateBlock(z + 1);
        if (block == nullptr) {
          fail(3);
          AppServices().MessageBox("*** inflate out of memory ***", "Error", MB_OK);
          return 3;
        }
        if (last_block == nullptr) {
          t = block + 1;
        } else {
          last_block->Subtable = block + 1;
        }
        last_block = block;
        tables[h] = block + 1;
        sizes[h] = z;
        opened_at[h] = i;
        if (h > 0) {
          const uint32_t index = i >> (w - m);
          if (index >= sizes[h - 1]) return fail(2);  // cannot happen for a checked set
          HuffmanEntry& link = tables[h - 1][index];
          link.Op = static_cast<uint8_t>(kOpLiteral + jt);
          link.Bits = static_cast<uint8_t>(m);
          link.Value = 0;
          link.Subtable = tables[h];
        }
      }

      HuffmanEntry r;
      r.Bits = static_cast<uint8_t>(k - w);
      if (p >= listed) {
        r.Op = kOpInvalid;
      } else if (v[p] < s) {
        r.Op = v[p] < 256 ? kOpLiteral : kOpEndOfBlock;
        r.Value = v[p++];
      } else {
        r.Op = static_cast<uint8_t>(e[v[p] - s] & 0xFF);
        r.Value = d[v[p] - s];
        ++p;
      }
      const uint32_t step = uint32_t{1} << (k - w);
      for (uint32_t j = i >> w; j < sizes[h]; j += step) tables[h][j] = r;

      // Next code of length k, counting in bit-reversed order.
      uint32_t bit = uint32_t{1} << (k - 1);
      while (i & bit) {
        i ^= bit;
        bit >>= 1;
      }
      i ^= bit;

      // Back out of tables whose codes are all placed.
      while (h > 0 && (i & ((uint32_t{1} << w) - 1)) != opened_at[h]) {
        --h;
        w -= m;
      }
    }
  }
  return (y != 0 && g != 1) ? 1 : 0;
}

namespace {

template <bool Wide>
uint16_t InflateStream(ExtractionState& state) {
  InflateRun run{state, BitInput{state.InPtr, UsableEnd(state), 0, 0}, 0};
  try {
    bool last = false;
    do {
      const uint16_t r = InflateBlock<Wide>(run, last);
      // A failed block leaves its position where it stopped; the entry ends here.
      if (r != 0) return r;
    } while (!last);
  } catch (const InputExhausted&) {
    return 1;
  }
  Sync(state, run.v);
  state.FlushWindow(run.w);
  state.FlushOutput();
  return 0;
}

}  // namespace

uint16_t Inflate(ExtractionState& state) { return InflateStream<false>(state); }

uint16_t InflateDeflate64(ExtractionState& state) { return InflateStream<true>(state); }

}  // namespace corvina
