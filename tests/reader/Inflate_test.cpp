// Inflate, driven through ExtractionState over an in-memory archive stream: real streams written
// by Info-ZIP `zip` at every level, and crafted streams for the block types, the header checks,
// the table builder's corner cases, window crossings and input that runs out. Crafted streams are
// written with a small test-side bit writer and a canonical code assigner of its own (RFC 1951,
// section 3.2.2), so the decoder's table builder is checked against an independent encoder.
#include <gtest/gtest.h>

// These tests drive a real extraction state, which needs the unzip component's declaration.
#if __has_include("zip/UnZipper.h")

#include "decode/Inflate.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "decode/Crc32.h"
#include "decode/ExtractionState.h"
#include "platform/AppServices.h"
#include "platform/Stream.h"
#include "support/DeflateWriter.h"
#include "support/InfoZipArchive.h"
#include "zip/UnZipper.h"

namespace corvina::testing {
template <class T>
T& Deref(T& x) { return x; }
template <class T>
T& Deref(T* x) { return *x; }
template <class T>
T& Deref(const std::unique_ptr<T>& x) { return *x; }
}  // namespace corvina::testing

namespace corvina {
namespace {

using Bytes = std::vector<uint8_t>;

// The crafted streams are written with the test-side deflate writer (support/DeflateWriter.h).
using testing::BitWriter;
using testing::CanonicalCode;
using testing::FixedDistances;
using testing::FixedLiteralLengths;
using testing::FixedLiterals;
using testing::kDistBase;
using testing::kDistExtra;
using testing::kLengthBase;
using testing::kLengthExtra;
using testing::WriteMatch;

// The code-length code used by the dynamic headers written here: all 19 symbols, 13 of length 4
// and 6 of length 5 (a complete code), sent with HCLEN = 19.
const CanonicalCode& CodeLengthCode() {
  static const CanonicalCode code([] {
    std::vector<int> l(19, 4);
    for (int s : {1, 2, 3, 13, 14, 15}) l[s] = 5;
    return l;
  }());
  return code;
}

// A dynamic block header. lengths_field overrides the HLIT field when given; the code lengths are
// sent as plain symbols 0..15 except runs of zeros, which use 17 and 18.
void WriteDynamicHeader(BitWriter& out, bool last, const std::vector<int>& lit, const std::vector<int>& dist) {
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  out.Bits(last ? 1 : 0, 1);
  out.Bits(2, 2);
  out.Bits(static_cast<uint32_t>(lit.size() - 257), 5);
  out.Bits(static_cast<uint32_t>(dist.size() - 1), 5);
  out.Bits(15, 4);
  for (int i = 0; i < 19; ++i) out.Bits(static_cast<uint32_t>(CodeLengthCode().lengths_[order[i]]), 3);
  std::vector<int> all(lit);
  all.insert(all.end(), dist.begin(), dist.end());
  for (size_t i = 0; i < all.size();) {
    size_t run = 0;
    while (all[i] == 0 && i + run < all.size() && all[i + run] == 0 && run < 138) ++run;
    if (run >= 11) {
      CodeLengthCode().Write(out, 18);
      out.Bits(static_cast<uint32_t>(run - 11), 7);
      i += run;
    } else if (run >= 3) {
      CodeLengthCode().Write(out, 17);
      out.Bits(static_cast<uint32_t>(run - 3), 3);
      i += run;
    } else {
      CodeLengthCode().Write(out, all[i]);
      ++i;
    }
  }
}

// Literal/length lengths with the given symbols set (the rest 0).
std::vector<int> Lengths(size_t count, std::initializer_list<std::pair<int, int>> set) {
  std::vector<int> l(count, 0);
  for (auto [symbol, length] : set) l.at(static_cast<size_t>(symbol)) = length;
  return l;
}

// --- The harness: one entry's compressed bytes as the archive ---------------------------------

struct Outcome {
  uint16_t result;
  Bytes output;
  uint32_t crc;
};

using Decoder = uint16_t (*)(ExtractionState&);

class InflateHarness {
public:
  Outcome Run(const Bytes& compressed, int32_t unpacked_size = 0x7FFFFFFF, Decoder decoder = Inflate) {
    archive_ = std::make_unique<TMemoryStream>(compressed);
    output_ = std::make_unique<TMemoryStream>();
    testing::Deref(zipper_.CurrentEntry).PackedSize = static_cast<int32_t>(compressed.size());
    testing::Deref(zipper_.CurrentEntry).UnpackedSize = unpacked_size;
    testing::Deref(zipper_.CurrentEntry).BitFlags = 0;
    state_.ArchiveStream = archive_.get();
    state_.OutStream = output_.get();
    state_.ResetForEntry();
    const uint16_t r = decoder(state_);
    return Outcome{r, output_->Data(), ~zipper_.RunningCrc};
  }
  ExtractionState& State() { return state_; }
  // What reached the output file so far (also after an exception left Run).
  Bytes Written() const { return output_->Data(); }

private:
  TUnZipper zipper_{nullptr};
  ExtractionState state_{zipper_};
  std::unique_ptr<TMemoryStream> archive_;
  std::unique_ptr<TMemoryStream> output_;
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// --- Crafted streams ----------------------------------------------------------------------------

struct CraftedCase {
  const char* name;
  Bytes (*make)();
  uint16_t result;
  Bytes output;
};

Bytes EmptyStored() {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(0, 2);
  w.AlignToByte();
  w.Bits(0x0000, 16);
  w.Bits(0xFFFF, 16);
  return w.Finish();
}

Bytes EmptyFixed() {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  FixedLiterals().Write(w, 256);
  return w.Finish();
}

Bytes StoredBadComplement() {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(0, 2);
  w.AlignToByte();
  w.Bits(3, 16);
  w.Bits(0x1234, 16);
  for (char c : std::string("abc")) w.Byte(static_cast<uint8_t>(c));
  return w.Finish();
}

Bytes StoredThenFixed() {
  BitWriter w;
  w.Bits(0, 1);
  w.Bits(0, 2);
  w.AlignToByte();
  w.Bits(5, 16);
  w.Bits(static_cast<uint32_t>(~5u & 0xFFFF), 16);
  for (char c : std::string("hello")) w.Byte(static_cast<uint8_t>(c));
  w.Bits(1, 1);
  w.Bits(1, 2);
  FixedLiterals().Write(w, '!');
  WriteMatch(w, FixedLiterals(), FixedDistances(), 5, 6);  // "hello" again
  FixedLiterals().Write(w, 256);
  return w.Finish();
}

Bytes BlockType3() {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(3, 2);
  w.Bits(0, 16);
  return w.Finish();
}

Bytes HlitField(uint32_t field) {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(2, 2);
  w.Bits(field, 5);
  w.Bits(0, 5);
  w.Bits(15, 4);
  for (int i = 0; i < 19; ++i) w.Bits(4, 3);
  return w.Finish();
}
Bytes Hlit30() { return HlitField(30); }
Bytes Hlit31() { return HlitField(31); }

// Two runs of 138 zeros where 258 lengths are declared.
Bytes RepeatPastCounts() {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(2, 2);
  w.Bits(0, 5);
  w.Bits(0, 5);
  w.Bits(15, 4);
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int i = 0; i < 19; ++i) w.Bits(static_cast<uint32_t>(CodeLengthCode().lengths_[order[i]]), 3);
  for (int k = 0; k < 2; ++k) {
    CodeLengthCode().Write(w, 18);
    w.Bits(127, 7);
  }
  return w.Finish();
}

// A 16 (repeat the previous length) that runs past the declared counts.
Bytes PreviousRepeatPastCounts() {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(2, 2);
  w.Bits(0, 5);
  w.Bits(0, 5);
  w.Bits(15, 4);
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int i = 0; i < 19; ++i) w.Bits(static_cast<uint32_t>(CodeLengthCode().lengths_[order[i]]), 3);
  CodeLengthCode().Write(w, 18);
  w.Bits(127, 7);  // 138
  CodeLengthCode().Write(w, 18);
  w.Bits(106, 7);  // 117 -> 255
  CodeLengthCode().Write(w, 8);   // 256
  CodeLengthCode().Write(w, 16);  // 3 more: 259 > 258
  w.Bits(0, 2);
  return w.Finish();
}

// 'A' (1 bit), end (2 bits), length 3 (2 bits); the given distance lengths; then "A" + 3 copies.
Bytes DynamicWithDistances(std::vector<int> dist) {
  BitWriter w;
  const auto lit = Lengths(258, {{'A', 1}, {256, 2}, {257, 2}});
  WriteDynamicHeader(w, true, lit, dist);
  const CanonicalCode l(lit);
  const CanonicalCode d(dist);
  l.Write(w, 'A');
  l.Write(w, 257);
  d.Write(w, 0);
  l.Write(w, 256);
  return w.Finish();
}
Bytes SingleDistanceCodeOfLengthOne() { return DynamicWithDistances({1}); }
Bytes TwoDistanceCodesOfLengthTwo() { return DynamicWithDistances({2, 2}); }

// An incomplete literal/length code is refused as well.
Bytes IncompleteLiteralCode() {
  BitWriter w;
  WriteDynamicHeader(w, true, Lengths(257, {{'A', 2}, {256, 2}}), {1});
  return w.Finish();
}

// A length code in a block whose distance code has no codes at all.
Bytes MatchWithoutDistanceCodes() {
  BitWriter w;
  const auto lit = Lengths(258, {{'A', 1}, {256, 2}, {257, 2}});
  WriteDynamicHeader(w, true, lit, {0});
  const CanonicalCode l(lit);
  l.Write(w, 'A');
  l.Write(w, 257);
  return w.Finish();
}

// Fixed distance codes 30 and 31 do not exist.
Bytes FixedDistanceCode30() {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  FixedLiterals().Write(w, 'a');
  FixedLiterals().Write(w, 257);
  w.Code(30, 5);
  FixedLiterals().Write(w, 256);
  return w.Finish();
}

// Literal/length symbol 286 is not a length.
Bytes FixedLengthCode286() {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  FixedLiterals().Write(w, 'a');
  FixedLiterals().Write(w, 286);
  w.Code(0, 5);
  FixedLiterals().Write(w, 256);
  return w.Finish();
}

Bytes LongestMatchAtDistanceOne() {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  FixedLiterals().Write(w, 'x');
  WriteMatch(w, FixedLiterals(), FixedDistances(), 258, 1);
  FixedLiterals().Write(w, 256);
  return w.Finish();
}

// Literal lengths that reach a subtable: 1, 2, ..., 14 for 'a'..'n', and 15 for the end code and 'z'.
std::vector<int> DeepLiteralLengths() {
  std::vector<int> lit(258, 0);
  const int symbols[14] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'};
  for (int i = 0; i < 14; ++i) lit[symbols[i]] = i + 1;
  lit[256] = 15;
  lit['z'] = 15;
  return lit;
}

// A long code in the dynamic literal table, reached through a subtable: 'z' has a 15-bit code.
Bytes DeepCodes() {
  BitWriter w;
  const std::vector<int> lit = DeepLiteralLengths();
  WriteDynamicHeader(w, true, lit, {1});
  const CanonicalCode l(lit);
  for (int s : {'z', 'a', 'n', 'z', 'm', 'b'}) l.Write(w, s);
  l.Write(w, 256);
  return w.Finish();
}

TEST(InflateCrafted, BlocksHeadersAndCodes) {
  const CraftedCase cases[] = {
      {"empty stored block", EmptyStored, 0, {}},
      {"empty fixed block", EmptyFixed, 0, {}},
      {"stored block whose NLEN is not the complement", StoredBadComplement, 1, {}},
      {"stored block, then a fixed block matching into it", StoredThenFixed, 0, Text("hello!hello")},
      {"block type 3", BlockType3, 2, {}},
      {"HLIT field 30", Hlit30, 1, {}},
      {"HLIT field 31", Hlit31, 1, {}},
      {"zero repeat past HLIT + HDIST", RepeatPastCounts, 1, {}},
      {"previous-length repeat past HLIT + HDIST", PreviousRepeatPastCounts, 1, {}},
      {"single distance code of length 1", SingleDistanceCodeOfLengthOne, 0, Text("AAAA")},
      {"two distance codes of length 2 (incomplete)", TwoDistanceCodesOfLengthTwo, 1, {}},
      {"incomplete literal/length code", IncompleteLiteralCode, 1, {}},
      {"match in a block without distance codes", MatchWithoutDistanceCodes, 1, {}},
      {"fixed distance code 30", FixedDistanceCode30, 1, {}},
      {"fixed length code 286", FixedLengthCode286, 1, {}},
      {"258-byte match at distance 1", LongestMatchAtDistanceOne, 0, Bytes(259, 'x')},
      {"15-bit codes through subtables", DeepCodes, 0, Text("zanzmb")},
  };
  for (const CraftedCase& c : cases) {
    SCOPED_TRACE(c.name);
    InflateHarness h;
    const Bytes stream = c.make();
    const Outcome got = h.Run(stream);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.output, c.output);
    if (c.result == 0) {
      EXPECT_EQ(got.crc, Crc32Of(c.output.data(), c.output.size()));
    }
  }
}

