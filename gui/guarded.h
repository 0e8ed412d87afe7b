// Guarded<T>: a value that can only be reached while its own lock is held.
//
// Thread-safe. lock() returns a handle that holds the lock for as long as
// it lives; get() and set() take it just for a copy or a store. The lock is
// a plain mutex: holders keep it only for copying or storing, never across a
// broker call or a wait, so a task that takes it never waits long.
#pragma once

#include <utility>

#include "core/mutex.h"

namespace orvane::gui {

template <typename T>
class Guarded {
 public:
  // A lock handed out by value is beyond what the analysis follows; the
  // other accessors are checked.
  class Locked {
   public:
    explicit Locked(Guarded& g) NO_THREAD_SAFETY_ANALYSIS : lock_(g.mu_), value_(&g.value_) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    MutexLock lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked lock() { return Locked(*this); }

  T get() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return value_;
  }

  void set(T value) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    value_ = std::move(value);
  }

  // Swaps the value out and leaves `replacement` in its place.
  T exchange(T replacement) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return std::exchange(value_, std::move(replacement));
  }

 private:
  Mutex mu_;
  T value_ GUARDED_BY(mu_){};
};

}  // namespace orvane::gui
