#include "zip/BufferStream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "zip/StringResource.h"
#include "platform/Exception.h"

namespace corvina {

namespace {

// The buffers of the output file closed last, kept for the next one: an extraction opens one
// output file after another, and a 64 KB block freed and taken again for every file makes the
// allocator gather its free lists each time. The second is write-behind's.
thread_local std::unique_ptr<uint8_t[]> spare_output_buffers[2];

std::unique_ptr<uint8_t[]> NewBuffer(int32_t size, int which = 0) {
  if (size == kOutputFileBufferSize && spare_output_buffers[which]) return std::move(spare_output_buffers[which]);
  return std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
}

void KeepBuffer(int32_t size, std::unique_ptr<uint8_t[]>& buffer, int which) {
  if (size == kOutputFileBufferSize && buffer) spare_output_buffers[which] = std::move(buffer);
}

}  // namespace

TS_BufferStream::TS_BufferStream(TStream& stream, int32_t buffer_size) : Stream(stream), Buffer(NewBuffer(buffer_size)) {
  BufferSize_ = buffer_size;
  Cursor = nullptr;
  Limit = Buffer.get() + BufferSize_;
  Mode_ = TBufferMode::Idle;
}

TS_BufferStream::~TS_BufferStream() {
  try {
    Flush();  // also waits for a write-behind in hand: the thread must be out of the buffers
  } catch (...) {
    // A destructor cannot report it; the pending bytes are lost as with a short write.
  }
  if (writer_ != nullptr) writer_->Finish();  // even when a notification threw after a hand-over
  KeepBuffer(BufferSize_, Buffer, 0);
  KeepBuffer(BufferSize_, Behind, 1);
}

void TS_BufferStream::BufferWrite::Run() {
  try {
    whole = stream->Write(data, count) == count;
  } catch (...) {
    whole = false;
    failure = std::current_exception();
  }
}

void TS_BufferStream::WriteBehind(JobThread& thread) {
  if (writer_ != nullptr) return;
  Behind = NewBuffer(BufferSize_, 1);
  writer_ = &thread;
}

void TS_BufferStream::SettleWrite() {
  if (writer_ == nullptr || !writer_->InHand()) return;
  writer_->Finish();
  if (!write_.whole) short_write_ = true;
  if (write_.failure) std::rethrow_exception(std::exchange(write_.failure, nullptr));
}

// The last bytes are written here, after the write in hand: handing them over would only mean
// waiting for them at once.
bool TS_BufferStream::Flush() {
  SettleWrite();
  JobThread* const writer = std::exchange(writer_, nullptr);
  struct Restore {
    JobThread*& field;
    JobThread* value;
    ~Restore() { field = value; }
  } restore{writer_, writer};
  const bool whole = Mode_ != TBufferMode::Writing || FlushBuffer();
  return !std::exchange(short_write_, false) && whole;
}

void TS_BufferStream::RaiseSeekError() { throw EStreamError(LoadResMessage(kStreamStringTableName, SStreamSeekError)); }

int32_t TS_BufferStream::PendingOffset() const {
  switch (Mode_) {
    case TBufferMode::Reading: return static_cast<int32_t>(Cursor - Limit);
    case TBufferMode::Writing: return static_cast<int32_t>(Cursor - Buffer.get());
    case TBufferMode::Idle: break;
  }
  return 0;
}

int32_t TS_BufferStream::LogicalSize() {
  SettleWrite();
  const int64_t logical = Stream.Position() + PendingOffset();
  const int64_t size = Stream.Size();
  return static_cast<int32_t>(std::max(logical, size));
}

bool TS_BufferStream::FillBuffer() {
  SettleWrite();
  int32_t n = Stream.Read(Buffer.get(), BufferSize_);
  if (n < 0) n = 0;
  Cursor = Buffer.get();
  Limit = Buffer.get() + n;
  Mode_ = n > 0 ? TBufferMode::Reading : TBufferMode::Idle;
  BufferFilled();
  return n > 0;
}

bool TS_BufferStream::FlushBuffer() {
  const int32_t n = static_cast<int32_t>(Cursor - Buffer.get());
  bool whole = true;
  if (writer_ != nullptr) {
    SettleWrite();
    whole = !std::exchange(short_write_, false);
    if (n > 0) {
      write_.stream = &Stream;
      write_.data = Buffer.get();
      write_.count = n;
      write_.whole = true;
      std::swap(Buffer, Behind);
      writer_->Start(write_);
    }
  } else {
    whole = (n > 0 ? Stream.Write(Buffer.get(), n) : 0) == n;
  }
  Cursor = Buffer.get();
  Limit = Buffer.get() + BufferSize_;
  Mode_ = TBufferMode::Idle;
  BufferFlushed();
  return whole;
}

void TS_BufferStream::BufferFilled() {
  if (OnBufferFilled) OnBufferFilled(*this);
}

void TS_BufferStream::BufferFlushed() {
  if (OnBufferFlushed) OnBufferFlushed(*this);
}

void TS_BufferStream::Restart() {
  SettleWrite();
  const int64_t logical = Stream.Position() + PendingOffset();
  if (Mode_ == TBufferMode::Writing && !Flush()) RaiseSeekError();
  // After a complete flush the underlying stream is already there; a read buffer's unread bytes
  // are given back by moving the underlying stream to the logical position.
  if (Stream.Position() != logical) Stream.SetPosition(logical);
  Cursor = nullptr;
  Mode_ = TBufferMode::Idle;
}

int32_t TS_BufferStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (Mode_ == TBufferMode::Writing) Restart();
  // Outside Reading the buffer holds nothing to hand out (after a flush Cursor is at Buffer while
  // Limit is still the end of the write buffer): make it empty so the loop refills it.
  if (Mode_ != TBufferMode::Reading || Cursor == nullptr) {
    Cursor = Buffer.get();
    Limit = Cursor;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (count > 0) {
    if (Cursor == Limit && !FillBuffer()) break;
    const int32_t n = std::min(static_cast<int32_t>(Limit - Cursor), count);
    std::memcpy(out, Cursor, static_cast<size_t>(n));
    Cursor += n;
    out += n;
    done += n;
    count -= n;
  }
  return done;
}

int32_t TS_BufferStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (Mode_ == TBufferMode::Reading) Restart();
  // Outside Writing nothing is pending: start an empty write buffer.
  if (Mode_ != TBufferMode::Writing || Cursor == nullptr) {
    Cursor = Buffer.get();
    Limit = Buffer.get() + BufferSize_;
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t taken = 0;
  while (count > 0) {
    const int32_t n = std::min(static_cast<int32_t>(Limit - Cursor), count);
    std::memcpy(Cursor, in, static_cast<size_t>(n));
    Cursor += n;
    in += n;
    taken += n;
    count -= n;
    if (Cursor == Limit && !FlushBuffer()) break;
  }
  if (Cursor != Buffer.get()) Mode_ = TBufferMode::Writing;
  return taken;
}

int32_t TS_BufferStream::Seek(int32_t offset, uint16_t origin) {
  return static_cast<int32_t>(SeekWithin(offset, origin, INT32_MAX));
}

int64_t TS_BufferStream::Seek64(int64_t offset, uint16_t origin) { return SeekWithin(offset, origin, INT64_MAX); }

int64_t TS_BufferStream::SeekWithin(int64_t offset, uint16_t origin, int64_t limit) {
  SettleWrite();
  const int64_t current = Stream.Position() + PendingOffset();
  int64_t target = 0;
  switch (origin) {
    case soFromBeginning: target = offset; break;
    case soFromCurrent: target = current + offset; break;
    case soFromEnd: {
      if (offset == INT64_MIN) RaiseSeekError();
      const int64_t logical_size = std::max(current, Stream.Size());
      target = logical_size - (offset < 0 ? -offset : offset);
      break;
    }
    default:
      throw Exception(Format(LoadResMessage(kStreamStringTableName, SStreamInvalidSeekOrigin), {int64_t{origin}}));
  }
  if (target == current) return target;
  if (target < 0 || target > limit) RaiseSeekError();
  if (Mode_ == TBufferMode::Writing && !Flush()) RaiseSeekError();
  Stream.SetPosition(target);
  Cursor = nullptr;
  Mode_ = TBufferMode::Idle;
  return target;
}

void TS_BufferStream::PutBack(uint8_t b) {
  if (Mode_ != TBufferMode::Reading || Cursor == nullptr || Cursor <= Buffer.get()) {
    throw EStreamError(LoadResMessage(kStreamStringTableName, SStreamPutbackOverflow));
  }
  --Cursor;
  *Cursor = b;
}

TLFNFileStream::TLFNFileStream(const std::string& file_name, uint16_t mode)
    : FileStreamOwner{std::make_unique<TFileStream>(file_name, mode)},
      TS_BufferStream(*FileStream, mode == fmCreate ? kOutputFileBufferSize : kStreamBufferSize) {}

FileHandle& TLFNFileStream::Handle() {
  SettleWrite();
  return FileStream->Handle();
}

}  // namespace corvina
