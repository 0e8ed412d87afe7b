#include "gui/runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvane::gui {

namespace {

// One pool of worker threads fed by a queue. Threads are detached and
// share ownership of the pool, so a thread busy in a long broker call can
// outlive the Runtime without touching freed memory.
class WorkerPool : public std::enable_shared_from_this<WorkerPool> {
 public:
  WorkerPool(std::size_t max_threads, std::optional<std::chrono::milliseconds> keep_alive)
      : max_threads_(max_threads), keep_alive_(keep_alive) {}

  // Starts `n` threads at once (the task pool).
  void prestart(std::size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    for (std::size_t i = 0; i < n; ++i) spawn_locked();
  }

  bool post(std::function<void()> fn) {
    std::unique_lock<std::mutex> lock(mu_);
    if (stopping_) return false;
    queue_.push_back(std::move(fn));
    if (queue_.size() > idle_ && threads_ < max_threads_) spawn_locked();
    if (threads_ == 0) {
      // Not even one thread could be started: the job would wait forever.
      queue_.pop_back();
      return false;
    }
    lock.unlock();
    cv_.notify_one();
    return true;
  }

  // Refuses new work, drops queued work and, when `wait` is set, waits for
  // the threads to end what they are running.
  void stop(bool wait) {
    std::deque<std::function<void()>> dropped;
    std::unique_lock<std::mutex> lock(mu_);
    stopping_ = true;
    dropped.swap(queue_);
    cv_.notify_all();
    if (wait && current_pool() != this) done_cv_.wait(lock, [&] { return threads_ == 0; });
    lock.unlock();
    // `dropped` is destroyed here, outside the lock: captured objects may
    // run arbitrary destructors.
  }

  std::size_t threads() const {
    std::lock_guard<std::mutex> lock(mu_);
    return threads_;
  }

 private:
  static WorkerPool*& current_pool() {
    thread_local WorkerPool* pool = nullptr;
    return pool;
  }

  // Requires mu_ held.
  void spawn_locked() {
    try {
      std::thread([self = shared_from_this()] { self->work(); }).detach();
      ++threads_;
    } catch (const std::system_error&) {
      // Out of threads: the queued job waits for a busy one to come free.
    }
  }

  void work() {
    current_pool() = this;
    std::unique_lock<std::mutex> lock(mu_);
    while (!stopping_) {
      if (!queue_.empty()) {
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        run(job);
        job = nullptr;  // destroy captures before taking the lock again
        lock.lock();
        continue;
      }
      ++idle_;
      auto ready = [&] { return stopping_ || !queue_.empty(); };
      bool woke = true;
      if (keep_alive_) {
        woke = cv_.wait_for(lock, *keep_alive_, ready);
      } else {
        cv_.wait(lock, ready);
      }
      --idle_;
      if (!woke) break;
    }
    --threads_;
    done_cv_.notify_all();
  }

  static void run(std::function<void()>& job) {
    try {
      job();
    } catch (...) {
      // Jobs report their own failures; one that escapes must not end the
      // worker (or the process).
    }
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> queue_;  // guarded by mu_
  std::size_t threads_ = 0;                   // guarded by mu_
  std::size_t idle_ = 0;                      // guarded by mu_
  bool stopping_ = false;                     // guarded by mu_
  const std::size_t max_threads_;
  const std::optional<std::chrono::milliseconds> keep_alive_;
};

// Runs a spawned Task to its end and then frees its own frame.
struct Detached {
  struct promise_type {
    Detached get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() const noexcept {}
  };
  std::coroutine_handle<promise_type> handle;
};

Detached run_detached(Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    // Nobody awaits a spawned task; its failures are its own to report.
  }
}

}  // namespace

struct Runtime::Pools {
  std::shared_ptr<WorkerPool> tasks;
  std::shared_ptr<WorkerPool> blocking;
};

Runtime::Runtime(RuntimeOptions options) : pools_(std::make_shared<Pools>()) {
  std::size_t task_threads = options.task_threads == 0 ? 1 : options.task_threads;
  pools_->tasks = std::make_shared<WorkerPool>(task_threads, std::nullopt);
  pools_->tasks->prestart(task_threads);
  pools_->blocking = std::make_shared<WorkerPool>(options.max_blocking_threads == 0 ? 1 : options.max_blocking_threads,
                                                  options.blocking_keep_alive);
}

bool Runtime::spawn(Task<void> task) const {
  Detached d = run_detached(std::move(task));
  if (post_task([h = d.handle] { h.resume(); })) return true;
  d.handle.destroy();
  return false;
}

bool Runtime::spawn_blocking(std::function<void()> job) const { return post_blocking(std::move(job)); }

bool Runtime::post_task(std::function<void()> fn) const { return pools_->tasks->post(std::move(fn)); }

bool Runtime::post_blocking(std::function<void()> fn) const { return pools_->blocking->post(std::move(fn)); }

void Runtime::shutdown() const {
  pools_->blocking->stop(false);
  pools_->tasks->stop(true);
}

std::size_t Runtime::blocking_threads() const { return pools_->blocking->threads(); }

namespace detail {

std::string describe_exception(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string("job ended abnormally: ") + ex.what();
  } catch (...) {
    return "job ended abnormally";
  }
}

}  // namespace detail

}  // namespace orvane::gui
