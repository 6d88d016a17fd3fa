#include "zip/EntryPreDecoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "decode/Inflate.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "zip/ZipRecords.h"

namespace corvina {
namespace {

std::atomic<int64_t> g_passed{0};

// Reads of compressed bytes an entry decoded ahead needs: its at most 64 KB packed, 16000 at a
// time (more only for data that deflate made larger, which is rare).
constexpr size_t kReadsReserved = 8;

// The archive as the second thread reads it: positioned reads on the archive's handle, at a
// position of its own.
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

// Turns the table builder's message off on the thread the decode runs on (the extraction thread
// itself when it takes back a decode not begun), and back on afterwards.
struct QuietDecode {
  QuietDecode() { ShowInflateMessagesOnThisThread(false); }
  ~QuietDecode() { ShowInflateMessagesOnThisThread(true); }
  QuietDecode(const QuietDecode&) = delete;
  QuietDecode& operator=(const QuietDecode&) = delete;
};

}  // namespace

class EntryPreDecoder::Job final : public JobThread::Job, private ExtractionHost {
public:
  explicit Job(FileHandle& archive) : reader_(archive), state_(*this) { state_.ArchiveStream = &reader_; }

  Result result;
  // Cleared when the run no longer wants the decode: a job not yet begun then does nothing.
  std::atomic<bool> wanted{false};

  void Run() override {
    result.sound = false;
    if (!wanted.load(std::memory_order_relaxed)) return;
    QuietDecode quiet;
    try {
      Decode();
    } catch (...) {
      result.sound = false;  // met again, and reported, when the entry is decoded in turn
    }
  }

private:
  // Reads the local header as entry extraction does, then inflates the data into result.bytes.
  void Decode() {
    uint8_t header[kLocalHeaderSize];
    reader_.SetPosition(static_cast<int64_t>(result.local_offset));
    if (reader_.Read(header, kLocalHeaderSize) != kLocalHeaderSize) return;
    const LocalHeaderImage local = LocalHeaderImage::Parse(header);
    result.data_start = static_cast<int64_t>(result.local_offset) + kLocalHeaderSize + local.NameLength +
                        local.ExtraLength;
    reader_.SetPosition(result.data_start);

    packed_left_ = result.packed_size;
    result.reads_at.clear();
    TMemoryStream out(std::move(result.bytes));
    out.Data().clear();
    state_.OutStream = &out;
    state_.ResetForEntry();
    uint16_t code = 1;
    try {
      code = Inflate(state_);
    } catch (...) {
      result.bytes = std::move(out.Data());
      throw;
    }
    result.bytes = std::move(out.Data());
    result.packed_left = packed_left_;
    result.sound = code == 0 && static_cast<int64_t>(result.bytes.size()) == result.unpacked_size &&
                   ~crc_ == result.crc;
  }

  // The run's view of the entry being decoded ahead.
  Entry DecodedEntry() const override { return Entry{result.method, result.flags, result.unpacked_size, false}; }
  int64_t& PackedLeft() override { return packed_left_; }
  uint32_t& CrcRegister() override { return crc_; }
  CipherKeys Keys() const override { return CipherKeys{}; }
  void SetKeys(const CipherKeys&) override {}
  bool AsksForVolumes() const override { return false; }
  int32_t NextVolumeNumber() const override { return 0; }
  void BeforeRead() override { result.reads_at.push_back(state_.FileBytesDone); }
  bool UsesSecondThread() const override { return false; }
  void ReportWritten(int32_t, int64_t) override {}

