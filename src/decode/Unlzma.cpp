// Method 14 through liblzma's raw decoder. The ZIP form puts a small header before the raw LZMA1
// stream: the LZMA SDK version (2 bytes), the size of the properties (2 bytes, 5 for LZMA1) and
// the properties (the lc/lp/pb byte and the dictionary size). Bit 1 of the entry's flags says the
// stream ends with an end marker; the decoder is given the unpacked size either way and accepts
// the marker when it comes right there, so both forms decode and nothing may run past the size.
#ifdef CORVINA_WITH_LZMA

#include <lzma.h>

#include <algorithm>
#include <cstdlib>

#include "decode/LibraryDecoders.h"
#include "decode/LibraryStream.h"

namespace corvina {
namespace {

constexpr size_t kLzmaPropertiesSize = 5;

}  // namespace

uint16_t Unlzma(ExtractionState& state) {
  LibraryStream io(state);
  uint8_t header[4 + kLzmaPropertiesSize];
  if (!io.ReadExact(header, 4)) return kLibraryDecodeDataError;
  const size_t properties_size = header[2] | static_cast<size_t>(header[3]) << 8;
  if (properties_size != kLzmaPropertiesSize) return kLibraryDecodeRefused;
  if (!io.ReadExact(header + 4, kLzmaPropertiesSize)) return kLibraryDecodeDataError;

  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, header + 4, kLzmaPropertiesSize) != LZMA_OK)
    return kLibraryDecodeRefused;
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  // UncompLeft holds the entry's unpacked size until a decoder counts it down; this one does not.
  const uint64_t unpacked = static_cast<uint32_t>(state.UncompLeft);
  // No match reaches further back than the output so far, so a dictionary larger than the entry is
  // never used; a damaged or hostile header that asks for up to 4 GiB of it gets what the entry
  // can use.
  options->dict_size = static_cast<uint32_t>(
      std::min<uint64_t>(options->dict_size, std::max<uint64_t>(unpacked, LZMA_DICT_SIZE_MIN)));
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options->ext_size_low = static_cast<uint32_t>(unpacked);
  options->ext_size_high = static_cast<uint32_t>(unpacked >> 32);

  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret started = lzma_raw_decoder(&stream, filters);
  std::free(options);  // the decoder keeps its own copy
  if (started != LZMA_OK) return kLibraryDecodeRefused;
  struct Release {
    lzma_stream& stream;
    ~Release() { lzma_end(&stream); }
  } release{stream};

  for (;;) {
    size_t in_size = 0;
    stream.next_in = io.Input(in_size);
    stream.avail_in = in_size;
    size_t room = 0;
    stream.next_out = io.Room(room);
    stream.avail_out = room;
    const lzma_ret rc = lzma_code(&stream, LZMA_RUN);
    const size_t took = in_size - stream.avail_in;
    const size_t wrote = room - stream.avail_out;
    io.Took(took);
    io.Wrote(wrote);
    if (rc == LZMA_STREAM_END) break;
    if (rc != LZMA_OK) return kLibraryDecodeDataError;
    if (in_size == 0 && wrote == 0) return kLibraryDecodeDataError;
  }
  io.Finish();
  return kLibraryDecodeOk;
}

}  // namespace corvina

#endif  // CORVINA_WITH_LZMA
