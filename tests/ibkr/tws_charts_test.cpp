// Bars and tick-by-tick trades through our TWS client against a scripted
// gateway: the request frames, their answers and notices on the market data
// feed, cancels, the historical limits holding a request back without
// blocking its caller, tick-by-tick refused where the version has none, and
// the feed's close cancelling each kind with its own message.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "core/ibkr/order_request.h"
#include "core/ibkr/tws/client.h"
#include "scripted_gateway.h"

namespace orvane::ibkr::tws {
namespace {

using orvane::ibkr::testing::ScriptedGateway;
using orvane::ibkr::testing::ScriptOptions;
using namespace std::chrono_literals;
using Frame = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// Frame the gateway should read for an AAPL request with a default HistoricalRequest. Only the id
// varies, so a change to the request's defaults or to the field order fails the tests that compare
// with it.
Frame bars_frame(std::int32_t id) {
  return {"20", std::to_string(id), "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", "", "1 min",
          "1 D", "0", "TRADES", "2", "1", ""};
}

// Connects and opens the feed while it is built. GoogleTest's ASSERT macros cannot be used in a
// constructor, so a failure is recorded, the constructor returns early and ready stays false. A
// test must assert ready before it uses client or feed.
struct Session {
  explicit Session(const std::string& version = "176", HistoricalLimits limits = {}) {
    ScriptOptions script;
    script.version_reply = version;
    gw.start(script);
    ClientOptions options;
    options.connect_timeout = 2000ms;
    options.request_timeout = 2000ms;
    options.historical_limits = limits;
    auto connected = TwsClient::connect("127.0.0.1", gw.port(), 5, options);
    gw.wait_handshake();
    if (!connected.ok()) {
      ADD_FAILURE() << connected.error().text();
      return;
    }
    client = std::move(connected.value());
    auto opened = client->market_data_feed();
    if (!opened.ok()) {
      ADD_FAILURE() << opened.error().text();
      return;
    }
    feed = std::move(opened.value());
    ready = true;
  }

  // Returns 0 once a failure is recorded, so the calling test goes on without reading a value that
  // is not there.
  std::int32_t request_bars() {
    auto id = client->request_historical_data(stock_contract("AAPL"), HistoricalRequest{});
    EXPECT_TRUE(id.ok()) << id.error().text();
    return id.ok() ? *id : 0;
  }

  // If the feed ends, the failure is recorded and a default item returned. Callers unpack the
  // result with std::get, which throws on another kind of item, so each call also checks what came
  // and in which order.
  MarketDataUpdate next() {
    auto item = feed.next();
    EXPECT_TRUE(item.has_value()) << feed.error().value_or("the feed ended");
    return item.value_or(MarketDataUpdate{});
  }

