// The reader's buffered streams. TS_BufferStream puts one buffer (8192 bytes unless its maker asks
// for more) in front of any TStream, so the directory loader's many small reads and the decoders'
// 16000-byte reads and writes reach the file in large pieces; TLFNFileStream opens a named file as
// a TFileStream, owns it and buffers it. Each stream object is used for reading or for writing; a change of direction still works
// (it behaves as a seek to the logical position).
//
// Choices a reader would not guess:
// - The 32-bit Seek keeps the positions of the reader's 32-bit format: a target before the start
//   or past 2 GiB raises "Seek error" and changes nothing. Seek64 is the same without the 2 GiB
//   bound, for ZIP64 archives and for output files larger than that.
// - A seek to the current logical position changes nothing, so reading Position never disturbs
//   the buffer; any other seek empties it. Asking for the size (the TStream default: seek to the
//   end and back) therefore empties a read buffer unless the position is already at the end.
// - Origin 2 ignores the sign of the offset: 10 and -10 both mean ten bytes before the end, where
//   the end counts pending output past the end of the underlying file.
// - Read and Write copy with memcpy between the caller and the buffer; the underlying stream is
//   called once per buffer, never per byte.
// - PutBack only steps back over bytes of the current read buffer; anywhere else it raises
//   "Putback overflow" instead of overwriting pending output.
// - The error texts come from the "S_Stream" string table.
// - With write-behind (WriteBehind, for a stream only written, from its start to its end: an
//   output file) a full buffer is handed to a second thread to be written while the caller fills
//   the other one. The underlying stream then sees the same writes in the same order; a write that
//   falls short is reported by the flush after it (or by Flush), and every call that asks the
//   underlying stream anything first waits for the write in hand.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "decode/JobThread.h"
#include "platform/Stream.h"

namespace corvina {

class FileHandle;

// The size of a stream buffer unless its maker asks for another.
inline constexpr int32_t kStreamBufferSize = 8192;
// A file created for output is only written from its start to its end, so a larger buffer costs
// no wasted reads (as it would for the archive, whose seeks to each entry empty the buffer) and
// saves most of the write calls.
inline constexpr int32_t kOutputFileBufferSize = 65536;

enum class TBufferMode : uint8_t { Idle = 0, Reading = 1, Writing = 2 };

class TS_BufferStream : public TStream {
public:
  using Notification = std::function<void(TS_BufferStream&)>;

  // Buffers the stream, which stays the caller's, through a buffer of buffer_size bytes.
  explicit TS_BufferStream(TStream& stream, int32_t buffer_size = kStreamBufferSize);
  // Flushes pending output (a failure is ignored) and frees the buffer.
  ~TS_BufferStream() override;
  TS_BufferStream(const TS_BufferStream&) = delete;
  TS_BufferStream& operator=(const TS_BufferStream&) = delete;

  // Writes the pending output now, as the destructor would (so it writes nothing more), and waits
  // for a write-behind in hand; false when the stream took fewer bytes, which are then lost as
  // with a short write.
  bool Flush();

  // From now on full buffers are written on thread (which must outlive the stream) while the next
  // one fills. Takes a second buffer of the stream's size.
  void WriteBehind(JobThread& thread);

  // Bytes copied to buffer; fewer than count only at the end of the underlying data.
  int32_t Read(void* buffer, int32_t count) override;
  // Bytes taken; stops early when the underlying stream takes a buffer only in part.
  int32_t Write(const void* buffer, int32_t count) override;
  // Origin 0 from the start, 1 from the logical position, 2 before the logical end (sign ignored);
  // any other origin raises Exception "Invalid seek origin (%d)". Returns the new position.
  int32_t Seek(int32_t offset, uint16_t origin) override;
  int64_t Seek64(int64_t offset, uint16_t origin) override;

