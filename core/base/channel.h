// An unbounded multi-producer, single-consumer channel.
//
// Senders may be copied freely and used from any thread. The receiver is
// owned by one thread. When every sender is gone, the receiver still gets
// every queued value and only then sees Disconnected. When the receiver is
// gone, send() answers false so a producer thread can stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <optional>

#include "core/base/mutex.h"

namespace orvane {

enum class RecvStatus { Value, Timeout, Disconnected };

namespace detail {
template <typename T>
struct ChannelCore {
  Mutex mu;
  std::condition_variable cv;
  std::deque<T> queue GUARDED_BY(mu);
  int senders GUARDED_BY(mu) = 0;
  bool receiver_alive GUARDED_BY(mu) = true;
};
}  // namespace detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : core_(other.core_) { attach(); }
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { detach(); }

  // Queues the value. Answers false (and drops the value) once the receiver is gone.
  bool send(T value) const {
    if (!core_) return false;
    {
      MutexLock lock(core_->mu);
      if (!core_->receiver_alive) return false;
      core_->queue.push_back(std::move(value));
    }
    core_->cv.notify_one();
    return true;
  }

  bool receiver_alive() const {
    if (!core_) return false;
    MutexLock lock(core_->mu);
    return core_->receiver_alive;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }

  void attach() {
    if (!core_) return;
    MutexLock lock(core_->mu);
    ++core_->senders;
  }
  void detach() {
    if (!core_) return;
    {
      MutexLock lock(core_->mu);
      --core_->senders;
    }
    core_->cv.notify_all();
    core_.reset();
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : core_(std::move(other.core_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Waits up to `timeout` for a value. Value: `out` holds it. Disconnected:
  // every sender is gone and the queue is empty.
  template <typename Rep, typename Period>
  RecvStatus recv_timeout(std::chrono::duration<Rep, Period> timeout, T& out) {
    if (!core_) return RecvStatus::Disconnected;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MutexLock lock(core_->mu);
    while (core_->queue.empty() && core_->senders != 0) {
      if (!lock.wait_until(core_->cv, deadline) && core_->queue.empty() && core_->senders != 0) {
        return RecvStatus::Timeout;
      }
    }
    return pop(out);
  }

  // Blocks until a value arrives or every sender is gone.
  RecvStatus recv(T& out) {
    if (!core_) return RecvStatus::Disconnected;
    MutexLock lock(core_->mu);
    while (core_->queue.empty() && core_->senders != 0) lock.wait(core_->cv);
    return pop(out);
  }

  // Never blocks: Timeout means "nothing queued right now".
  RecvStatus try_recv(T& out) {
    if (!core_) return RecvStatus::Disconnected;
    MutexLock lock(core_->mu);
    if (core_->queue.empty()) return core_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Timeout;
    return pop(out);
  }

  bool valid() const { return core_ != nullptr; }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

  RecvStatus pop(T& out) REQUIRES(core_->mu) {
    if (core_->queue.empty()) return RecvStatus::Disconnected;
    out = std::move(core_->queue.front());
    core_->queue.pop_front();
    return RecvStatus::Value;
  }

  void close() {
    if (!core_) return;
    {
      MutexLock lock(core_->mu);
      core_->receiver_alive = false;
      core_->queue.clear();
    }
    core_.reset();
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace orvane
