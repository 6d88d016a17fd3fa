#include "decode/Inflate.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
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
bool g_plain_fast_path = false;
// False on a thread that decodes entries ahead of their turn (see ShowInflateMessagesOnThisThread).
thread_local bool t_shows_messages = true;

HuffmanEntry* AllocateBlock(uint32_t entries) {
  if (g_allocations_before_failure == 0) return nullptr;
  if (g_allocations_before_failure > 0) --g_allocations_before_failure;
  return new (std::nothrow) HuffmanEntry[entries];
}

// A code's lengths as the table builder sees them, before any table is made.
struct CodeShape {
  uint32_t c[kMaxCodeLength + 1] = {};  // codes of each length; at g, the slots left over added
  int jmin = 0;                         // the shortest length
  int g = 0;                            // the longest length
  int32_t y = 0;                        // slots left over at the longest length (an incomplete set)
  bool empty = false;                   // every length is 0
};

// Counts the n lengths in b and checks the set: 2 for a set the builder refuses (more than 512
// symbols, a length over 16, over-subscribed), else 0, m clamped to the shortest and longest
// lengths as the builder clamps it (0 for an empty set).
uint16_t ShapeCode(const uint16_t* b, uint32_t n, int32_t& m, CodeShape& shape) {
  if (n > kMaxSymbols) return 2;
  uint32_t* const c = shape.c;
  for (uint32_t i = 0; i < n; ++i) {
    if (b[i] > kMaxCodeLength) return 2;
    ++c[b[i]];
  }
  if (c[0] == n) {
    shape.empty = true;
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
  shape.jmin = jmin;
  shape.g = g;
  shape.y = y;
  return 0;
}

// The builder's result for a set ShapeCode accepted: 1 for an incomplete set, unless it is a
// single code of one bit.
uint16_t ShapeResult(const CodeShape& shape) { return (shape.y != 0 && shape.g != 1) ? 1 : 0; }

using namespace word_bits;  // the shared bit input (WordBitInput.h)

// ---- The output window ----
//
// The decoder writes into a buffer of four windows (plus room for copies that run a little past
// their end) rather than into one window that wraps. Whenever the write position passes the end
// of a window, that window goes to the output (the same bytes at the same point as a single
// window's flush), and writing simply goes on. At the end of the buffer the last window, whose
// bytes later matches may still copy, moves to the front with what ran past the end; from then on
// a whole window always lies before the write position, so no match's source ever wraps, and a
// match is one straight copy. The fast loop's copies may write a few bytes past the match, where
// nothing that is still needed lies.
//
// The state's Slide stays what it was for every other decoder and for the next entry: the decoder
// reads it where a distance reaches back before the entry's first byte (what the entries before
// left there, as a single window would show it), and when the entry ends (however it ends) its
// last window is put there as a single window would hold it.
template <bool Wide>
struct Window {
  static constexpr uint32_t kSize = Format<Wide>::kWindow;
  static constexpr uint32_t kEnd = 4 * kSize;
  // A match of at most 258 bytes started below the end of the buffer, and up to 31 bytes of its
  // copy steps past it, stay inside.
  static constexpr uint32_t kSlack = 320;
  static constexpr uint32_t kBufferSize = kEnd + kSlack;
};

struct InflateRun {
  ExtractionState& s;
  BitInput v;
  uint8_t* out;       // the buffer (see above)
  uint32_t pos;       // the next write position; below boundary between symbols
  uint32_t boundary;  // the end of the window being written
  uint32_t unwritten; // bytes right before the window being written that have not gone out yet
};

// pos has reached or passed the end of its window: the window goes out, and at the end of the
// buffer it moves to the front with what ran past the end. Out of line, as it is rare. The output
// goes out in whole pieces straight from the buffer, the few bytes short of a piece with the next
// window (they stay right before it, also after a move to the front). While the output is written
// pos stands at the boundary, so that an exception leaves Slide as a single window would.
template <bool Wide>
[[gnu::noinline]] void PassWindow(InflateRun& r) {
  using W = Window<Wide>;
  const uint32_t reached = r.pos;
  r.pos = r.boundary;
  r.unwritten = r.s.WriteWholePieces(r.out + r.boundary - W::kSize - r.unwritten, r.unwritten + W::kSize);
  r.pos = reached;
  if (r.boundary == W::kEnd) {
    std::memcpy(r.out, r.out + W::kEnd - W::kSize, reached - (W::kEnd - W::kSize));
    r.pos = reached - (W::kEnd - W::kSize);
    r.boundary = W::kSize;
  }
  r.boundary += W::kSize;
}

// Puts the entry's last window into Slide as a single window would hold it: byte i of Slide is the
// last byte written at a position equal to i modulo the window size (every position in the buffer
// is its position in the entry modulo the window size, and from the first window's end on, a whole
// window lies before pos).
template <bool Wide>
void KeepLastWindow(const InflateRun& r) {
  using W = Window<Wide>;
  const uint32_t in_window = r.pos % W::kSize;
  if (r.pos >= W::kSize) std::memcpy(r.s.Slide + in_window, r.out + r.pos - W::kSize, W::kSize - in_window);
  std::memcpy(r.s.Slide, r.out + r.pos - in_window, in_window);
}

// Copies n bytes from `distance` bytes back, exactly as a byte-by-byte forward copy would, writing
// nothing past the end.
[[gnu::always_inline]] inline void CopyForward(uint8_t* to, uint32_t distance, uint32_t n) {
  const uint8_t* from = to - distance;
  if (distance >= n) {
    std::memcpy(to, from, n);
  } else if (distance == 1) {
    std::memset(to, from[0], n);
  } else {
    CopyOverlappingForward(to, from, n, distance);
  }
}

// Copies a match of n bytes from distance bytes back, piece by piece: up to the end of the window
// (which then goes out), and from Slide where the source lies before the entry's first byte.
template <bool Wide>
void CopyMatch(InflateRun& r, uint32_t distance, uint32_t n) {
  using W = Window<Wide>;
  while (n > 0) {
    uint32_t piece = std::min(n, r.boundary - r.pos);
    uint8_t* const to = r.out + r.pos;
    if (distance <= r.pos) {
      CopyForward(to, distance, piece);
    } else {
      // Before the entry's first byte (pos is then its position in the entry): what the window
      // held before the entry.
      piece = std::min(piece, distance - r.pos);
      std::memcpy(to, r.s.Slide + (r.pos + W::kSize - distance), piece);
      r.s.ReachedBeforeEntry = true;
    }
    r.pos += piece;
    n -= piece;
    if (r.pos == r.boundary) PassWindow<Wide>(r);
  }
}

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

// ---- Packed tables for the fast loop ----
//
// Beside the tables BuildHuffmanTable makes (which the byte-exact end-of-input path walks, since
// how many bits each of its lookups asks for decides when the input is refilled or overrun), each
// code of a block gets a flat table of 32-bit entries with a wider first level: 11 bits for
// literals and lengths, 8 for distances, so nearly every code resolves with one lookup. A code
// longer than the first level continues in one subtable, stored behind the first level in the same
// array; its link entry holds the subtable's offset and width. An entry is one load, and a length
// or distance entry says how many bits the code and its extra bits take together, so the decoder
// drops them in one step. The sizes are the largest any code of up to 288 (or 32) symbols and 15
// bits can need with these widths; a table that would not fit is simply not made and the block is
// decoded by the careful path alone.
//
// An entry: bits 0..7 the bits it takes (the code's bits at its level, plus the extra bits of a
// length or distance); bits 8..11 the code's bits at its level alone (a link: the subtable's
// width); bits 12..15 what it is; bits 16..31 the literal, the base of the length or distance, or
// the subtable's offset.
constexpr uint32_t kPackedInvalid = 1u << 12;
constexpr uint32_t kPackedEnd = 1u << 13;
constexpr uint32_t kPackedLink = 1u << 14;
constexpr uint32_t kPackedLiteral = 1u << 15;
constexpr uint32_t kPackedSpecial = kPackedInvalid | kPackedEnd | kPackedLink;

constexpr int kPackedLiteralBits = 11;
constexpr int kPackedDistanceBits = 8;
constexpr uint32_t kPackedLiteralEntries = 2342;
constexpr uint32_t kPackedDistanceEntries = 512;
constexpr int kMaxDeflateCodeLength = 15;

constexpr uint32_t PackedEntry(uint32_t value, uint32_t kind, uint32_t code_bits, uint32_t extra_bits) {
  return value << 16 | kind | code_bits << 8 | (code_bits + extra_bits);
}

struct PackedCode {
  uint32_t* entries;
  uint32_t capacity;
};

// The low `length` bits (at most 16) of code in reverse order, through a table of reversed bytes.
constexpr auto kReversedBytes = [] {
  std::array<uint8_t, 256> t{};
  for (uint32_t x = 0; x < 256; ++x)
    for (int bit = 0; bit < 8; ++bit) t[x] |= static_cast<uint8_t>(((x >> bit) & 1u) << (7 - bit));
  return t;
}();

inline uint32_t ReverseBits(uint32_t code, int length) {
  const uint32_t reversed16 = uint32_t{kReversedBytes[code & 0xFF]} << 8 | kReversedBytes[(code >> 8) & 0xFF];
  return reversed16 >> (16 - length);
}

// Fills code.entries for the n code lengths in b (symbols as for BuildHuffmanTable: below s a
// literal or the end code, else base d[v - s] and extra bits e[v - s], where an extra-bit count
// of 99 marks an invalid symbol and, when sixteen is set, kOpSixteenExtraBits means 16). Call it
// only for a set that BuildHuffmanTable accepted. Bit patterns that no symbol owns (an incomplete
// set) decode as invalid, as in the linked tables (all of them for a set without any code). The
// first level is always first_bits wide, shorter codes repeated in it, so the decoder's masks are
// constants. False when the table would not fit.
bool BuildPackedTable(const uint16_t* b, uint32_t n, uint32_t s, const uint16_t* d, const uint16_t* e, bool sixteen,
                      int first_bits, PackedCode& code) {
  const uint32_t invalid = kPackedInvalid;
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

  // Symbols in canonical order (by length, then by symbol).
  uint32_t offset[kMaxDeflateCodeLength + 2] = {};
  for (int len = 1; len <= longest; ++len) offset[len + 1] = offset[len] + count[len];
  uint16_t sorted[kMaxSymbols];
  for (uint32_t i = 0; i < n; ++i)
    if (b[i] != 0) sorted[offset[b[i]]++] = static_cast<uint16_t>(i);

  auto entry_of = [&](uint32_t symbol, uint32_t bits) {
    if (symbol < s) return symbol < 256 ? PackedEntry(symbol, kPackedLiteral, bits, 0) : PackedEntry(0, kPackedEnd, bits, 0);
    uint32_t extra = e[symbol - s] & 0xFF;
    if (extra == kOpInvalid) return PackedEntry(0, kPackedInvalid, bits, 0);
    if (sixteen && extra == kOpSixteenExtraBits) extra = 16;
    return PackedEntry(d[symbol - s], 0, bits, extra);
  };

  // The first level, length by length: the table for the codes of up to len bits is the one for
  // len - 1 bits twice over (every shorter code repeats), then this length's codes go in.
  uint32_t* const t = code.entries;
  uint32_t canonical = 0;
  uint32_t p = 0;
  uint32_t size = 2;
  t[0] = t[1] = invalid;
  const int direct = std::min(longest, root);
  for (int len = 1; len <= direct; ++len, canonical <<= 1) {
    if (len > 1) {
      std::memcpy(t + size, t, size * sizeof *t);
      size *= 2;
    }
    for (uint32_t k = 0; k < count[len]; ++k, ++canonical) t[ReverseBits(canonical, len)] = entry_of(sorted[p++], len);
  }
  for (; size < root_size; size *= 2) std::memcpy(t + size, t, size * sizeof *t);

  // Longer codes: subtables behind the first level.
  uint32_t remaining[kMaxDeflateCodeLength + 1];
  std::copy(count, count + kMaxDeflateCodeLength + 1, remaining);
  uint32_t next_free = root_size;
  uint32_t open_prefix = UINT32_MAX;  // the first-level index whose subtable is being filled
  uint32_t sub_base = 0;
  uint32_t sub_size = 0;
  for (int len = root + 1; len <= longest; ++len, canonical <<= 1) {
    for (uint32_t k = 0; k < count[len]; ++k, ++canonical, --remaining[len]) {
      const uint32_t x = entry_of(sorted[p++], static_cast<uint32_t>(len - root));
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
        if (!complete) std::fill(t + sub_base, t + sub_base + sub_size, invalid);
        t[prefix] = sub_base << 16 | kPackedLink | static_cast<uint32_t>(width) << 8 | static_cast<uint32_t>(root);
        open_prefix = prefix;
      }
      const int low = len - root;
      for (uint32_t j = ReverseBits(canonical & ((uint32_t{1} << low) - 1), low); j < sub_size; j += uint32_t{1} << low)
        t[sub_base + j] = x;
    }
  }
  return true;
}

