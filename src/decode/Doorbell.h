// Waiting for the other thread of a two-thread hand-over that shares its state through atomics
// (the entries decoded ahead and the records they pass back): the waiting side waits on a
// doorbell until what it needs holds, and the other side rings it after each change.
//
// As with JobThread, the waiting side first looks for a while and only then sleeps, and it looks as
// long as looking has lately paid: the time doubles (up to the most) after a look that found what
// it waited for and halves (down to the least) after one that ended in sleep. Ringing costs a
// system call only when the other side sleeps.
//
// No wake-up is lost: the sleeper marks itself sleeping before it tests a last time, and the
// ringer changes the state before it looks for a sleeper (all sequentially consistent), so either
// the sleeper sees the change or the ringer sees the sleeper; the ringer then takes the sleeper's
// lock before it wakes it, so the sleeper is inside its wait and not between its test and its wait.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace corvina {

// One step of a busy wait: tells the processor that this is a wait loop.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

class Doorbell {
public:
  // Returns once ready() holds (ready reads state the ringing side changes before it rings).
  template <class Ready>
  void WaitFor(Ready&& ready) {
    if (ready()) return;
    const auto give_up = std::chrono::steady_clock::now() + look_for_;
    for (unsigned spins = 1;; ++spins) {
      if (ready()) {
        look_for_ = std::min(look_for_ * 2, kLooksAtMost);
        return;
      }
      if (spins % 64 == 0 && std::chrono::steady_clock::now() >= give_up) break;
      SpinPause();
    }
    look_for_ = std::max(look_for_ / 2, kLooksAtLeast);
    std::unique_lock<std::mutex> lock(mutex_);
    sleeping_.store(true);
    while (!ready()) rung_.wait(lock);
    sleeping_.store(false);
  }

  // After a change the waiting side may be waiting for.
  void Ring() {
    // The change, whatever its own order, is seen before the look for a sleeper.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!sleeping_.load()) return;
    { std::lock_guard<std::mutex> lock(mutex_); }  // the sleeper is inside its wait, not just before it
    rung_.notify_one();
  }

private:
  static constexpr std::chrono::microseconds kLooksAtLeast{5};
  static constexpr std::chrono::microseconds kLooksAtMost{1000};

  std::mutex mutex_;
  std::condition_variable rung_;
  std::atomic<bool> sleeping_{false};
  std::chrono::microseconds look_for_{kLooksAtMost};  // only the waiting side's
};

}  // namespace corvina
