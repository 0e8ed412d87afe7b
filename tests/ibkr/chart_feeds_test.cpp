// The chart's feeds of an IBKR session against ibgw-sim on loopback: the
// day's bars then their updates until cancelled, tick-by-tick prints, the
// prints read from the quote line where tick-by-tick is refused, the
// gateway's refusal of history as BarsEnded, a repeated request held to the
// gateway's historical limits instead of refused, and a new session asking
// with fresh ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/ibkr/connect.h"
#include "core/ibkr/handle.h"
#include "sim_support.h"

namespace orvane::ibkr {
namespace {

using namespace orvane::ibkr::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// AAPL of base_options(), with prices standing still.
constexpr double kAapl = 190.5;

// Returns the next T the predicate accepts and throws away whatever comes before it. A test that
// needs two kinds of event must therefore ask for them in the order they arrive, or handle both in
// its own loop. The deadline is fixed on entry, so a steady flow of other events cannot stretch
// the wait.
template <typename T>
std::optional<T> wait_event(EventReceiver& rx, std::chrono::milliseconds timeout,
                            const std::function<bool(const T&)>& pred = [](const T&) { return true; }) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    BrokerEvent e;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const auto status = rx.recv_timeout(left, e);
    // A timeout and a closed channel look the same to the caller: both give nullopt.
    if (status != RecvStatus::Value) return std::nullopt;
    if (const auto* t = std::get_if<T>(&e); t && pred(*t)) return *t;
  }
  return std::nullopt;
}

// Members are destroyed in reverse order, so a simulator held here outlives the stream and the
// broker session that talk to it.
struct Session {
  std::unique_ptr<ibsim::Simulator> sim;  // null when the session shares another's
  BrokerSession session;
  EventStream stream;
  // Not owned: it points into session.handle. It stays null when connect_to gave up early or the
  // cast failed, so the tests assert on it before using it.
  IbkrHandle* handle = nullptr;

  // Without a running stream thread there is nothing to wind down, and after a failed connect
  // session.handle may be null, so this returns before touching it.
  ~Session() {
    if (!stream.thread.joinable()) return;
    session.handle->disconnect();
    BrokerEvent e;
    // A 50 ms timeout just goes round again; the loop ends when the channel reports Disconnected,
    // and only then is the thread joined.
    while (stream.receiver.recv_timeout(50ms, e) != RecvStatus::Disconnected) {
    }
    stream.thread.join();
  }
};

// A failed ASSERT returns from this function alone and the calling test runs on, which is why the
// callers check the handle afterwards.
void connect_to(Session& s, const ibsim::Simulator& sim) {
  ConnectOptions options;
  options.client = quick_client();
  auto session = connect(config_for(sim), options);
  ASSERT_TRUE(session.ok()) << session.error().message();
  s.session = std::move(*session);
  s.handle = dynamic_cast<IbkrHandle*>(s.session.handle.get());
  auto stream = s.session.streamer->start();
  ASSERT_TRUE(stream.ok());
  s.stream = std::move(*stream);
}

// Session declares a destructor and holds unique_ptrs, so it can be neither moved nor copied; it
// is handed out on the heap instead.
std::unique_ptr<Session> open_session(ibsim::Options options) {
  auto s = std::make_unique<Session>();
  s->sim = start_sim(std::move(options));
  connect_to(*s, *s->sim);
  return s;
}

// Reads the simulator's list as it stands now, without waiting. Call it once an event or
// received() has shown that the request in question got there.
std::vector<ibsim::ActiveSubscription> subscriptions(const ibsim::Simulator& sim, const std::string& kind) {
  std::vector<ibsim::ActiveSubscription> out;
  for (const auto& sub : sim.active_subscriptions()) {
    if (sub.kind == kind) out.push_back(sub);
  }
  return out;
}

// Looks through all messages recorded so far, so an earlier message with the same id satisfies it
// too.
bool received(const ibsim::Simulator& sim, int message_id) {
  return sim.wait_for([&](const ibsim::Received& r) {
    return std::any_of(r.messages.begin(), r.messages.end(), [&](const auto& m) { return m.message_id == message_id; });
  }, 3000ms);
}

