// A second thread that decrypts one buffer at a time while the extraction thread decodes the
// buffer before it. Decryption of a traditionally encrypted entry is one serial chain of key
// updates, so it cannot be split up; it can only run beside the decoder, one chunk ahead.
//
// The worker touches nothing but the buffer and keys it is handed: no stream, no file, no event,
// no part of the component. Between Start and the Finish that follows it the buffer belongs to the
// worker, and the caller must neither read nor reuse it; Finish is the only way to take it back.
// The thread is started by the first Start (a run without multi-chunk encrypted entries never has
// one) and joined by the destructor, after the job in hand, if any, is done; an owner that frees
// the buffers must destroy the worker first. When no thread can be started, Start decrypts on the
// caller's thread instead, with the same result.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "inflate/Crypt.h"

namespace corvina {

class DecryptWorker {
public:
  DecryptWorker() = default;
  ~DecryptWorker();
  DecryptWorker(const DecryptWorker&) = delete;
  DecryptWorker& operator=(const DecryptWorker&) = delete;

  // Hands over length bytes at buffer to be decrypted in place, starting from keys. The job
  // started before must have been finished.
  void Start(uint8_t* buffer, uint32_t length, const CipherKeys& keys);
  // Returns the keys that follow the bytes of the job started last, once they are decrypted: by
  // the thread (waiting for it to end the job) or, when it has not begun the job, here. The buffer
  // is the caller's again.
  CipherKeys Finish();

private:
  enum class Job : uint8_t { None, Queued, Running };

  void Serve();

  std::mutex mutex_;
  std::condition_variable queued_;  // the worker waits here for a job or for the end
  std::condition_variable done_;    // Finish waits here for the job to be done
  Job job_ = Job::None;
  bool closing_ = false;
  uint8_t* buffer_ = nullptr;
  uint32_t length_ = 0;
  CipherKeys keys_;  // the job's keys, then the keys after it
  bool inline_ = false;  // no thread could be started: Start does the work itself
  std::thread thread_;
};

}  // namespace corvina
