// The state of one extraction run: the byte source that feeds the decoders an entry's compressed
// bytes (16000 at a time, decrypted in place, continued onto the next volume of a spanned
// archive), the bit readers on top of it, and the byte sink that collects decoded bytes and, at
// every flush, checks the entry's size, writes the output file, runs the CRC-32 and raises the
// progress events. The buffers are allocated once per run; the per-entry fields are reset by
// ResetForEntry before each entry.
//
// Why some of it looks the way it does:
// - ReadByte, NeedBits and DumpBits are inline and take bytes straight from InBuf; only a refill
//   (once per 16000 bytes) leaves this header. The decoders therefore make no call per byte into
//   another translation unit and none into a stream.
// - When a decoder reads past the end of the entry's compressed data, ReadByte returns 0 and the
//   bit readers repeat the last byte delivered (LastByte). Keeping that byte in the state, rather
//   than in a temporary of each call, makes the bits a decoder sees past the end a fixed function
//   of the input, so a faster reader that takes several bytes at once sees the same bits.
// - CompLeft keeps falling below 0 while a decoder asks past the end; Overrun() tells a decoder
//   when it has asked for more than any valid stream's look-ahead can need, so crafted data that
//   never reaches its end code cannot keep a decoder running on repeated bytes. It stops at
//   INT64_MIN instead of wrapping. CompLeft, UncompLeft and FileBytesDone are 64-bit for entries of
//   more than 4 GiB (ZIP64).
// - The component that runs the extraction owns the entry record, the CRC register, the totals,
//   the keys and the events; this state reaches them through the ExtractionHost interface, so
//   the decoders know nothing of the archive reader. Moving to the next volume goes through the
//   OpenNextVolume hook, which the spanned-archive code installs.
// - An encrypted entry of more than one chunk is read one chunk ahead: when a chunk is handed
//   out, the next is read from the current volume (never across its end, so no volume request
//   comes early) and a DecryptWorker decrypts it while the decoder works on this one; InBuf then
//   alternates between two buffers. Everything the run shows stays where it was without the
//   read-ahead: a failed or short read is raised, or the next volume opened, only when that chunk
//   is due; the component's keys and the entry's PackedSize move with the chunks handed out.
//   ResetForEntry drops a read-ahead that a decoder stopping early left behind.
#pragma once

#include <climits>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "decode/Crypt.h"

namespace corvina {

class DecryptWorker;
class HuffmanArena;
class JobThread;
class IChunkCipher;
class TStream;

// What an extraction run needs of the component that runs it: the entry being decoded, the CRC
// register and the cipher keys it keeps between the run's calls, the progress events and the
// volumes of a spanned archive.
class ExtractionHost {
public:
  // The fields of the entry being decoded that the run reads.
  struct Entry {
    uint16_t Method = 0;
    uint16_t BitFlags = 0;
    int64_t UnpackedSize = 0;
    bool Encrypted = false;
  };
  virtual Entry DecodedEntry() const = 0;
  // The entry's compressed bytes not yet read from the archive (the encryption header already
  // taken off); the run counts it down as it reads.
  virtual int64_t& PackedLeft() = 0;
  // The CRC-32 register of the entry's output.
  virtual uint32_t& CrcRegister() = 0;
  // The cipher state of an encrypted entry, moved on by each decrypted chunk.
  virtual CipherKeys Keys() const = 0;
  virtual void SetKeys(const CipherKeys& keys) = 0;
  // True when the archive is spanned and further volumes can be asked for; the 1-based number
  // of the volume after the current one.
  virtual bool AsksForVolumes() const = 0;
  virtual int32_t NextVolumeNumber() const = 0;
  // Before each chunk read from the archive (the front end may process its messages).
  virtual void BeforeRead() = 0;
  // Whether a second thread decrypts an encrypted entry one chunk ahead and writes the output
  // file behind the decoder.
  virtual bool UsesSecondThread() const = 0;
  // count more bytes of the entry were written, entry_done of them so far.
  virtual void ReportWritten(int32_t count, int64_t entry_done) = 0;

protected:
  ~ExtractionHost() = default;
};

class ExtractionState {
public:
  static constexpr uint16_t kBufferUse = 16000;       // bytes moved per refill or flush
  static constexpr uint32_t kBufferSize = 16001;      // allocated size of InBuf and OutBuf
  static constexpr uint32_t kSlideSize = 65548;       // the decoders' work area
  static constexpr uint32_t kWindowSize = 32768;      // inflate's and explode's sliding window
  static constexpr uint32_t kWideWindowSize = 65536;  // Deflate64's sliding window
  // More bytes past the end of the compressed data than a valid stream's look-ahead can take (a
  // lookup of at most 16 bits when no bit is held): a decoder that asks for more is reading noise.
  static constexpr int32_t kMaxOverreadBytes = 4;

