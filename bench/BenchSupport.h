// What the decoder benchmarks share: reading an archive's entries with their compressed bytes (the
// tests' reader),
// timing a decoder on one entry through a real ExtractionState (CRC-32 and output flushes included,
// the output kept in memory), timing a shell command, and the median of the rounds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/ExtractionState.h"
#include "platform/Stream.h"
#include "support/InfoZipArchive.h"
#include "zip/UnZipper.h"

namespace corvina::bench {

using Bytes = std::vector<uint8_t>;

using ArchiveEntry = testing::RawEntry;

// Every entry of an archive (without an archive comment), with its compressed bytes; none when the
// file is not such an archive.
inline std::vector<ArchiveEntry> ReadEntries(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  try {
    return testing::ReadRawEntries(Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
  } catch (const std::exception&) {
    return {};
  }
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median seconds of rounds decodings of the entry by decode (which takes the state and says
// whether the decoder succeeded), and whether every one succeeded with the entry's CRC.
struct Timing {
  double median = 0;
  bool ok = true;
};

template <class Decode>
Timing TimeDecoding(const ArchiveEntry& e, Decode decode, int rounds) {
  Timing timing;
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    TUnZipper zipper(nullptr);
    zipper.DoProcessMessages = false;
    ExtractionState state(zipper);
    TMemoryStream archive(e.data);
    TMemoryStream output;
    output.SetSize(e.unpacked_size);
    output.Seek64(0, 0);
    zipper.CurrentEntry.PackedSize = static_cast<int32_t>(e.data.size());
    zipper.CurrentEntry.UnpackedSize = e.unpacked_size;
    zipper.CurrentEntry.BitFlags = e.flags;
    zipper.CurrentEntry.Method = e.method;
    state.ArchiveStream = &archive;
    state.OutStream = &output;
    state.ResetForEntry();
    const auto start = std::chrono::steady_clock::now();
    const bool succeeded = decode(state);
    times.push_back(Since(start));
    if (!succeeded || ~zipper.RunningCrc != e.crc) timing.ok = false;
  }
  timing.median = Median(times);
  return timing;
}

// Seconds of one run of a shell command; negative when it fails.
inline double TimeCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Since(start);
}

}  // namespace corvina::bench
