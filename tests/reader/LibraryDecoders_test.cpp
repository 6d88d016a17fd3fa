// The decoders that libbz2 and liblzma run, over an extraction state on memory streams: whole
// streams of many input and output chunks, LZMA with and without its end marker, and damaged,
// cut and refused input, each with the result code and the output it leaves. The streams are made
// here with the same libraries' encoders (7-Zip's and Python's archives are in ZipreadCli_test).
// A build without the libraries (the Windows build) checks only that it has no decoder for them.
#include <gtest/gtest.h>

#include "decode/LibraryDecoders.h"

#if defined(CORVINA_WITH_BZIP2) && defined(CORVINA_WITH_LZMA)

#include <bzlib.h>
#include <lzma.h>

#include <string>
#include <vector>

#include "decode/DecodeErrors.h"
#include "decode/ExtractionState.h"
#include "decode/LibraryStream.h"
#include "platform/Exception.h"
#include "platform/Stream.h"
#include "support/InfoZipArchive.h"
#include "support/ZipWriter.h"
#include "zip/UnZipper.h"

namespace corvina {
namespace {

struct Decoded {
  uint16_t result = 0;
  bool refused = false;  // the reader's own exception ended the run
  std::string output;
  uint32_t crc = 0;
};

Decoded Decode(EntryDecoder decoder, const std::string& packed, int32_t unpacked_size) {
  TUnZipper zipper(nullptr);
  zipper.DoProcessMessages = false;
  ExtractionState state(zipper);
  TMemoryStream archive(std::vector<uint8_t>(packed.begin(), packed.end()));
  TMemoryStream output;
  zipper.CurrentEntry.PackedSize = static_cast<int32_t>(packed.size());
  zipper.CurrentEntry.UnpackedSize = unpacked_size;
  state.ArchiveStream = &archive;
  state.OutStream = &output;
  state.ResetForEntry();
  Decoded d;
  try {
    d.result = decoder(state);
  } catch (const EBiggerThanUncompressed&) {
    d.refused = true;
  }
  d.output.assign(output.Data().begin(), output.Data().end());
  d.crc = ~zipper.RunningCrc;
  return d;
}

std::string Bzip2(const std::string& plain) {
  std::string out(plain.size() + plain.size() / 100 + 600, '\0');
  unsigned size = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(plain.data()),
                                     static_cast<unsigned>(plain.size()), 9, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

// The ZIP form of an LZMA entry: version 2 bytes, properties size, properties, the raw stream,
// with or without the end marker.
std::string Lzma(const std::string& plain, bool end_marker) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  options.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint8_t properties[5];
  lzma_filter plain_filter = {LZMA_FILTER_LZMA1, &options};
  EXPECT_EQ(lzma_properties_encode(&plain_filter, properties), LZMA_OK);
  std::string out(plain.size() + plain.size() / 2 + 1024, '\0');
  size_t size = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                                   reinterpret_cast<uint8_t*>(out.data()), &size, out.size()),
            LZMA_OK);
  out.resize(size);
  return std::string("\x09\x14\x05\x00", 4) + std::string(reinterpret_cast<const char*>(properties), 5) + out;
}

TEST(LibraryDecoders, EachMethodHasItsDecoderAndNoOther) {
  EXPECT_EQ(LibraryDecoder(12), Bunzip2);
  EXPECT_EQ(LibraryDecoder(14), Unlzma);
  for (uint16_t method : {0, 8, 9, 95, 98, 99}) EXPECT_EQ(LibraryDecoder(method), nullptr) << method;
}

