// The gateway's historical limits: the rule book as a table of request
// histories and the time the next request may go, then the queue that
// holds what must wait and lets it go, never dropping it.
#include "core/ibkr/tws/historical_pacing.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <optional>
#include <vector>

namespace orvane::ibkr::tws {
namespace {

using namespace std::chrono_literals;
using TimePoint = PacerClock::TimePoint;

// Tests the historical limits in two layers. The rules are first asked directly: past requests are
// recorded with sent(), some are ended with close(), and free_at() tells when the next may go, all
// on made-up times counted from kStart, so no test has to wait minutes. The queue then runs on the
// real clock with windows of a few hundred milliseconds, and hands what it lets go to a Wire that
// records text and time. Requests leave the queue either within a call to submit() or close(), or
// later on their own when their time comes.
constexpr TimePoint kStart = TimePoint{} + 100000s;

// The contract drives the per-contract limit and the identity drives the gap between identical
// requests, so two requests can share the first and differ in the second.
struct Request {
  std::int64_t at_ms;
  std::string contract;
  std::string identity;
};

struct PacingCase {
  const char* name;
  std::vector<Request> sent;
  // Only a number, since close() on the rules takes no id: it ends one open request, whichever
  // that is.
  int closed;                          // open requests ended before the query
  Request next;                        // the request asked about
  // A point in time, not a delay: a query at 1000 with 15100 here has to wait 14100 ms. When the
  // request may go at once, this equals its own at_ms.
  std::optional<std::int64_t> may_go;  // ms from the start; nothing: only once one closes
};

// Every request gets its own contract and identity, so only the limits shared by all requests can
// apply. With n 60 and a step of 1000, C0 goes at 0 and C59 at 59000.
std::vector<Request> spread(int n, std::int64_t step_ms, const std::string& prefix) {
  std::vector<Request> out;
  for (int i = 0; i < n; ++i) out.push_back({i * step_ms, prefix + std::to_string(i), prefix + std::to_string(i)});
  return out;
}

// Takes the history by value, so the shared five_for_a stays unchanged for the other cases.
std::vector<Request> with(std::vector<Request> sent, const Request& more) {
  sent.push_back(more);
  return sent;
}

TEST(HistoricalPacing, WhenTheNextRequestMayGo) {
  // The gateway's windows, each with our 100 ms margin: 15.1 s, 2.1 s, 600.1 s.
  const std::vector<Request> five_for_a = {
      {0, "A", "a1"}, {100, "A", "a2"}, {200, "A", "a3"}, {300, "A", "a4"}, {400, "A", "a5"}};
  // In the case with both limits, a6 went at 1900, so its twin waits until 1900 + 15100 = 17000,
  // long after the contract window has room again. The case with 60 requests closes them all, as
  // otherwise the limit of 50 open ones would decide instead of the 10 minute window.
  const PacingCase cases[] = {
      {"the first request goes at once", {}, 0, {0, "A", "a1"}, 0},
      {"an identical request waits out the gap", {{0, "A", "a1"}}, 0, {1000, "A", "a1"}, 15100},
      {"an identical request after the gap goes at once", {{0, "A", "a1"}}, 0, {15100, "A", "a1"}, 15100},
      {"another request for the contract goes at once", {{0, "A", "a1"}}, 0, {1000, "A", "a2"}, 1000},
      {"a sixth for one contract within 2 s waits for the first to leave", five_for_a, 0, {500, "A", "a6"}, 2100},
      {"five for one contract spread over 2 s let a sixth go",
       {{0, "A", "a1"}, {600, "A", "a2"}, {1200, "A", "a3"}, {1800, "A", "a4"}, {2400, "A", "a5"}}, 0,
       {2500, "A", "a6"}, 2500},
      {"another contract is not held back by them", five_for_a, 0, {500, "B", "b1"}, 500},
      {"the 61st within 10 minutes waits for the first to leave, all answered", spread(60, 1000, "C"), 60,
       {61000, "Z", "z"}, 600100},
      {"identical and contract limits together: the later wins", with(five_for_a, {1900, "A", "a6"}), 0,
       {2000, "A", "a6"}, 17000},
      {"the 51st open request waits for one to close", spread(50, 3000, "D"), 0, {150000, "Z", "z"}, std::nullopt},
      {"a closed one makes room at once", spread(50, 3000, "D"), 1, {150000, "Z", "z"}, 150000},
  };
  for (const PacingCase& c : cases) {
    SCOPED_TRACE(c.name);
    HistoricalPacing rules;
    // The whole history is recorded before anything is closed, so sent() must record a request
    // without refusing it, even the 60th with none closed yet.
    for (const Request& r : c.sent) rules.sent(r.contract, r.identity, kStart + std::chrono::milliseconds(r.at_ms));
    for (int i = 0; i < c.closed; ++i) rules.close();
    const TimePoint at = rules.free_at(c.next.contract, c.next.identity, kStart + std::chrono::milliseconds(c.next.at_ms));
    if (!c.may_go) {
      // No passing of time helps when all slots are taken, so the rules answer with the largest
      // time point instead of a date.
      EXPECT_EQ(at, TimePoint::max());
    } else {
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(at - kStart).count(), *c.may_go);
    }
  }
}

// ---- the queue on the real clock, with short windows -------------------------------

struct Released {
  std::string message;
  std::chrono::steady_clock::time_point at;
};

// Shared between the test and the queue, which may release from another thread while the test
// sleeps; released is therefore touched only under mu.
struct Wire {
  std::mutex mu;
  std::vector<Released> released;