TEST(IbkrCharts, TheDaysBarsThenUpdatesOfTheFormingBarUntilCancelled) {
  auto s = open_session(base_options());
  ASSERT_TRUE(s->handle);
  ASSERT_TRUE(s->handle->request_bars("AAPL"));
  auto loaded = wait_event<event::BarsLoaded>(s->stream.receiver, 5000ms);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->symbol, "AAPL");
  ASSERT_FALSE(loaded->bars.empty());
  // Exactly 60 seconds between neighbours rules out gaps, duplicates and a wrong order in one
  // check.
  for (std::size_t i = 1; i < loaded->bars.size(); ++i) {
    EXPECT_EQ(loaded->bars[i].start_s - loaded->bars[i - 1].start_s, 60) << i;
  }
  // An exact comparison works here: the price stands still and 190.5 has an exact binary form.
  EXPECT_EQ(loaded->bars.back().close, kAapl);
  ASSERT_EQ(subscriptions(*s->sim, "bars").size(), 1u);
  ASSERT_TRUE(s->handle->request_bars("AAPL"));  // streaming already: no second request
  EXPECT_EQ(subscriptions(*s->sim, "bars").size(), 1u);

  auto updated = wait_event<event::BarUpdated>(s->stream.receiver, 5000ms);
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(updated->symbol, "AAPL");
  // The update may revise the last loaded bar or open a later one, so its start may be equal or
  // greater.
  EXPECT_GE(updated->bar.start_s, loaded->bars.back().start_s);
  EXPECT_EQ(updated->bar.close, kAapl);
  EXPECT_GT(updated->bar.volume, 0);

  ASSERT_TRUE(s->handle->cancel_bars("AAPL"));
  // Waits for the cancel to reach the simulator; read straight after cancel_bars, the list could
  // still show the feed.
  ASSERT_TRUE(received(*s->sim, 25));
  EXPECT_TRUE(subscriptions(*s->sim, "bars").empty());
  // What was in flight drains; after that no update comes.
  while (wait_event<event::BarUpdated>(s->stream.receiver, 100ms)) {
  }
  EXPECT_FALSE(wait_event<event::BarUpdated>(s->stream.receiver, 2000ms).has_value());
}

