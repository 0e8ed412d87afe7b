// The event bridge between a scripted stream and the page.
#include "gui/live/event_bridge.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "tests/gui/direct_shell.h"
#include "tests/gui/shell_fixture.h"

namespace orvane::testing {
namespace {

// Tests run the bridge in one of two ways. start_bridge() puts it on the runtime and events are
// fed while it runs; run_event_bridge() runs it on the test's own thread, so the stream must be
// ended beforehand or the call would not return.
class EventBridge : public ::testing::Test {
 protected:
  // Events are applied to this state; the tests below count on A1 being its current account.
  void SetUp() override { shell.gui().state.set(connected_state()); }

  // Starts the bridge on the runtime and waits until it has the stream.
  StreamControl start_bridge() {
    auto streamer = std::make_unique<FakeStreamer>();
    // Taken before the streamer is moved into the bridge; the shared part lets the test go on
    // feeding and watching it afterwards.
    StreamControl control(streamer->shared());
    EXPECT_TRUE(gui::start_event_bridge(shell.ctx, std::move(streamer), shell.gui().bridge_stop.get().get_token()));
    EXPECT_TRUE(eventually([&] { return control.started(); }));
    return control;
  }

  DirectShell shell;
};

// Everything but the id is fixed, so a test can build a second copy and compare it with what was
// sent.
ShortLocateRequest locate_request(std::string id) {
  ShortLocateRequest r;
  r.id = std::move(id);
  r.symbol = "GME";
  r.requested_quantity = 300;
  r.destination = "LOCA";
  r.status = ShortLocateStatus::Quoted;
  r.quote = ShortLocateQuote{300, 0.01, 3.0, "2024-07-15T14:00:00Z"};
  r.created_at = "2024-07-15T13:59:00Z";
  return r;
}

TEST_F(EventBridge, ChangesFollowOnlyAppliedEvents) {
  StreamControl feed = start_bridge();
  feed.push(event::Heartbeat{});
  feed.push(event::DefaultRoutes{{{"A1", {{"STOCK", "SMART"}}}}});
  feed.push(event::Orders{"A2", {order("O9", 1)}});  // another account's orders
  // Pushed last on purpose: once its change set is out, the three events before it have been
  // handled too.
  feed.push(event::PriceUpdate{PriceQuote{"AAPL", 1.0, 1.1, std::nullopt, std::nullopt}});
  ASSERT_TRUE(shell.sink.wait_count(1));
  std::this_thread::sleep_for(50ms);  // room for a stray snapshot to show up
  ASSERT_EQ(shell.sink.names(), std::vector<std::string>{"state-changes"});
  Json changes = shell.sink.events()[0].payload;
  EXPECT_EQ(changes["prices"]["AAPL"]["ask"], 1.1);
  EXPECT_FALSE(changes.contains("orders"));
  // Only the price may raise the revision; had one of the other three been applied, the difference
  // would be 2 or more.
  EXPECT_EQ(changes["to"].get<int>() - changes["from"].get<int>(), 1);
}

TEST_F(EventBridge, ShortLocateEventsAreForwarded) {
  StreamControl feed = start_bridge();
  feed.push(event::ShortLocateDestinations{{"LOCA", "LOCB"}});
  feed.push(event::ShortLocateUpdate{locate_request("L1")});
  ASSERT_TRUE(shell.sink.wait_count(3));
  auto events = shell.sink.events();
  // The destinations go out only as an event of their own. The update goes out twice, first as its
  // own event and then within a change set.
  ASSERT_EQ(shell.sink.names(),
            (std::vector<std::string>{"short-locate-destinations", "short-locate-update", "state-changes"}));
  EXPECT_EQ(events[0].payload, (Json{"LOCA", "LOCB"}));
  EXPECT_EQ(events[1].payload, to_json(locate_request("L1")));
  EXPECT_EQ(events[2].payload["short_locate_requests"][0]["id"], "L1");
}

TEST_F(EventBridge, OrdersOfEveryAccountReachTheLogger) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char tmpl[] = "/tmp/orvane-bridge-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  auto logger = gui::OrderLogger::start(dir / "orders.db");
  ASSERT_TRUE(logger.ok());
  // Set before the bridge starts, so that the first list already finds the logger.
  shell.gui().order_logger.set(logger.value());