// Literals up to just before the window's end, then matches that cross it, one whose source
// straddles the end, and one whose source lies wholly in the previous window's tail (after the
// flush, the source is ahead of the write position).
TEST(InflateCrafted, MatchesAcrossTheWindowBoundary) {
  Bytes expected;
  BitWriter w;
  // A stored block of 32700 bytes of a pattern without short repeats.
  const uint32_t stored = 32700;
  w.Bits(0, 1);
  w.Bits(0, 2);
  w.AlignToByte();
  w.Bits(stored, 16);
  w.Bits(~stored & 0xFFFF, 16);
  for (uint32_t i = 0; i < stored; ++i) {
    const auto b = static_cast<uint8_t>((i * 31 + (i >> 7)) & 0xFF);
    w.Byte(b);
    expected.push_back(b);
  }
  w.Bits(1, 1);
  w.Bits(1, 2);
  auto match = [&](int length, int distance) {
    WriteMatch(w, FixedLiterals(), FixedDistances(), length, distance);
    for (int i = 0; i < length; ++i) expected.push_back(expected[expected.size() - static_cast<size_t>(distance)]);
  };
  match(200, 5000);   // crosses 32768 in the middle
  match(258, 30);     // source straddles nothing, destination near the start of the new window
  match(258, 32768);  // the full window back
  match(100, 3);      // short overlapping pattern
  match(77, 9000);    // source in the previous window's tail
  FixedLiterals().Write(w, 256);
  InflateHarness h;
  const Outcome got = h.Run(w.Finish());
  EXPECT_EQ(got.result, 0);
  ASSERT_EQ(got.output.size(), expected.size());
  EXPECT_TRUE(got.output == expected);
  EXPECT_EQ(got.crc, Crc32Of(expected.data(), expected.size()));
}

