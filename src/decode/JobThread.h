// A second thread that runs one job at a time beside the thread that hands the jobs over: the
// extraction decrypts the next chunk of an encrypted entry on it (DecryptWorker), and writes one
// buffer of an output file while the decoder fills the next (the output file's write-behind).
//
// Between Start and the Finish that follows it the job and whatever it works on belong to the
// thread; Finish is the only way to take them back. A job the thread has not begun when Finish
// comes is taken back and run on the caller's thread: on a busy machine the thread may not get a
// processor in time, and waiting for it would be slower than no thread at all. The thread is
// started by the first Start and joined by the destructor, after the job in hand, if any, is done.
// When no thread can be started, Start runs the job on the caller's thread, with the same result.
//
// Waiting: a job takes about as long as the caller's work between two jobs, so a wake-up on every
// job would eat much of the gain when both cores are free. Each side therefore looks for the other
// for a while first (the thread for as long as looking has lately paid), and only then blocks on a
// condition variable, so that on a loaded machine neither side holds a processor that the other,
// or another program, could use.
// The side that changes the state wakes the other only when it is blocked: a job that follows at
// once costs no system call.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace corvina {

class JobThread {
public:
  // What the thread runs; owned by the caller, which keeps it alive until Finish.
  class Job {
  public:
    virtual void Run() = 0;

  protected:
    ~Job() = default;
  };

  JobThread() = default;
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Hands job over. The job started before must have been finished.
  void Start(Job& job);
  // Returns once the job started last has run, on the thread or (when it had not begun) here. No
  // effect when no job is in hand.
  void Finish();
  // True when jobs run on the thread (started here if need be); false when no thread can be
  // started, so that Start runs each job on the caller's thread.
  bool RunsBeside();
  // True between a Start and the Finish after it.
  bool InHand() const { return in_hand_; }

private:
  enum State : uint32_t { kIdle, kQueued, kRunning, kClosing };

  void Serve();
  // Sets the state and wakes a side blocked in AwaitChange.
  void Publish(uint32_t state);
  // Returns the state once it is other than unwanted: looks for up to limit, then blocks (and sets
  // *slept when given).
  uint32_t AwaitChange(uint32_t unwanted, std::chrono::microseconds limit, bool* slept = nullptr);

  // The job is written by the caller before it publishes kQueued and read by the thread after it
  // takes kQueued -> kRunning; kRunning -> kIdle hands everything back. The atomic's release and
  // acquire order them.
  std::atomic<uint32_t> state_{kIdle};
  Job* job_ = nullptr;
  // Blocking: a side about to block counts itself in sleepers_ before it looks at the state a last
  // time, and Publish stores the state before it looks at sleepers_ (all sequentially
  // consistent), so either the sleeper sees the new state or Publish sees the sleeper.
  std::atomic<uint32_t> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool in_hand_ = false;    // the caller's own record: a job started and not yet finished
  bool inline_ = false;     // no thread could be started: Start runs the job itself
  std::thread thread_;
};

}  // namespace corvina
