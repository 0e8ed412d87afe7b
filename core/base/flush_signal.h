// A one-shot signal between a writer thread and a caller waiting for it:
// the caller queues a flush request holding a shared FlushSignal and waits;
// the writer sets it once what came before the request is written (or when
// it stops, so no waiter is left hanging). Setting it again changes nothing.
//
// Thread-safe: set and wait may be called from any thread, at any time.
#pragma once

#include <chrono>
#include <condition_variable>

#include "core/base/mutex.h"

namespace orvane {

class FlushSignal {
 public:
  void set() EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
  }

  // True once set; false when `timeout` passed first.
  bool wait(std::chrono::milliseconds timeout) EXCLUDES(mu_) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MutexLock lock(mu_);
    while (!done_) {
      if (!lock.wait_until(cv_, deadline)) return done_;
    }
    return true;
  }

 private:
  Mutex mu_;
  std::condition_variable cv_;
  bool done_ GUARDED_BY(mu_) = false;
};

}  // namespace orvane
