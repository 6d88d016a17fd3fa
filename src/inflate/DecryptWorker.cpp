#include "inflate/DecryptWorker.h"

#include <system_error>

namespace corvina {

DecryptWorker::~DecryptWorker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  queued_.notify_one();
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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_ = buffer;
    length_ = length;
    keys_ = keys;
    job_ = Job::Queued;
  }
  queued_.notify_one();
}

// A job the thread has not begun yet is taken back and done here: on a busy machine the thread
// may not get a processor in time, and waiting for it would be slower than no thread at all.
CipherKeys DecryptWorker::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (job_ == Job::Queued) {
    job_ = Job::None;
    CipherKeys keys = keys_;
    uint8_t* const buffer = buffer_;
    const uint32_t length = length_;
    lock.unlock();
    DecryptBuffer(keys, buffer, length);
    return keys;
  }
  done_.wait(lock, [this] { return job_ == Job::None; });
  return keys_;
}

// A job still queued when the worker is destroyed is done before the thread ends: whatever the
// owner does with the buffer afterwards, the thread is no longer in it.
void DecryptWorker::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return job_ == Job::Queued || closing_; });
    if (job_ != Job::Queued) return;
    job_ = Job::Running;
    uint8_t* const buffer = buffer_;
    const uint32_t length = length_;
    CipherKeys keys = keys_;
    lock.unlock();
    DecryptBuffer(keys, buffer, length);
    lock.lock();
    keys_ = keys;
    job_ = Job::None;
    done_.notify_one();
  }
}

}  // namespace corvina