  StreamControl feed = start_bridge();
  feed.push(event::Orders{"A2", {order("O9", 1)}});
  feed.push(event::Orders{"A1", {order("O1", 1)}});
  // A2's list yields no change set, so the one awaited here belongs to A1, pushed second. By then
  // both lists have passed the bridge and the flush can cover them.
  ASSERT_TRUE(shell.sink.wait_count(1));
  ASSERT_TRUE(logger.value().flush(5s));

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "orders.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT account_id, order_id FROM orders ORDER BY id", -1, &st, nullptr), SQLITE_OK);
  std::vector<std::string> rows;
  while (sqlite3_step(st) == SQLITE_ROW) {
    rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "/" +
                   reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(rows, (std::vector<std::string>{"A2/O9", "A1/O1"}));
  // Only the current account's orders are shown.
  EXPECT_EQ(shell.sink.events()[0].payload["orders"].size(), 1u);
  std::filesystem::remove_all(dir);
}

TEST_F(EventBridge, EventAfterTheStopFlagIsDroppedAndTheBridgeEnds) {
  StreamControl feed = start_bridge();
  // Raised before the push, so the bridge can only meet the price with the flag already set.
  shell.gui().bridge_stop.lock()->request_stop();
  feed.push(event::PriceUpdate{PriceQuote{"AAPL", 1.0, std::nullopt, std::nullopt, std::nullopt}});
  EXPECT_TRUE(feed.wait_bridge_gone(2s));
  EXPECT_TRUE(shell.sink.events().empty());
  EXPECT_TRUE(shell.gui().state.get()->prices().empty());
}

TEST_F(EventBridge, EventsWithoutStateAreDroppedAndTheBridgeGoesOn) {
  shell.gui().state.set(std::nullopt);
  StreamControl feed = start_bridge();
  feed.push(event::PriceUpdate{PriceQuote{"AAPL", 1.0, std::nullopt, std::nullopt, std::nullopt}});
  // Time for the bridge to take the AAPL price while there is still no state; taken later, it
  // would be applied to the new one.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(shell.sink.events().empty());
  shell.gui().state.set(connected_state());
  feed.push(event::PriceUpdate{PriceQuote{"MSFT", 2.0, std::nullopt, std::nullopt, std::nullopt}});
  ASSERT_TRUE(shell.sink.wait_count(1));
  // Shows that the early price was dropped and not held back until a state came.
  EXPECT_FALSE(shell.sink.events()[0].payload["prices"].contains("AAPL"));
}

TEST_F(EventBridge, EndsWhenTheStreamEndsAfterDeliveringWhatWasQueued) {
  auto streamer = std::make_unique<FakeStreamer>();
  StreamControl feed(streamer->shared());
  // Queued, and the stream ended, before the bridge first reads, so the end must not overtake the
  // price.
  feed.push(event::PriceUpdate{PriceQuote{"AAPL", 1.0, std::nullopt, std::nullopt, std::nullopt}});
  feed.end_stream();
  // On this thread: returning at all is the proof that it ended.
  gui::run_event_bridge(shell.ctx, std::move(streamer));
  EXPECT_EQ(shell.sink.names(), std::vector<std::string>{"state-changes"});
}