// A fixed block whose data is cut off: past the end the last byte (0xFF) repeats, and 0xFF bits
// decode as literal 255 forever. The decoder must notice that it is reading far past the end.
TEST(InflateCrafted, InputThatNeverReachesItsEndCodeStops) {
  BitWriter w;
  w.Bits(0, 1);
  w.Bits(1, 2);
  for (int i = 0; i < 20; ++i) FixedLiterals().Write(w, 255);
  Bytes stream = w.Finish();
  stream.push_back(0xFF);
  InflateHarness h;
  const Outcome got = h.Run(stream);
  EXPECT_EQ(got.result, 1);
  EXPECT_TRUE(got.output.empty()) << "nothing of an unfinished window is written";
  EXPECT_GE(h.State().CompLeft, -ExtractionState::kMaxOverreadBytes - 1);
}

// --- Real streams ------------------------------------------------------------------------------

Bytes SampleData() {
  // Text with repeats, a stretch of noise, long runs, and more text: several blocks of all kinds.
  Bytes data;
  const std::string words[] = {"corvina ", "tallyframe ", "setup ", "archive ", "inflate ", "window "};
  uint32_t x = 12345;
  auto rnd = [&x] {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string& word = words[rnd() % 6];
    data.insert(data.end(), word.begin(), word.end());
  }
  for (int i = 0; i < 40000; ++i) data.push_back(static_cast<uint8_t>(rnd()));
  data.insert(data.end(), 70000, 'Z');
  for (int i = 0; i < 30000; ++i) data.push_back(static_cast<uint8_t>('a' + rnd() % 4));
  return data;
}

TEST(InflateInfoZip, EveryLevelDecodesToTheOriginal) {
  if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  testing::TempDir dir;
  const Bytes big = SampleData();
  const Bytes small = Text("a short file: short, short, short.\n");
  testing::WriteBytes(dir.Path() / "big.bin", big);
  testing::WriteBytes(dir.Path() / "small.txt", small);
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string name = "l" + std::to_string(level) + ".zip";
    ASSERT_TRUE(testing::RunZip(dir.Path(), "-" + std::to_string(level) + " " + name + " big.bin small.txt"));
    const auto entries = testing::ReadRawEntries(testing::ReadBytes(dir.Path() / name));
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
      SCOPED_TRACE(entry.name);
      ASSERT_EQ(entry.method, 8);
      InflateHarness h;
      const Outcome got = h.Run(entry.data, static_cast<int32_t>(entry.unpacked_size));
      EXPECT_EQ(got.result, 0);
      EXPECT_TRUE(got.output == (entry.name == "big.bin" ? big : small));
      EXPECT_EQ(got.crc, entry.crc);
    }
  }
}

