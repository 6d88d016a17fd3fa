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
//
// A chunk takes the thread about as long to decrypt as the decoder takes for the chunk before it,
// so a few tens of microseconds of waking up on either side would eat much of the gain. The job's
// state is therefore one atomic that both sides look at without a lock: the thread keeps looking
// for the next job for a short while after each one before it goes to sleep, and Finish waits for
// a running job by looking (yielding the processor now and then) rather than by sleeping. A job
// the thread has not begun is taken back by Finish and done on the caller's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "decode/Crypt.h"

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
  enum Job : uint8_t { kNone, kQueued, kRunning };

  void Serve();
  // Returns once a job is queued or the worker is closing; the thread sleeps when none comes soon.
  void AwaitJob();

  // The job's fields are written by the side that owns the job at the time: the caller before it
  // publishes kQueued, the thread between taking it (kQueued -> kRunning) and giving it back
  // (kRunning -> kNone). The atomic's release and acquire order them.
  std::atomic<uint8_t> job_{kNone};
  uint8_t* buffer_ = nullptr;
  uint32_t length_ = 0;
  CipherKeys keys_;  // the job's keys, then the keys after it

  // Sleeping and closing. sleeping_ and job_ are both sequentially consistent, so either the
  // thread sees the job it is about to sleep through, or Start sees that it sleeps and wakes it.
  std::atomic<bool> closing_{false};
  std::atomic<bool> sleeping_{false};
  std::mutex mutex_;
  std::condition_variable wake_;

  bool inline_ = false;  // no thread could be started: Start does the work itself
  std::thread thread_;
};

}  // namespace corvina
