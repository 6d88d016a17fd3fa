#include "decode/JobThread.h"

#include <algorithm>
#include <system_error>

#include "decode/Doorbell.h"

namespace corvina {
namespace {

// How long each side looks for the other before it blocks. A job in hand is usually done when the
// caller asks for it, so the caller looks only briefly. Jobs of one long entry come about every
// hundred microseconds (a chunk decoded): with a free processor, a thread that keeps looking that
// long takes each at once, without a wake-up on either side; without one, every microsecond of
// looking is taken from the side that would bring the job. So the thread looks as long as looking
// pays: the time doubles (up to the most) after a look that found the job, and halves (down to
// the least) after one that ended in sleep.
constexpr auto kCallerLooksFor = std::chrono::microseconds(10);
constexpr auto kThreadLooksAtLeast = std::chrono::microseconds(5);
constexpr auto kThreadLooksAtMost = std::chrono::microseconds(200);

}  // namespace

JobThread::~JobThread() {
  if (!thread_.joinable()) return;
  Finish();
  Publish(kClosing);
  thread_.join();
}

void JobThread::Publish(uint32_t state) {
  state_.store(state);
  if (sleepers_.load() == 0) return;
  { std::lock_guard<std::mutex> lock(mutex_); }  // the sleeper is inside its wait, not just before it
  changed_.notify_all();
}

uint32_t JobThread::AwaitChange(uint32_t unwanted, std::chrono::microseconds limit, bool* slept) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (unsigned spins = 0;; ++spins) {
    const uint32_t seen = state_.load(std::memory_order_acquire);
    if (seen != unwanted) return seen;
    if (spins % 64 == 63 && std::chrono::steady_clock::now() >= give_up) break;
    SpinPause();
  }
  if (slept != nullptr) *slept = true;
  std::unique_lock<std::mutex> lock(mutex_);
  sleepers_.fetch_add(1);
  uint32_t seen;
  while ((seen = state_.load()) == unwanted) changed_.wait(lock);
  sleepers_.fetch_sub(1);
  return seen;
}

bool JobThread::RunsBeside() {
  if (!thread_.joinable() && !inline_) {
    try {
      thread_ = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
      inline_ = true;
    }
  }
  return !inline_;
}

void JobThread::Start(Job& job) {
  in_hand_ = true;
  if (!RunsBeside()) {
    job.Run();
    return;
  }
  job_ = &job;
  Publish(kQueued);
}

void JobThread::Finish() {
  if (!in_hand_) return;
  in_hand_ = false;
  uint32_t seen = kQueued;
  if (state_.compare_exchange_strong(seen, kIdle, std::memory_order_acquire)) {
    job_->Run();  // not begun: done here
    return;
  }
  AwaitChange(kRunning, kCallerLooksFor);
}

// A job still queued when the destructor comes is taken back by its Finish, so the thread ends
// with nothing in hand.
void JobThread::Serve() {
  auto look_for = kThreadLooksAtMost;
  for (;;) {
    bool slept = false;
    uint32_t seen = AwaitChange(kIdle, look_for, &slept);
    look_for = slept ? std::max(look_for / 2, kThreadLooksAtLeast) : std::min(look_for * 2, kThreadLooksAtMost);
    if (seen == kClosing) return;
    // kQueued, unless the caller took the job back meanwhile: then look again.
    if (seen == kQueued && state_.compare_exchange_strong(seen, kRunning, std::memory_order_acquire)) {
      job_->Run();
      Publish(kIdle);
    }
  }
}

}  // namespace corvina