  // Members are destroyed in reverse order: the feed first, then this reference to the client, and
  // the gateway last, so the gateway outlives both.
  ScriptedGateway gw;
  std::shared_ptr<TwsClient> client;
  Subscription<MarketDataUpdate> feed;
  bool ready = false;
};

TEST(TwsCharts, BarsAndTheirUpdatesAndNoticesComeOnTheFeedUntilCancelled) {
  Session s;
  ASSERT_TRUE(s.ready);
  const std::int32_t id = s.request_bars();
  const std::string rid = std::to_string(id);
  EXPECT_EQ(s.gw.read_message().value_or(Frame{}), bars_frame(id));
  s.gw.send_fields(
      {"17", rid, "a", "b", "1", "1744704000", "252.1", "252.4", "252.05", "252.3", "1200", "252.2", "14"});
  // The notice carries the request's id and arrives on the same feed, between the bars and their
  // update. It does not end the request: the update sent after it must still come through.
  s.gw.send_fields({"4", "2", rid, "2174",
                    "Warning: You submitted request with date-time attributes without explicit time zone.", ""});
  // The prices are ordered differently here than in the bars above: close is the second price
  // (252.31), where message 17 has it fourth (252.3). The checks on close would catch a mix-up of
  // the two layouts.
  s.gw.send_fields({"90", rid, "3", "1744704060", "252.3", "252.31", "252.35", "252.3", "252.32", "300"});

  const auto day = std::get<HistoricalData>(s.next());
  EXPECT_EQ(day.req_id, id);
  ASSERT_EQ(day.bars.size(), 1u);
  EXPECT_EQ(day.bars[0].close, 252.3);
  EXPECT_EQ(std::get<ErrorNotice>(s.next()).code, 2174);
  const auto update = std::get<HistoricalDataUpdate>(s.next());
  EXPECT_EQ(update.req_id, id);
  EXPECT_EQ(update.bar.close, 252.31);

  s.client->cancel_historical_data(id);
  EXPECT_EQ(s.gw.read_message().value_or(Frame{}), (Frame{"25", "1", rid}));
  s.client->cancel_historical_data(id);  // again: nothing is sent
  s.gw.send_fields({"90", rid, "4", "1744704060", "252.3", "252.32", "252.35", "252.3", "252.32", "400"});  // in flight
  auto misspelt = s.client->request_tick_by_tick(stock_contract("AAPL"), "alllast");  // the type is case-sensitive
  ASSERT_FALSE(misspelt.ok());
  EXPECT_EQ(misspelt.error().kind(), ErrorKind::Configuration);
  auto prints = s.client->request_tick_by_tick(stock_contract("AAPL"), "AllLast");
  ASSERT_TRUE(prints.ok()) << prints.error().text();
  const std::string pid = std::to_string(*prints);
  // As this is the next frame after the first cancel, it also proves that the repeated cancel and
  // the misspelt request sent nothing.
  EXPECT_EQ(s.gw.read_message().value_or(Frame{}),
            (Frame{"97", pid, "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "AllLast", "0", "0"}));
  s.gw.send_fields({"99", pid, "2", "1744742860", "252.50", "100", "0", "NASDAQ", ""});
  const auto trade = std::get<TickByTick>(s.next());  // the update after the cancel was dropped
  EXPECT_EQ(trade.req_id, *prints);
  EXPECT_EQ(trade.price, 252.5);
  s.client->cancel_tick_by_tick(*prints);
  // Unlike the cancel for bars, this message has no field between its number and the id.
  EXPECT_EQ(s.gw.read_message().value_or(Frame{}), (Frame{"98", pid}));
}

TEST(TwsCharts, AnIdenticalRequestWaitsOutTheGapWithoutBlockingItsCallerAndAWithdrawnOneNeverGoes) {
  HistoricalLimits limits;
  // Short enough to wait out in a test, yet long enough to measure.
  limits.identical_gap = 500ms;
  Session s("176", limits);
  ASSERT_TRUE(s.ready);
  const std::int32_t first = s.request_bars();
  const auto asked = Clock::now();
  const std::int32_t second = s.request_bars();
  const std::int32_t withdrawn = s.request_bars();
  EXPECT_EQ(s.gw.read_message().value_or(Frame{}), bars_frame(first));
  s.client->cancel_historical_data(withdrawn);  // still held: nothing goes, no cancel either
  // The read waits up to 3 seconds, well past the 500 ms gap, so the held request has time to
  // arrive.
  const auto frame = s.gw.read_message(3000);
  EXPECT_GE(Clock::now() - asked, 500ms);
  EXPECT_EQ(frame.value_or(Frame{}), bars_frame(second));
  // The withdrawn request would be due one more gap after the second, about 500 ms. Silence for
  // 1200 ms therefore shows it was dropped and not merely late.
  EXPECT_FALSE(s.gw.read_message(1200).has_value());
}

TEST(TwsCharts, BelowVersion137ThereIsNoTickByTick) {
  Session s("136");
  ASSERT_TRUE(s.ready);
  auto refused = s.client->request_tick_by_tick(stock_contract("AAPL"), "AllLast");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Configuration);
  // The refusal happens in the client, before anything is written to the gateway.
  EXPECT_FALSE(s.gw.read_message(300).has_value());
  // Bars have no version gate in the range: the request goes.
  const std::int32_t id = s.request_bars();
  EXPECT_EQ(s.gw.read_message().value_or(Frame{}), bars_frame(id));
}

TEST(TwsCharts, ClosingTheFeedCancelsEachStreamWithItsOwnMessage) {
  HistoricalLimits limits;
  // Far longer than the test runs, so the second bars request is still held when the feed closes.
  limits.identical_gap = 60s;
  Session s("176", limits);
  ASSERT_TRUE(s.ready);
  auto ticker = s.client->request_market_data(stock_contract("AAPL"), "");
  ASSERT_TRUE(ticker.ok());
  const std::int32_t bars = s.request_bars();
  s.request_bars();  // identical: held for a minute, and its caller not with it
  auto prints = s.client->request_tick_by_tick(stock_contract("AAPL"), "AllLast");
  ASSERT_TRUE(prints.ok());
  // Takes the three requests that did go out: market data, the first bars and tick-by-tick. What
  // is read after the close can then only be something sent later.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.gw.read_message().has_value());
  s.feed.close();
  // A set, because the order of the cancels does not matter. A duplicate would still be caught:
  // three frames are read, and a repeated one would leave fewer than three entries.
  std::set<Frame> cancels;
  for (int i = 0; i < 3; ++i) {
    auto frame = s.gw.read_message();
    ASSERT_TRUE(frame.has_value()) << i;
    cancels.insert(*frame);
  }
  EXPECT_EQ(cancels, (std::set<Frame>{{"2", "1", std::to_string(*ticker)},
                                      {"25", "1", std::to_string(bars)},
                                      {"98", std::to_string(*prints)}}));
  EXPECT_FALSE(s.gw.read_message(500).has_value()) << "the held request neither went nor was cancelled";
}

}  // namespace
}  // namespace orvane::ibkr::tws