TEST_F(EventBridge, ABurstEndsOnTheNewestStateWithoutLosingEvents) {
  auto streamer = std::make_unique<FakeStreamer>();
  StreamControl feed(streamer->shared());
  constexpr int kQuotes = 300;
  for (int i = 1; i <= kQuotes; ++i) {
    // i % 7 spreads the quotes over Q0 to Q6, so each symbol is overwritten many times and only
    // its last price counts.
    feed.push(event::PriceUpdate{PriceQuote{"Q" + std::to_string(i % 7), double(i), std::nullopt, std::nullopt,
                                            std::nullopt}});
  }
  feed.push(event::ShortLocateUpdate{locate_request("L1")});
  feed.end_stream();
  gui::run_event_bridge(shell.ctx, std::move(streamer));

  // The change sets follow one another and, read in order, end on each
  // symbol's last price.
  Json prices = Json::object();
  int64_t revision = 0;
  Json locates;
  for (const auto& e : shell.sink.named("state-changes")) {
    // Each set must begin at the revision where the one before it ended, however many events were
    // merged into it.
    EXPECT_EQ(e.payload["from"], revision);
    revision = e.payload["to"].get<int64_t>();
    // A set carries only the prices that changed, so it is laid over the earlier ones.
    if (e.payload.contains("prices")) prices.update(e.payload["prices"]);
    if (e.payload.contains("short_locate_requests")) locates = e.payload["short_locate_requests"];
  }
  // One revision for each of the 300 quotes and one for the locate: 301.
  EXPECT_EQ(revision, kQuotes + 1);
  // The last seven quotes, 294 to 300, hit each symbol once: 294 % 7 = 0 gives Q0 a bid of 294,
  // and 300 % 7 = 6 gives Q6 a bid of 300.
  for (int i = kQuotes - 6; i <= kQuotes; ++i) {
    EXPECT_EQ(prices["Q" + std::to_string(i % 7)]["bid"], double(i)) << i;
  }
  EXPECT_EQ(locates.size(), 1u);
  // The locate news still arrives as its own event, and the last event is a change set.
  auto names = shell.sink.names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "short-locate-update"), 1);
  EXPECT_EQ(names.back(), "state-changes");
}

TEST_F(EventBridge, StartFailureEndsAtOnceSilently) {
  auto streamer = std::make_unique<FakeStreamer>();
  // Has to be set before the streamer is moved away. The stream is never ended here, so returning
  // depends on the failed start alone.
  streamer->fail_start = true;
  gui::run_event_bridge(shell.ctx, std::move(streamer));
  EXPECT_TRUE(shell.sink.events().empty());
}

// With the product's 5-second wait: after disconnect on an idle stream the
// bridge notices the flag at its next timeout.
using BridgeStop = ShellTest;

TEST_F(BridgeStop, EndsWithinFiveSecondsOfDisconnect) {
  // Set before connecting, because the connection starts the bridge.
  bridge_wait_ = 5000ms;
  connect_ok();
  StreamControl feed = stream();
  ASSERT_TRUE(eventually([&] { return feed.started(); }));
  auto disconnected = std::chrono::steady_clock::now();
  ASSERT_TRUE(call("disconnect").ok);
  // Waits longer than the limit below, so a bridge that is slightly late fails on its measured
  // time: 5 seconds of waiting plus half a second of slack.
  ASSERT_TRUE(feed.wait_bridge_gone(6s));
  EXPECT_LE(std::chrono::steady_clock::now() - disconnected, 5500ms);
}

// A symbol whose quotes the broker ended is told to the page once, and its
// line is freed; a new position gets quotes without anyone asking.
TEST_F(EventBridge, QuoteLinesFollowTheSessionAndTheirEndIsTold) {
  auto broker = std::make_shared<FakeBroker>();
  shell.gui().broker.set(broker);
  {
    // The state is locked while restart reads it, and the scope frees the lock before the bridge
    // needs the state.
    auto state = shell.gui().state.lock();
    shell.ctx.quotes->restart(shell.ctx.rt, broker, 100, **state, shell.ctx.env->clock());
  }
  StreamControl feed = start_bridge();
  Position held;
  held.symbol = "TSLA";
  held.quantity = -5;
  feed.push(event::Positions{"", {held}});
  // The subscription is made on another thread, so the broker's call list is polled.
  ASSERT_TRUE(eventually([&] {
    auto calls = broker->calls();
    return std::find(calls.begin(), calls.end(), "subscribe_quotes(TSLA)") != calls.end();
  }));
  EXPECT_EQ(shell.ctx.quotes->subscribed(), std::vector<std::string>{"TSLA"});

  feed.push(event::QuotesEnded{"TSLA", "Requested market data is not subscribed."});
  ASSERT_TRUE(eventually([&] {
    auto names = shell.sink.names();
    return std::find(names.begin(), names.end(), "quote-notice") != names.end();
  }));
  // Change sets, such as the one for the position, lie in the same list, so only the notices are
  // compared.
  for (const auto& e : shell.sink.events()) {
    if (e.name != "quote-notice") continue;
    EXPECT_EQ(e.payload, (Json{{"symbol", "TSLA"},
                               {"message", "No market data for TSLA: Requested market data is not subscribed."}}));
  }
  EXPECT_TRUE(shell.ctx.quotes->subscribed().empty());
}

}  // namespace
}  // namespace orvane::testing
