#include "decode/ExtractionState.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "decode/ChunkCipher.h"
#include "decode/Crc32.h"
#include "decode/Crypt.h"
#include "decode/DecodeErrors.h"
#include "decode/DecryptWorker.h"
#include "decode/JobThread.h"
#include "decode/Inflate.h"
#include "platform/Stream.h"

namespace corvina {

ExtractionState::ExtractionState(ExtractionHost& host)
    : host_(host),
      in_storage_(new uint8_t[kBufferSize]()),
      out_storage_(new uint8_t[kBufferSize]()),
      slide_storage_(new uint8_t[kSlideSize]()) {
  InBuf = in_storage_.get();
  OutBuf = out_storage_.get();
  Slide = slide_storage_.get();
  InPtr = InBuf;
  OutPtr = OutBuf;
}

// The worker's thread is joined before the buffers it may be decrypting are freed.
ExtractionState::~ExtractionState() { worker_.reset(); }

JobThread* ExtractionState::OutputThread() {
  if (!host_.UsesSecondThread()) return nullptr;
  if (!output_thread_) output_thread_ = std::make_unique<JobThread>();
  return output_thread_.get();
}

void ExtractionState::ResetForEntry() {
  BitBuf = 0;
  BitCount = 0;
  InputEnded = 0;
  FileBytesDone = 0;
  ReachedBeforeEntry = false;
  ReplayedBytes = 0;
  ReplayedReads = 0;
  DropReadAhead();
  InCount = 0;
  InPtr = InBuf;
  LastByte = 0;
  OutCount = 0;
  OutPtr = OutBuf;
  host_.CrcRegister() = 0xFFFFFFFFu;
  const ExtractionHost::Entry entry = host_.DecodedEntry();
  CompLeft = host_.PackedLeft();
  UncompLeft = entry.UnpackedSize;
  Method = entry.Method;
  BitFlags = entry.BitFlags;
}

int32_t ExtractionState::ReadArchive(uint8_t* buffer, int32_t count) {
  return ReadOnNextVolumes(buffer, ReadThisVolume(buffer, count), count);
}

int32_t ExtractionState::ReadThisVolume(uint8_t* buffer, int32_t count) {
  return count > 0 ? std::max<int32_t>(ArchiveStream->Read(buffer, count), 0) : 0;
}

int32_t ExtractionState::ReadOnNextVolumes(uint8_t* buffer, int32_t got, int32_t count) {
  if (got == count) return got;
  if (!host_.AsksForVolumes() || !OpenNextVolume) return got;
  while (got < count) {
    // The volume request raises EUserCanceled when the user gives up; nothing here loops
    // without asking.
    ArchiveStream = OpenNextVolume(host_.NextVolumeNumber());
    got += std::max<int32_t>(ArchiveStream->Read(buffer + got, count - got), 0);
  }
  return got;
}

bool ExtractionState::RefillInput() {
  int64_t& packed = host_.PackedLeft();
  if (ReplayedReads > 0) --ReplayedReads;
  else host_.BeforeRead();
  const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(packed, 0, kBufferUse));
  packed -= n;
  uint8_t* data = in_storage_.get();
  int32_t got = 0;
  if (EntryCipher != nullptr) {
    got = ReadArchive(data, n);
    EntryCipher->Decrypt(data, static_cast<size_t>(got));
  } else {
    got = host_.DecodedEntry().Encrypted ? ReadDecrypted(n, packed, false, data) : ReadArchive(data, n);
  }
  if (got < n) throw EFatalUnzipError("Premature end of file reached");
  InBuf = data;
  InCount = static_cast<uint16_t>(got);
  InPtr = InBuf;
  return InCount != 0;
}

int32_t ExtractionState::ReadDecrypted(int32_t count, int64_t rest, bool keep_short, uint8_t*& data) {
  uint8_t* buffer = in_storage_.get();
  int32_t got = 0;
  CipherKeys keys;
  if (ahead_.pending) {
    ahead_.pending = false;
    if (ahead_.failure) std::rethrow_exception(std::exchange(ahead_.failure, nullptr));
    buffer = ahead_.buffer;
    keys = worker_->Finish();
    // A volume that ended inside the chunk: the rest comes from the next one now that the chunk
    // is due, as ReadArchive would have fetched it.
    const int32_t decrypted = ahead_.got;
    got = ReadOnNextVolumes(buffer, decrypted, count);
    if (got < count && !keep_short) return got;
    DecryptBuffer(keys, buffer + decrypted, static_cast<uint32_t>(got - decrypted));
  } else {
    got = ReadArchive(buffer, count);
    if (got < count && !keep_short) return got;
    keys = host_.Keys();
    DecryptBuffer(keys, buffer, static_cast<uint32_t>(got));
  }
  host_.SetKeys(keys);
  data = buffer;
  if (got == count && rest > 0 && host_.UsesSecondThread()) StartReadAhead(std::min<int32_t>(rest, kBufferUse), buffer);
  return got;
}