TEST(LibraryDecoders, WholeStreamsOfManyChunks) {
  const std::string text = testing::PseudoRandom(100000, 5, 4);
  const std::string noise = testing::PseudoRandom(70000, 6, 256);
  struct Case {
    const char* what;
    EntryDecoder decoder;
    std::string packed;
    std::string plain;
  };
  const Case cases[] = {
      {"bzip2 text", Bunzip2, Bzip2(text), text},
      {"bzip2 noise", Bunzip2, Bzip2(noise), noise},
      {"bzip2 empty", Bunzip2, Bzip2(""), ""},
      {"bzip2 with bytes after the stream", Bunzip2, Bzip2(text) + "after", text},
      {"LZMA with end marker", Unlzma, Lzma(noise, true), noise},
      {"LZMA without end marker", Unlzma, Lzma(text, false), text},
      {"LZMA empty", Unlzma, Lzma("", true), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = Decode(c.decoder, c.packed, static_cast<int32_t>(c.plain.size()));
    EXPECT_EQ(d.result, kLibraryDecodeOk);
    EXPECT_FALSE(d.refused);
    EXPECT_TRUE(d.output == c.plain) << d.output.size() << " bytes of " << c.plain.size();
    EXPECT_EQ(d.crc, testing::SimpleCrc32(c.plain));
  }
}

TEST(LibraryDecoders, DamagedCutAndRefusedStreams) {
  const std::string text = testing::PseudoRandom(60000, 7, 4);
  const std::string bz = Bzip2(text);
  const std::string lz = Lzma(text, true);
  std::string bz_damaged = bz;
  bz_damaged[bz.size() / 2] ^= 0x55;
  std::string lz_damaged = lz;
  lz_damaged[20] ^= 0x55;
  std::string lz_bad_properties = lz;
  lz_bad_properties[2] = 4;
  std::string lz_bad_lc = lz;
  lz_bad_lc[4] = static_cast<char>(0xFF);
  const int32_t size = static_cast<int32_t>(text.size());
  // kBigger: the output would pass the entry's size (the size check stops it); kFails: a data
  // error or kBigger, whichever the damage gives first.
  enum Outcome { kDataError, kRefused, kBigger, kFails };
  struct Case {
    const char* what;
    EntryDecoder decoder;
    std::string packed;
    int32_t unpacked;
    Outcome outcome;
  };
  const Case cases[] = {
      {"bzip2 damaged", Bunzip2, bz_damaged, size, kFails},
      {"bzip2 cut", Bunzip2, bz.substr(0, bz.size() - 10), size, kDataError},
      {"bzip2 nothing", Bunzip2, "", size, kDataError},
      {"bzip2 bigger than the entry says", Bunzip2, bz, size - 1, kBigger},
      {"LZMA damaged", Unlzma, lz_damaged, size, kFails},
      {"LZMA cut", Unlzma, lz.substr(0, lz.size() - 10), size, kDataError},
      {"LZMA header cut", Unlzma, lz.substr(0, 6), size, kDataError},
      {"LZMA properties of another size", Unlzma, lz_bad_properties, size, kRefused},
      {"LZMA properties out of range", Unlzma, lz_bad_lc, size, kRefused},
      // The decoder stops at the entry's size, where the end marker is not: damaged data.
      {"LZMA longer than the entry says", Unlzma, lz, size - 1, kDataError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = Decode(c.decoder, c.packed, c.unpacked);
    switch (c.outcome) {
      case kDataError: EXPECT_TRUE(!d.refused && d.result == kLibraryDecodeDataError) << d.result; break;
      case kRefused: EXPECT_TRUE(!d.refused && d.result == kLibraryDecodeRefused) << d.result; break;
      case kBigger: EXPECT_TRUE(d.refused); break;
      case kFails: EXPECT_TRUE(d.refused || d.result == kLibraryDecodeDataError) << d.result; break;
    }
    EXPECT_LT(d.output.size(), text.size());
  }
}

}  // namespace
}  // namespace corvina

#else

namespace corvina {
namespace {

TEST(LibraryDecoders, ABuildWithoutTheLibrariesHasNoDecoderForTheirMethods) {
  EXPECT_EQ(LibraryDecoder(12), nullptr);
  EXPECT_EQ(LibraryDecoder(14), nullptr);
}

}  // namespace
}  // namespace corvina

#endif
