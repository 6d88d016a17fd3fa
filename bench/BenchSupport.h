// What the decoder benchmarks share: reading an archive's entries with their compressed bytes,
// timing a decoder on one entry through a real ExtractionState (CRC-32 and output flushes included,
// the output kept in memory), timing a shell command, and the median of the rounds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/ExtractionState.h"
#include "platform/Stream.h"
#include "zip/UnZipper.h"

namespace corvina::bench {

using Bytes = std::vector<uint8_t>;

struct ArchiveEntry {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  int32_t unpacked = 0;
  Bytes data;  // the compressed bytes
};

inline uint32_t Le(const Bytes& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

// Every entry of an archive, from its central directory and local headers (empty when the file is
// not an archive).
inline std::vector<ArchiveEntry> ReadEntries(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const Bytes zip((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<ArchiveEntry> entries;
  if (zip.size() < 22) return entries;
  size_t end = zip.size() - 22;
  while (end > 0 && Le(zip, end, 4) != 0x06054B50u) --end;
  size_t p = Le(zip, end + 16, 4);
  for (uint32_t i = 0, n = Le(zip, end + 10, 2); i < n && Le(zip, p, 4) == 0x02014B50u; ++i) {
    const uint32_t name_length = Le(zip, p + 28, 2);
    ArchiveEntry e;
    e.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(p + 46),
                  zip.begin() + static_cast<std::ptrdiff_t>(p + 46 + name_length));
    e.flags = static_cast<uint16_t>(Le(zip, p + 8, 2));
    e.method = static_cast<uint16_t>(Le(zip, p + 10, 2));
    e.crc = Le(zip, p + 16, 4);
    const uint32_t packed = Le(zip, p + 20, 4);
    e.unpacked = static_cast<int32_t>(Le(zip, p + 24, 4));
    const size_t local = Le(zip, p + 42, 4);
    const size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
    e.data.assign(zip.begin() + static_cast<std::ptrdiff_t>(data),
                  zip.begin() + static_cast<std::ptrdiff_t>(data + packed));
    entries.push_back(std::move(e));
    p += 46 + name_length + Le(zip, p + 30, 2) + Le(zip, p + 32, 2);
  }
  return entries;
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
    output.SetSize(e.unpacked);
    output.Seek64(0, 0);
    zipper.CurrentEntry.PackedSize = static_cast<int32_t>(e.data.size());
    zipper.CurrentEntry.UnpackedSize = e.unpacked;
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