  // Refills the buffer from the underlying stream; false at its end.
  virtual bool FillBuffer();
  // Writes the pending bytes; false when the underlying stream took fewer. The pending bytes are
  // dropped either way. With write-behind the bytes are handed over instead, and false tells of
  // an earlier write that fell short.
  virtual bool FlushBuffer();
  // Steps back one byte in the read buffer and stores b there, so the next Read returns it first.
  virtual void PutBack(uint8_t b);
  virtual void BufferFilled();
  virtual void BufferFlushed();

  // The difference between the logical position and the underlying stream's: the unread bytes
  // (zero or negative) while reading, the pending bytes while writing, 0 when idle.
  int32_t PendingOffset() const;
  // The larger of the logical position and the underlying stream's size.
  int32_t LogicalSize();

  TBufferMode Mode() const { return Mode_; }
  int32_t BufferSize() const { return BufferSize_; }

  Notification OnBufferFilled;   // after every refill, when set
  Notification OnBufferFlushed;  // after every flush, when set

protected:
  // Waits for a write-behind in hand, if any, so that the underlying stream may be used; raises
  // what the write raised. A write that fell short is kept for the next flush to report.
  void SettleWrite();

  TStream& Stream;  // the underlying stream; not owned

private:
  // One buffer written on the write-behind thread.
  struct BufferWrite : JobThread::Job {
    TStream* stream = nullptr;
    const uint8_t* data = nullptr;
    int32_t count = 0;
    bool whole = true;
    std::exception_ptr failure;
    void Run() override;
  };

  // A change of direction: flush pending output (raising "Seek error" when that fails), put the
  // underlying stream at the logical position, and leave the buffer empty.
  void Restart();
  [[noreturn]] void RaiseSeekError();
  // Both seeks: the target, checked against limit, becomes the logical position.
  int64_t SeekWithin(int64_t offset, uint16_t origin, int64_t limit);

  // Buffer: BufferSize_ bytes, owned.
  // Cursor: the next byte to hand out (reading) or to fill (writing); null when the buffer holds
  //   nothing and must be refilled or restarted on next use.
  // Limit: one past the valid data (reading) or the end of the buffer (writing).
  // Invariants: Reading: Buffer <= Cursor <= Limit, and the bytes in [Cursor, Limit) are unread file
  //   bytes ending at the underlying stream's position. Writing: [Buffer, Cursor) is pending output
  //   that belongs at the underlying stream's position, and Limit = Buffer + BufferSize_. Idle: no
  //   bytes are pending; Cursor is null, or (after the end of the data or a flush) at Buffer.
  std::unique_ptr<uint8_t[]> Buffer;
  uint8_t* Cursor = nullptr;
  uint8_t* Limit = nullptr;
  int32_t BufferSize_ = kStreamBufferSize;
  TBufferMode Mode_ = TBufferMode::Idle;

  // Write-behind: the thread, the other buffer (the one being written while a write is in hand),
  // the write, and whether a write that was settled fell short (not yet reported).
  JobThread* writer_ = nullptr;
  std::unique_ptr<uint8_t[]> Behind;
  BufferWrite write_;
  bool short_write_ = false;
};

namespace buffer_stream_detail {
// Holds the file stream of a TLFNFileStream in a base that is built before the buffered stream
// and destroyed after it, so the buffered stream's final flush still has its file.
struct FileStreamOwner {
  std::unique_ptr<TFileStream> FileStream;
};
}  // namespace buffer_stream_detail

class TLFNFileStream : private buffer_stream_detail::FileStreamOwner, public TS_BufferStream {
public:
  // Opens file_name (passed on unchanged) as a TFileStream with that open mode: 32 or 0 to read
  // (EFOpenError when it cannot be opened), 65535 to create or truncate (EFCreateError), the
  // latter with a buffer of kOutputFileBufferSize.
  TLFNFileStream(const std::string& file_name, uint16_t mode);
  // Flushes pending output, then closes the file.
  ~TLFNFileStream() override = default;

  // The open file; its GetDate gives the file's date. Waits for a write-behind in hand first.
  FileHandle& Handle();
  TFileStream& File() {
    SettleWrite();
    return *FileStream;
  }
};

}  // namespace corvina
