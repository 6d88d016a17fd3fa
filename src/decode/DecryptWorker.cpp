/*
 * Stores the buffer, length and starting keys in the job and runs it on the thread, and Finish
 * returns the keys the job left.
 */
#include "decode/DecryptWorker.h"

namespace corvina {

void DecryptWorker::Start(uint8_t* buffer, uint32_t length, const CipherKeys& keys) {
  job_.buffer = buffer;
  job_.length = length;
  job_.keys = keys;
  thread_.Start(job_);
}

CipherKeys DecryptWorker::Finish() {
  // Waits for the job first, so the keys read below are the ones after its bytes.
  thread_.Finish();
  return job_.keys;
}

}  // namespace corvina