TEST(InflateInfoZip, TruncatedStreamsEndWithoutOutputBeyondTheData) {
  if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  testing::TempDir dir;
  const Bytes big = SampleData();
  testing::WriteBytes(dir.Path() / "big.bin", big);
  ASSERT_TRUE(testing::RunZip(dir.Path(), "-6 t.zip big.bin"));
  const auto entries = testing::ReadRawEntries(testing::ReadBytes(dir.Path() / "t.zip"));
  ASSERT_EQ(entries.size(), 1u);
  // (Cutting only the last byte is not among these: past the end the last byte is repeated, and
  // that can complete the final code, as a byte-wise reader would do too.)
  for (size_t keep : {size_t{0}, size_t{1}, size_t{2}, size_t{100}, entries[0].data.size() / 2,
                      entries[0].data.size() - 16}) {
    SCOPED_TRACE("first " + std::to_string(keep) + " bytes");
    Bytes cut(entries[0].data.begin(), entries[0].data.begin() + static_cast<long>(keep));
    InflateHarness h;
    const Outcome got = h.Run(cut, static_cast<int32_t>(entries[0].unpacked_size));
    EXPECT_NE(got.result, 0);
    EXPECT_LT(got.output.size(), big.size());
    EXPECT_TRUE(std::equal(got.output.begin(), got.output.end(), big.begin()))
        << "what was written is a prefix of the original";
  }
}

// --- The fast path against the careful path ------------------------------------------------------
//
// While eight input bytes are buffered the decoder takes a fast path with tables of its own; near
// the end of the buffer (every 16000 bytes, and at the end of the data) it takes the careful path.
// Both must give the same result and the same file for any input, damaged or not.

// Runs a stream through both paths and expects the same outcome; returns the fast path's. The
// size check's exception counts as a result of its own (with what was written before it). The fast
// path runs in both its builds (for any processor, and the one chosen for this one).
Outcome RunBothPaths(const Bytes& stream, int32_t unpacked_size = 0x7FFFFFFF, Decoder decoder = Inflate) {
  constexpr uint16_t kRefusedAsTooBig = 1000;
  auto run = [&](bool fast_path, bool plain) {
    SetInflateFastPathForTesting(fast_path);
    SetInflatePlainFastPathForTesting(plain);
    InflateHarness h;
    Outcome outcome;
    try {
      outcome = h.Run(stream, unpacked_size, decoder);
    } catch (const EBiggerThanUncompressed&) {
      outcome = Outcome{kRefusedAsTooBig, h.Written(), 0};
    }
    SetInflateFastPathForTesting(true);
    SetInflatePlainFastPathForTesting(false);
    return outcome;
  };
  const Outcome careful = run(false, false);
  const Outcome plain = run(true, true);
  const Outcome fast = run(true, false);
  for (const Outcome* o : {&plain, &fast}) {
    EXPECT_EQ(o->result, careful.result);
    EXPECT_EQ(o->output.size(), careful.output.size());
    EXPECT_TRUE(o->output == careful.output);
    EXPECT_EQ(o->crc, careful.crc);
  }
  return fast;
}

// Codes of every length from 1 to 15 bits, so the fast path's tables need subtables (codes longer
// than their 11-bit first level), with matches at distance 1 that run across window boundaries.
TEST(InflateFastPath, CodesLongerThanTheFirstLevelDecodeAsOnTheCarefulPath) {
  // Literals 'A'..'N' get lengths 1..14; the length-3 code (257) and the end code 15 bits each.
  std::vector<int> lit(258, 0);
  for (int i = 0; i < 14; ++i) lit['A' + i] = i + 1;
  lit[257] = 15;
  lit[256] = 15;
  const std::vector<int> dist = {1};  // one code of length 1: distance 1
  const CanonicalCode lit_code(lit);
  const CanonicalCode dist_code(dist);
  BitWriter w;
  WriteDynamicHeader(w, true, lit, dist);
  Bytes expected;
  uint32_t x = 7;
  for (int i = 0; i < 30000; ++i) {
    x = x * 1664525u + 1013904223u;
    const int pick = static_cast<int>((x >> 16) % 16);
    if (pick < 14) {
      lit_code.Write(w, 'A' + pick);
      expected.push_back(static_cast<uint8_t>('A' + pick));
    } else if (!expected.empty()) {
      WriteMatch(w, lit_code, dist_code, 3, 1);
      expected.insert(expected.end(), 3, expected.back());
    }
  }
  lit_code.Write(w, 256);
  const Outcome got = RunBothPaths(w.Finish());
  EXPECT_EQ(got.result, 0);
  EXPECT_TRUE(got.output == expected);
}

// Damaged copies of a real stream: single bit flips anywhere, and cuts around the points where the
// input is refilled and at its end, where the two paths meet.
TEST(InflateFastPath, DamagedStreamsEndAsOnTheCarefulPath) {
  if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  testing::TempDir dir;
  const Bytes big = SampleData();
  testing::WriteBytes(dir.Path() / "big.bin", big);
  ASSERT_TRUE(testing::RunZip(dir.Path(), "-6 d.zip big.bin"));
  const auto entries = testing::ReadRawEntries(testing::ReadBytes(dir.Path() / "d.zip"));
  ASSERT_EQ(entries.size(), 1u);
  const Bytes& stream = entries[0].data;
  const auto unpacked = static_cast<int32_t>(entries[0].unpacked_size);
  ASSERT_GT(stream.size(), 2u * ExtractionState::kBufferUse);

  uint32_t x = 99;
  for (int i = 0; i < 60; ++i) {
    x = x * 1664525u + 1013904223u;
    const size_t at = (x >> 8) % stream.size();
    Bytes damaged = stream;
    damaged[at] ^= static_cast<uint8_t>(1u << (x & 7));
    SCOPED_TRACE("bit " + std::to_string(x & 7) + " of byte " + std::to_string(at) + " flipped");
    RunBothPaths(damaged, unpacked);
  }
  std::vector<size_t> cuts;
  for (size_t k = 0; k <= 12; ++k) {
    cuts.push_back(ExtractionState::kBufferUse - 6 + k);
    cuts.push_back(stream.size() - k);
  }
  for (size_t keep : cuts) {
    SCOPED_TRACE("first " + std::to_string(keep) + " bytes");
    RunBothPaths(Bytes(stream.begin(), stream.begin() + static_cast<long>(keep)), unpacked);
  }
}

