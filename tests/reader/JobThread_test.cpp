// The second thread's waiting: a side that waits for long must sleep, not hold a processor, or a
// loaded machine gets slower with the thread than without it. Told by the processor time a side
// uses while it waits (a thread that looks for the other the whole time would use about all of it).
#include "decode/JobThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace corvina {
namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds CpuTime(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

struct SlowJob : JobThread::Job {
  std::atomic<bool> begun{false};
  std::atomic<bool> done{false};
  void Run() override {
    begun = true;
    std::this_thread::sleep_for(300ms);
    done = true;
  }
};

struct QuickJob : JobThread::Job {
  int runs = 0;
  void Run() override { ++runs; }
};

TEST(JobThread, FinishSleepsWhileALongJobRuns) {
  JobThread thread;
  SlowJob job;
  thread.Start(job);
  while (!job.begun) std::this_thread::sleep_for(1ms);
  const auto before = CpuTime(CLOCK_THREAD_CPUTIME_ID);
  thread.Finish();
  const auto used = CpuTime(CLOCK_THREAD_CPUTIME_ID) - before;
  EXPECT_TRUE(job.done);
  EXPECT_FALSE(thread.InHand());
  EXPECT_LT(used, 60ms) << "the caller looked for the end of the job instead of sleeping";
}

TEST(JobThread, TheThreadSleepsBetweenJobsAndServesTheNextOne) {
  JobThread thread;
  QuickJob job;
  thread.Start(job);
  thread.Finish();
  const auto before = CpuTime(CLOCK_PROCESS_CPUTIME_ID);
  std::this_thread::sleep_for(300ms);
  const auto used = CpuTime(CLOCK_PROCESS_CPUTIME_ID) - before;
  EXPECT_LT(used, 60ms) << "the idle thread kept looking for a job";
  for (int i = 0; i < 100; ++i) {
    thread.Start(job);
    if (i % 2 == 0) std::this_thread::sleep_for(100us);
    thread.Finish();
  }
  EXPECT_EQ(job.runs, 101);
}

}  // namespace
}  // namespace corvina
