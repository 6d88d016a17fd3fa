// Method 12 through libbz2's streaming decompressor.
#ifdef CORVINA_WITH_BZIP2

#include <bzlib.h>

#include "decode/LibraryDecoders.h"
#include "decode/LibraryStream.h"

namespace corvina {

uint16_t Bunzip2(ExtractionState& state) {
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return kLibraryDecodeRefused;
  // Released on every way out, the size check's exception included.
  struct Release {
    bz_stream& stream;
    ~Release() { BZ2_bzDecompressEnd(&stream); }
  } release{stream};

  LibraryStream io(state);
  for (;;) {
    size_t in_size = 0;
    const uint8_t* in = io.Input(in_size);
    size_t room = 0;
    uint8_t* out = io.Room(room);
    stream.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
    stream.avail_in = static_cast<unsigned>(in_size);
    stream.next_out = reinterpret_cast<char*>(out);
    stream.avail_out = static_cast<unsigned>(room);
    const int rc = BZ2_bzDecompress(&stream);
    const size_t took = in_size - stream.avail_in;
    const size_t wrote = room - stream.avail_out;
    io.Took(took);
    io.Wrote(wrote);
    if (rc == BZ_STREAM_END) break;
    if (rc != BZ_OK) return kLibraryDecodeDataError;
    // The compressed data is used up and the library has nothing more to give: the stream was cut.
    if (in_size == 0 && wrote == 0) return kLibraryDecodeDataError;
  }
  io.Finish();
  return kLibraryDecodeOk;
}

}  // namespace corvina

#endif  // CORVINA_WITH_BZIP2