// --- Deflate64 ---------------------------------------------------------------------------------
//
// Method 9: a 64 KiB window, length code 285 meaning 3 plus 16 extra bits, and distance codes 30
// and 31 (32769 and 49153 plus 14 extra bits). The fixed block's distance code has all 32 codes.

const CanonicalCode& WideFixedDistances() {
  static const CanonicalCode code(std::vector<int>(32, 5));
  return code;
}

// A Deflate64 match; lengths above 258 (or any length, when long_code) take code 285.
void WriteWideMatch(BitWriter& out, int length, int distance, bool long_code = false) {
  if (length > 258 || long_code) {
    FixedLiterals().Write(out, 285);
    out.Bits(static_cast<uint32_t>(length - 3), 16);
  } else {
    int lc = 27;
    while (kLengthBase[lc] > length) --lc;
    FixedLiterals().Write(out, 257 + lc);
    out.Bits(static_cast<uint32_t>(length - kLengthBase[lc]), kLengthExtra[lc]);
  }
  if (distance > 49152) {
    WideFixedDistances().Write(out, 31);
    out.Bits(static_cast<uint32_t>(distance - 49153), 14);
  } else if (distance > 32768) {
    WideFixedDistances().Write(out, 30);
    out.Bits(static_cast<uint32_t>(distance - 32769), 14);
  } else {
    int dc = 29;
    while (kDistBase[dc] > distance) --dc;
    WideFixedDistances().Write(out, dc);
    out.Bits(static_cast<uint32_t>(distance - kDistBase[dc]), kDistExtra[dc]);
  }
}

// 70000 bytes in two stored blocks, then a fixed block of matches that only Deflate64 has: far
// distances, the whole 64 KiB window back, lengths up to 65538 that cross the window's end, and a
// short length written with code 285. Both paths, and the result as the copies define it.
TEST(Deflate64Crafted, FarDistancesAndLongLengths) {
  Bytes expected;
  BitWriter w;
  uint32_t x = 5;
  for (uint32_t stored : {60000u, 10000u}) {
    w.Bits(0, 1);
    w.Bits(0, 2);
    w.AlignToByte();
    w.Bits(stored, 16);
    w.Bits(~stored & 0xFFFF, 16);
    for (uint32_t i = 0; i < stored; ++i) {
      x = x * 1664525u + 1013904223u;
      const auto b = static_cast<uint8_t>(x >> 24);
      w.Byte(b);
      expected.push_back(b);
    }
  }
  w.Bits(1, 1);
  w.Bits(1, 2);
  auto match = [&](int length, int distance, bool long_code = false) {
    WriteWideMatch(w, length, distance, long_code);
    for (int i = 0; i < length; ++i) expected.push_back(expected[expected.size() - static_cast<size_t>(distance)]);
  };
  match(300, 40000);
  match(3, 49153);
  match(65538, 65536);  // the longest length, the whole window back, across its end
  match(258, 32769);
  match(40000, 3);      // a short period
  match(5, 60001, true);
  match(1000, 65535);
  FixedLiterals().Write(w, 256);
  const Bytes stream = w.Finish();

  const Outcome got = RunBothPaths(stream, 0x7FFFFFFF, InflateDeflate64);
  EXPECT_EQ(got.result, 0);
  ASSERT_EQ(got.output.size(), expected.size());
  EXPECT_TRUE(got.output == expected);
  EXPECT_EQ(got.crc, Crc32Of(expected.data(), expected.size()));

  // Deflate reads the same stream's code 285 as 258 without extra bits and its distance code 30
  // as invalid: it must not decode this stream to the same bytes.
  InflateHarness h;
  EXPECT_NE(h.Run(stream).output, expected);
}

