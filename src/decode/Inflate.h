// Inflate: the decoder of compression method 8 (deflate, RFC 1951) and of method 9 (Deflate64),
// and the canonical Huffman table builder that the explode decoder shares.
//
// Decoding tables. A code is resolved through a first-level table indexed by the next m bits of
// the input (m = the lookup bits of that table) and, for longer codes, subtables indexed by
// further bits. Each table is one block of z + 1 entries (z = 2^index bits); entry 0 is a header
// whose Subtable links to the next block of the same code, so FreeHuffmanTables can release a
// whole code from the pointer the builder hands out (entry 1 of the first block). An entry's Op
// says what it is: 0..13 a length or distance base with that many extra bits, 15 end of block,
// 16 a literal, 17..32 a link to a subtable indexed by Op - 16 more bits, 99 an invalid code.
// Bits is what the entry consumes at its level.
//
// Why the decoder is fast: it keeps its bits in a 64-bit register and, while at least eight input
// bytes are buffered, tops it up with one unaligned 8-byte load instead of a call per byte; in that
// stretch each symbol is resolved in flat tables of 4-byte entries whose first level is wide enough
// (11 bits for literals and lengths, 8 for distances) that nearly every code takes a single lookup,
// an entry drops a code and its extra bits in one step, up to four literals come from one load, and
// the next symbol's entry is looked up before the next load; the loop runs on local copies of the
// bit register, the input pointer and the output pointer, and is built a second time for processors
// with BMI2. It writes into a buffer of four windows rather than one that wraps, so a match is one
// straight copy in whole steps of 8 or 16 bytes (it may write a few bytes past its end, where
// nothing that is still needed lies), and whole windows go to the output straight from there. Near
// the end of the buffered input it takes the careful path: it asks for bits as a byte-wise decoder
// walking the linked tables below asks (a code that their first lookup resolves is read from the
// flat tables, the others through the linked ones), through ExtractionState::ReadByte, so it
// reads the same bytes, refills at the same points and, past the end, repeats the last byte
// exactly as the byte-wise readers do: the output is byte-identical to a byte-at-a-time decoder.
// A decoder that keeps asking far past the end of the compressed data stops with result 1 (see
// ExtractionState::Overrun).
//
// Table building is kept cheap for small entries: the fixed code's tables are built once per
// format and shared; a dynamic block's sets are checked when its header is read, and each kind of
// table is made only when a path first needs it, the linked ones in room the state keeps.
//
// Result codes: 0 success; 1 incomplete code set, invalid code, bad stored length, code lengths
// past the declared counts (also: input exhausted); 2 over-subscribed set or block type 3; 3 out
// of memory ("*** inflate out of memory ***" is shown first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvina {

class ExtractionState;

struct HuffmanEntry {
  uint8_t Op = 0;
  uint8_t Bits = 0;
  uint16_t Value = 0;                 // literal, or base of a length or distance
  HuffmanEntry* Subtable = nullptr;   // a link's subtable; in a header, the next block's entry 1
};

enum : uint8_t {
  kOpEndOfBlock = 15,
  kOpLiteral = 16,
  kOpInvalid = 99,
};

// Lookup widths of the tables.
inline constexpr int32_t kDynamicLiteralBits = 9;
inline constexpr int32_t kDynamicDistanceBits = 6;
inline constexpr int32_t kFixedLiteralBits = 7;
inline constexpr int32_t kFixedDistanceBits = 5;
inline constexpr int32_t kCodeLengthBits = 7;

// 2^n - 1 for n = 0..16.
inline constexpr uint16_t kMaskBits[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                           0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                           0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Builds the tables of the code whose n lengths are in b (0 = unused symbol). Symbols below s are
// literals (below 256) or the end code; symbol v >= s takes its base from d[v - s] and its extra
// bits from e[v - s]. m is the requested first-level width, clamped to the code's shortest and
// longest lengths and passed back. On 0 or 1 the tables are in t (none, and m 0, when every
// length is 0); on 1 (incomplete) they are still built. On 2 and 3 nothing is left allocated.
uint16_t BuildHuffmanTable(const uint16_t* b, uint32_t n, uint32_t s, const uint16_t* d, const uint16_t* e,
                           HuffmanEntry*& t, int32_t& m);
void FreeHuffmanTables(HuffmanEntry* t);

// Room for the tables of one deflate block, kept from block to block and entry to entry so that
// a block's tables cost no heap allocation once the room has grown to what blocks need: tables
// are cut from chunks of entries in turn, and Reset makes all of them free again (the tables cut
// before are then dead). Tables built here are never passed to FreeHuffmanTables.
class HuffmanArena {
public:
  // entries consecutive entries, or nullptr when a new chunk cannot be had.
  HuffmanEntry* Allocate(uint32_t entries);
  void Reset() {
    chunk_ = 0;
    used_ = 0;
  }

private:
  struct Chunk {
    std::unique_ptr<HuffmanEntry[]> entries;
    uint32_t size = 0;
  };
  std::vector<Chunk> chunks_;
  size_t chunk_ = 0;   // the chunk being cut
  uint32_t used_ = 0;  // entries of it already cut
};

// The same, the tables cut from arena rather than allocated one by one (an allocation failure is
// result 3 as above).
uint16_t BuildHuffmanTable(const uint16_t* b, uint32_t n, uint32_t s, const uint16_t* d, const uint16_t* e,
                           HuffmanEntry*& t, int32_t& m, HuffmanArena& arena);

// Frees a code's tables when it goes out of scope (also when an exception passes).
class HuffmanTables {
public:
  HuffmanTables() = default;
  ~HuffmanTables() { FreeHuffmanTables(table_); }
  HuffmanTables(const HuffmanTables&) = delete;
  HuffmanTables& operator=(const HuffmanTables&) = delete;
  HuffmanEntry*& Ref() { return table_; }
  HuffmanEntry* Get() const { return table_; }
  void Reset() {
    FreeHuffmanTables(table_);
    table_ = nullptr;
  }

private:
  HuffmanEntry* table_ = nullptr;
};

// Whether the table builder's out-of-memory message is shown when it fails on the calling thread
// (it is by default). A thread that decodes an entry ahead of its turn turns it off: its failure
// is dropped, and met again with its message when the entry is decoded in turn.
void ShowInflateMessagesOnThisThread(bool shown);

// For tests: makes the table allocator fail after the given number of successful block
// allocations (a negative count never fails).
void SetHuffmanAllocationFailureForTesting(int32_t successes_before_failure);
// For tests: false makes every block take the careful path alone (see Inflate.cpp), so that both
// paths can be compared on the same streams.
void SetInflateFastPathForTesting(bool enabled);
// For tests: true makes the fast path run as built for any processor of the architecture, also
// where its build for newer processors would be chosen, so that the two builds can be compared.
void SetInflatePlainFastPathForTesting(bool plain);

// Decodes the current entry to the state's output, or up to the first error.
uint16_t Inflate(ExtractionState& state);
// The same for Deflate64 (method 9): a 64 KiB window, lengths up to 65538 and distances up to
// 65536; the same result codes.
uint16_t InflateDeflate64(ExtractionState& state);

}  // namespace corvina
