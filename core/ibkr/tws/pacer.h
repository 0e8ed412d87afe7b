// The one gate between the TWS client and the gateway's socket: it keeps
// the client under the gateway's message rate, over a sliding window of the
// times of the messages it let through.
//
// Two classes of message:
// - urgent (orders, cancels, requests a caller waits for): send_urgent
//   writes on the caller's own thread at once when the window has room, so
//   a hotkey's order reaches the wire with no thread hop; otherwise the
//   caller waits for room. Urgent messages never wait behind queued ones.
// - queued (market data requests and cancels): enqueue appends to a FIFO
//   that the pacer's sender thread drains, only while no urgent caller
//   waits and the window holds fewer than queued_limit messages, so orders
//   keep their headroom. Nothing queued is dropped before stop(); queued
//   messages go out in the order they were queued.
//
// Every message through the pacer is counted, whichever class. The window
// records a message's time as it is let through, just before its write.
//
// Thread-safe: every member may be called from any thread. The writes of
// both classes are serialised by the pacer's mutex, which is held while
// `write` runs: `write` must not call back into the pacer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "core/base/error.h"
#include "core/base/mutex.h"

namespace orvane::ibkr::tws {

// The clock and the waits of a pacer, a seam so that tests run the pacer
// on a clock of their own.
class PacerClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~PacerClock() = default;
  virtual TimePoint now() const = 0;
  // Waits on `cv` (releasing `lock` meanwhile) until notified or until
  // `deadline` by this clock; TimePoint::max() waits for a notification
  // only. May return early: the caller re-checks its condition.
  virtual void wait_until(MutexLock& lock, std::condition_variable& cv, TimePoint deadline) = 0;

  // std::chrono::steady_clock; one instance for the whole process.
  static PacerClock& steady();
};

struct PacerLimits {
  // The gateway allows 50 messages a second from a client and answers more
  // with error 100, then closes the connection.
  int max_messages = 50;
  // The window the limit is counted over: the gateway's second plus 50 ms,
  // for jitter between our count and the gateway's arrival times.
  std::chrono::milliseconds window{1050};
  // Queued messages may fill the window only this far, so at least 10 of
  // the 50 slots of any window stay free for orders and cancels.
  int queued_limit = 40;
};

class Pacer {
 public:
  // Writes one whole message to the wire.
  using Write = std::function<Status(const std::string& message)>;

  // Starts the sender thread.
  explicit Pacer(Write write, PacerClock& clock = PacerClock::steady(), PacerLimits limits = {});
  // Stops (as stop("the pacer was destroyed")) and joins the sender thread.
  ~Pacer();
  Pacer(const Pacer&) = delete;
  Pacer& operator=(const Pacer&) = delete;

  // Writes `message` once the window has room, ahead of every queued
  // message. Answers what `write` answered, or Io(stop reason) when the
  // pacer is stopped before or while the caller waits.
  Status send_urgent(const std::string& message);

  // Appends `message` to the FIFO. False (and nothing kept) once stopped.
  bool enqueue(std::string message);

  // Ends both classes: waiting urgent callers return Io(`reason`), later
  // calls are refused, queued messages not yet written are discarded, and
  // the sender thread ends. Never blocks on a write; the first reason wins.
  void stop(const std::string& reason);

  // Waits for the sender thread after stop(). Not from inside `write`.
  void join();

  // How many urgent callers wait for room now, and how many queued
  // messages wait for the sender (for tests and diagnostics).
  std::size_t urgent_waiting() const;
  std::size_t queued() const;

 private:
  using TimePoint = PacerClock::TimePoint;

  // When a message of a class allowed `limit` messages per window may go,
  // counting from `now` (now itself when there is room).
  TimePoint free_at(TimePoint now, int limit) REQUIRES(mu_);
  void run_sender();

  // Constant after construction.
  const Write write_;
  PacerClock& clock_;
  const PacerLimits limits_;

  mutable Mutex mu_;
  std::condition_variable cv_;  // any change below: room, a message, a waiter gone, stop
  std::deque<TimePoint> sent_ GUARDED_BY(mu_);  // times let through within the last window, oldest first
  std::deque<std::string> queue_ GUARDED_BY(mu_);
  std::size_t urgent_waiting_ GUARDED_BY(mu_) = 0;
  bool stopped_ GUARDED_BY(mu_) = false;
  std::string stop_reason_ GUARDED_BY(mu_);

  std::thread sender_;  // started last, after every field above
};

}  // namespace orvane::ibkr::tws
