#include "framework/runtime.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "invariant.hpp"

namespace framework::runtime {
namespace {

// Workers are started when tasks wait and too few workers run; a worker leaves when more
// than kRunningWorkers run without it. A worker in a declared long wait does not count
// as running, so the tasks queued behind it get a worker of their own, up to kMaxThreads.
class Pool {
 public:
  void submit(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    work_.notify_one();
    grow(lock);
  }

  void enter_wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    work_.notify_one();  // one more may run now
    grow(lock);
  }

  void leave_wait() {
    std::lock_guard lock(mutex_);
    --waiting_;
  }

  std::size_t threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  // Starts a worker when more tasks wait than idle workers can take, within the limits.
  // Called with the lock held.
  void grow(std::unique_lock<std::mutex>& lock) {
    if (queue_.size() <= idle_) return;
    if (threads_ - waiting_ >= kRunningWorkers || threads_ >= kMaxThreads) return;
    ++threads_;
    try {
      std::thread([this] { work(); }).detach();
    } catch (const std::system_error&) {
      --threads_;
      // With no worker at all, nothing would ever run the queued task.
      if (threads_ == 0) {
        lock.unlock();
        detail::abort_on_exception("the background runtime could not start a thread");
      }
    }
  }

  void work() {
    t_worker = true;
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      while (queue_.empty() || running() >= kRunningWorkers) {
        // A worker beyond the usual number leaves once it has had nothing to do for a while.
        if (work_.wait_for(lock, kIdleLife) == std::cv_status::timeout && queue_.empty() && surplus()) {
          --idle_;
          --threads_;
          return;
        }
      }
      --idle_;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        detail::abort_on_exception("uncaught exception in a background task");
      }
      task = nullptr;  // what it captured goes before the next wait
      lock.lock();
      work_.notify_one();  // this worker's place is free, should it leave
      // Workers started during someone's wait are not needed once it ended.
      if (surplus() && queue_.empty()) {
        --threads_;
        return;
      }
    }
  }

  bool surplus() const { return threads_ - waiting_ > kRunningWorkers; }
  std::size_t running() const { return threads_ - idle_ - waiting_; }

  static constexpr std::chrono::seconds kIdleLife{30};

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;  // workers alive
  std::size_t idle_ = 0;     // workers waiting for a task
  std::size_t waiting_ = 0;  // workers inside a declared long wait

 public:
  static thread_local bool t_worker;
  static thread_local int t_waits;  // declared waits the thread is inside, nested ones included
};

thread_local bool Pool::t_worker = false;
thread_local int Pool::t_waits = 0;

// Never destroyed: detached workers may still use it while the process exits.
Pool& pool() {
  static Pool* instance = new Pool;
  return *instance;
}

void* run_task(void* argument) {
  const auto* task = static_cast<const std::function<void()>*>(argument);
  (*task)();
  return nullptr;
}

}  // namespace

void spawn(std::function<void()> task) { pool().submit(std::move(task)); }

// Only the outermost of nested waits counts: the worker leaves the running ones once.
LongWait::LongWait() : declared_(Pool::t_worker && Pool::t_waits++ == 0) {
  if (declared_) pool().enter_wait();
}

LongWait::~LongWait() {
  if (Pool::t_worker) --Pool::t_waits;
  if (declared_) pool().leave_wait();
}

void sleep(std::chrono::milliseconds duration) {
  blocking([&] { std::this_thread::sleep_for(duration); });
}

std::size_t worker_threads() { return pool().threads(); }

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