// The header limits of the two formats: 32 distance codes are an error in deflate and valid in
// Deflate64; fixed distance code 30 likewise; 31 distance codes in a dynamic header; the fixed
// length codes 286 and 287 stay invalid in both.
TEST(Deflate64Crafted, CodesOnlyTheWideFormatHas) {
  auto fixed_far_match = [] {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    FixedLiterals().Write(w, 'q');
    WriteWideMatch(w, 4, 32769 + 5);  // reaches before the output: the zeroed window
    FixedLiterals().Write(w, 256);
    return w.Finish();
  };
  auto dynamic_with = [](size_t distance_codes) {
    const std::vector<int> lit = Lengths(286, {{'a', 1}, {256, 2}, {285, 2}});
    std::vector<int> dist(distance_codes, 0);
    dist.back() = 1;
    dist[0] = 1;
    const CanonicalCode l(lit);
    const CanonicalCode d(dist);
    BitWriter w;
    WriteDynamicHeader(w, true, lit, dist);
    l.Write(w, 'a');
    l.Write(w, 285);  // deflate: 258; Deflate64: 3 + 16 extra bits (here 2, so 5)
    w.Bits(2, 16);
    d.Write(w, 0);
    l.Write(w, 256);
    return w.Finish();
  };
  auto fixed_286 = [] {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    FixedLiterals().Write(w, 286);
    return w.Finish();
  };
  Bytes far_output{'q'};
  far_output.insert(far_output.end(), 4, 0);
  struct Case {
    const char* name;
    Bytes stream;
    uint16_t deflate_result;
    uint16_t wide_result;
    Bytes wide_output;
  } cases[] = {
      {"fixed distance code 30", fixed_far_match(), 1, 0, far_output},
      {"30 distance codes, code 285", dynamic_with(30), 0, 0, Text("aaaaaa")},
      {"32 distance codes", dynamic_with(32), 1, 0, Text("aaaaaa")},
      {"fixed length code 286", fixed_286(), 1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InflateHarness deflate;
    EXPECT_EQ(deflate.Run(c.stream).result, c.deflate_result);
    InflateHarness wide;
    const Outcome got = wide.Run(c.stream, 0x7FFFFFFF, InflateDeflate64);
    EXPECT_EQ(got.result, c.wide_result);
    EXPECT_EQ(got.output, c.wide_output);
  }
}

// --- Tables from block to block --------------------------------------------------------------------
//
// The fixed code's tables are built once per format and shared, and a dynamic block's tables are
// cut from room the state keeps from block to block and entry to entry. Blocks of each kind after
// one another must each decode with their own code, in both formats, also in a state whose room
// was last used by a block that failed.

// A block of the code with subtables (DeepLiteralLengths).
void WriteDeepBlock(BitWriter& w, bool last, std::string& text) {
  const std::vector<int> lit = DeepLiteralLengths();
  WriteDynamicHeader(w, last, lit, {1});
  const CanonicalCode l(lit);
  for (int round = 0; round < 10; ++round) {
    for (char c : std::string("zanzmb")) {
      l.Write(w, c);
      text += c;
    }
  }
  l.Write(w, 256);
}

void WriteFixedBlock(BitWriter& w, bool last, std::string& text) {
  w.Bits(last ? 1 : 0, 1);
  w.Bits(1, 2);
  for (char c : std::string("fixed code ")) {
    FixedLiterals().Write(w, c);
    text += c;
  }
  WriteMatch(w, FixedLiterals(), FixedDistances(), 22, 11);
  text += text.substr(text.size() - 11) + text.substr(text.size() - 11);
  FixedLiterals().Write(w, 256);
}

// 'A' (1 bit), end and length 3 (2 bits each), one distance code: "A" and ten matches of 3.
void WriteSmallBlock(BitWriter& w, bool last, std::string& text) {
  const auto lit = Lengths(258, {{'A', 1}, {256, 2}, {257, 2}});
  WriteDynamicHeader(w, last, lit, {1});
  const CanonicalCode l(lit);
  const CanonicalCode d({1});
  l.Write(w, 'A');
  for (int i = 0; i < 10; ++i) {
    l.Write(w, 257);
    d.Write(w, 0);
  }
  text += std::string(31, 'A');
  l.Write(w, 256);
}

TEST(InflateTables, BlocksOfEachKindAfterOneAnother) {
  std::string text;
  BitWriter w;
  WriteDeepBlock(w, false, text);
  WriteFixedBlock(w, false, text);
  WriteSmallBlock(w, false, text);
  WriteFixedBlock(w, false, text);
  WriteDeepBlock(w, true, text);
  const Bytes stream = w.Finish();
  // None of the codes differs between the formats.
  for (Decoder decoder : {Inflate, InflateDeflate64}) {
    const Outcome got = RunBothPaths(stream, 0x7FFFFFFF, decoder);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.output, Text(text));
  }

  // A damaged header after a good block ends the entry with the header's result and leaves the
  // state fit for the next entry.
  struct Damage {
    const char* name;
    std::vector<int> lit;
    uint16_t result;
  } damages[] = {
      {"over-subscribed", Lengths(257, {{'a', 1}, {'b', 1}, {256, 1}}), 2},
      {"incomplete", Lengths(257, {{'a', 2}, {256, 2}}), 1},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    std::string good;
    BitWriter d;
    WriteDeepBlock(d, false, good);
    WriteDynamicHeader(d, true, damage.lit, {1});
    const Bytes damaged = d.Finish();
    EXPECT_EQ(RunBothPaths(damaged).result, damage.result);
    InflateHarness h;
    EXPECT_EQ(h.Run(damaged).result, damage.result);
    for (Decoder decoder : {Inflate, InflateDeflate64}) {
      const Outcome next = h.Run(stream, 0x7FFFFFFF, decoder);
      EXPECT_EQ(next.result, 0);
      EXPECT_EQ(next.output, Text(text));
    }
  }
}

// Near its end an entry is decoded by the careful path, which reads the packed tables for codes
// that one linked lookup resolves and the linked tables for the rest. Small entries whose codes
// run from 1 to 15 bits (literal, length and distance codes with one and two levels of subtables),
// cut short at every length and with bits flipped, must end as on the linked tables alone.
TEST(InflateFastPath, SmallEntriesWithLongCodesEndAsOnTheCarefulPath) {
  // Two chains of lengths 2, 3, ..., 15, 15 fill the literal/length code: literals 'a'..'o', then
  // length codes 257..270 with the end code second; distance codes 0..15 take 1, 2, ..., 15, 15.
  std::vector<int> lit(271, 0);
  for (int i = 0; i < 15; ++i) lit['a' + i] = std::min(i + 2, 15);
  const int length_chain[15] = {257, 256, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270};
  for (int i = 0; i < 15; ++i) lit[length_chain[i]] = std::min(i + 2, 15);
  std::vector<int> dist(16);
  for (int i = 0; i < 16; ++i) dist[i] = std::min(i + 1, 15);
  const CanonicalCode l(lit);
  const CanonicalCode d(dist);

  uint32_t x = 7;
  auto next = [&x](uint32_t bound) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % bound;
  };
  for (int entry = 0; entry < 6; ++entry) {
    BitWriter w;
    WriteDynamicHeader(w, true, lit, dist);
    for (int symbol = 0; symbol < 40; ++symbol) {
      if (next(3) != 0) {
        l.Write(w, 'a' + static_cast<int>(next(15)));
        continue;
      }
      const int length_code = 257 + static_cast<int>(next(14));
      l.Write(w, length_code);
      w.Bits(next(1u << kLengthExtra[length_code - 257]), kLengthExtra[length_code - 257]);
      const int distance_code = static_cast<int>(next(16));
      d.Write(w, distance_code);
      w.Bits(next(1u << kDistExtra[distance_code]), kDistExtra[distance_code]);
    }
    l.Write(w, 256);
    const Bytes stream = w.Finish();
    SCOPED_TRACE("entry " + std::to_string(entry));
    EXPECT_EQ(RunBothPaths(stream).result, 0);
    for (size_t keep = 1; keep < stream.size(); ++keep) {
      SCOPED_TRACE("first " + std::to_string(keep) + " bytes");
      RunBothPaths(Bytes(stream.begin(), stream.begin() + static_cast<long>(keep)));
    }
    for (int flip = 0; flip < 30; ++flip) {
      Bytes damaged = stream;
      const size_t at = next(static_cast<uint32_t>(stream.size()));
      const uint32_t bit = next(8);
      damaged[at] ^= static_cast<uint8_t>(1u << bit);
      SCOPED_TRACE("bit " + std::to_string(bit) + " of byte " + std::to_string(at) + " flipped");
      RunBothPaths(damaged);
    }
  }
}

