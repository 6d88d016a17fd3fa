// Compression methods that a system library decodes: bzip2 (method 12, libbz2) and LZMA (method 14,
// liblzma). A build without one of the libraries (the Windows build has neither) leaves the method
// out, and entry extraction then treats it as any method it does not know.
//
// Each decoder reads the entry's compressed data and writes its output through the run's
// buffers (LibraryStream.h) and returns kLibraryDecodeOk when the library saw the end of its
// stream, kLibraryDecodeDataError for damaged or truncated data, kLibraryDecodeRefused when it
// could not start. The output is then checked like any other: CRC or authentication code.
#pragma once

#include <cstdint>

namespace corvina {

class ExtractionState;

using EntryDecoder = uint16_t (*)(ExtractionState& state);

// The decoder of method, or nullptr when this build has no library for it.
EntryDecoder LibraryDecoder(uint16_t method);

// The two decoders; each exists only in builds with its library (see LibraryDecoder).
uint16_t Bunzip2(ExtractionState& state);
// The entry's data: 2 bytes of version, 2 bytes of properties size (5), the properties, then the
// raw LZMA stream, which ends at the entry's unpacked size with or without an end marker.
uint16_t Unlzma(ExtractionState& state);

}  // namespace corvina
