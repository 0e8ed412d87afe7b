// The pacer on a clock the test moves: the window of every second holds no
// more than the gateway's limit, urgent messages pass queued ones, queued
// ones keep their order and share, and nothing is lost before a stop.
#include "core/ibkr/tws/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace orvane::ibkr::tws {
namespace {

using namespace std::chrono_literals;
using TimePoint = PacerClock::TimePoint;

// Time moves only when the test says so, and only while a pacer thread
// waits (it holds the pacer's lock then), so no decision of the pacer sees
// the time change under it: every message's recorded time is the time at
// which the pacer let it through.
class SteppedClock final : public PacerClock {
 public:
  static constexpr TimePoint kStart = TimePoint{} + 1000s;

  TimePoint now() const override { return now_.load(); }
  void wait_until(MutexLock& lock, std::condition_variable& cv, TimePoint deadline) override {
    catch_up();
    if (now_.load() >= deadline) return;
    lock.wait_until(cv, std::chrono::steady_clock::now() + 1ms);  // polls for the test's steps
    catch_up();
  }
  void advance(std::chrono::milliseconds step) { target_.store(target_.load() + step); }

 private:
  void catch_up() { now_.store(std::max(now_.load(), target_.load())); }

  std::atomic<TimePoint> now_{kStart};
  std::atomic<TimePoint> target_{kStart};
};

struct Sent {
  std::string message;
  TimePoint at;
};

// The wire: what the pacer wrote, with the time it let each message through.
struct Wire {
  explicit Wire(const SteppedClock& c) : clock(c) {}

  Pacer::Write writer() {
    return [this](const std::string& message) -> Status {
      std::lock_guard<std::mutex> lock(mu);
      sent.push_back({message, clock.now()});
      if (message.rfind("bad", 0) == 0) return Error::io("write failed");
      return {};
    };
  }
  std::vector<Sent> snapshot() {
    std::lock_guard<std::mutex> lock(mu);
    return sent;
  }
  std::size_t count(char kind) {
    std::lock_guard<std::mutex> lock(mu);
    return static_cast<std::size_t>(
        std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.message[0] == kind; }));
  }

  const SteppedClock& clock;
  std::mutex mu;
  std::vector<Sent> sent;
};

std::string name(char kind, int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%03d", kind, i);
  return text;
}

// The most messages of `kind` (0: any) that any one-second window holds.
std::size_t busiest_second(const std::vector<Sent>& sent, char kind = 0) {
  std::vector<TimePoint> times;
  for (const Sent& s : sent) {
    if (kind == 0 || s.message[0] == kind) times.push_back(s.at);
  }
  std::sort(times.begin(), times.end());
  std::size_t most = 0;
  for (std::size_t i = 0, j = 0; i < times.size(); ++i) {
    while (j < times.size() && times[j] < times[i] + 1s) ++j;
    most = std::max(most, j - i);
  }
  return most;
}

// Moves the clock in small steps until `done` holds; false if it never
// does within a minute of the pacer's time.
template <typename Done>
bool run_clock_until(SteppedClock& clock, Done done) {
  for (int step = 0; step < 6000; ++step) {
    if (done()) return true;
    clock.advance(10ms);
    std::this_thread::sleep_for(200us);
  }
  return done();
}

template <typename Done>
void wait_real(Done done) {
  while (!done()) std::this_thread::sleep_for(1ms);
}