  // Allocates the three buffers (the work area zeroed) for a run of the given component.
  explicit ExtractionState(ExtractionHost& host);
  ~ExtractionState();
  ExtractionState(const ExtractionState&) = delete;
  ExtractionState& operator=(const ExtractionState&) = delete;

  // Per-entry reset, before a decoder starts: bit buffer, counters and pointers, the CRC
  // register, CompLeft from the entry's packed size (the encryption header already taken off),
  // UncompLeft from its unpacked size, Method and BitFlags from the entry.
  void ResetForEntry();

  // --- Input -----------------------------------------------------------------------------------
  // Returns 8 and the next compressed byte, or 0 at the end of the entry's compressed data
  // (value then unchanged).
  int ReadByte(uint16_t& value) {
    if (CompLeft <= 0) {
      if (CompLeft > INT64_MIN) --CompLeft;
      return 0;
    }
    --CompLeft;
    if (InCount == 0 && !RefillInput()) return 0;
    value = *InPtr++;
    --InCount;
    return 8;
  }

  // Adds whole bytes above the k bits held in b until at least n bits are held; past the end of
  // the input the last byte delivered is added again.
  void NeedBits(unsigned n, uint32_t& b, uint16_t& k) {
    while (k < n) {
      ReadByte(LastByte);
      b |= static_cast<uint32_t>(LastByte) << k;
      k = static_cast<uint16_t>(k + 8);
    }
  }
  static void DumpBits(unsigned n, uint32_t& b, uint16_t& k) {
    b >>= n;
    k = static_cast<uint16_t>(k - n);
  }

  // Tops BitBuf up to at least 25 bits while input lasts; InputEnded is -1 when no byte came.
  void FillBitBuffer();
  // Takes n (at most 16) bits from BitBuf, least significant first.
  void ReadBits(unsigned n, uint16_t& x);
  // The 8-bit form used by unreduce.
  void ReadBits(unsigned n, uint8_t& x) {
    uint16_t wide = 0;
    ReadBits(n, wide);
    x = static_cast<uint8_t>(wide);
  }

  // True once a decoder has asked for more bytes past the end than any valid stream needs.
  bool Overrun() const { return CompLeft < -kMaxOverreadBytes; }

  // Refills InBuf from the archive (at most 16000 bytes, never past the entry's compressed data),
  // decrypted; false when nothing came. Raises EFatalUnzipError on a short read of a single-volume
  // archive.
  bool RefillInput();
  // Reads count bytes of the archive into buffer, continuing on the next volume of a spanned
  // archive (through OpenNextVolume) when this one ends; fewer only when there is no next volume.
  int32_t ReadArchive(uint8_t* buffer, int32_t count);

  // --- Output ----------------------------------------------------------------------------------
  void OutByte(uint8_t c) {
    *OutPtr++ = c;
    if (++OutCount == kBufferUse) FlushOutput();
  }
  // Passes the first n bytes of Slide to the output.
  void FlushWindow(uint32_t n);
  // For a decoder that keeps its output where it made it: writes the whole kBufferUse-byte pieces
  // at the start of the n bytes at from (OutBuf is not used) and returns how many bytes are left,
  // fewer than a piece, to be passed again at the start of the next call. The pieces, checks and
  // events are those of passing the same bytes through FlushWindow.
  uint32_t WriteWholePieces(const uint8_t* from, uint32_t n);
  // Writes OutBuf out: size check (EBiggerThanUncompressed before anything is written), write,
  // CRC, FileBytesDone, the file and total percent events.
  void FlushOutput();
  // The same for count bytes anywhere (a whole piece of the window, say); OutBuf is left alone.
  void WriteChunk(const uint8_t* data, uint16_t count);
  // Decoder of stored entries (method 0).
  void CopyStored();
  // Runs the CRC over a buffer into the component's CRC register.
  void CrcBuffer(const uint8_t* buffer, uint16_t length);
  // A work buffer of at least size bytes for inflate's output, kept for the run (grown when a
  // larger one is asked for; its contents are then lost).
  uint8_t* InflateBuffer(uint32_t size);
  // Room for the decoding tables of inflate's blocks, kept for the run (see HuffmanArena).
  HuffmanArena& TableArena();
  // The thread that writes output files behind the decoder, kept for the run; null when the host
  // wants one thread. Whoever hands it a write must take it back before the run ends.
  JobThread* OutputThread();

  // --- State (the invariants hold between calls) -----------------------------------------------
  TStream* ArchiveStream = nullptr;  // the volume being read; not owned, replaced at a volume change
  TStream* OutStream = nullptr;      // the current entry's output file, from its position 0; not owned
  // Opens volume n (1-based) of a spanned archive, makes it current and returns its stream. Empty
  // until the spanned-archive code installs it; without it a short read is premature end of file.
  std::function<TStream*(int32_t volume)> OpenNextVolume;
  // When set, the entry's bytes pass through it as they are read, in place of the traditional
  // cipher (a WinZip AES entry); not owned, set by entry extraction for one entry.
  IChunkCipher* EntryCipher = nullptr;