void ExtractionState::StartReadAhead(int32_t count, const uint8_t* handed_out) {
  if (!worker_) {
    ahead_storage_.reset(new uint8_t[kBufferSize]());
    worker_ = std::make_unique<DecryptWorker>();
  }
  ahead_.buffer = handed_out == in_storage_.get() ? ahead_storage_.get() : in_storage_.get();
  ahead_.pending = true;
  try {
    ahead_.got = ReadThisVolume(ahead_.buffer, count);
  } catch (...) {
    ahead_.failure = std::current_exception();
    return;
  }
  worker_->Start(ahead_.buffer, static_cast<uint32_t>(ahead_.got), host_.Keys());
}

void ExtractionState::DropReadAhead() {
  if (!ahead_.pending) return;
  if (!ahead_.failure) worker_->Finish();
  ahead_ = ReadAhead{};
}

void ExtractionState::FillBitBuffer() {
  InputEnded = -1;
  uint16_t value = 0;
  while (BitCount < 25 && ReadByte(value) == 8) {
    BitBuf |= static_cast<uint32_t>(value) << BitCount;
    BitCount = static_cast<uint16_t>(BitCount + 8);
    InputEnded = 0;
  }
}

void ExtractionState::ReadBits(unsigned n, uint16_t& x) {
  static constexpr uint16_t kMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                         0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
  if (BitCount < n) FillBitBuffer();
  x = static_cast<uint16_t>(BitBuf & kMask[n]);
  BitBuf >>= n;
  BitCount = static_cast<uint16_t>(BitCount - n);
}

// Whole 16000-byte pieces of the window go out from the window itself when nothing is pending in
// OutBuf: the same pieces, checks and events as copying them through OutBuf, without the copy.
void ExtractionState::FlushWindow(uint32_t n) {
  const uint8_t* from = Slide;
  while (n > 0) {
    if (OutCount == 0 && n >= kBufferUse) {
      WriteChunk(from, kBufferUse);
      from += kBufferUse;
      n -= kBufferUse;
      continue;
    }
    const uint32_t piece = std::min<uint32_t>(n, kBufferUse - OutCount);
    std::memcpy(OutPtr, from, piece);
    OutPtr += piece;
    OutCount = static_cast<uint16_t>(OutCount + piece);
    from += piece;
    n -= piece;
    if (OutCount == kBufferUse) FlushOutput();
  }
}

uint32_t ExtractionState::WriteWholePieces(const uint8_t* from, uint32_t n) {
  for (; n >= kBufferUse; from += kBufferUse, n -= kBufferUse) WriteChunk(from, kBufferUse);
  return n;
}

void ExtractionState::FlushOutput() {
  if (OutCount == 0) return;
  WriteChunk(OutBuf, OutCount);
  OutCount = 0;
  OutPtr = OutBuf;
}

// The output stream's position is the entry's bytes so far, or fewer after a write that fell
// short; it is asked only when those bytes would not fit, since asking waits for a write in hand.
void ExtractionState::WriteChunk(const uint8_t* data, uint16_t count) {
  if (FileBytesDone < ReplayedBytes) {
    CrcBuffer(data, count);
    FileBytesDone += count;
    return;
  }
  const auto size = static_cast<int64_t>(host_.DecodedEntry().UnpackedSize);
  if (FileBytesDone + count > size && OutStream->Position() + count > size)
    throw EBiggerThanUncompressed("File is larger than uncompressed size!");
  OutStream->Write(data, count);
  if (RunsCrc) CrcBuffer(data, count);
  FileBytesDone += count;
  host_.ReportWritten(count, FileBytesDone);
}

// A stored entry goes straight from the archive to OutBuf. It crosses onto the next volume like
// the decoders' input does, so a stored entry split between volumes extracts whole; an entry cut
// short by the end of the archive writes only the bytes that are there and then stops, and the CRC
// comparison reports it (no bytes left over from an earlier chunk reach the file).
void ExtractionState::CopyStored() {
  int64_t& packed = host_.PackedLeft();
  const bool encrypted = host_.DecodedEntry().Encrypted && EntryCipher == nullptr;
  while (packed > 0) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(packed, kBufferUse));
    if (encrypted) {
      uint8_t* data = nullptr;
      const int32_t got = ReadDecrypted(count, packed - count, true, data);
      packed -= count;
      if (got > 0) WriteChunk(data, static_cast<uint16_t>(got));
      if (got < count) break;
      continue;
    }
    const int32_t got = ReadArchive(OutBuf, count);
    if (EntryCipher != nullptr) EntryCipher->Decrypt(OutBuf, static_cast<size_t>(got));
    packed -= count;
    OutCount = static_cast<uint16_t>(got);
    FlushOutput();
    if (got < count) break;
  }
  OutCount = 0;
  OutPtr = OutBuf;
}

uint8_t* ExtractionState::InflateBuffer(uint32_t size) {
  if (size > inflate_size_) {
    inflate_storage_.reset(new uint8_t[size]);
    inflate_size_ = size;
  }
  return inflate_storage_.get();
}

HuffmanArena& ExtractionState::TableArena() {
  if (!table_arena_) table_arena_ = std::make_unique<HuffmanArena>();
  return *table_arena_;
}

void ExtractionState::CrcBuffer(const uint8_t* buffer, uint16_t length) {
  host_.CrcRegister() = UpdateCrcBuffer(host_.CrcRegister(), buffer, length);
}

}  // namespace corvina