// The flat tables of one block, on the decoder's stack: the distance table follows the literal
// table, so the decoder reaches both from one pointer.
struct PackedTables {
  uint32_t storage[kPackedLiteralEntries + kPackedDistanceEntries];
  PackedCode literal{storage, kPackedLiteralEntries};
  PackedCode distance{storage + kPackedLiteralEntries, kPackedDistanceEntries};
  bool usable = false;

  // Builds both from the block's code lengths; usable stays false when one would not fit.
  template <bool Wide>
  void Build(const uint16_t* literal_lengths, uint32_t nl, const uint16_t* distance_lengths, uint32_t nd) {
    using F = Format<Wide>;
    usable = BuildPackedTable(literal_lengths, nl, 257, F::kLengthBases, F::kLengthExtras, Wide, kPackedLiteralBits,
                              literal) &&
             BuildPackedTable(distance_lengths, nd, 0, kDistanceBase, kDistanceExtra, false, kPackedDistanceBits,
                              distance);
  }
};

// Linked tables of a block, with the lookup widths they were built with.
struct LinkedCodes {
  const HuffmanEntry* tl;
  const HuffmanEntry* td;
  int32_t bl;
  int32_t bd;
};

enum class SymbolResult : uint8_t { More, EndOfBlock, Bad, OutOfMemory };