  uint8_t* InBuf = nullptr;   // kBufferSize bytes; [InPtr, InPtr + InCount) not yet delivered
                              // (moves between two buffers while an entry is read ahead)
  uint8_t* InPtr = nullptr;
  uint16_t InCount = 0;
  // Compressed bytes of the entry not yet delivered; InCount plus the bytes still in the archive
  // while it is >= 0, then minus the bytes asked for past the end.
  int64_t CompLeft = 0;
  uint16_t LastByte = 0;      // the last byte ReadByte delivered through the bit readers

  uint32_t BitBuf = 0;        // unshrink and unreduce: bits not yet taken, least significant first
  uint16_t BitCount = 0;      // valid bits in BitBuf
  int32_t InputEnded = 0;     // -1 when the last FillBitBuffer got no byte

  uint8_t* OutBuf = nullptr;  // kBufferSize bytes; [OutBuf, OutPtr) pending, OutCount of them
  uint8_t* OutPtr = nullptr;
  uint16_t OutCount = 0;
  int64_t FileBytesDone = 0;  // bytes of the current entry written so far

  uint8_t* Slide = nullptr;   // kSlideSize bytes, zeroed once per run; never cleared between entries
  int64_t UncompLeft = 0;     // the entry's UnpackedSize; explode and unreduce count it down
  uint16_t Method = 0;        // the entry's method (unreduce takes its factor from it)
  uint16_t BitFlags = 0;      // the entry's bit flags (explode takes its variant from them)

  // False for a run whose output is checked where it is passed on (a decode ahead, whose pieces
  // the extraction thread runs through the CRC as it writes them): the CRC is not run here.
  bool RunsCrc = true;
  // Set by inflate when a distance reaches back before the entry's first byte, into what the
  // entries before left in Slide: the output then depends on more than the entry's own data.
  bool ReachedBeforeEntry = false;
  // An entry decoded again from its start after the first ReplayedBytes of its output, and the
  // first ReplayedReads reads of its data, were already passed on (by a decode ahead that stopped
  // short): those bytes are counted and run through the CRC but not written or reported again, and
  // those reads are not announced again. Set after ResetForEntry, which clears them.
  int64_t ReplayedBytes = 0;
  int32_t ReplayedReads = 0;

  // The driver's side of the run: the entries still counted as extracted (the marked ones, less
  // every entry ExtractEntry skipped or failed), and whether the entry just done is to be
  // extracted again because a new password came.
  int32_t ExtractedCount = 0;
  bool RetryEntry = false;

private:
  // The chunk of an encrypted entry read at the chunk before it and handed to the worker.
  struct ReadAhead {
    bool pending = false;
    uint8_t* buffer = nullptr;
    int32_t got = 0;             // the bytes the current volume gave
    std::exception_ptr failure;  // what the read raised, to be raised when the chunk is due
  };

  // The first part of ReadArchive: what the current volume gives, never more.
  int32_t ReadThisVolume(uint8_t* buffer, int32_t count);
  // The rest of ReadArchive: a read that got fewer than count bytes goes on on the next volumes.
  int32_t ReadOnNextVolumes(uint8_t* buffer, int32_t got, int32_t count);
  // The next count bytes of an encrypted entry, decrypted; data is set to where they are. rest is
  // the entry's bytes after them, which decides whether the next chunk is read ahead. A short
  // chunk is decrypted, and the keys moved, only when keep_short says its bytes are used (data is
  // then left alone).
  int32_t ReadDecrypted(int32_t count, int64_t rest, bool keep_short, uint8_t*& data);
  // Reads the next chunk into the buffer that is not being handed out and starts its decryption.
  void StartReadAhead(int32_t count, const uint8_t* handed_out);
  // Waits for a read-ahead's decryption, if one is running, and forgets it.
  void DropReadAhead();

  ExtractionHost& host_;
  std::unique_ptr<uint8_t[]> in_storage_;
  std::unique_ptr<uint8_t[]> out_storage_;
  std::unique_ptr<uint8_t[]> slide_storage_;
  std::unique_ptr<uint8_t[]> ahead_storage_;  // the second input buffer, made with the worker
  std::unique_ptr<uint8_t[]> inflate_storage_;  // inflate's output buffer, made by its first entry
  std::unique_ptr<HuffmanArena> table_arena_;   // inflate's table room, made by its first dynamic block
  uint32_t inflate_size_ = 0;
  ReadAhead ahead_;
  // Declared after the buffers so that it is destroyed, and its thread joined, before them.
  std::unique_ptr<DecryptWorker> worker_;
  std::unique_ptr<JobThread> output_thread_;
};

}  // namespace corvina
