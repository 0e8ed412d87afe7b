// The shell's asynchronous runtime: a small pool of task threads
// that run coroutines (Task) and an elastic blocking pool for broker calls.
//
// A command is a Task spawned on the task pool. It never blocks on a broker:
// `co_await rt.blocking(fn)` runs `fn` as one job on the blocking pool and
// suspends the command until the job ends, then resumes it on the task pool.
// A job that ends abnormally (an exception) gives a Join error instead of a
// value, which commands answer as "Task join error: {error}".
// Long-running jobs that nobody awaits (the event bridge) go through
// spawn_blocking.
//
// Runtime is a cheap handle; copies share the same pools. Every member is
// safe from any thread. shutdown() refuses new work, drops work that has
// not started, waits for the task threads to finish what they are running
// (they never block for long) and leaves busy blocking threads to end on
// their own (a broker call may block for seconds; the process does not wait
// for it). Coroutines suspended at that moment are never resumed.
#pragma once

#include <chrono>
#include <cstddef>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/base/error.h"
#include "gui/async/task.h"

namespace orvane::gui {

// The outcome of one blocking job: its value, or an ErrorKind::Join error
// whose text says why it could not be joined (it threw, or the runtime shut
// down before it ran).
template <typename R>
using Joined = Result<R>;

// Jobs that return nothing still report whether they could be joined.
struct Unit {};

struct RuntimeOptions {
  std::size_t task_threads = 2;
  std::size_t max_blocking_threads = 64;
  // A blocking thread idle this long ends; the next job starts a new one.
  std::chrono::milliseconds blocking_keep_alive{10'000};
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});

  // Runs `task` to completion on the task pool; nobody awaits it. An
  // exception escaping it is dropped (callers catch what they care about).
  // Answers false when the runtime is shut down (the task never runs).
  bool spawn(Task<void> task) const;

  // Runs `job` on the blocking pool without awaiting it. Exceptions are
  // swallowed there. False after shutdown.
  bool spawn_blocking(std::function<void()> job) const;

  // Awaitable giving Joined<R>, where R is fn's result type (Unit for
  // void). Name the awaiter before awaiting it:
  //
  //   auto job = rt.blocking([handle] { return handle->get_orders(); });
  //   auto joined = co_await job;
  //
  // g++ 12 destroys temporaries of a co_await full-expression twice, so
  // `co_await rt.blocking(...)` with a capturing lambda corrupts the heap.
  template <typename F>
  auto blocking(F fn) const;

  // Low level: queue a plain function on either pool. False after shutdown.
  bool post_task(std::function<void()> fn) const;
  bool post_blocking(std::function<void()> fn) const;

  void shutdown() const;

  // How many blocking threads exist right now (for tests and diagnostics).
  std::size_t blocking_threads() const;

  struct Pools;

 private:
  std::shared_ptr<Pools> pools_;
};

namespace detail {

template <typename F>
using JobResult = std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, Unit, std::invoke_result_t<F&>>;

std::string describe_exception(std::exception_ptr e);

// Lives in the awaiting coroutine's frame for as long as it is suspended.
template <typename F>
class BlockingAwaiter {
 public:
  using R = JobResult<F>;
  BlockingAwaiter(Runtime rt, F fn) : rt_(std::move(rt)), fn_(std::move(fn)) {}

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> waiting) {
    // Once the job is queued the coroutine may be resumed, and this frame
    // destroyed, on another thread at any moment: from then on only local
    // copies may be touched.
    Runtime rt = rt_;
    bool queued = rt.post_blocking([this, waiting, rt] {
      run_job();
      if (!rt.post_task([waiting] { waiting.resume(); })) {
        // The runtime shut down while the job ran: the coroutine stays
        // suspended and its frame is abandoned with the process.
      }
    });
    if (!queued) result_.emplace(Joined<R>(Error::join("the job could not be started")));
    return queued;
  }
  Joined<R> await_resume() { return std::move(*result_); }

 private:
  void run_job() {
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        fn_();
        result_.emplace(Joined<R>(Unit{}));
      } else {
        result_.emplace(Joined<R>(fn_()));
      }
    } catch (...) {
      result_.emplace(Joined<R>(Error::join(describe_exception(std::current_exception()))));
    }
  }

  Runtime rt_;
  F fn_;
  std::optional<Joined<R>> result_;
};

}  // namespace detail

template <typename F>
auto Runtime::blocking(F fn) const {
  return detail::BlockingAwaiter<F>(*this, std::move(fn));
}

}  // namespace orvane::gui