// The codes of one block as the two paths use them, each kind of table made when a path first
// needs it: the packed tables when the fast path is first possible, the linked tables when the
// careful path first meets a code that the packed tables cannot resolve as it would (a short
// block, or the end of a small entry, mostly does without them). A fixed block's come ready.
template <bool Wide>
class BlockCodes {
public:
  // Shared tables, all ready (packed may be nullptr when it did not fit).
  BlockCodes(const LinkedCodes& linked, const PackedTables* packed)
      : linked_(linked), packed_(packed), packed_asked_(true), linked_ready_(true) {}
  // A dynamic block's code lengths, checked already, with the widths the check gave.
  BlockCodes(const uint16_t* lengths, uint32_t nl, uint32_t nd, int32_t bl, int32_t bd, PackedTables& room,
             HuffmanArena& arena)
      : linked_{nullptr, nullptr, bl, bd}, lengths_(lengths), nl_(nl), nd_(nd), room_(&room), arena_(&arena) {}

  int32_t LiteralBits() const { return linked_.bl; }
  int32_t DistanceBits() const { return linked_.bd; }

  // The packed tables, or nullptr when they would not fit or the fast path is off for tests.
  const PackedTables* Packed() {
    if (!packed_asked_) {
      packed_asked_ = true;
      if (g_fast_path_enabled) {
        room_->Build<Wide>(lengths_, nl_, lengths_ + nl_, nd_);
        if (room_->usable) packed_ = room_;
      }
    }
    return g_fast_path_enabled ? packed_ : nullptr;
  }