TEST(Pacer, ABurstOfBothClassesStaysUnderTheLimitUrgentFirstQueuedInOrder) {
  SteppedClock clock;
  Wire wire(clock);
  Pacer pacer(wire.writer(), clock);

  for (int i = 0; i < 300; ++i) ASSERT_TRUE(pacer.enqueue(name('q', i)));
  std::vector<std::future<Status>> urgent;
  for (int i = 0; i < 100; ++i) {
    urgent.push_back(std::async(std::launch::async, [&pacer, i] { return pacer.send_urgent(name('u', i)); }));
  }
  // Every urgent caller has sent or waits before the clock first moves.
  wait_real([&] { return wire.count('u') + pacer.urgent_waiting() == 100; });

  ASSERT_TRUE(run_clock_until(clock, [&] { return wire.snapshot().size() == 400; }))
      << wire.snapshot().size() << " of 400 messages written";
  for (auto& u : urgent) EXPECT_TRUE(u.get().ok());
  const auto sent = wire.snapshot();

  EXPECT_LE(busiest_second(sent), 50u);
  EXPECT_LE(busiest_second(sent, 'q'), 40u);  // orders keep their headroom

  std::set<std::string> urgent_seen;
  std::vector<std::string> queued_order;
  for (const Sent& s : sent) {
    if (s.message[0] == 'u') urgent_seen.insert(s.message);
    else queued_order.push_back(s.message);
  }
  EXPECT_EQ(urgent_seen.size(), 100u);
  std::vector<std::string> expected_queued;
  for (int i = 0; i < 300; ++i) expected_queued.push_back(name('q', i));
  EXPECT_EQ(queued_order, expected_queued);

  // Once the urgent callers waited, no queued message went before the last
  // of them: queued messages ahead of it all left before the clock moved.
  std::size_t last_urgent = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i].message[0] == 'u') last_urgent = i;
  }
  EXPECT_GT(sent[last_urgent].at, SteppedClock::kStart);  // some had to wait
  for (std::size_t i = 0; i < last_urgent; ++i) {
    if (sent[i].message[0] == 'q') EXPECT_EQ(sent[i].at, SteppedClock::kStart) << sent[i].message;
  }
}

TEST(Pacer, UrgentMessagesGoAtOnceWhileQueuedOnesUseTheirShare) {
  SteppedClock clock;
  Wire wire(clock);
  Pacer pacer(wire.writer(), clock);
  for (int i = 0; i < 100; ++i) pacer.enqueue(name('q', i));
  wait_real([&] { return wire.count('q') >= 40; });  // the queue's share of the window

  auto orders = std::async(std::launch::async, [&] {
    for (int i = 0; i < 10; ++i) {
      if (!pacer.send_urgent(name('u', i)).ok()) return false;
    }
    return true;
  });
  // The window has room for them: every order goes while the clock stands
  // still (a caller briefly counted as waiting for the lock is no reason to
  // move it).
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (wire.count('u') < 10 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(wire.count('u'), 10u) << "an order waited although the window had room";
  EXPECT_TRUE(orders.get());
  ASSERT_TRUE(run_clock_until(clock, [&] { return wire.count('q') == 100; }));
  const auto sent = wire.snapshot();
  std::size_t queued_at_start = 0;
  for (const Sent& s : sent) {
    if (s.message[0] == 'u') EXPECT_EQ(s.at, SteppedClock::kStart) << s.message << " had to wait";
    if (s.message[0] == 'q' && s.at == SteppedClock::kStart) ++queued_at_start;
  }
  EXPECT_EQ(queued_at_start, 40u);
  EXPECT_LE(busiest_second(sent), 50u);
}

TEST(Pacer, StopWakesWaitingCallersDiscardsTheQueueAndRefusesMore) {
  SteppedClock clock;
  Wire wire(clock);
  Pacer pacer(wire.writer(), clock);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(pacer.send_urgent(name('u', i)).ok());  // the window is full
  for (int i = 0; i < 5; ++i) pacer.enqueue(name('q', i));
  auto waiting = std::async(std::launch::async, [&] { return pacer.send_urgent("u050"); });
  wait_real([&] { return pacer.urgent_waiting() == 1; });

  pacer.stop("not connected: the gateway closed the connection");
  const Status woken = waiting.get();
  ASSERT_FALSE(woken.ok());
  EXPECT_EQ(woken.error().text(), "not connected: the gateway closed the connection");
  EXPECT_EQ(pacer.queued(), 0u);
  EXPECT_FALSE(pacer.enqueue("q005"));
  EXPECT_FALSE(pacer.send_urgent("u051").ok());
  pacer.stop("a second reason");  // the first reason stays
  EXPECT_EQ(pacer.send_urgent("u052").error().text(), "not connected: the gateway closed the connection");
  pacer.join();
  EXPECT_EQ(wire.snapshot().size(), 50u);
}

TEST(Pacer, AFailedWriteIsTheUrgentCallersAnswerAndDoesNotStopTheQueue) {
  SteppedClock clock;
  Wire wire(clock);
  Pacer pacer(wire.writer(), clock);
  const Status failed = pacer.send_urgent("bad urgent");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "write failed");
  pacer.enqueue("bad queued");
  pacer.enqueue("q001");
  wait_real([&] { return wire.snapshot().size() == 3; });
  EXPECT_EQ(wire.snapshot().back().message, "q001");
}

}  // namespace
}  // namespace orvane::ibkr::tws
