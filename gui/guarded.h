// Guarded<T>: a value that can only be reached while its own lock is held.
//
// Thread-safe. A Guarded is a capability the thread-safety analysis knows,
// so a field of this type can carry ACQUIRED_AFTER and clang checks the
// order of two nested holds (ShellState's header writes the order down).
// GuardedLock holds the lock for its scope and is followed by the analysis:
// a nesting is written with it. lock() hands out the same hold by value,
// which the analysis cannot follow, for holds that nest nothing. get() and
// set() take the lock just for a copy or a store. Holders keep the lock
// only for copying or storing, never across a broker call or a wait, so a
// task that takes it never waits long.
#pragma once

#include <utility>

#include "core/base/mutex.h"

namespace orvane::gui {

template <typename T>
class GuardedLock;

template <typename T>
class CAPABILITY("mutex") Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // A hold handed out by value, which the analysis does not follow; never
  // nest another hold in it.
  class Locked {
   public:
    explicit Locked(Guarded& g) NO_THREAD_SAFETY_ANALYSIS : lock_(g.mu_), value_(&g.value_) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    MutexLock lock_;
    T* value_;
  };

  Locked lock() { return Locked(*this); }

  T get() EXCLUDES(this) {
    MutexLock lock(mu_);
    return value_;
  }

  void set(T value) EXCLUDES(this) {
    MutexLock lock(mu_);
    value_ = std::move(value);
  }

  // Swaps the value out and leaves `replacement` in its place.
  T exchange(T replacement) EXCLUDES(this) {
    MutexLock lock(mu_);
    return std::exchange(value_, std::move(replacement));
  }

 private:
  friend class GuardedLock<T>;
  Mutex mu_;
  T value_ GUARDED_BY(mu_){};
};

// Holds a Guarded's lock for its scope: `GuardedLock state(gui.state);`.
template <typename T>
class SCOPED_CAPABILITY GuardedLock {
 public:
  explicit GuardedLock(Guarded<T>& g) ACQUIRE(g) : g_(&g) { g_->mu_.lock(); }
  ~GuardedLock() RELEASE() { g_->mu_.unlock(); }
  GuardedLock(const GuardedLock&) = delete;
  GuardedLock& operator=(const GuardedLock&) = delete;

  T& operator*() const NO_THREAD_SAFETY_ANALYSIS { return g_->value_; }
  T* operator->() const NO_THREAD_SAFETY_ANALYSIS { return &g_->value_; }

 private:
  Guarded<T>* g_;
};

}  // namespace orvane::gui