  // The linked tables, or nullptr when their room cannot be had.
  const LinkedCodes* Linked() {
    if (!linked_ready_) {
      using F = Format<Wide>;
      HuffmanEntry* tl = nullptr;
      HuffmanEntry* td = nullptr;
      int32_t bl = kDynamicLiteralBits;
      int32_t bd = kDynamicDistanceBits;
      // The sets were checked: the builder can only fail here for want of memory.
      if (BuildHuffmanTable(lengths_, nl_, 257, F::kLengthBases, F::kLengthExtras, tl, bl, *arena_) > 1 ||
          BuildHuffmanTable(lengths_ + nl_, nd_, 0, kDistanceBase, kDistanceExtra, td, bd, *arena_) > 1) {
        return nullptr;
      }
      linked_ = LinkedCodes{tl, td, bl, bd};
      linked_ready_ = true;
    }
    return &linked_;
  }

private:
  LinkedCodes linked_;
  const PackedTables* packed_ = nullptr;
  bool packed_asked_ = false;
  bool linked_ready_ = false;
  const uint16_t* lengths_ = nullptr;
  uint32_t nl_ = 0;
  uint32_t nd_ = 0;
  PackedTables* room_ = nullptr;
  HuffmanArena* arena_ = nullptr;
};

// Resolves one code the way Decode does through the linked tables (after a request for bits
// bits): a code no longer than bits is resolved by that first lookup alone, and so is found in
// the packed table's first level, which is wider, whatever the bits past the code. Anything else
// (a longer code, an invalid one) goes through the linked tables. On false, entry holds the
// code's meaning as a linked entry would give it, its bits dropped.
template <bool Wide>
bool ResolveShortCode(BitInput& v, const uint32_t* first_level, uint64_t mask, int32_t bits, bool lengths,
                      HuffmanEntry& entry) {
  const uint32_t e = first_level[v.buf & mask];
  const uint32_t code_bits = (e >> 8) & 0xF;
  if ((e & kPackedSpecial & ~kPackedEnd) != 0 || code_bits > static_cast<uint32_t>(bits)) return false;
  Drop(v, code_bits);
  entry.Value = static_cast<uint16_t>(e >> 16);
  if (e & kPackedLiteral) {
    entry.Op = kOpLiteral;
  } else if (e & kPackedEnd) {
    entry.Op = kOpEndOfBlock;
  } else {
    const uint32_t extra = (e & 0xFF) - code_bits;
    entry.Op = static_cast<uint8_t>(Wide && lengths && extra == 16 ? kOpSixteenExtraBits : extra);
  }
  return true;
}

