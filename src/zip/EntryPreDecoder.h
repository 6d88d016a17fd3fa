// Decoding ahead: while the extraction thread does the file-system work of the entries (folders,
// files, writing, dates, attributes, and whatever the events do), the run's second thread
// decrypts and inflates the deflated entries to be extracted, one after another, and passes their
// output back
// in pieces. When an entry's turn comes its pieces go to the output file in place of decoding,
// through the same checks and events as the decoder's; an entry the thread has not begun by then
// is decoded in turn as always, so no side waits for work the other could do, and every outcome is
// what it would have been without decoding ahead.
//
// Choices a reader would not guess:
// - The extraction thread plans the entries that may be decoded ahead (see Suits) in the order it
//   will extract them, a few dozen ahead. Whichever side comes to a planned entry first takes it:
//   the thread as its next job, or the extraction thread in its turn when the thread has not
//   begun it (on a busy machine the thread may get no processor in time). An entry the run passes
//   without decoding it (skipped, or no longer wanted) is dropped, also half done.
// - The output comes back as the decoder's own pieces (at most 16000 bytes each), each with the
//   reads of compressed bytes made before it, in a ring of records whose pieces lie in a room of
//   the bytes the run allows (TUnZipper::DecodeAheadRoom), each where it fits whole: the thread
//   waits when either is full, the extraction thread when nothing is ready. Memory stays the
//   ring's, whatever the entries' sizes; the room is for bursts, as a run of small files is
//   file-system work and a large file decoding work.
// - The pieces of an entry are written as they come, before its end is decoded. When the decode
//   ahead ends anything but cleanly (a result other than 0, an exception, a size other than the
//   entry's, or a distance reaching back before the entry's first byte, where the window the
//   entries before left on this thread is not the run's), the entry is decoded again in turn from
//   its start, passing over the bytes and reads already passed on (ExtractionState's
//   ReplayedBytes and ReplayedReads), so that it fails, or succeeds, exactly as it would have
//   without decoding ahead. Nothing after the first piece that might depend on the window is ever
//   passed on.
// - The thread reads the archive with positioned reads on the archive's own handle
//   (FileHandle::ReadAt), so the extraction thread's position and buffers are never touched and
//   no second file is opened. Where the platform has no positioned read, nothing is decoded ahead.
// - An encrypted entry is decrypted with the keys of the password it was planned with. The
//   extraction thread checks the password as always; the output decoded ahead is taken only when
//   its keys after the header are the host's, so a password changed meanwhile, or a header the two
//   read differently, has the entry decoded in turn.
// - After an entry taken from the thread the run looks as the decoder would have left it: the
//   compressed bytes left, the archive's position, the window of the last 32 KiB (which the run
//   keeps between entries), and the reads' BeforeRead calls made between the same pieces.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <string>

#include "decode/Crypt.h"
#include "decode/Doorbell.h"
#include "decode/JobThread.h"

namespace corvina {

class ExtractionHost;
class ExtractionState;
class FileHandle;
class TStream;
class TZipHeaderInfo;

class EntryPreDecoder {
public:
  // The bytes of output the thread may be ahead by, whatever is asked; records (and entries
  // planned) come with the room, one for each kRoomPerRecord bytes, at least kLeastRecords.
  static constexpr uint32_t kLeastRoom = 64 * 1024;
  static constexpr uint32_t kMostRoom = 256 * 1024 * 1024;
  static constexpr uint32_t kRoomPerRecord = 2048;
  static constexpr uint32_t kLeastRecords = 256;

  // Decodes ahead on thread (which must run beside the caller, see JobThread::RunsBeside),
  // reading archive (the handle of the run's one-volume archive), at most room bytes of output
  // ahead (rounded up to a power of two). The thread is taken until the destructor.
  EntryPreDecoder(FileHandle& archive, JobThread& thread, uint32_t room);
  // Stops the thread's decoding and takes the thread back.
  ~EntryPreDecoder();
  EntryPreDecoder(const EntryPreDecoder&) = delete;
  EntryPreDecoder& operator=(const EntryPreDecoder&) = delete;

  // True for an entry that may be decoded ahead.
  static bool Suits(const TZipHeaderInfo& entry);

  // Before the entry at index is extracted (indices rising): drops what was planned before it.
  void Reach(int32_t index);
  // Whether another entry can be planned now.
  bool HasRoom() const;
  // Plans the entry at index (one that suits, after those planned before) to be decoded ahead,
  // decrypted with password when it is encrypted.
  void Plan(int32_t index, const TZipHeaderInfo& entry, const std::string& password);

