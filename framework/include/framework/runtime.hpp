// The background runtime: tasks off the main thread. Every task gets a thread of its
// own, so a task that waits (a dialog answer, a 6-hour sleep, a slow server) never
// holds another back.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "framework/result.hpp"

namespace framework::runtime {

// Starts `task` on a background thread and returns at once. An exception escaping the
// task is a programming error and ends the process. Any thread.
void spawn(std::function<void()> task);

// Blocks the calling background task for `duration`.
void sleep(std::chrono::milliseconds duration);

// Runs `task` to its end on a new thread with a stack of `stack_bytes`, waiting for it.
// Fails with the system's description when that thread cannot be created.
Result<void> run_with_stack(std::size_t stack_bytes, const std::function<void()>& task);

}  // namespace framework::runtime
