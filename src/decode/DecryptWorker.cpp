#include "decode/DecryptWorker.h"

#include <chrono>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace corvina {
namespace {

// How long the thread keeps looking for a next job before it sleeps: longer than the decoder
// needs for one chunk, short enough to cost nothing worth noting between entries.
constexpr auto kLookForNextJob = std::chrono::microseconds(200);

// One step of a busy wait: tells the processor that this is a wait loop.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

}  // namespace

DecryptWorker::~DecryptWorker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void DecryptWorker::Start(uint8_t* buffer, uint32_t length, const CipherKeys& keys) {
  if (!thread_.joinable() && !inline_) {
    try {
      thread_ = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
      inline_ = true;
    }
  }
  if (inline_) {
    keys_ = keys;
    DecryptBuffer(keys_, buffer, length);
    return;
  }
  buffer_ = buffer;
  length_ = length;
  keys_ = keys;
  job_.store(kQueued);
  if (sleeping_.load()) {
    // Taking the lock first makes sure the thread is inside its wait, not just before it.
    { std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_one();
  }
}

CipherKeys DecryptWorker::Finish() {
  uint8_t queued = kQueued;
  if (job_.compare_exchange_strong(queued, kNone, std::memory_order_acquire)) {
    // Not begun: on a busy machine the thread may not get a processor in time, and waiting for
    // it would be slower than no thread at all.
    CipherKeys keys = keys_;
    DecryptBuffer(keys, buffer_, length_);
    return keys;
  }
  for (unsigned spins = 0; job_.load(std::memory_order_acquire) != kNone; ++spins) {
    if (spins % 64 == 63) std::this_thread::yield();
    else Pause();
  }
  return keys_;
}

void DecryptWorker::AwaitJob() {
  const auto give_up = std::chrono::steady_clock::now() + kLookForNextJob;
  for (unsigned spins = 0;; ++spins) {
    if (job_.load(std::memory_order_acquire) == kQueued || closing_.load()) return;
    if (spins % 256 == 255 && std::chrono::steady_clock::now() >= give_up) break;
    Pause();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  sleeping_.store(true);
  wake_.wait(lock, [this] { return job_.load() == kQueued || closing_.load(); });
  sleeping_.store(false);
}

// A job still queued when the worker is destroyed is done before the thread ends: whatever the
// owner does with the buffer afterwards, the thread is no longer in it.
void DecryptWorker::Serve() {
  for (;;) {
    AwaitJob();
    uint8_t queued = kQueued;
    if (job_.compare_exchange_strong(queued, kRunning, std::memory_order_acquire)) {
      CipherKeys keys = keys_;
      DecryptBuffer(keys, buffer_, length_);
      keys_ = keys;
      job_.store(kNone, std::memory_order_release);
      continue;
    }
    // The caller took the job back, or there was none: the end, or look again.
    if (closing_.load() && job_.load(std::memory_order_acquire) != kQueued) return;
  }
}

}  // namespace corvina