// One symbol, asking for bits exactly as a byte-wise decoder through the linked tables would:
// this is the path near the end of the buffered input, where each request may refill the input
// or read past the end of the entry's data. Codes that one lookup of the linked tables resolves
// are read from the packed tables, when there are any; the linked tables serve the rest.
template <bool Wide>
SymbolResult CarefulSymbol(InflateRun& r, BlockCodes<Wide>& codes) {
  using F = Format<Wide>;
  ExtractionState& s = r.s;
  BitInput& v = r.v;
  const PackedTables* const packed = codes.Packed();
  TopUp(s, v);
  const int32_t bl = codes.LiteralBits();
  Need(s, v, static_cast<uint32_t>(bl));
  HuffmanEntry resolved;
  const HuffmanEntry* e = &resolved;
  if (packed == nullptr ||
      !ResolveShortCode<Wide>(v, packed->storage, (uint64_t{1} << kPackedLiteralBits) - 1, bl, true, resolved)) {
    const LinkedCodes* const linked = codes.Linked();
    if (linked == nullptr) return SymbolResult::OutOfMemory;
    e = Decode(s, v, linked->tl, kMaskBits[bl]);
    if (e == nullptr) return SymbolResult::Bad;
  }
  const uint32_t op = e->Op;
  if (op == kOpLiteral) {
    r.out[r.pos++] = static_cast<uint8_t>(e->Value);
    if (r.pos == r.boundary) PassWindow<Wide>(r);
    return SymbolResult::More;
  }
  if (op == kOpEndOfBlock) return SymbolResult::EndOfBlock;

  // A length, then its distance.
  const uint32_t extra = F::LengthExtraBits(op);
  Need(s, v, extra);
  const uint32_t n = e->Value + (v.buf & kMaskBits[extra]);
  Drop(v, extra);
  const int32_t bd = codes.DistanceBits();
  if (bd == 0) return SymbolResult::Bad;  // a block without distance codes
  Need(s, v, static_cast<uint32_t>(bd));
  if (packed == nullptr || !ResolveShortCode<Wide>(v, packed->storage + kPackedLiteralEntries,
                                                   (uint64_t{1} << kPackedDistanceBits) - 1, bd, false, resolved)) {
    const LinkedCodes* const linked = codes.Linked();
    if (linked == nullptr) return SymbolResult::OutOfMemory;
    e = Decode(s, v, linked->td, kMaskBits[bd]);
    if (e == nullptr) return SymbolResult::Bad;
  } else {
    e = &resolved;
  }
  if (e->Op > F::kLargestDistanceOp) return SymbolResult::Bad;
  const uint32_t dop = e->Op;
  Need(s, v, dop);
  const uint32_t distance = e->Value + (v.buf & kMaskBits[dop]);
  Drop(v, dop);
  CopyMatch<Wide>(r, distance, n);
  return SymbolResult::More;
}

// Copies a match of n bytes (3 to 258) from distance bytes back inside the buffer, in whole steps
// that may write up to 31 bytes past the match (see Window). From a distance of eight on, each
// step reads only bytes already final; the first two steps of 16 go without a test, as most
// matches are no longer. Closer than eight the bytes repeat with the distance's period, and eight
// of them are stored at steps of a multiple of it.
[[gnu::always_inline]] inline void CopyMatchFast(uint8_t* to, uint32_t distance, uint32_t n) {
  const uint8_t* from = to - distance;
  uint8_t* const end = to + n;
  if (distance >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + 16, from + 16, 16);
    for (to += 32, from += 32; to < end; to += 16, from += 16) std::memcpy(to, from, 16);
  } else if (distance >= 8) {
    do {
      std::memcpy(to, from, 8);
      to += 8;
      from += 8;
    } while (to < end);
  } else if (distance == 1) {
    const uint64_t run = from[0] * uint64_t{0x0101010101010101};
    do {
      std::memcpy(to, &run, 8);
      to += 8;
    } while (to < end);
  } else {
    uint8_t pattern[8];
    uint32_t step = 0;
    RepeatingPattern(from, distance, pattern, step);
    for (; to < end; to += step) std::memcpy(to, pattern, 8);
  }
}

