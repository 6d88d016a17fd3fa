#include "zip/EntryPreDecoder.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <thread>

#include "decode/ExtractionState.h"
#include "decode/Inflate.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "zip/ZipRecords.h"

namespace corvina {
namespace {

std::atomic<int64_t> g_passed{0};
std::atomic<int64_t> g_decoded_again{0};
std::atomic<bool> g_thread_takes_all{false};

constexpr uint32_t kWindow = ExtractionState::kWindowSize;

// Numbers of the plan and of the ring count on and may wrap: a comes before b.
bool Precedes(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// The archive as the thread reads it: positioned reads on the archive's handle, at a position of
// its own.
class PositionedReader : public TStream {
public:
  explicit PositionedReader(FileHandle& file) : file_(file) {}
  int32_t Read(void* buffer, int32_t count) override {
    const int64_t got = count > 0 ? file_.ReadAt(buffer, count, position_) : 0;
    if (got <= 0) return 0;
    position_ += got;
    return static_cast<int32_t>(got);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek64(int64_t offset, uint16_t origin) override {
    if (origin == soFromBeginning) position_ = offset;
    else if (origin == soFromCurrent) position_ += offset;
    else throw EStreamError("Seek error");
    return position_;
  }

private:
  FileHandle& file_;
  int64_t position_ = 0;
};

// Turns the table builder's message off on the thread the decoding runs on (the extraction
// thread itself when it takes back a job not begun), and back on afterwards.
struct QuietDecode {
  QuietDecode() { ShowInflateMessagesOnThisThread(false); }
  ~QuietDecode() { ShowInflateMessagesOnThisThread(true); }
  QuietDecode(const QuietDecode&) = delete;
  QuietDecode& operator=(const QuietDecode&) = delete;
};

}  // namespace

class EntryPreDecoder::Job final : public JobThread::Job, private ExtractionHost {
public:
  Job(EntryPreDecoder& owner, FileHandle& archive) : owner_(owner), reader_(archive), out_(*this), state_(*this) {
    state_.ArchiveStream = &reader_;
    state_.OutStream = &out_;
    state_.RunsCrc = false;
  }

  // Takes the planned entries one after another until the run stops.
  void Run() override {
    QuietDecode quiet;
    uint32_t number = 0;
    while (TakeNext(number)) {
      try {
        Decode(number);
      } catch (const Stopping&) {
        return;
      } catch (const Dropped&) {
        // the extraction thread has gone past it
      }
    }
  }

private:
  // Thrown to leave a decode: the run stops, or the extraction thread no longer wants the entry,
  // or the output would depend on the window the entries before left on this thread.
  struct Stopping {};
  struct Dropped {};
  struct WindowReached {};

  // The output of the entry being decoded, a piece per write.
  class PieceWriter : public TStream {
  public:
    explicit PieceWriter(Job& job) : job_(job) {}
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* data, int32_t count) override {
      if (job_.state_.ReachedBeforeEntry) throw WindowReached{};
      Record& r = job_.Slot(static_cast<uint32_t>(count));
      r.kind = Record::Kind::Piece;
      r.count = static_cast<uint16_t>(count);
      r.reads = job_.reads_;
      std::memcpy(r.data, data, static_cast<size_t>(count));
      job_.Publish();
      job_.reads_ = 0;
      position_ += count;
      return count;
    }
    int64_t Seek64(int64_t offset, uint16_t origin) override {
      if (origin != soFromCurrent || offset != 0) throw EStreamError("Seek error");
      return position_;
    }
    void Rewind() { position_ = 0; }

  private:
    Job& job_;
    int64_t position_ = 0;
  };

  // Waits for a planned entry nobody has taken and takes it; false when the run stops.
  bool TakeNext(uint32_t& number) {
    EntryPreDecoder& o = owner_;
    for (;;) {
      const uint32_t next = o.looked_at_.load(std::memory_order_relaxed);
      o.to_thread_.WaitFor(
          [&] { return o.stopping_.load() || Precedes(next, o.planned_.load(std::memory_order_acquire)); });
      if (o.stopping_.load()) return false;
      uint8_t nobody = kNobody;
      const bool taken = !Precedes(next, o.dropped_before_.load()) &&
                         o.owner_[next & o.plan_mask_].compare_exchange_strong(nobody, kThread);
      if (taken) entry_ = o.plan_[next & o.plan_mask_];
      o.looked_at_.store(next + 1);
      if (!taken) continue;
      number = next;
      return true;
    }
  }

  // The next record of the entry being decoded, with room for bytes of output, once there is.
  Record& Slot(uint32_t bytes) {
    EntryPreDecoder& o = owner_;
    const uint32_t w = o.written_.load(std::memory_order_relaxed);
    // A piece lies whole in the room: one that would cross its end goes to its start.
    const uint32_t room = o.room_mask_ + 1;
    const uint32_t in_room = room_end_ & o.room_mask_;
    const uint32_t start = in_room + bytes > room ? room_end_ + (room - in_room) : room_end_;
    const uint32_t end = start + bytes;
    auto dropped = [&] { return Precedes(number_, o.dropped_before_.load()); };
    o.to_thread_.WaitFor([&] {
      return o.stopping_.load() || dropped() ||
             (w - o.read_.load(std::memory_order_acquire) <= o.record_mask_ &&
              end - o.room_read_.load(std::memory_order_acquire) <= room);
    });
    if (o.stopping_.load()) throw Stopping{};
    if (dropped()) throw Dropped{};
    Record& r = o.ring_[w & o.record_mask_];
    r.number = number_;
    r.data = o.room_.get() + (start & o.room_mask_);
    r.room_end = end;
    room_end_ = end;
    return r;
  }
  void Publish() {
    owner_.written_.store(owner_.written_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    owner_.to_extraction_.Ring();
  }

  // Reads the local header as entry extraction does, then inflates the data into pieces.
  void Decode(uint32_t number) {
    number_ = number;
    uint8_t header[kLocalHeaderSize];
    reader_.SetPosition(static_cast<int64_t>(entry_.local_offset));
    int64_t data_start = -1;
    if (reader_.Read(header, kLocalHeaderSize) == kLocalHeaderSize) {
      const LocalHeaderImage local = LocalHeaderImage::Parse(header);
      data_start = static_cast<int64_t>(entry_.local_offset) + kLocalHeaderSize + local.NameLength + local.ExtraLength;
    }
    // An encrypted entry's header, decrypted with the planned keys, leaves them ready for its data.
    keys_ = entry_.keys;
    int64_t packed = entry_.packed_size;
    reader_.SetPosition(data_start);
    if (entry_.encrypted && data_start >= 0) {
      uint8_t encryption_header[kEncryptionHeaderSize];
      if (reader_.Read(encryption_header, kEncryptionHeaderSize) == kEncryptionHeaderSize)
        DecryptBuffer(keys_, encryption_header, kEncryptionHeaderSize);
      else
        data_start = -1;
      packed -= kEncryptionHeaderSize;
    }
    Record& begin = Slot(0);
    begin.kind = Record::Kind::Begin;
    begin.data_start = data_start;
    begin.keys = keys_;
    Publish();
    if (data_start < 0) return;

    packed_left_ = packed;
    reads_ = 0;
    out_.Rewind();
    state_.ResetForEntry();
    bool clean = false;
    try {
      clean = Inflate(state_) == 0 && !state_.ReachedBeforeEntry && state_.FileBytesDone == entry_.unpacked_size;
    } catch (const Stopping&) {
      throw;
    } catch (const Dropped&) {
      throw;
    } catch (...) {
      clean = false;  // met again, and reported, when the entry is decoded in turn
    }
    Record& end = Slot(0);
    end.kind = Record::Kind::End;
    end.clean = clean;
    end.reads = reads_;
    end.packed_left = packed_left_;
    end.keys = keys_;
    Publish();
  }

  // The run's view of the entry being decoded ahead.
  Entry DecodedEntry() const override {
    return Entry{entry_.method, entry_.flags, entry_.unpacked_size, entry_.encrypted};
  }
  int64_t& PackedLeft() override { return packed_left_; }
  uint32_t& CrcRegister() override { return crc_; }
  CipherKeys Keys() const override { return keys_; }
  void SetKeys(const CipherKeys& keys) override { keys_ = keys; }
  bool AsksForVolumes() const override { return false; }
  int32_t NextVolumeNumber() const override { return 0; }
  void BeforeRead() override { ++reads_; }
  bool UsesSecondThread() const override { return false; }
  void ReportWritten(int32_t, int64_t) override {}

  EntryPreDecoder& owner_;
  PositionedReader reader_;
  PieceWriter out_;
  Planned entry_;
  uint32_t number_ = 0;
  uint32_t room_end_ = 0;  // the room's count of bytes handed out
  int32_t reads_ = 0;  // reads since the last piece
  int64_t packed_left_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;  // reset for each entry; the CRC itself is run where the pieces are written
  CipherKeys keys_;
  ExtractionState state_;
};

// The entry in turn has the encryption header taken off its compressed size.
bool EntryPreDecoder::Planned::IsFor(int32_t at, const TZipHeaderInfo& entry) const {
  const int64_t header = encrypted ? kEncryptionHeaderSize : 0;
  return index == at && local_offset == entry.LocalOffset && packed_size == entry.PackedSize + header &&
         unpacked_size == entry.UnpackedSize && crc == entry.Crc && method == entry.Method &&
         flags == entry.BitFlags;
}

// The sizes are powers of two, so that the counters, which wrap, index them with a mask. Room is
// asked for before it is used, so the part of it never reached costs no memory.
EntryPreDecoder::EntryPreDecoder(FileHandle& archive, JobThread& thread, uint32_t room)
    : job_(std::make_unique<Job>(*this, archive)),
      thread_(thread),
      room_mask_(std::bit_ceil(std::clamp(room, kLeastRoom, kMostRoom)) - 1),
      record_mask_(std::max<uint32_t>(kLeastRecords, (room_mask_ + 1) / kRoomPerRecord) - 1),
      plan_mask_(record_mask_),
      plan_(new Planned[plan_mask_ + 1]),
      owner_(new std::atomic<uint8_t>[plan_mask_ + 1]),
      room_(new uint8_t[room_mask_ + 1]),
      ring_(new Record[record_mask_ + 1]),
      tail_(new uint8_t[kWindow]) {}

EntryPreDecoder::~EntryPreDecoder() {
  if (!started_) return;
  stopping_.store(true);
  to_thread_.Ring();
  thread_.Finish();
}

// An encrypted entry (traditional encryption: the AES method is not 8) takes its header off a
// compressed size that holds it and stays in range as a 32-bit field.
bool EntryPreDecoder::Suits(const TZipHeaderInfo& entry) {
  const bool sizes_fit = entry.IsEncrypted()
                             ? entry.PackedSize >= kEncryptionHeaderSize && (entry.Zip64 || entry.PackedSize <= INT32_MAX)
                             : entry.PackedSize >= 0;
  return entry.Method == 8 && !entry.ExtentUnknown && !entry.NameView().empty() && sizes_fit &&
         entry.UnpackedSize >= 0;
}

void EntryPreDecoder::Reach(int32_t index) {
  while (Precedes(reached_, planned_.load(std::memory_order_relaxed)) && plan_[reached_ & plan_mask_].index < index)
    ++reached_;
  if (Precedes(dropped_before_.load(), reached_)) DropBefore(reached_);
}

bool EntryPreDecoder::HasRoom() const {
  const uint32_t planned = planned_.load(std::memory_order_relaxed);
  return planned - reached_ <= plan_mask_ && planned - looked_at_.load() <= plan_mask_;
}

void EntryPreDecoder::Plan(int32_t index, const TZipHeaderInfo& entry, const std::string& password) {
  const uint32_t number = planned_.load(std::memory_order_relaxed);
  Planned& p = plan_[number & plan_mask_];
  p.index = index;
  p.method = entry.Method;
  p.flags = entry.BitFlags;
  p.local_offset = entry.LocalOffset;
  p.packed_size = entry.PackedSize;
  p.unpacked_size = entry.UnpackedSize;
  p.crc = entry.Crc;
  p.encrypted = entry.IsEncrypted();
  p.keys = CipherKeys{};
  if (p.encrypted) InitKeys(p.keys, password);
  owner_[number & plan_mask_].store(kNobody, std::memory_order_relaxed);
  planned_.store(number + 1, std::memory_order_release);
  if (!started_) {
    started_ = true;
    thread_.Start(*job_);
  }
  to_thread_.Ring();
}

int64_t EntryPreDecoder::PassedForTesting() { return g_passed.load(std::memory_order_relaxed); }
int64_t EntryPreDecoder::DecodedAgainForTesting() { return g_decoded_again.load(std::memory_order_relaxed); }
void EntryPreDecoder::ThreadTakesAllForTesting(bool all) { g_thread_takes_all.store(all); }

void EntryPreDecoder::DropBefore(uint32_t number) {
  dropped_before_.store(number);
  to_thread_.Ring();
}

const EntryPreDecoder::Record& EntryPreDecoder::NextRecord() {
  const uint32_t r = read_.load(std::memory_order_relaxed);
  to_extraction_.WaitFor([&] { return written_.load(std::memory_order_acquire) != r; });
  return ring_[r & record_mask_];
}

void EntryPreDecoder::Release(const Record& record) {
  room_read_.store(record.room_end, std::memory_order_release);
  read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  to_thread_.Ring();
}

bool EntryPreDecoder::Pass(ExtractionState& run, ExtractionHost& host, TStream& archive, int32_t index,
                           const TZipHeaderInfo& entry, int64_t data_start, uint16_t& result) {
  Reach(index);
  if (!Precedes(reached_, planned_.load(std::memory_order_relaxed)) || plan_[reached_ & plan_mask_].index != index)
    return false;
  const uint32_t number = reached_++;
  const Planned planned = plan_[number & plan_mask_];
  DropBefore(number);
  std::atomic<uint8_t>& owner = owner_[number & plan_mask_];
  if (g_thread_takes_all.load())
    while (owner.load() == kNobody) std::this_thread::yield();
  // Not taken by the thread: decoded in turn.
  uint8_t nobody = kNobody;
  if (owner.compare_exchange_strong(nobody, kInTurn)) return false;
  // What the thread passed back of entries before it goes unread.
  for (;;) {
    const Record& r = NextRecord();
    if (!Precedes(r.number, number)) break;
    Release(r);
  }
  return Consume(number, run, host, archive, planned, planned.IsFor(index, entry) ? data_start : -2, result);
}

bool EntryPreDecoder::Consume(uint32_t number, ExtractionState& run, ExtractionHost& host, TStream& archive,
                              const Planned& planned, int64_t data_start, uint16_t& result) {
  // Unless the entry ends here, the thread drops it.
  struct DropUnlessDone {
    EntryPreDecoder& self;
    uint32_t number;
    bool done = false;
    ~DropUnlessDone() {
      if (!done) self.DropBefore(number + 1);
    }
  } drop{*this, number};
  // A record's slot goes back to the thread however its handling ends.
  struct Releasing {
    EntryPreDecoder& self;
    const Record& record;
    ~Releasing() { self.Release(record); }
  };

  {
    const Record& begin = NextRecord();
    Releasing release{*this, begin};
    if (begin.kind != Record::Kind::Begin || begin.number != number || begin.data_start != data_start) return false;
    if (planned.encrypted && begin.keys != host.Keys()) return false;
  }
  g_passed.fetch_add(1, std::memory_order_relaxed);

  // Where the decoder starts: past the encryption header, with the host's keys.
  const int64_t start = data_start + (planned.encrypted ? kEncryptionHeaderSize : 0);
  const int64_t packed = host.PackedLeft();
  const CipherKeys keys = host.Keys();
  const int64_t size = planned.unpacked_size;
  int32_t reads = 0;
  for (;;) {
    const Record& r = NextRecord();
    Releasing release{*this, r};
    if (r.kind == Record::Kind::Piece) {
      for (int32_t i = 0; i < r.reads; ++i) host.BeforeRead();
      reads += r.reads;
      // The bytes of the last window, kept by their position in it.
      const int64_t at = run.FileBytesDone;
      for (int64_t from = std::max(at, size - kWindow); from < at + r.count;) {
        const auto in_window = static_cast<uint32_t>(from % kWindow);
        const auto n = static_cast<uint32_t>(std::min<int64_t>(at + r.count - from, kWindow - in_window));
        std::memcpy(tail_.get() + in_window, r.data + (from - at), n);
        from += n;
      }
      run.WriteChunk(r.data, r.count);
      continue;
    }

    drop.done = true;
    if (r.clean && run.FileBytesDone == size) {
      for (int32_t i = 0; i < r.reads; ++i) host.BeforeRead();
      // Where the decoder would have left the archive, the count of compressed bytes and the window.
      host.PackedLeft() = r.packed_left;
      host.SetKeys(r.keys);
      archive.SetPosition(start + (packed - r.packed_left));
      std::memcpy(run.Slide, tail_.get(), static_cast<size_t>(std::min<int64_t>(size, kWindow)));
      result = 0;
      return true;
    }
    break;
  }

  // Decoded again from its start, over what was passed on already, to end as it would have.
  const int64_t passed_on = run.FileBytesDone;
  if (passed_on > 0) g_decoded_again.fetch_add(1, std::memory_order_relaxed);
  archive.SetPosition(start);
  host.PackedLeft() = packed;
  host.SetKeys(keys);
  run.ResetForEntry();
  run.ReplayedBytes = passed_on;
  run.ReplayedReads = reads;
  result = Inflate(run);
  return true;
}

}  // namespace corvina
