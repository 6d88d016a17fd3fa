// Decoding ahead: while the extraction thread does the file-system work of one entry (its folder,
// its file, the date and the attributes), the run's second thread inflates the next entry to be
// extracted into memory. When that entry's turn comes and the result is sound, its bytes go to the
// output file in place of decoding, through the same pieces, checks and events as the decoder's;
// anything else drops the result and the entry is decoded in turn as always, so every outcome is
// what it would have been without decoding ahead.
//
// Choices a reader would not guess:
// - Only small deflated entries of a one-volume archive are decoded ahead (see Suits): not
//   encrypted, no data descriptor, at most kMaxUnpackedSize bytes, so the two results held at once
//   (the one in turn and the one being made) cost little memory and nothing waits on a volume.
// - The second thread reads the archive with positioned reads on the archive's own handle
//   (FileHandle::ReadAt), so the extraction thread's position and buffer are never touched and no
//   second file is opened. Where the platform has no positioned read, nothing is decoded ahead.
// - A result is sound when it is for the same entry (index, local offset, sizes, CRC, method,
//   flags), its data began where the extraction thread found the entry's data, inflate ended with
//   result 0 and no exception, and the size and the CRC-32 are the entry's. The bytes are checked
//   again on the way out: the CRC, the size check and the short-write check run as for any entry.
// - Afterwards the run looks as the decoder would have left it: the compressed bytes left, the
//   archive's position, the window of the last 32 KiB (which the run keeps between entries), and the
//   reads' BeforeRead calls made between the same pieces of output.
// - The entry in turn is settled (waited for, or decoded here when the thread has not begun it)
//   before the next one is handed over, as the thread runs one job at a time; a decode the run no
//   longer wants is not begun at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/ExtractionState.h"
#include "decode/JobThread.h"

namespace corvina {

class FileHandle;
class TStream;
class TZipHeaderInfo;

class EntryPreDecoder {
public:
  static constexpr int64_t kMaxUnpackedSize = 64 * 1024;

  // Decodes ahead on thread, reading archive (the handle of the run's one-volume archive).
  EntryPreDecoder(FileHandle& archive, JobThread& thread);
  // Takes back a decode in hand; one the thread has not begun is dropped unrun.
  ~EntryPreDecoder();
  EntryPreDecoder(const EntryPreDecoder&) = delete;
  EntryPreDecoder& operator=(const EntryPreDecoder&) = delete;

  // True for an entry that may be decoded ahead.
  static bool Suits(const TZipHeaderInfo& entry);

  // Before the entry at index is extracted: settles the decode in hand (keeping its result when it
  // is for index), then, when next (the entry to be extracted after it, or null) suits, hands it
  // to the thread.
  void Advance(int32_t index, int32_t next_index, const TZipHeaderInfo* next);

  // In place of inflating the entry at index, whose data starts at data_start: writes the result
  // held for it to the run's output and leaves the run, host and archive as inflate would have.
  // False, having done nothing, when no sound result for that entry is held.
  bool Pass(ExtractionState& run, ExtractionHost& host, TStream& archive, int32_t index,
            const TZipHeaderInfo& entry, int64_t data_start);

  // For tests: how many entries, in this process so far, took their bytes from a decode ahead.
  static int64_t PassedForTesting();

private:
  // What a decode is for, and what it made.
  struct Result {
    int32_t index = -1;
    uint64_t local_offset = 0;
    int64_t packed_size = 0;
    int64_t unpacked_size = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
    uint16_t flags = 0;
    bool sound = false;
    int64_t data_start = 0;
    int64_t packed_left = 0;       // the compressed bytes the decoder left unread
    std::vector<uint8_t> bytes;    // the output
    std::vector<int64_t> reads_at; // the output written before each read of compressed bytes

    bool IsFor(int32_t at, const TZipHeaderInfo& entry) const;
  };

  // The decode run on the thread, with a run and a host of its own.
  class Job;

  // Waits for the decode in hand, if any; its result becomes the one held.
  void Settle();

  std::unique_ptr<Job> job_;
  JobThread& thread_;
  bool in_hand_ = false;
  Result held_;
};

}  // namespace corvina