  // In place of inflating the entry at index, whose data starts at data_start (with the
  // encryption header, which the host has taken off with its keys), the run being reset for it:
  // writes the output decoded ahead for it and leaves the run, host and archive as inflate would
  // have, result being inflate's. False, having done nothing, when the entry is to be decoded in
  // turn.
  bool Pass(ExtractionState& run, ExtractionHost& host, TStream& archive, int32_t index,
            const TZipHeaderInfo& entry, int64_t data_start, uint16_t& result);

  // For tests: how many entries, in this process so far, took their bytes from a decode ahead,
  // and how many of them were decoded again in turn after bytes had been passed on.
  static int64_t PassedForTesting();
  static int64_t DecodedAgainForTesting();
  // For tests: with all set, the thread takes every entry planned, however long the extraction
  // thread has to wait for it, so that a run shows what decoding ahead does whatever the timing.
  static void ThreadTakesAllForTesting(bool all);

private:
  // An entry planned to be decoded ahead: what it is and where.
  struct Planned {
    int32_t index = -1;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint64_t local_offset = 0;
    int64_t packed_size = 0;
    int64_t unpacked_size = 0;
    uint32_t crc = 0;
    bool encrypted = false;
    CipherKeys keys;  // an encrypted entry's keys from the password, before its header

    bool IsFor(int32_t at, const TZipHeaderInfo& entry) const;
  };

  // What the thread passes back, in order: for each entry it takes, a Begin, its pieces, an End.
  struct Record {
    enum class Kind : uint8_t { Begin, Piece, End };
    Kind kind = Kind::Begin;
    uint32_t number = 0;         // the entry's number in the plan
    uint16_t count = 0;          // Piece: its bytes, in data
    bool clean = false;          // End: the decode ended cleanly at the entry's size
    int32_t reads = 0;           // Piece, End: reads of compressed bytes made before it
    int64_t data_start = -1;     // Begin: where the entry's data starts; -1 when the header is unreadable
    CipherKeys keys;             // Begin: the keys after the encryption header; End: the keys at the end
    int64_t packed_left = 0;     // End: the compressed bytes the decoder left unread
    uint8_t* data = nullptr;     // Piece: its bytes, in the room
    uint32_t room_end = 0;       // the room's count of bytes handed out once this record's are
  };

  // The decoding on the thread, with a run and a host of its own.
  class Job;

  // Waits for the next record and returns it; Release hands it, and its room, back.
  const Record& NextRecord();
  void Release(const Record& record);
  // Writes the pieces of the entry numbered number until its End; true with result when the
  // entry is done, false when it must be decoded in turn (nothing passed on).
  bool Consume(uint32_t number, ExtractionState& run, ExtractionHost& host, TStream& archive,
               const Planned& planned, int64_t data_start, uint16_t& result);
  // Drops records of entries numbered below number.
  void DropBefore(uint32_t number);

  std::unique_ptr<Job> job_;
  JobThread& thread_;
  bool started_ = false;  // the job is handed to the thread with the first plan

  // Shared with the thread. The plan: entries [reached_, planned_) are the extraction thread's
  // to come, entries from looked_at_ on the thread's (it has copied the plans of those before);
  // an entry is taken by the side that first sets its owner_ (kThread or kInTurn); the thread
  // drops an entry numbered below dropped_before_.
  enum Owner : uint8_t { kNobody, kThread, kInTurn };
  const uint32_t room_mask_;    // the room's size less one
  const uint32_t record_mask_;  // the ring's records less one
  const uint32_t plan_mask_;    // the plan's entries less one
  std::unique_ptr<Planned[]> plan_;
  std::unique_ptr<std::atomic<uint8_t>[]> owner_;
  std::atomic<uint32_t> planned_{0};
  std::atomic<uint32_t> looked_at_{0};
  std::atomic<uint32_t> dropped_before_{0};
  std::atomic<bool> stopping_{false};
  // The ring: records [read_, written_) are ready; the room's bytes from room_read_ on are in use
  // (both counters count on and wrap).
  std::unique_ptr<uint8_t[]> room_;
  std::unique_ptr<Record[]> ring_;
  std::atomic<uint32_t> written_{0};
  std::atomic<uint32_t> read_{0};
  std::atomic<uint32_t> room_read_{0};
  Doorbell to_thread_;      // rung by the extraction thread: a plan, a freed record, a drop, the stop
  Doorbell to_extraction_;  // rung by the thread: a record

  // The extraction thread's own.
  uint32_t reached_ = 0;
  std::unique_ptr<uint8_t[]> tail_;  // the last 32 KiB of the entry being passed, by position
};

}  // namespace corvina