// Symbols through the packed tables while enough input is buffered: one word load at the start of
// a symbol gives every bit it can take (at most 15 + 5 + 15 + 13 = 48), so no request of that
// symbol could refill the input or reach past the end of the data under any decoder, and nothing
// about the input needs checking until the next symbol. The register, the input pointer and the
// write pointer live in locals (registers) here. A load fills the register with 64 input bits of
// which it counts 56 to 63 (the bytes already held are loaded again at the same places, and
// cnt + 8 * ((63 - cnt) / 8) = cnt | 56); the next symbol's first entry is looked up before the
// next load from bits that are there already (at most 48 taken, plus 11), so the lookup and the
// load overlap. Only the low six bits of cnt count: an entry is subtracted whole, its bits above
// the count going into cnt's upper bits, which saves taking the count out first. Returns More when
// the input runs low and the careful path is to go on. Deflate64's symbols can take up to
// 15 + 16 + 15 + 14 = 60 bits, more than one load gives, so there a symbol starts only with sixteen
// bytes buffered and loads again before its distance.
template <bool Wide>
[[gnu::always_inline]] inline SymbolResult FastSymbolsBody(InflateRun& r, const PackedTables& packed) {
  constexpr uint64_t kLiteralMask = (uint64_t{1} << kPackedLiteralBits) - 1;
  constexpr uint64_t kDistanceMask = (uint64_t{1} << kPackedDistanceBits) - 1;
  const uint8_t* in = r.v.in;
  const uint8_t* const last_load = r.v.end - (Wide ? 16 : 8);  // a symbol may start at or before this byte
  uint64_t buf = r.v.buf;
  uint32_t cnt = r.v.cnt;
  uint8_t* const out = r.out;
  uint8_t* op = out + r.pos;
  uint8_t* op_boundary = out + r.boundary;
  // The distance table follows the literal table, so one base register reaches both.
  const uint32_t* const literals = packed.storage;
  SymbolResult result = SymbolResult::More;

  auto load = [&] {
    uint64_t word;
    std::memcpy(&word, in, 8);
    if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap64(word);
    buf |= word << (cnt & 63);
    in += (~cnt & 63) >> 3;
    cnt |= 56;
  };
  auto drop = [&](uint32_t entry) {
    buf >>= entry & 63;
    cnt -= entry;
  };
  // The value of an entry with its extra bits (before the entry's bits are dropped).
  auto value = [&](uint32_t entry) {
    const uint64_t taken = buf & ((uint64_t{1} << (entry & 63)) - 1);
    return (entry >> 16) + static_cast<uint32_t>(taken >> ((entry >> 8) & 0xF));
  };
  auto distance_entry = [&](uint64_t index) { return literals[kPackedLiteralEntries + index]; };
  // Hands the write position to the run for a call that moves it, and takes it back.
  auto call_with_position = [&](auto&& call) {
    r.pos = static_cast<uint32_t>(op - out);
    r.boundary = static_cast<uint32_t>(op_boundary - out);
    call();
    op = out + r.pos;
    op_boundary = out + r.boundary;
  };

  if (in <= last_load) {
    load();
    uint32_t e = literals[buf & kLiteralMask];
    for (;;) {
      if (e & kPackedLiteral) {
        // Up to four literals from one load, as long as the first level says so: each takes at
        // most 11 bits.
        auto literal = [&] {
          drop(e);
          *op++ = static_cast<uint8_t>(e >> 16);
          e = literals[buf & kLiteralMask];
        };
        literal();
        for (int more = 0; more < 3 && (e & kPackedLiteral); ++more) literal();
      } else {
        if (e & kPackedSpecial) {
          if (e & kPackedLink) {
            drop(e);
            e = literals[(e >> 16) + (buf & kMaskBits[(e >> 8) & 0xF])];
          }
          if (e & kPackedLiteral) {
            drop(e);
            *op++ = static_cast<uint8_t>(e >> 16);
            e = literals[buf & kLiteralMask];
            goto next;
          }
          if (e & kPackedEnd) {
            drop(e);
            result = SymbolResult::EndOfBlock;
            break;
          }
          if (e & kPackedInvalid) {
            result = SymbolResult::Bad;
            break;
          }
        }
        // A length, then its distance.
        const uint32_t n = value(e);
        drop(e);
        if constexpr (Wide) load();
        e = distance_entry(buf & kDistanceMask);
        if (e & kPackedSpecial) {
          if (e & kPackedLink) {
            drop(e);
            e = distance_entry((e >> 16) + (buf & kMaskBits[(e >> 8) & 0xF]));
          }
          if (e & kPackedSpecial) {
            result = SymbolResult::Bad;
            break;
          }
        }
        const uint32_t distance = value(e);
        drop(e);
        if (distance <= static_cast<uintptr_t>(op - out) && n <= 258) {
          // The source lies before the destination in the buffer: the common case. The next
          // entry is looked up first, so that its load does not wait behind the copy's stores.
          e = literals[buf & kLiteralMask];
          CopyMatchFast(op, distance, n);
          op += n;
        } else {
          call_with_position([&] { CopyMatch<Wide>(r, distance, n); });
          e = literals[buf & kLiteralMask];
          goto checked;
        }
      }
    next:
      if (op >= op_boundary) call_with_position([&] { PassWindow<Wide>(r); });
    checked:
      if (in > last_load) break;
      load();
    }
  }

  cnt &= 63;
  if (in != r.v.in) r.s.LastByte = in[-1];
  r.v.in = in;
  r.v.buf = buf & ((uint64_t{1} << cnt) - 1);
  r.v.cnt = cnt;
  r.pos = static_cast<uint32_t>(op - out);
  r.boundary = static_cast<uint32_t>(op_boundary - out);
  return result;
}

// The fast loop as built for any processor of the architecture, and on x86-64 a second time for
// those with BMI2, whose shifts take their count from any register and whose bzhi keeps the low
// bits of a value in one instruction: the loop shifts by counts from table entries all the time.
template <bool Wide>
[[gnu::noinline]] SymbolResult FastSymbols(InflateRun& r, const PackedTables& packed) {
  return FastSymbolsBody<Wide>(r, packed);
}

#if defined(__x86_64__)
template <bool Wide>
[[gnu::noinline, gnu::target("bmi2")]] SymbolResult FastSymbolsBmi2(InflateRun& r, const PackedTables& packed) {
  return FastSymbolsBody<Wide>(r, packed);
}
#endif

template <bool Wide>
SymbolResult (*ChooseFastSymbols())(InflateRun&, const PackedTables&) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("bmi2")) return FastSymbolsBmi2<Wide>;
#endif
  return FastSymbols<Wide>;
}

