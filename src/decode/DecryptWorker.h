// Decrypts one buffer at a time on a second thread while the extraction thread decodes the buffer
// before it. Decryption of a traditionally encrypted entry is one serial chain of key updates, so
// it cannot be split up; it can only run beside the decoder, one chunk ahead.
//
// The worker touches nothing but the buffer and keys it is handed: no stream, no file, no event,
// no part of the component. Between Start and the Finish that follows it the buffer belongs to the
// worker, and the caller must neither read nor reuse it; Finish is the only way to take it back.
// The thread, its waiting and the taking back of a job it has not begun are JobThread's; an owner
// that frees the buffers must destroy the worker first.
#pragma once

#include <cstdint>

#include "decode/Crypt.h"
#include "decode/JobThread.h"

namespace corvina {

class DecryptWorker {
public:
  // Hands over length bytes at buffer to be decrypted in place, starting from keys. The job
  // started before must have been finished.
  void Start(uint8_t* buffer, uint32_t length, const CipherKeys& keys);
  // Returns the keys that follow the bytes of the job started last, once they are decrypted (on
  // the thread, or here when it has not begun the job). The buffer is the caller's again.
  CipherKeys Finish();

private:
  struct Decryption : JobThread::Job {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    CipherKeys keys;  // the job's keys, then the keys after it
    void Run() override { DecryptBuffer(keys, buffer, length); }
  };

  Decryption job_;
  // Declared after the job, so that it is destroyed, and its thread joined, first.
  JobThread thread_;
};

}  // namespace corvina
