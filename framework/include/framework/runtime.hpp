// The background runtime: tasks off the main thread, on a bounded pool of worker threads.
// A few workers run tasks at once; the others wait in a queue, so a page that asks for
// work in a loop cannot make threads without limit.
//
// Long waits. A task that blocks for long (a dialog's answer, a sleep of hours, a network
// exchange) declares it, by calling `sleep` or by running the blocking call inside
// `blocking(...)` (or while a `LongWait` lives). While it waits, it does not count among
// the running workers, so the pool starts another one for the queued tasks, up to a hard
// cap on threads. An undeclared wait holds its worker: keep those short.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>

#include "framework/result.hpp"

namespace framework::runtime {

// Tasks run at once, waits aside; and the most threads the pool ever holds, waits included.
inline constexpr std::size_t kRunningWorkers = 4;
inline constexpr std::size_t kMaxThreads = 64;

// Queues `task` for a worker and returns at once. An exception escaping the task is a
// programming error and ends the process. Any thread.
void spawn(std::function<void()> task);

// Declares the calling task to be in a long wait for as long as this value lives. Outside
// the pool's workers it declares nothing. Not movable; the thread that made it ends it.
class LongWait {
 public:
  LongWait();
  ~LongWait();
  LongWait(const LongWait&) = delete;
  LongWait& operator=(const LongWait&) = delete;

 private:
  bool declared_;
};

// Runs `wait` (a call that blocks for long) as a declared long wait and returns its result.
template <class F>
decltype(auto) blocking(F&& wait) {
  LongWait declared;
  return std::forward<F>(wait)();
}

// Blocks the calling task for `duration`, as a declared long wait.
void sleep(std::chrono::milliseconds duration);

// How many worker threads the pool holds now (for tests and benchmarks). Any thread.
std::size_t worker_threads();

// Runs `task` to its end on a new thread with a stack of `stack_bytes`, waiting for it.
// Fails with the system's description when that thread cannot be created.
Result<void> run_with_stack(std::size_t stack_bytes, const std::function<void()>& task);

}  // namespace framework::runtime