TEST(IbkrCharts, TickByTickTradesArriveAsPrintsUntilUnsubscribed) {
  auto s = open_session(base_options());
  ASSERT_TRUE(s->handle);
  ASSERT_TRUE(s->handle->subscribe_prints("AAPL"));
  // Wall-clock time, since prints carry epoch milliseconds. The one-minute tolerance below checks
  // the unit rather than the latency: a time left in seconds would miss by far more.
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  auto print = wait_event<event::TradePrinted>(s->stream.receiver, 5000ms);
  ASSERT_TRUE(print.has_value());
  EXPECT_EQ(print->print.symbol, "AAPL");
  EXPECT_EQ(print->print.price, kAapl);
  EXPECT_GT(print->print.size, 0);
  EXPECT_LT(std::abs(print->print.time_ms - now_ms), 60'000);
  // Read after a print has arrived, so the subscription is known to be open.
  const auto tbt = subscriptions(*s->sim, "tickByTick");
  ASSERT_EQ(tbt.size(), 1u);
  EXPECT_EQ(tbt[0].detail, "AAPL AllLast");
  EXPECT_TRUE(subscriptions(*s->sim, "mktData").empty()) << "no quote line is needed";

  ASSERT_TRUE(s->handle->unsubscribe_prints("AAPL"));
  ASSERT_TRUE(received(*s->sim, 98));
  EXPECT_TRUE(subscriptions(*s->sim, "tickByTick").empty());
  while (wait_event<event::TradePrinted>(s->stream.receiver, 100ms)) {
  }
  EXPECT_FALSE(wait_event<event::TradePrinted>(s->stream.receiver, 1500ms).has_value());
}

TEST(IbkrCharts, WhereTickByTickIsRefusedPrintsComeFromTheQuoteLinesLastTrades) {
  auto options = base_options();
  // The caller does nothing different: subscribe_prints still succeeds, and the switch to the
  // quote line happens behind it.
  options.market_data.no_tick_by_tick = true;
  auto s = open_session(options);
  ASSERT_TRUE(s->handle);
  ASSERT_TRUE(s->handle->subscribe_prints("AAPL"));
  auto print = wait_event<event::TradePrinted>(s->stream.receiver, 5000ms);
  ASSERT_TRUE(print.has_value()) << "no prints from the last price and size ticks";
  EXPECT_EQ(print->print.symbol, "AAPL");
  EXPECT_EQ(print->print.price, kAapl);
  EXPECT_GT(print->print.size, 0);
  EXPECT_TRUE(subscriptions(*s->sim, "tickByTick").empty());
  EXPECT_EQ(subscriptions(*s->sim, "mktData").size(), 1u) << "the fallback opened the quote line";
  // A second print: the stream goes on, not just the first trade seen.
  EXPECT_TRUE(wait_event<event::TradePrinted>(s->stream.receiver, 5000ms).has_value());

  // The quote line stays open, so unlike the tick-by-tick test there is no cancel to wait for at
  // the gateway; what was in flight is simply drained.
  ASSERT_TRUE(s->handle->unsubscribe_prints("AAPL"));
  while (wait_event<event::TradePrinted>(s->stream.receiver, 100ms)) {
  }
  EXPECT_FALSE(wait_event<event::TradePrinted>(s->stream.receiver, 1500ms).has_value());
  // The silent wait above discarded the quotes it met, so this one arrived after the prints had
  // stopped.
  EXPECT_TRUE(wait_event<event::PriceUpdate>(s->stream.receiver, 3000ms).has_value()) << "the quote line stays";
}

TEST(IbkrCharts, WithoutHistoryTheBarsEndWithTheGatewaysText) {
  auto options = base_options();
  options.market_data.no_history = true;
  auto s = open_session(options);
  ASSERT_TRUE(s->handle);
  ASSERT_TRUE(s->handle->request_bars("AAPL"));
  auto ended = wait_event<event::BarsEnded>(s->stream.receiver, 5000ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->symbol, "AAPL");
  EXPECT_EQ(ended->message, "Historical Market Data Service error message:No market data permissions for NASDAQ STK");
  EXPECT_FALSE(s->handle->bar_feed()->close_bars("AAPL").has_value()) << "the ended request is forgotten";
}

TEST(IbkrCharts, AnIdenticalRequestSoonAfterWaitsForTheGatewaysLimitInsteadOfBeingRefused) {
  auto options = base_options();
  options.pacing_limit = true;  // the gateway refuses an identical request within 15 s with 162
  auto s = open_session(options);
  ASSERT_TRUE(s->handle);
  ASSERT_TRUE(s->handle->request_bars("AAPL"));
  ASSERT_TRUE(wait_event<event::BarsLoaded>(s->stream.receiver, 5000ms).has_value());
  ASSERT_TRUE(s->handle->cancel_bars("AAPL"));
  // Taken before the request, so the time measured at the end covers the whole wait, wherever the
  // request is held back.
  const auto asked = Clock::now();
  ASSERT_TRUE(s->handle->request_bars("AAPL"));  // the chart comes back to AAPL at once
  // The answer: bars, or the gateway's refusal.
  std::optional<BrokerEvent> answer;
  const auto deadline = Clock::now() + 25s;
  BrokerEvent e;
  // Both outcomes are watched in one loop, because wait_event for BarsLoaded would swallow a
  // BarsEnded and report a mere timeout. A receive that times out does not end the loop; the 25 s
  // deadline does, well past the 15 s gap.
  while (!answer && Clock::now() < deadline && s->stream.receiver.recv_timeout(1000ms, e) != RecvStatus::Disconnected) {
    if (std::holds_alternative<event::BarsLoaded>(e) || std::holds_alternative<event::BarsEnded>(e)) answer = e;
  }
  ASSERT_TRUE(answer.has_value()) << "nothing came";
  EXPECT_TRUE(std::holds_alternative<event::BarsLoaded>(*answer)) << debug_string(*answer);
  // One second under the gateway's 15 s, because the gap runs from the first request, which went
  // out before asked was taken. If loading took 0.4 s, the second request may leave after about
  // 14.6 s.
  EXPECT_GE(Clock::now() - asked, 14s) << "it went before the gap was over";
}

TEST(IbkrCharts, ANewSessionAsksAgainWithFreshIds) {
  auto first = open_session(base_options());
  ASSERT_TRUE(first->handle);
  ASSERT_TRUE(first->handle->request_bars("AAPL"));
  ASSERT_TRUE(first->handle->subscribe_prints("AAPL"));
  ASSERT_TRUE(wait_event<event::BarsLoaded>(first->stream.receiver, 5000ms).has_value());
  const int first_bars = subscriptions(*first->sim, "bars").at(0).req_id;
  const int first_prints = subscriptions(*first->sim, "tickByTick").at(0).req_id;

  // Declared after first, so it is destroyed before the simulator that first owns.
  Session second;  // a reconnect: another connection to the same gateway
  connect_to(second, *first->sim);
  ASSERT_TRUE(second.handle);
  ASSERT_TRUE(second.handle->request_bars("AAPL"));
  ASSERT_TRUE(second.handle->subscribe_prints("AAPL"));
  ASSERT_TRUE(wait_event<event::BarsLoaded>(second.stream.receiver, 5000ms).has_value());
  // With bars and a print received, both of the second session's subscriptions are open before the
  // ids are collected.
  EXPECT_TRUE(wait_event<event::TradePrinted>(second.stream.receiver, 5000ms).has_value());
  std::vector<int> ids;
  for (const char* kind : {"bars", "tickByTick"}) {
    for (const auto& sub : subscriptions(*first->sim, kind)) ids.push_back(sub.req_id);
  }
  // Sorting puts equal ids side by side, where adjacent_find can see them, and leaves the largest
  // at the back.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an id used twice";
  // Two sessions with two feeds each; the first session's feeds are still open.
  EXPECT_EQ(ids.size(), 4u);
  // The largest id must come from the second session: had the first used 3 and 4, an id of 5 or
  // more is needed.
  EXPECT_GT(ids.back(), std::max(first_bars, first_prints));
}

}  // namespace
}  // namespace orvane::ibkr