// The codes of a block until its end code: the fast path while the input allows, else the careful
// path one symbol at a time. Both consume the same bits, write the same bytes and pass the window
// on at the same points, so the output and every outcome are those of the careful path alone
// (result 3 only when the room for tables cannot be had).
template <bool Wide>
uint16_t InflateCodes(InflateRun& run, BlockCodes<Wide>& codes) {
  static const auto best_fast_symbols = ChooseFastSymbols<Wide>();
  const auto fast_symbols = g_plain_fast_path ? FastSymbols<Wide> : best_fast_symbols;
  if (codes.LiteralBits() == 0) return 1;  // a code without any symbol: every lookup is invalid

  for (;;) {
    SymbolResult r = SymbolResult::More;
    if (run.v.end - run.v.in >= (Wide ? 16 : 8)) {
      if (const PackedTables* const packed = codes.Packed()) r = fast_symbols(run, *packed);
    }
    if (r == SymbolResult::More) r = CarefulSymbol<Wide>(run, codes);
    if (r == SymbolResult::Bad) return 1;
    if (r == SymbolResult::EndOfBlock) return 0;
    if (r == SymbolResult::OutOfMemory) return 3;
  }
}

template <bool Wide>
uint16_t InflateStored(InflateRun& run) {
  ExtractionState& s = run.s;
  BitInput& v = run.v;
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
      uint32_t piece = std::min<uint32_t>({n, static_cast<uint32_t>(v.end - v.in), run.boundary - run.pos});
      std::memcpy(run.out + run.pos, v.in, piece);
      v.in += piece;
      s.LastByte = v.in[-1];
      run.pos += piece;
      n -= piece;
    } else {
      Need(s, v, 8);
      run.out[run.pos++] = static_cast<uint8_t>(v.buf);
      Drop(v, 8);
      --n;
    }
    if (run.pos == run.boundary) PassWindow<Wide>(run);
  }
  return 0;
}

// The tables of the fixed code, the same for every block of a format: built by the first block
// that needs them and shared from then on, by every entry and every thread. Deflate64's differ
// from deflate's in the length codes and the two more distance codes, so each format has its own.
template <bool Wide>
struct FixedCodes {
  HuffmanTables tl;
  HuffmanTables td;
  int32_t bl = kFixedLiteralBits;
  int32_t bd = kFixedDistanceBits;
  PackedTables packed;

  // 0, or the builder's result 3 (out of memory), after which the next block tries again.
  uint16_t Build() {
    using F = Format<Wide>;
    uint16_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    uint16_t r = BuildHuffmanTable(lengths, 288, 257, F::kLengthBases, F::kLengthExtras, tl.Ref(), bl);
    if (r != 0) return r;
    // Five bits for every distance code; deflate leaves codes 30 and 31 unused, so its fixed
    // distance code is incomplete by design.
    uint16_t distance_lengths[32];
    std::fill(distance_lengths, distance_lengths + 32, 5);
    r = BuildHuffmanTable(distance_lengths, F::kDistanceCodes, 0, kDistanceBase, kDistanceExtra, td.Ref(), bd);
    if (r > 1) {
      tl.Reset();
      return r;
    }
    packed.Build<Wide>(lengths, 288, distance_lengths, F::kDistanceCodes);
    return 0;
  }

  // The shared tables, built on first use; nullptr with the builder's result when that failed.
  static const FixedCodes* Shared(uint16_t& result) {
    static FixedCodes codes;
    static std::atomic<bool> ready{false};
    static std::mutex building;
    result = 0;
    if (ready.load(std::memory_order_acquire)) return &codes;
    std::lock_guard<std::mutex> lock(building);
    if (!ready.load(std::memory_order_relaxed)) {
      result = codes.Build();
      if (result != 0) return nullptr;
      ready.store(true, std::memory_order_release);
    }
    return &codes;
  }
};