// --- Distances that reach back before the entry's first byte ---------------------------------------
//
// A damaged or crafted stream may copy from before its entry's first byte. The decoder then reads
// what its window held before the entry, as one wrapping window holds it: zeros in a new state,
// later the bytes the entries before left there, each at its position modulo the window size
// (Deflate64's window is twice as large, and deflate leaves its upper half alone). A model of that
// window, kept beside the decoder, says what each such byte must be, whether the entry before
// ended at a window's end or not, failed half-way, or was refused as too big by its first flush.

struct WindowModel {
  Bytes slide = Bytes(ExtractionState::kSlideSize, 0);
  void Wrote(const Bytes& bytes, uint32_t window) {
    for (size_t p = 0; p < bytes.size(); ++p) slide[p % window] = bytes[p];
  }
};

Bytes Noise(size_t n, uint32_t seed) {
  Bytes b(n);
  for (auto& c : b) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

void WriteStored(BitWriter& w, const Bytes& data, bool last) {
  for (size_t at = 0; at < data.size() || data.empty(); at += 65535) {
    const size_t n = std::min<size_t>(65535, data.size() - at);
    const bool final_piece = at + n == data.size();
    w.Bits(last && final_piece ? 1 : 0, 1);
    w.Bits(0, 2);
    w.AlignToByte();
    w.Bits(static_cast<uint32_t>(n), 16);
    w.Bits(~static_cast<uint32_t>(n) & 0xFFFF, 16);
    for (size_t i = 0; i < n; ++i) w.Byte(data[at + i]);
    if (final_piece) break;
  }
}

// An entry decoded before the probe: its stream, its decoder, and the bytes its window holds after it.
struct EarlierEntry {
  Bytes stream;
  bool wide;
  int32_t unpacked_size;
  Bytes in_window;
};

EarlierEntry WholeEntry(size_t size, bool wide, uint32_t seed) {
  BitWriter w;
  const Bytes data = Noise(size, seed);
  WriteStored(w, data, true);
  return {w.Finish(), wide, 0x7FFFFFFF, data};
}

// size bytes, then a block of type 3: the entry fails with all of them in its window.
EarlierEntry FailingEntry(size_t size) {
  BitWriter w;
  const Bytes data = Noise(size, 5);
  WriteStored(w, data, false);
  w.Bits(1, 1);
  w.Bits(3, 2);
  return {w.Finish(), false, 0x7FFFFFFF, data};
}

// 32700 bytes, then a match across the window's end; the entry's size says 30000, so its first
// flush is refused, and the window holds exactly one window of bytes.
EarlierEntry RefusedEntry() {
  BitWriter w;
  Bytes data = Noise(32700, 6);
  WriteStored(w, data, false);
  w.Bits(1, 1);
  w.Bits(1, 2);
  WriteMatch(w, FixedLiterals(), FixedDistances(), 258, 5000);
  for (int i = 0; i < 258; ++i) data.push_back(data[data.size() - 5000]);
  FixedLiterals().Write(w, 256);
  data.resize(ExtractionState::kWindowSize);
  return {w.Finish(), false, 30000, data};
}

TEST(InflateWindow, DistancesBeforeTheEntryReadWhatTheWindowHeld) {
  struct Case {
    const char* name;
    std::vector<EarlierEntry> before;
    bool wide_probe;
  };
  const Case cases[] = {
      {"a new state", {}, false},
      {"after 20000 bytes", {WholeEntry(20000, false, 1)}, false},
      {"after 50000 bytes", {WholeEntry(50000, false, 2)}, false},
      {"after 70000 bytes", {WholeEntry(70000, false, 3)}, false},
      {"after 140001 bytes", {WholeEntry(140001, false, 4)}, false},
      {"after an entry that failed at 50000 bytes", {FailingEntry(50000)}, false},
      {"after an entry refused by its first flush", {RefusedEntry()}, false},
      {"Deflate64 after 150000 bytes of Deflate64", {WholeEntry(150000, true, 7)}, true},
      {"deflate after Deflate64", {WholeEntry(150000, true, 8)}, false},
      {"Deflate64 after Deflate64 and deflate", {WholeEntry(100000, true, 9), WholeEntry(50000, false, 10)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t window = c.wide_probe ? ExtractionState::kWideWindowSize : ExtractionState::kWindowSize;
    WindowModel model;
    for (const EarlierEntry& e : c.before)
      model.Wrote(e.in_window, e.wide ? ExtractionState::kWideWindowSize : ExtractionState::kWindowSize);

    // The probe: a few literals, then copies from before its start (some running on into its own
    // bytes) between ordinary ones.
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    Bytes expected;
    for (char ch : std::string("probe")) {
      FixedLiterals().Write(w, static_cast<uint8_t>(ch));
      expected.push_back(static_cast<uint8_t>(ch));
    }
    std::vector<std::pair<int, int>> matches = {{258, 32768}, {100, 20000}, {40, 7}, {200, 400}, {150, 32768},
                                                {258, 700}, {258, 1111}, {3, 1}};
    if (c.wide_probe) matches.insert(matches.begin() + 2, {{258, 65536}, {200, 40000}});
    for (auto [length, distance] : matches) {
      if (c.wide_probe) {
        WriteWideMatch(w, length, distance);
      } else {
        WriteMatch(w, FixedLiterals(), FixedDistances(), length, distance);
      }
      for (int i = 0; i < length; ++i) {
        const auto from = static_cast<int64_t>(expected.size()) - distance;
        expected.push_back(from >= 0 ? expected[static_cast<size_t>(from)] : model.slide[static_cast<size_t>(from + window)]);
      }
    }
    FixedLiterals().Write(w, 256);
    const Bytes probe = w.Finish();

    for (int path = 0; path < 3; ++path) {
      const bool fast_path = path > 0;
      SCOPED_TRACE(path == 0 ? "careful path alone" : path == 1 ? "fast path for any processor" : "fast path");
      SetInflateFastPathForTesting(fast_path);
      SetInflatePlainFastPathForTesting(path == 1);
      InflateHarness h;
      for (const EarlierEntry& e : c.before) {
        try {
          h.Run(e.stream, e.unpacked_size, e.wide ? InflateDeflate64 : Inflate);
        } catch (const EBiggerThanUncompressed&) {
        }
      }
      const Outcome got = h.Run(probe, 0x7FFFFFFF, c.wide_probe ? InflateDeflate64 : Inflate);
      SetInflateFastPathForTesting(true);
      SetInflatePlainFastPathForTesting(false);
      EXPECT_EQ(got.result, 0);
      EXPECT_EQ(got.output.size(), expected.size());
      EXPECT_TRUE(got.output == expected);
    }
  }
}

// --- The table builder ---------------------------------------------------------------------------

TEST(BuildHuffmanTable, ResultCodesAndLookupWidth) {
  struct Case {
    const char* name;
    std::vector<uint16_t> lengths;
    int32_t m_in;
    uint16_t result;
    int32_t m_out;
  } cases[] = {
      {"all lengths zero", {0, 0, 0}, 7, 0, 0},
      {"complete, width lowered to the longest code", {1, 2, 3, 3}, 7, 0, 3},
      {"complete, width raised to the shortest code", {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 2, 0, 4},
      {"single code of length 1", {0, 1}, 7, 0, 1},
      {"single code of length 2 (incomplete)", {2, 0}, 7, 1, 2},
      {"two codes of length 2 (incomplete)", {2, 2}, 6, 1, 2},
      {"over-subscribed", {1, 1, 1}, 7, 2, 1},
      {"over-subscribed at a longer length", {1, 2, 2, 2}, 7, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HuffmanTables t;
    int32_t m = c.m_in;
    const uint16_t r = BuildHuffmanTable(c.lengths.data(), static_cast<uint32_t>(c.lengths.size()),
                                         static_cast<uint32_t>(c.lengths.size()), nullptr, nullptr, t.Ref(), m);
    EXPECT_EQ(r, c.result);
    if (r <= 1) {
      EXPECT_EQ(m, c.m_out);
    } else {
      EXPECT_EQ(t.Get(), nullptr);
    }
  }
}

TEST(BuildHuffmanTable, EntriesFollowTheCanonicalCode) {
  // Lengths 2, 1, 3, 3 for symbols 0..3: codes 10, 0, 110, 111 (first bit first).
  const std::vector<uint16_t> lengths = {2, 1, 3, 3};
  HuffmanTables t;
  int32_t m = 3;
  ASSERT_EQ(BuildHuffmanTable(lengths.data(), 4, 4, nullptr, nullptr, t.Ref(), m), 0);
  ASSERT_EQ(m, 3);
  // The table is indexed by the next bits, first bit in the lowest position.
  struct Expect {
    uint32_t index;
    uint16_t symbol;
    uint8_t bits;
  } expects[] = {{0b000, 1, 1}, {0b010, 1, 1}, {0b001, 0, 2}, {0b101, 0, 2}, {0b011, 2, 3}, {0b111, 3, 3}};
  for (const Expect& e : expects) {
    EXPECT_EQ(t.Get()[e.index].Value, e.symbol) << "index " << e.index;
    EXPECT_EQ(t.Get()[e.index].Bits, e.bits) << "index " << e.index;
    EXPECT_EQ(t.Get()[e.index].Op, kOpLiteral);
  }
}

class AppServicesRecorder : public IAppServices {
public:
  int32_t MessageDlg(const std::string&, MsgDlgType, const std::vector<MsgDlgBtn>&) override { return mrOk; }
  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    boxes.push_back(text + "|" + caption + "|" + std::to_string(style));
    return IDOK;
  }
  bool SelectDirectory(std::string&, bool) override { return false; }
  bool OpenFileDialog(const std::string&, const std::string&, std::string&) override { return false; }
  void SetCursor(Cursor) override {}
  Cursor GetCursor() override { return Cursor::Default; }
  void ProcessMessages() override {}
  void Terminate(int) override {}
  std::vector<std::string> boxes;
};

TEST(BuildHuffmanTable, AllocationFailureShowsTheMessageAndGivesCode3) {
  auto recorder = std::make_shared<AppServicesRecorder>();
  SetAppServices(recorder);
  // Fifteen lengths 1..15 need a first-level table and subtables; let the second block fail.
  std::vector<uint16_t> lengths;
  for (uint16_t l = 1; l <= 15; ++l) lengths.push_back(l);
  lengths.push_back(15);
  HuffmanTables t;
  int32_t m = 9;
  SetHuffmanAllocationFailureForTesting(1);
  const uint16_t r = BuildHuffmanTable(lengths.data(), static_cast<uint32_t>(lengths.size()), 16, nullptr, nullptr,
                                       t.Ref(), m);
  SetHuffmanAllocationFailureForTesting(-1);
  SetAppServices(nullptr);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(t.Get(), nullptr);
  ASSERT_EQ(recorder->boxes.size(), 1u);
  EXPECT_EQ(recorder->boxes[0], "*** inflate out of memory ***|Error|0");
}

}  // namespace
}  // namespace corvina

#endif  // __has_include("zip/UnZipper.h")
