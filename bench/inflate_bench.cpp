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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/ExtractionState.h"
#include "decode/Inflate.h"
#include "platform/Stream.h"
#include "zip/UnZipper.h"

namespace {

using namespace corvina;
using Bytes = std::vector<uint8_t>;

struct Entry {
  std::string name;
  uint16_t method = 0;
  uint32_t crc = 0;
  int32_t unpacked = 0;
  Bytes data;
};

uint32_t Le(const Bytes& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

// The largest entry of method 8 or 9, from the central directory and its local header.
bool FindLargest(const std::string& path, Entry& out) {
  std::ifstream file(path, std::ios::binary);
  const Bytes zip((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (zip.size() < 22) return false;
  size_t end = zip.size() - 22;
  while (end > 0 && Le(zip, end, 4) != 0x06054B50u) --end;
  size_t p = Le(zip, end + 16, 4);
  bool found = false;
  for (uint32_t i = 0, n = Le(zip, end + 10, 2); i < n && Le(zip, p, 4) == 0x02014B50u; ++i) {
    const uint32_t name_length = Le(zip, p + 28, 2);
    const uint16_t method = static_cast<uint16_t>(Le(zip, p + 10, 2));
    const auto unpacked = static_cast<int32_t>(Le(zip, p + 24, 4));
    if ((method == 8 || method == 9) && (!found || unpacked > out.unpacked)) {
      found = true;
      out.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(p + 46),
                      zip.begin() + static_cast<std::ptrdiff_t>(p + 46 + name_length));
      out.method = method;
      out.crc = Le(zip, p + 16, 4);
      out.unpacked = unpacked;
      const uint32_t packed = Le(zip, p + 20, 4);
      const size_t local = Le(zip, p + 42, 4);
      const size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
      out.data.assign(zip.begin() + static_cast<std::ptrdiff_t>(data),
                      zip.begin() + static_cast<std::ptrdiff_t>(data + packed));
    }
    p += 46 + name_length + Le(zip, p + 30, 2) + Le(zip, p + 32, 2);
  }
  return found;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of one decoding of the entry; false when the CRC does not match.
bool DecodeOnce(const Entry& e, double& seconds) {
  TUnZipper zipper(nullptr);
  zipper.DoProcessMessages = false;
  ExtractionState state(zipper);
  TMemoryStream archive(e.data);
  TMemoryStream output;
  output.SetSize(e.unpacked);
  output.Seek64(0, 0);
  zipper.CurrentEntry.PackedSize = static_cast<int32_t>(e.data.size());
  zipper.CurrentEntry.UnpackedSize = e.unpacked;
  zipper.CurrentEntry.Method = e.method;
  state.ArchiveStream = &archive;
  state.OutStream = &output;
  state.ResetForEntry();
  const auto start = std::chrono::steady_clock::now();
  const uint16_t result = e.method == 9 ? InflateDeflate64(state) : Inflate(state);
  seconds = Since(start);
  return result == 0 && ~zipper.RunningCrc == e.crc;
}

// The raw stream as a gzip file (no name, no time), for libdeflate-gunzip.
void WriteGzip(const Entry& e, const std::string& path) {
  Bytes gz = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  gz.insert(gz.end(), e.data.begin(), e.data.end());
  for (uint32_t v : {e.crc, static_cast<uint32_t>(e.unpacked)})
    for (int i = 0; i < 4; ++i) gz.push_back(static_cast<uint8_t>(v >> (8 * i)));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gz.data()),
                                              static_cast<std::streamsize>(gz.size()));
}

// Seconds of one run of a shell command; negative when it fails.
double TimeCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Since(start);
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

  Entry e;
  if (!FindLargest(archive, e)) {
    std::fprintf(stderr, "inflate_bench: no deflated entry in %s\n", archive.c_str());
    return 1;
  }
  int failures = 0;
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    double t = 0;
    if (!DecodeOnce(e, t)) ++failures;
    times.push_back(t);
  }
  const double ours = Median(times);
  std::printf("%s (method %u): %.1f MB from %.1f MB\n", e.name.c_str(), e.method, e.unpacked / 1e6,
              e.data.size() / 1e6);
  std::printf("in memory: median %.1f ms, %.0f MB/s%s\n", ours * 1e3, e.unpacked / ours / 1e6,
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