  // The callback keeps a pointer to this Wire, so the Wire must outlive the queue. The tests
  // declare it first, which destroys it last.
  HistoricalQueue::Release release() {
    return [this](std::string message) {
      std::lock_guard<std::mutex> lock(mu);
      released.push_back({std::move(message), std::chrono::steady_clock::now()});
    };
  }
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::string> out;
    for (const auto& r : released) out.push_back(r.message);
    return out;
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        // The inner block gives the lock back before the sleep; held any longer, it would keep the
        // queue from recording the very release being waited for.
        std::lock_guard<std::mutex> lock(mu);
        if (released.size() >= n) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
};

// Small enough to reach in a test: two per contract, three open, 300 ms windows. The limit of 100
// in 10 s is out of reach, so it never interferes.
HistoricalLimits short_limits() {
  HistoricalLimits l;
  l.identical_gap = 300ms;
  l.contract_window = 300ms;
  l.per_contract = 2;
  l.window = 10s;
  l.per_window = 100;
  l.max_open = 3;
  return l;
}

TEST(HistoricalQueue, AHeldRequestGoesWhenItsTimeComesWithoutHoldingBackOthers) {
  Wire wire;
  HistoricalQueue queue(wire.release(), PacerClock::steady(), short_limits());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(queue.submit(1, "A", "a", "first"));
  ASSERT_TRUE(queue.submit(2, "A", "a", "identical"));
  ASSERT_TRUE(queue.submit(3, "B", "b", "other contract"));
  // Read without waiting, so submit() must release a free request before it returns. It returns
  // true for the held one too: true means accepted, not sent.
  EXPECT_EQ(wire.messages(), (std::vector<std::string>{"first", "other contract"}));
  EXPECT_EQ(queue.held(), 1u);
  ASSERT_TRUE(wire.wait_for(3));
  EXPECT_EQ(wire.messages().back(), "identical");
  EXPECT_EQ(queue.open(), 3);
  // messages() takes the same mutex, so it must not be called from here on.
  std::lock_guard<std::mutex> lock(wire.mu);
  // start was taken before the first submit, so the gap can only look longer than it was, and a
  // slow machine cannot fail this lower bound.
  EXPECT_GE(wire.released.back().at - start, 300ms);
}

TEST(HistoricalQueue, ClosingAHeldRequestDropsItAndClosingASentOneFreesItsSlot) {
  Wire wire;
  HistoricalQueue queue(wire.release(), PacerClock::steady(), short_limits());
  for (int id = 1; id <= 3; ++id) ASSERT_TRUE(queue.submit(id, "C" + std::to_string(id), "c" + std::to_string(id), "open"));
  // Three requests for different contracts have filled the open limit, so this one and the next
  // are held for want of a slot, not because of a time window.
  ASSERT_TRUE(queue.submit(4, "D", "d", "waits for a slot"));
  ASSERT_TRUE(queue.submit(5, "E", "e", "withdrawn"));
  EXPECT_EQ(queue.held(), 2u);
  EXPECT_EQ(queue.close(5), HistoricalQueue::Closed::Held);
  EXPECT_EQ(queue.close(1), HistoricalQueue::Closed::Sent);  // room for the one waiting, at once
  EXPECT_EQ(wire.messages(), (std::vector<std::string>{"open", "open", "open", "waits for a slot"}));
  // A closed id is forgotten, so closing it twice gives the same answer as an id that was never
  // submitted, and does not free a second slot.
  EXPECT_EQ(queue.close(1), HistoricalQueue::Closed::Unknown);
  EXPECT_EQ(queue.close(99), HistoricalQueue::Closed::Unknown);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(wire.messages().size(), 4u) << "the withdrawn request never went";
}

TEST(HistoricalQueue, StopDropsWhatIsHeldAndRefusesMore) {
  Wire wire;
  HistoricalQueue queue(wire.release(), PacerClock::steady(), short_limits());
  ASSERT_TRUE(queue.submit(1, "A", "a", "first"));
  ASSERT_TRUE(queue.submit(2, "A", "a", "held"));
  queue.stop();
  EXPECT_EQ(queue.held(), 0u);
  // Contract B has no history and would go at once, so the refusal comes from the stop alone.
  EXPECT_FALSE(queue.submit(3, "B", "b", "late"));
  // Longer than the 300 ms gap after which the held request would have gone.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(wire.messages(), (std::vector<std::string>{"first"}));
}

}  // namespace
}  // namespace orvane::ibkr::tws
