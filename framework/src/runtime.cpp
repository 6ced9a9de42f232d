#include "framework/runtime.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <thread>

namespace framework::runtime {

void spawn(std::function<void()> task) {
  // A thread per task: tasks here are few and long-lived (network checks, dialogs,
  // a loop that sleeps for hours), so none may hold a shared worker.
  std::thread(std::move(task)).detach();
}

void sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

namespace {
void* run_task(void* argument) {
  const auto* task = static_cast<const std::function<void()>*>(argument);
  (*task)();
  return nullptr;
}
}  // namespace

Result<void> run_with_stack(std::size_t stack_bytes, const std::function<void()>& task) {
  pthread_attr_t attributes;
  if (int e = pthread_attr_init(&attributes); e != 0) return fail(std::strerror(e));
  std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> guard(&attributes, pthread_attr_destroy);
  if (int e = pthread_attr_setstacksize(&attributes, stack_bytes); e != 0) return fail(std::strerror(e));
  pthread_t thread;
  if (int e = pthread_create(&thread, &attributes, run_task, const_cast<std::function<void()>*>(&task)); e != 0) {
    return fail(std::strerror(e));
  }
  pthread_join(thread, nullptr);
  return success();
}

}  // namespace framework::runtime
