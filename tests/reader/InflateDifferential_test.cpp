// Inflate against Info-ZIP `zip` on many generated buffers: every kind of data that drives a
// different path of the decoder (noise: literals and stored blocks; text: short matches; runs of
// one byte and of short patterns: overlapping copies of every distance below eight; repeats from
// far back: copies whose source wraps round the window), at sizes around the window and the output
// piece (16000 bytes), at the levels that make stored-only, fast and thorough streams. Each stream
// must decode to the original bytes with its CRC, and reach the output file in whole 16000-byte
// pieces (the piece size that the progress events count in) with only the last one shorter.
// The same buffers compressed by another encoder (libdeflate-gzip, whose blocks, code lengths and
// matches are chosen differently), also at sizes where the decoder's buffer of four windows starts
// over. Deflate64 the same way against 7-Zip, which writes it: each entry must decode to exactly the
// file 7-Zip itself extracts.
#include <gtest/gtest.h>
#if __has_include("zip/UnZipper.h")

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/ExtractionState.h"
#include "decode/Inflate.h"
#include "platform/Stream.h"
#include "support/CountingStream.h"
#include "support/InfoZipArchive.h"
#include "zip/UnZipper.h"

namespace corvina {
namespace {

using Bytes = std::vector<uint8_t>;

template <class T>
T& Deref(T& x) { return x; }
template <class T>
T& Deref(T* x) { return *x; }
template <class T>
T& Deref(const std::unique_ptr<T>& x) { return *x; }

struct Generator {
  const char* name;
  Bytes (*make)(size_t size);
};

uint32_t Next(uint32_t& x) {
  x = x * 1664525u + 1013904223u;
  return x >> 8;
}

const Generator kGenerators[] = {
    {"noise", [](size_t n) {
       Bytes b(n);
       uint32_t x = 7;
       for (auto& c : b) c = static_cast<uint8_t>(Next(x));
       return b;
     }},
    {"text", [](size_t n) {
       const std::string words[] = {"archive ", "window ", "setup ", "Corvina ", "the ", "of ", "inflate\n"};
       Bytes b;
       uint32_t x = 11;
       while (b.size() < n) {
         const std::string& w = words[Next(x) % 7];
         b.insert(b.end(), w.begin(), w.end());
       }
       b.resize(n);
       return b;
     }},
    {"runs and short patterns", [](size_t n) {
       // Runs of one byte and repeats of patterns 2..9 bytes long, each a few hundred bytes.
       Bytes b;
       uint32_t x = 13;
       while (b.size() < n) {
         const size_t period = 1 + Next(x) % 9;
         const size_t length = 3 + Next(x) % 400;
         Bytes pattern(period);
         for (auto& c : pattern) c = static_cast<uint8_t>(Next(x));
         for (size_t i = 0; i < length && b.size() < n; ++i) b.push_back(pattern[i % period]);
       }
       return b;
     }},
    {"repeats from far back", [](size_t n) {
       // A 30000-byte block of noise, then pieces copied from 20000..32768 bytes back, cut with
       // a little noise so that the matches start at every offset.
       Bytes b;
       uint32_t x = 17;
       while (b.size() < n && b.size() < 30000) b.push_back(static_cast<uint8_t>(Next(x)));
       while (b.size() < n) {
         const size_t back = std::min<size_t>(20000 + Next(x) % 12768, b.size());
         const size_t length = 3 + Next(x) % 300;
         for (size_t i = 0; i < length && b.size() < n; ++i) {
           const uint8_t c = b[b.size() - back];
           b.push_back(c);
         }
         b.push_back(static_cast<uint8_t>(Next(x)));
       }
       b.resize(n);
       return b;
     }},
};

const size_t kSizes[] = {0, 1, 3, 9, 300, 15999, 16000, 16001, 32767, 32768, 32769, 48000, 100003};

// Decodes one raw entry with the given decoder; the output, and whether the result, the CRC and the
// output pieces were right.
template <class Entry>
void ExpectDecodes(const Entry& entry, uint16_t (*decoder)(ExtractionState&), const Bytes& original) {
  TUnZipper zipper(nullptr);
  ExtractionState state(zipper);
  TMemoryStream archive_stream(entry.data);
  testing::CountingStream output;
  Deref(zipper.CurrentEntry).PackedSize = static_cast<int32_t>(entry.data.size());
  Deref(zipper.CurrentEntry).UnpackedSize = static_cast<int32_t>(entry.unpacked_size);
  Deref(zipper.CurrentEntry).BitFlags = 0;
  state.ArchiveStream = &archive_stream;
  state.OutStream = &output;
  state.ResetForEntry();
  ASSERT_EQ(decoder(state), 0);
  EXPECT_EQ(output.Data().size(), original.size());
  EXPECT_TRUE(output.Data() == original);
  EXPECT_EQ(~zipper.RunningCrc, entry.crc);
  for (size_t k = 0; k + 1 < output.writes.size(); ++k) EXPECT_EQ(output.writes[k], 16000) << "piece " << k;
}

TEST(InflateDifferential, GeneratedBuffersDecodeToTheOriginalInWholePieces) {
  if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  testing::TempDir dir;
  std::vector<std::pair<std::string, Bytes>> files;
  std::string names;
  for (const Generator& g : kGenerators) {
    for (size_t size : kSizes) {
      const std::string name = std::string(g.name).substr(0, 4) + "-" + std::to_string(size) + ".bin";
      const Bytes data = g.make(size);
      testing::WriteBytes(dir.Path() / name, data);
      files.emplace_back(name, data);
      names += " " + name;
    }
  }
  for (int level : {0, 1, 6, 9}) {
    SCOPED_TRACE("zip -" + std::to_string(level));
    const std::string archive = "l" + std::to_string(level) + ".zip";
    ASSERT_TRUE(testing::RunZip(dir.Path(), "-" + std::to_string(level) + " " + archive + names));
    const auto entries = testing::ReadRawEntries(testing::ReadBytes(dir.Path() / archive));
    ASSERT_EQ(entries.size(), files.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& entry = entries[i];
      SCOPED_TRACE(entry.name);
      ASSERT_EQ(entry.name, files[i].first);
      if (entry.method != 8) continue;  // zip stores what it cannot shrink; the stored path is not inflate's
      ExpectDecodes(entry, Inflate, files[i].second);
    }
  }
}

bool LibdeflateAvailable() { return std::system("libdeflate-gzip -h >/dev/null 2>&1") == 0; }

// The raw deflate stream of a gzip file, with the CRC and size of its trailer.
struct GzipMember {
  Bytes data;
  uint32_t crc = 0;
  uint32_t unpacked_size = 0;
};

GzipMember ReadGzip(const Bytes& gz) {
  GzipMember m;
  if (gz.size() < 18 || gz[0] != 0x1F || gz[1] != 0x8B || gz[2] != 8) return m;
  const uint8_t flags = gz[3];
  size_t at = 10;
  if (flags & 0x04) at += 2 + (gz[at] | gz[at + 1] << 8);  // extra field
  for (uint8_t text_field : {uint8_t{0x08}, uint8_t{0x10}}) {  // name, comment
    if (flags & text_field)
      while (gz.at(at++) != 0) {
      }
  }
  if (flags & 0x02) at += 2;  // header CRC
  auto le32 = [&](size_t i) { return uint32_t(gz[i]) | uint32_t(gz[i + 1]) << 8 | uint32_t(gz[i + 2]) << 16 | uint32_t(gz[i + 3]) << 24; };
  m.data.assign(gz.begin() + static_cast<long>(at), gz.end() - 8);
  m.crc = le32(gz.size() - 8);
  m.unpacked_size = le32(gz.size() - 4);
  return m;
}

TEST(InflateDifferential, AnotherEncodersStreamsDecodeToTheOriginalInWholePieces) {
  if (!LibdeflateAvailable()) GTEST_SKIP() << "libdeflate-gzip is not installed";
  testing::TempDir dir;
  std::vector<size_t> sizes(std::begin(kSizes), std::end(kSizes));
  sizes.insert(sizes.end(), {131071, 131072, 131073, 300007});
  for (const Generator& g : kGenerators) {
    for (size_t size : sizes) {
      const Bytes data = g.make(size);
      const std::string name = std::string(g.name).substr(0, 4) + "-" + std::to_string(size) + ".bin";
      testing::WriteBytes(dir.Path() / name, data);
      for (int level : {1, 6, 12}) {
        SCOPED_TRACE(name + ", libdeflate-gzip -" + std::to_string(level));
        const std::string gz = name + "." + std::to_string(level) + ".gz";
        const std::string command = "cd '" + dir.Path().string() + "' && libdeflate-gzip -" + std::to_string(level) +
                                    " -c " + name + " > " + gz;
        ASSERT_EQ(std::system(command.c_str()), 0);
        const GzipMember member = ReadGzip(testing::ReadBytes(dir.Path() / gz));
        ASSERT_EQ(member.unpacked_size, data.size());
        ExpectDecodes(member, Inflate, data);
      }
    }
  }
}

bool SevenZipAvailable() { return std::system("7zz >/dev/null 2>&1") == 0; }

// Deflate64's own reach: repeats from 33000..65536 bytes back (distance codes 30 and 31) and long
// runs (lengths past 258), with the generators above, at sizes around its 64 KiB window.
TEST(InflateDifferential, SevenZipDeflate64DecodesToTheFilesSevenZipExtracts) {
  if (!SevenZipAvailable()) GTEST_SKIP() << "7-Zip (7zz) is not installed";
  testing::TempDir dir;
  std::vector<Generator> generators(std::begin(kGenerators), std::end(kGenerators));
  generators.push_back({"wide repeats", [](size_t n) {
                          Bytes b;
                          uint32_t x = 19;
                          while (b.size() < n && b.size() < 66000) b.push_back(static_cast<uint8_t>(Next(x)));
                          while (b.size() < n) {
                            const size_t back = std::min<size_t>(33000 + Next(x) % 32537, b.size());
                            const size_t length = 3 + Next(x) % 2000;
                            for (size_t i = 0; i < length && b.size() < n; ++i) b.push_back(b[b.size() - back]);
                            b.push_back(static_cast<uint8_t>(Next(x)));
                          }
                          b.resize(n);
                          return b;
                        }});
  generators.push_back({"long runs", [](size_t n) {
                          Bytes b;
                          uint32_t x = 23;
                          while (b.size() < n) b.insert(b.end(), 1000 + Next(x) % 90000, static_cast<uint8_t>(Next(x)));
                          b.resize(n);
                          return b;
                        }});
  std::string names;
  for (const Generator& g : generators) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{300}, size_t{65535}, size_t{65536}, size_t{65537},
                        size_t{200003}}) {
      const std::string name = std::string(g.name).substr(0, 4) + "-" + std::to_string(size) + ".bin";
      std::filesystem::create_directories(dir.Path() / "in");
      testing::WriteBytes(dir.Path() / "in" / name, g.make(size));
      names += " " + name;
    }
  }
  int wide_entries = 0;
  for (int level : {1, 5, 9}) {
    SCOPED_TRACE("7zz -mx" + std::to_string(level));
    const std::string archive = "x" + std::to_string(level) + ".zip";
    const std::string out = "out" + std::to_string(level);
    const std::string command = "cd '" + dir.Path().string() + "/in' && 7zz a -tzip -mm=Deflate64 -mx" +
                                std::to_string(level) + " ../" + archive + names + " >/dev/null 2>&1 && cd .. && 7zz x -o" +
                                out + " " + archive + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const auto& entry : testing::ReadRawEntries(testing::ReadBytes(dir.Path() / archive))) {
      SCOPED_TRACE(entry.name);
      if (entry.method != 9) continue;  // 7-Zip stores what it cannot shrink
      ++wide_entries;
      ExpectDecodes(entry, InflateDeflate64, testing::ReadBytes(dir.Path() / out / entry.name));
    }
  }
  EXPECT_GT(wide_entries, 50);
}

}  // namespace
}  // namespace corvina

#endif  // __has_include("zip/UnZipper.h")
