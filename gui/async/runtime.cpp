#include "gui/async/runtime.h"

#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

#include "core/base/mutex.h"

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
  void prestart(std::size_t n) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    for (std::size_t i = 0; i < n; ++i) spawn_locked();
  }

  bool post(std::function<void()> fn) EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      if (stopping_) return false;
      queue_.push_back(std::move(fn));
      if (queue_.size() > idle_ && threads_ < max_threads_) spawn_locked();
      if (threads_ == 0) {
        // Not even one thread could be started: the job would wait forever.
        queue_.pop_back();
        return false;
      }
    }
    cv_.notify_one();
    return true;
  }

  // Refuses new work, drops queued work and, when `wait` is set, waits for
  // the threads to end what they are running.
  void stop(bool wait) EXCLUDES(mu_) {
    std::deque<std::function<void()>> dropped;
    {
      MutexLock lock(mu_);
      stopping_ = true;
      dropped.swap(queue_);
      cv_.notify_all();
      if (wait && current_pool() != this) {
        while (threads_ != 0) done_cv_.wait(mu_);
      }
    }
    // `dropped` is destroyed here, outside the lock: captured objects may
    // run arbitrary destructors.
  }

  std::size_t threads() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return threads_;
  }

 private:
  static WorkerPool*& current_pool() {
    thread_local WorkerPool* pool = nullptr;
    return pool;
  }

  void spawn_locked() REQUIRES(mu_) {
    try {
      std::thread([self = shared_from_this()] { self->work(); }).detach();
      ++threads_;
    } catch (const std::system_error&) {
      // Out of threads: the queued job waits for a busy one to come free.
    }
  }

  void work() EXCLUDES(mu_) {
    current_pool() = this;
    mu_.lock();
    while (!stopping_) {
      if (!queue_.empty()) {
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        mu_.unlock();
        run(job);
        job = nullptr;  // destroy captures before taking the lock again
        mu_.lock();
        continue;
      }
      if (!wait_for_work()) break;
    }
    --threads_;
    mu_.unlock();
    done_cv_.notify_all();
  }

  // Waits until there is work or the pool stops; false when the thread
  // has been idle for its keep-alive and should end.
  bool wait_for_work() REQUIRES(mu_) {
    ++idle_;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (keep_alive_) deadline = std::chrono::steady_clock::now() + *keep_alive_;
    bool woke = true;
    while (!stopping_ && queue_.empty() && woke) {
      if (deadline) {
        woke = cv_.wait_until(mu_, *deadline) == std::cv_status::no_timeout;
      } else {
        cv_.wait(mu_);
      }
    }
    --idle_;
    return woke || stopping_ || !queue_.empty();
  }

  static void run(std::function<void()>& job) {
    try {
      job();
    } catch (...) {
      // Jobs report their own failures; one that escapes must not end the
      // worker (or the process).
    }
  }

  mutable Mutex mu_;
  // Waits on mu_ itself, which the analysis can follow.
  std::condition_variable_any cv_;
  std::condition_variable_any done_cv_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(mu_);
  std::size_t threads_ GUARDED_BY(mu_) = 0;
  std::size_t idle_ GUARDED_BY(mu_) = 0;
  bool stopping_ GUARDED_BY(mu_) = false;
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
