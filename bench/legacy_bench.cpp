// Times the legacy decoders (explode, unshrink, unreduce) on TEST.EXE of the PKZIP for DOS corpus
// (2,426,368 bytes), beside Info-ZIP `unzip -p` on the same entry when that program is installed.
// Each decoder runs on the entry's compressed bytes held in memory, through a real ExtractionState
// (CRC-32 and output flushes included, the output kept in memory); the median of the rounds is
// printed. unzip's time includes its start and its reading of the archive, so it flatters us a
// little on small inputs; on 2.4 MB the decoding dominates.
//
// Built by name, not by the test build:
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
//   cmake --build build-release --target legacy_bench
//   build-release/legacy_bench [CORPUS_DIR] [ROUNDS]      (default ../shared/corpus/pkzip-dos, 9 rounds)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "decode/Explode.h"
#include "decode/Unreduce.h"
#include "decode/Unshrink.h"

namespace {

using namespace corvina;
using namespace corvina::bench;

// The decoder of the entry's method, run on the state (its CRC tells whether it succeeded).
bool DecodeLegacy(ExtractionState& state, uint16_t method) {
  if (method == 1) {
    Unshrink(state);
  } else if (method >= 2 && method <= 5) {
    Unreduce(state);
  } else {
    Explode(state);
  }
  return true;
}

// The median of unzip -p of the entry over the rounds; negative when unzip is missing or fails.
double TimeUnzip(const std::string& archive, int rounds) {
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) return -1;
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const double t = TimeCommand("unzip -p '" + archive + "' TEST.EXE >/dev/null");
    if (t < 0) return -1;
    times.push_back(t);
  }
  return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = argc > 1 ? argv[1] : "../shared/corpus/pkzip-dos";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  const struct {
    const char* label;
    const char* archive;
  } cases[] = {
      {"explode (4K, two trees)", "PKZ110EI.ZIP"},
      {"unshrink", "PKZ110ES.ZIP"},
      {"unreduce (factor 1)", "PKZ90B1.ZIP"},
      {"unreduce (factor 4)", "PKZ90B4.ZIP"},
  };
  std::printf("%-26s %-14s %10s %10s %8s\n", "decoder", "archive", "ours ms", "unzip ms", "ratio");
  int failures = 0;
  for (const auto& c : cases) {
    const std::string path = corpus + "/" + c.archive;
    const std::vector<ArchiveEntry> entries = ReadEntries(path);
    const auto e = std::find_if(entries.begin(), entries.end(), [](const ArchiveEntry& x) { return x.name == "TEST.EXE"; });
    if (e == entries.end()) {
      std::printf("%-26s %-14s  (TEST.EXE not found)\n", c.label, c.archive);
      ++failures;
      continue;
    }
    const Timing timing = TimeDecoding(*e, [&](ExtractionState& state) { return DecodeLegacy(state, e->method); }, rounds);
    const double ours = timing.median;
    const bool ok = timing.ok;
    const double unzip = TimeUnzip(path, rounds);
    if (!ok) ++failures;
    if (unzip > 0) {
      std::printf("%-26s %-14s %10.2f %10.2f %8.2f%s\n", c.label, c.archive, ours * 1e3, unzip * 1e3, unzip / ours,
                  ok ? "" : "  CRC MISMATCH");
    } else {
      std::printf("%-26s %-14s %10.2f %10s %8s%s\n", c.label, c.archive, ours * 1e3, "-", "-", ok ? "" : "  CRC MISMATCH");
    }
  }
  return failures == 0 ? 0 : 1;
}
