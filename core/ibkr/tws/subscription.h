// The consumer's end of a request or subscription: a queue the reader
// thread fills with the messages routed to it, and the handle a caller
// reads them through.
//
// Thread-safety: StreamQueue is shared by the reader thread (push, finish)
// and one consumer; every member is guarded by its own mutex.
// Subscription belongs to one consumer thread at a time; it may be moved
// to another thread. One other thread may close() it while the consumer
// waits in next(): close only ends the queue, which wakes the consumer,
// and runs the cancel once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/base/mutex.h"

namespace orvane::ibkr::tws {

enum class Poll { Item, Empty, Ended };

template <typename T>
class StreamQueue {
 public:
  // Ignored once the stream has finished.
  void push(T item) {
    {
      MutexLock lock(mu_);
      if (finished_) return;
      items_.push_back(std::move(item));
    }
    cv_.notify_all();
  }

  // Ends the stream after the items already queued. The first call wins;
  // `error` says why an abnormal end happened.
  void finish(std::optional<std::string> error = std::nullopt) {
    {
      MutexLock lock(mu_);
      if (finished_) return;
      finished_ = true;
      error_ = std::move(error);
    }
    cv_.notify_all();
  }

  Poll try_take(T& out) {
    MutexLock lock(mu_);
    return take_locked(out);
  }

  // Waits until an item is there or the stream has ended; Empty when the
  // timeout passed first.
  Poll take(T& out, std::optional<std::chrono::milliseconds> timeout) {
    MutexLock lock(mu_);
    if (timeout) {
      const auto deadline = std::chrono::steady_clock::now() + *timeout;
      while (items_.empty() && !finished_) {
        if (!lock.wait_until(cv_, deadline) && items_.empty() && !finished_) return Poll::Empty;
      }
    } else {
      while (items_.empty() && !finished_) lock.wait(cv_);
    }
    return take_locked(out);
  }

  bool finished() const {
    MutexLock lock(mu_);
    return finished_;
  }

  std::optional<std::string> error() const {
    MutexLock lock(mu_);
    return error_;
  }

 private:
  Poll take_locked(T& out) REQUIRES(mu_) {
    if (!items_.empty()) {
      out = std::move(items_.front());
      items_.pop_front();
      return Poll::Item;
    }
    return finished_ ? Poll::Ended : Poll::Empty;
  }

  mutable Mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_ GUARDED_BY(mu_);
  bool finished_ GUARDED_BY(mu_) = false;
  std::optional<std::string> error_ GUARDED_BY(mu_);
};

template <typename T>
class Subscription {
 public:
  // An already ended subscription.
  Subscription() : queue_(std::make_shared<StreamQueue<T>>()) { queue_->finish(); }

  // `on_close` unregisters the route and sends the request's cancel; it
  // runs once, from close() or the destructor. `idle_timeout` bounds each
  // wait of next(); absent means wait as long as the connection lives.
  Subscription(std::shared_ptr<StreamQueue<T>> queue, std::function<void()> on_close,
               std::optional<std::chrono::milliseconds> idle_timeout)
      : queue_(std::move(queue)), on_close_(std::move(on_close)), idle_timeout_(idle_timeout) {}

  Subscription(Subscription&& other) noexcept
      : queue_(std::move(other.queue_)), on_close_(std::exchange(other.on_close_, nullptr)),
        idle_timeout_(other.idle_timeout_) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      close();
      queue_ = std::move(other.queue_);
      on_close_ = std::exchange(other.on_close_, nullptr);
      idle_timeout_ = other.idle_timeout_;
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { close(); }

  // Blocks for the next item. nullopt once the stream has ended (error()
  // tells an abnormal end) or when the idle timeout passed, which ends the
  // stream with the error "timed out waiting for the gateway".
  std::optional<T> next() {
    if (!queue_) return std::nullopt;
    T item{};
    switch (queue_->take(item, idle_timeout_)) {
      case Poll::Item: return item;
      case Poll::Empty: queue_->finish("timed out waiting for the gateway"); return std::nullopt;
      case Poll::Ended: return std::nullopt;
    }
    return std::nullopt;
  }

  // Never blocks.
  Poll try_next(T& out) { return queue_ ? queue_->try_take(out) : Poll::Ended; }

  // Why the stream ended abnormally (connection closed, the gateway's
  // error, timeout); absent while it runs or after a normal end.
  std::optional<std::string> error() const { return queue_ ? queue_->error() : std::nullopt; }

  // Stops the subscription: no more items, the route is removed and the
  // cancel message (if the request has one) goes out while the connection
  // is open. Idempotent.
  void close() {
    if (queue_) queue_->finish();
    if (auto f = std::exchange(on_close_, nullptr)) f();
  }

 private:
  std::shared_ptr<StreamQueue<T>> queue_;
  std::function<void()> on_close_;
  std::optional<std::chrono::milliseconds> idle_timeout_;
};

}  // namespace orvane::ibkr::tws
