// Times inflate on the largest deflated (method 8) or Deflate64 (method 9) entry of an archive:
//
// 1. In memory: the entry's compressed bytes through a real ExtractionState (CRC-32 and the output
//    flushes included, the output kept in memory), the median of the rounds in ms and MB/s.
// 2. Whole programs, for method 8: `zipread extract` of the archive into /dev/shm against
//    `libdeflate-gunzip -c` of the same raw deflate stream wrapped as a gzip file (CRC-32 checked by
//    both), taking turns round by round; the medians and their ratio. Skipped when
//    libdeflate-gunzip is not installed.
//
// Built by name, not by the test build:
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
//   cmake --build build-release --target inflate_bench zipread
//   zip -6 /dev/shm/big.zip BIG_FILE
//   build-release/inflate_bench /dev/shm/big.zip [ROUNDS] [ZIPREAD]   (9 rounds; zipread beside it)
// Exits with 1 when a decoding fails its CRC or a program fails.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "decode/Inflate.h"

namespace {

using namespace corvina;
using namespace corvina::bench;

// The largest entry of method 8 or 9.
bool FindLargest(const std::string& path, ArchiveEntry& out) {
  bool found = false;
  for (ArchiveEntry& e : ReadEntries(path)) {
    if ((e.method == 8 || e.method == 9) && (!found || e.unpacked_size > out.unpacked_size)) {
      out = std::move(e);
      found = true;
    }
  }
  return found;
}

// The raw stream as a gzip file (no name, no time), for libdeflate-gunzip.
void WriteGzip(const ArchiveEntry& e, const std::string& path) {
  Bytes gz = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  gz.insert(gz.end(), e.data.begin(), e.data.end());
  for (uint32_t v : {e.crc, e.unpacked_size})
    for (int i = 0; i < 4; ++i) gz.push_back(static_cast<uint8_t>(v >> (8 * i)));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gz.data()),
                                              static_cast<std::streamsize>(gz.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: inflate_bench ARCHIVE [ROUNDS] [ZIPREAD]\n");
    return 2;
  }
  const std::string archive = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  std::string zipread = argc > 3 ? argv[3] : std::string(argv[0]);
  if (argc <= 3) zipread = zipread.substr(0, zipread.find_last_of('/') + 1) + "zipread";

  ArchiveEntry e;
  if (!FindLargest(archive, e)) {
    std::fprintf(stderr, "inflate_bench: no deflated entry in %s\n", archive.c_str());
    return 1;
  }
  const Timing timing =
      TimeDecoding(e, [&](ExtractionState& state) { return (e.method == 9 ? InflateDeflate64(state) : Inflate(state)) == 0; },
                   rounds);
  int failures = timing.ok ? 0 : 1;
  const double ours = timing.median;
  std::printf("%s (method %u): %.1f MB from %.1f MB\n", e.name.c_str(), e.method, e.unpacked_size / 1e6,
              e.data.size() / 1e6);
  std::printf("in memory: median %.1f ms, %.0f MB/s%s\n", ours * 1e3, e.unpacked_size / ours / 1e6,
              failures ? "  CRC MISMATCH" : "");

  if (e.method != 8 || std::system("command -v libdeflate-gunzip >/dev/null 2>&1") != 0) return failures ? 1 : 0;
  const std::string gz = "/dev/shm/inflate_bench.gz";
  const std::string out = "/dev/shm/inflate_bench.d";
  WriteGzip(e, gz);
  const std::string run_zipread = "rm -rf " + out + " && '" + zipread + "' extract -d " + out + " '" + archive +
                                  "' '" + e.name + "' >/dev/null";
  const std::string run_gunzip = "libdeflate-gunzip -c " + gz + " > /dev/shm/inflate_bench.out";
  std::vector<double> mine, theirs;
  for (int i = 0; i < rounds; ++i) {
    const double a = TimeCommand(run_zipread);
    const double b = TimeCommand(run_gunzip);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "inflate_bench: %s failed\n", a < 0 ? "zipread" : "libdeflate-gunzip");
      ++failures;
      break;
    }
    mine.push_back(a);
    theirs.push_back(b);
  }
  if (!mine.empty()) {
    std::printf("zipread extract: median %.3f s; libdeflate-gunzip: median %.3f s; ratio %.2f (%d rounds)\n",
                Median(mine), Median(theirs), Median(mine) / Median(theirs), static_cast<int>(mine.size()));
  }
  std::system(("rm -rf " + out + " " + gz + " /dev/shm/inflate_bench.out").c_str());
  return failures ? 1 : 0;
}
