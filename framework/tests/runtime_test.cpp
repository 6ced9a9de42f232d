// The background runtime: a bounded pool whose declared long waits never starve it, and
// the one rule for an exception escaping a task.
#include "framework/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using framework::runtime::kMaxThreads;
using framework::runtime::kRunningWorkers;

std::size_t threads_of_this_process() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Tasks that hold until the test opens the gate, counting how many started and ended.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int started = 0;
  int ended = 0;

  void pass(bool declared) {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    const auto wait = [&] { changed.wait(lock, [&] { return open; }); };
    if (declared) {
      framework::runtime::blocking(wait);
    } else {
      wait();
    }
    ++ended;
    changed.notify_all();
  }
  int started_now() {
    std::lock_guard lock(mutex);
    return started;
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  bool wait_for(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, condition);
  }
};

// Regression: every task got a thread of its own, so a page looping on an asynchronous
// command made threads without limit.
TEST(Runtime, TasksBeyondTheRunningWorkersWaitInTheQueue) {
  const std::size_t before = threads_of_this_process();
  Gate gate;
  constexpr int kTasks = 200;
  for (int i = 0; i < kTasks; ++i) framework::runtime::spawn([&] { gate.pass(/*declared=*/false); });
  ASSERT_TRUE(gate.wait_for([&] { return gate.started >= 1; }));
  EXPECT_LE(threads_of_this_process(), before + kRunningWorkers);
  EXPECT_LE(gate.started_now(), static_cast<int>(kRunningWorkers));
  gate.release();
  EXPECT_TRUE(gate.wait_for([&] { return gate.ended == kTasks; })) << gate.ended << " of " << kTasks << " ended";
}

TEST(Runtime, TasksInALongWaitLeaveTheOthersAWorker) {
  Gate waiting;
  constexpr int kWaits = static_cast<int>(kRunningWorkers) * 3;
  for (int i = 0; i < kWaits; ++i) framework::runtime::spawn([&] { waiting.pass(/*declared=*/true); });
  ASSERT_TRUE(waiting.wait_for([&] { return waiting.started == kWaits; })) << "every wait got a worker";

  std::atomic<bool> ran{false};
  Gate done;
  framework::runtime::spawn([&] {
    ran = true;
    done.release();
  });
  EXPECT_TRUE(done.wait_for([&] { return done.open; })) << "a task ran while the waits went on";
  EXPECT_TRUE(ran);
  waiting.release();
  EXPECT_TRUE(waiting.wait_for([&] { return waiting.ended == kWaits; }));
}

// Polls `condition` until it holds or the deadline passes.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(Runtime, LongWaitsStillStopAtTheHardCap) {
  const std::size_t before = threads_of_this_process();
  const std::size_t workers_before = framework::runtime::worker_threads();
  Gate gate;
  constexpr int kTasks = static_cast<int>(kMaxThreads) + 40;
  for (int i = 0; i < kTasks; ++i) framework::runtime::spawn([&] { gate.pass(/*declared=*/true); });
  // The pool grows as the waits begin; it must stop at its cap with tasks still queued.
  ASSERT_TRUE(eventually([] { return framework::runtime::worker_threads() == kMaxThreads; }));
  EXPECT_LE(threads_of_this_process(), before + (kMaxThreads - workers_before));
  EXPECT_LT(gate.started_now(), kTasks);
  gate.release();
  EXPECT_TRUE(gate.wait_for([&] { return gate.ended == kTasks; })) << gate.ended << " of " << kTasks << " ended";
}

// A wait declared inside another (a sleep within a blocking call) leaves the running
// workers once: counted twice, the pool would believe more waits than workers and start
// nothing more for the tasks behind them.
TEST(Runtime, NestedWaitsCountOnce) {
  Gate waiting;
  constexpr int kWaits = static_cast<int>(kRunningWorkers) * 2;
  for (int i = 0; i < kWaits; ++i) {
    framework::runtime::spawn([&] { framework::runtime::blocking([&] { waiting.pass(/*declared=*/true); }); });
  }
  ASSERT_TRUE(waiting.wait_for([&] { return waiting.started == kWaits; }));
  Gate done;
  framework::runtime::spawn([&] { done.release(); });
  EXPECT_TRUE(done.wait_for([&] { return done.open; })) << "a task ran while the nested waits went on";
  waiting.release();
  EXPECT_TRUE(waiting.wait_for([&] { return waiting.ended == kWaits; }));
}

TEST(Runtime, SleepAndBlockingWorkOutsideThePoolToo) {
  const auto start = std::chrono::steady_clock::now();
  framework::runtime::sleep(20ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_EQ(framework::runtime::blocking([] { return 42; }), 42);
}

TEST(RuntimeDeathTest, AnExceptionEscapingATaskEndsTheProcessWithItsText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        framework::runtime::spawn([] { throw std::runtime_error("tâche cassée"); });
        std::this_thread::sleep_for(60s);
      },
      "uncaught exception in a background task: tâche cassée");
}

}  // namespace