  PositionedReader reader_;
  int64_t packed_left_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;
  ExtractionState state_;
};

bool EntryPreDecoder::Result::IsFor(int32_t at, const TZipHeaderInfo& entry) const {
  return index == at && local_offset == entry.LocalOffset && packed_size == entry.PackedSize &&
         unpacked_size == entry.UnpackedSize && crc == entry.Crc && method == entry.Method &&
         flags == entry.BitFlags;
}

// The two results' room is taken here, once and whole, so that the thread allocates nothing for
// them: blocks freed on one thread and grown on the other would spread over two heaps.
EntryPreDecoder::EntryPreDecoder(FileHandle& archive, JobThread& thread)
    : job_(std::make_unique<Job>(archive)), thread_(thread) {
  for (Result* r : {&held_, &job_->result}) {
    r->bytes.reserve(static_cast<size_t>(kMaxUnpackedSize));
    r->reads_at.reserve(kReadsReserved);
  }
}

EntryPreDecoder::~EntryPreDecoder() {
  job_->wanted.store(false, std::memory_order_relaxed);
  if (in_hand_) thread_.Finish();
}

bool EntryPreDecoder::Suits(const TZipHeaderInfo& entry) {
  return entry.Method == 8 && !entry.IsEncrypted() && !entry.HasDataDescriptor() && !entry.ExtentUnknown &&
         !entry.NameView().empty() && entry.PackedSize >= 0 && entry.UnpackedSize >= 0 &&
         entry.UnpackedSize <= kMaxUnpackedSize;
}

void EntryPreDecoder::Settle() {
  if (!in_hand_) return;
  in_hand_ = false;
  thread_.Finish();
  std::swap(held_, job_->result);  // the old result's buffers serve the next decode
}

void EntryPreDecoder::Advance(int32_t index, int32_t next_index, const TZipHeaderInfo* next) {
  Settle();
  if (held_.index != index) held_.sound = false;
  if (next == nullptr || !Suits(*next)) return;
  Result& r = job_->result;
  r.index = next_index;
  r.local_offset = next->LocalOffset;
  r.packed_size = next->PackedSize;
  r.unpacked_size = next->UnpackedSize;
  r.crc = next->Crc;
  r.method = next->Method;
  r.flags = next->BitFlags;
  r.sound = false;
  job_->wanted.store(true, std::memory_order_relaxed);
  thread_.Start(*job_);
  in_hand_ = true;
}

int64_t EntryPreDecoder::PassedForTesting() { return g_passed.load(std::memory_order_relaxed); }

bool EntryPreDecoder::Pass(ExtractionState& run, ExtractionHost& host, TStream& archive, int32_t index,
                           const TZipHeaderInfo& entry, int64_t data_start) {
  if (!held_.sound || !held_.IsFor(index, entry) || held_.data_start != data_start) return false;
  held_.sound = false;
  held_.index = -1;
  g_passed.fetch_add(1, std::memory_order_relaxed);

  // The pieces inflate writes (whole 16000-byte pieces, then the rest), each after the reads of
  // compressed bytes that came before it.
  const uint8_t* const data = held_.bytes.data();
  const int64_t size = static_cast<int64_t>(held_.bytes.size());
  size_t reads = 0;
  auto read_up_to = [&](int64_t written) {
    for (; reads < held_.reads_at.size() && held_.reads_at[reads] <= written; ++reads) host.BeforeRead();
  };
  for (int64_t done = 0; done < size;) {
    read_up_to(done);
    const auto piece = static_cast<uint16_t>(std::min<int64_t>(size - done, ExtractionState::kBufferUse));
    run.WriteChunk(data + done, piece);
    done += piece;
  }
  read_up_to(size);

  // Where the decoder would have left the archive and the entry's count of compressed bytes.
  host.PackedLeft() = held_.packed_left;
  archive.SetPosition(data_start + (held_.packed_size - held_.packed_left));

  // The window inflate leaves in Slide: byte i is the last output byte at a position equal to i
  // modulo the window size.
  const auto n = static_cast<uint32_t>(size);
  constexpr uint32_t kWindow = ExtractionState::kWindowSize;
  if (n == 0) {
    // nothing written, nothing kept
  } else if (n < kWindow) {
    std::memcpy(run.Slide, data, n);
  } else {
    const uint32_t in_window = n % kWindow;
    std::memcpy(run.Slide + in_window, data + n - kWindow, kWindow - in_window);
    std::memcpy(run.Slide, data + n - in_window, in_window);
  }
  return true;
}

}  // namespace corvina