template <bool Wide>
uint16_t InflateFixed(InflateRun& run) {
  uint16_t r = 0;
  const FixedCodes<Wide>* const fixed = FixedCodes<Wide>::Shared(r);
  if (fixed == nullptr) return r;
  BlockCodes<Wide> codes(LinkedCodes{fixed->tl.Get(), fixed->td.Get(), fixed->bl, fixed->bd},
                         fixed->packed.usable ? &fixed->packed : nullptr);
  return InflateCodes<Wide>(run, codes);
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

  // The tables of the previous block are done with: this block's are cut from the same room.
  HuffmanArena& arena = s.TableArena();
  arena.Reset();
  {
    HuffmanEntry* table = nullptr;
    int32_t bc = kCodeLengthBits;
    const uint16_t r = BuildHuffmanTable(ll, 19, 19, nullptr, nullptr, table, bc, arena);
    if (r != 0) return r;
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

  // The sets are checked here, with the results the table builder would give; the tables are made
  // when the decoding first needs them.
  int32_t bl = kDynamicLiteralBits;
  CodeShape literal_shape;
  uint16_t r = ShapeCode(ll, nl, bl, literal_shape);
  if (r == 0) r = ShapeResult(literal_shape);
  if (r != 0) return r;
  int32_t bd = kDynamicDistanceBits;
  CodeShape distance_shape;
  r = ShapeCode(ll + nl, nd, bd, distance_shape);
  if (r == 0) r = ShapeResult(distance_shape);
  if (r != 0) return r;  // unlike the fixed block, an incomplete distance code is an error here

  PackedTables packed;
  BlockCodes<Wide> codes(ll, nl, nd, bl, bd, packed, arena);
  return InflateCodes<Wide>(run, codes);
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

void ShowInflateMessagesOnThisThread(bool shown) { t_shows_messages = shown; }

void SetInflateFastPathForTesting(bool enabled) { g_fast_path_enabled = enabled; }

void SetInflatePlainFastPathForTesting(bool plain) { g_plain_fast_path = plain; }

void FreeHuffmanTables(HuffmanEntry* t) {
  while (t != nullptr) {
    HuffmanEntry* block = t - 1;
    HuffmanEntry* next = block->Subtable;
    delete[] block;
    t = next;
  }
}

HuffmanEntry* HuffmanArena::Allocate(uint32_t entries) {
  for (; chunk_ < chunks_.size(); ++chunk_, used_ = 0) {
    Chunk& chunk = chunks_[chunk_];
    if (chunk.size - used_ >= entries) {
      HuffmanEntry* const table = chunk.entries.get() + used_;
      used_ += entries;
      return table;
    }
  }
  // Every chunk so far is cut: one more, which later blocks use again. A dynamic block's three
  // codes take a few thousand entries at most, so this happens about once a run.
  constexpr uint32_t kChunkEntries = 4096;
  const uint32_t size = std::max(entries, kChunkEntries);
  HuffmanEntry* const block = AllocateBlock(size);
  if (block == nullptr) return nullptr;
  try {
    chunks_.push_back(Chunk{std::unique_ptr<HuffmanEntry[]>(block), size});
  } catch (const std::bad_alloc&) {
    return nullptr;  // the chunk was taken over by its unique_ptr and freed with it
  }
  chunk_ = chunks_.size() - 1;
  used_ = entries;
  return block;
}

namespace {

// The builder behind both BuildHuffmanTable: with an arena the tables are cut from it (no header
// entries, nothing to free), without one each is a block of its own linked from the one before.
uint16_t BuildTables(const uint16_t* b, uint32_t n, uint32_t s, const uint16_t* d, const uint16_t* e,
                     HuffmanEntry*& t, int32_t& m, HuffmanArena* arena) {
  t = nullptr;
  CodeShape shape;
  const uint16_t checked = ShapeCode(b, n, m, shape);
  if (checked != 0 || shape.empty) return checked;
  uint32_t* const c = shape.c;
  const int jmin = shape.jmin;
  const int g = shape.g;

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
    if (arena == nullptr) FreeHuffmanTables(t);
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
        HuffmanEntry* table = nullptr;
        if (arena != nullptr) {
          table = arena->Allocate(z);
        } else if (HuffmanEntry* const block = AllocateBlock(z + 1)) {
          table = block + 1;
          if (last_block != nullptr) last_block->Subtable = table;
          last_block = block;
        }
        if (table == nullptr) {
          fail(3);
          if (t_shows_messages) AppServices().MessageBox("*** inflate out of memory ***", "Error", MB_OK);
          return 3;
        }
        if (t == nullptr) t = table;
        tables[h] = table;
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
  return ShapeResult(shape);
}

}  // namespace

uint16_t BuildHuffmanTable(const uint16_t* b, uint32_t n, uint32_t s, const uint16_t* d, const uint16_t* e,
                           HuffmanEntry*& t, int32_t& m) {
  return BuildTables(b, n, s, d, e, t, m, nullptr);
}

uint16_t BuildHuffmanTable(const uint16_t* b, uint32_t n, uint32_t s, const uint16_t* d, const uint16_t* e,
                           HuffmanEntry*& t, int32_t& m, HuffmanArena& arena) {
  return BuildTables(b, n, s, d, e, t, m, &arena);
}

namespace {

template <bool Wide>
uint16_t InflateStream(ExtractionState& state) {
  using W = Window<Wide>;
  InflateRun run{state, BitInput{state.InPtr, UsableEnd(state), 0, 0}, state.InflateBuffer(W::kBufferSize), 0,
                 W::kSize, 0};
  // However the entry ends, Slide is left as a single window would have left it.
  struct KeepOnExit {
    const InflateRun& run;
    ~KeepOnExit() { KeepLastWindow<Wide>(run); }
  } keep{run};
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
  const uint8_t* const rest = run.out + run.boundary - W::kSize - run.unwritten;
  const uint32_t count = run.unwritten + run.pos - (run.boundary - W::kSize);
  const uint32_t left = state.WriteWholePieces(rest, count);
  if (left > 0) state.WriteChunk(rest + count - left, static_cast<uint16_t>(left));
  return 0;
}

}  // namespace

uint16_t Inflate(ExtractionState& state) { return InflateStream<false>(state); }

uint16_t InflateDeflate64(ExtractionState& state) { return InflateStream<true>(state); }

}  // namespace corvina
