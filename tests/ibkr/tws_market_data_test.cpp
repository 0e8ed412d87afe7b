// Market data through our TWS client against a scripted gateway: the
// request frames, the feed of one connection's quote lines, cancels, notices
// for tickers, ids never reused in the process, and market data requests
// queued behind orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "core/ibkr/order_request.h"
#include "core/ibkr/tws/client.h"
#include "core/ibkr/tws/tick_types.h"
#include "scripted_gateway.h"

namespace orvane::ibkr::tws {
namespace {

using orvane::ibkr::testing::ScriptedGateway;
using orvane::ibkr::testing::ScriptOptions;
using namespace std::chrono_literals;
using Frame = std::vector<std::string>;

ClientOptions quick() {
  ClientOptions o;
  o.connect_timeout = 2000ms;
  o.request_timeout = 2000ms;
  return o;
}

// A connected client and its gateway, with the feed open.
struct Session {
  // Stops at the first step that fails and leaves ready false, with client or feed not set up.
  // Tests assert ready first for that reason.
  Session() {
    gw.start(ScriptOptions{});
    auto connected = TwsClient::connect("127.0.0.1", gw.port(), 5, quick());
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

  // Requests `symbol` and checks the frame the gateway reads.
  std::int32_t subscribe(const std::string& symbol) {
    // The generic tick list 236 is passed on as it stands and shows up again near the end of the
    // expected frame.
    auto id = client->request_market_data(stock_contract(symbol), "236");
    EXPECT_TRUE(id.ok()) << id.error().text();
    // Reading the frame here keeps the gateway's input in step with the test: a later read starts
    // after this request, and an unexpected frame sent earlier would fail the comparison below.
    const auto frame = gw.read_message();
    EXPECT_TRUE(frame.has_value());
    const std::string tid = std::to_string(*id);
    EXPECT_EQ(frame.value_or(Frame{}), (Frame{"1", "11", tid, "0", symbol, "STK", "", "", "", "", "SMART", "", "USD",
                                              "", "", "0", "236", "0", "0", ""}));
    return *id;
  }

  // Records a failure if the feed has ended. Tests apply std::get to the result, which throws when
  // the item is of another kind, so an item that is missing or out of order cannot pass unnoticed.
  MarketDataUpdate next() {
    auto item = feed.next();
    EXPECT_TRUE(item.has_value()) << feed.error().value_or("the feed ended");
    return item.value_or(MarketDataUpdate{});
  }

  // Declared first and so destroyed last, after the feed and this reference to the client.
  ScriptedGateway gw;
  std::shared_ptr<TwsClient> client;
  Subscription<MarketDataUpdate> feed;
  bool ready = false;
};

TEST(TwsMarketData, TheGatewaysAnswersToARequestComeBackOnTheFeed) {
  Session s;
  ASSERT_TRUE(s.ready);
  const std::int32_t id = s.subscribe("AAPL");
  const std::string tid = std::to_string(id);
  s.gw.send_fields({"58", "1", tid, "1"});
  s.gw.send_fields({"81", tid, "0.01", "9c0001", "3"});
  // After the ticker id come the tick type, price and size: 4, 252.50 and 1 here, read back below
  // as kLast, 252.5 and 1.0.
  s.gw.send_fields({"1", "6", tid, "4", "252.50", "1", "0"});
  s.gw.send_fields({"2", "6", tid, "8", "663944"});
  s.gw.send_fields({"46", "6", tid, "45", "1744742860"});
  s.gw.send_fields({"45", "6", tid, "49", "0.0"});
  s.gw.send_fields({"4", "2", tid, "10167", "Requested market data is not subscribed. Displaying delayed market data.", ""});
  s.gw.send_fields({"1", "6", tid, "66", "252.40", "300", "0"});  // the ticker stays open after the notice

  // The items are taken in the order the gateway sent them, one for each message, with the notice
  // in its place among the ticks.
  const auto type = std::get<MarketDataType>(s.next());
  EXPECT_EQ(type.ticker_id, id);
  EXPECT_EQ(type.type, 1);
  const auto params = std::get<TickReqParams>(s.next());
  EXPECT_EQ(params.min_tick, 0.01);
  EXPECT_EQ(params.bbo_exchange, "9c0001");
  const auto last = std::get<TickPrice>(s.next());
  EXPECT_EQ(last.ticker_id, id);
  EXPECT_EQ(last.tick_type, tick_type::kLast);
  EXPECT_EQ(last.price, 252.5);
  EXPECT_EQ(last.size, 1.0);
  const auto volume = std::get<TickSize>(s.next());
  EXPECT_EQ(volume.tick_type, tick_type::kVolume);
  EXPECT_EQ(volume.size, 663944.0);
  // The value stays text, exactly as sent, and is not converted to a time.
  EXPECT_EQ(std::get<TickString>(s.next()).value, "1744742860");
  EXPECT_EQ(std::get<TickGeneric>(s.next()).tick_type, tick_type::kHalted);
  const auto notice = std::get<ErrorNotice>(s.next());
  EXPECT_EQ(notice.id, id);
  EXPECT_EQ(notice.code, 10167);
  const auto delayed = std::get<TickPrice>(s.next());
  // Delayed prices have tick types of their own: 66 arrives as an ordinary TickPrice, and only its
  // type tells it from a live bid.
  EXPECT_EQ(delayed.tick_type, tick_type::kDelayedBid);
  EXPECT_EQ(delayed.size, 300.0);
}

TEST(TwsMarketData, ACancelDropsTheTickersLaterItemsAndTheGatewaysNotice) {
  Session s;
  ASSERT_TRUE(s.ready);
  // Opened before the notice is sent, so that a notice wrongly taken for an order's would land
  // here and be seen. Error messages carry just an id, which could belong to an order or a ticker.
  auto orders = s.client->order_updates();
  ASSERT_TRUE(orders.ok());
  const std::int32_t id = s.subscribe("AAPL");
  const std::string tid = std::to_string(id);
  s.client->cancel_market_data(id);
  EXPECT_EQ(s.gw.read_message().value_or(Frame{}), (Frame{"2", "1", tid}));
  s.client->cancel_market_data(id);      // again: nothing is sent
  s.client->cancel_market_data(424242);  // never opened: nothing is sent

  s.gw.send_fields({"1", "6", tid, "1", "252.40", "100", "0"});  // in flight when the cancel left
  s.gw.send_fields({"4", "2", tid, "300", "Can't find EId with tickerId:" + tid, ""});
  const std::int32_t other = s.subscribe("IBM");  // the cancels above sent nothing before this
  // Sent last on purpose: once this item comes out of the feed, the stale tick and the notice
  // before it have been read too.
  s.gw.send_fields({"2", "6", std::to_string(other), "8", "5"});

  // The first item belongs to IBM, so neither the late tick nor the notice for the cancelled
  // ticker reached the feed.
  const auto first = std::get<TickSize>(s.next());
  EXPECT_EQ(first.ticker_id, other);
  OrderUpdate stray;
  // A look without waiting is enough, because the 300 was sent ahead of the IBM size already
  // received.
  EXPECT_EQ(orders->try_next(stray), Poll::Empty);  // the 300 is no order notice
}

TEST(TwsMarketData, ItemsForTickersNeverOpenedAreDropped) {
  Session s;
  ASSERT_TRUE(s.ready);
  const std::int32_t id = s.subscribe("MSFT");
  s.gw.send_fields({"1", "6", "12345", "1", "10.0", "1", "0"});
  s.gw.send_fields({"58", "1", std::to_string(id + 1000), "3"});
  // The only message for an open ticker, sent after the two strays. As it is the first item on the
  // feed, both of those were dropped.
  s.gw.send_fields({"2", "6", std::to_string(id), "0", "700"});
  const auto size = std::get<TickSize>(s.next());
  EXPECT_EQ(size.ticker_id, id);
  EXPECT_EQ(size.size, 700.0);
}

TEST(TwsMarketData, TheFeedOpensOnceAndClosingItCancelsItsTickers) {
  Session s;
  ASSERT_TRUE(s.ready);
  // A second feed is refused while the first is open. The last check of this test shows that
  // closing the first does not make room for another: a connection gives out its feed once.
  auto again = s.client->market_data_feed();
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().text().find("already open"), std::string::npos);

  const std::int32_t a = s.subscribe("AAPL");
  const std::int32_t b = s.subscribe("IBM");
  s.client->cancel_market_data(a);
  EXPECT_EQ(s.gw.read_message().value_or(Frame{}), (Frame{"2", "1", std::to_string(a)}));
  s.feed.close();
  // Only IBM is still open at the close, so one cancel goes out, and it is for b.
  EXPECT_EQ(s.gw.read_message().value_or(Frame{}), (Frame{"2", "1", std::to_string(b)}));
  EXPECT_FALSE(s.gw.read_message(300).has_value());  // a was cancelled already
  EXPECT_FALSE(s.client->market_data_feed().ok());
}

TEST(TwsMarketData, DataTypeRequests) {
  Session s;
  ASSERT_TRUE(s.ready);
  ASSERT_TRUE(s.client->request_market_data_type(3).ok());
  EXPECT_EQ(s.gw.read_message().value_or(Frame{}), (Frame{"59", "1", "3"}));
  // 0 and 5 lie just outside the range 1 to 4 of TWS market data types, and -1 covers negative
  // input.
  for (int bad : {0, 5, -1}) {
    const Status refused = s.client->request_market_data_type(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error().kind(), ErrorKind::Configuration);
  }
  // The refused values never reached the gateway: the client checks them before sending.
  EXPECT_FALSE(s.gw.read_message(300).has_value());
}

TEST(TwsMarketData, TheEndOfTheConnectionEndsTheFeed) {
  Session s;
  ASSERT_TRUE(s.ready);
  s.subscribe("AAPL");
  s.gw.close_connection();
  EXPECT_FALSE(s.feed.next().has_value());
  // The feed ends with a reason, which lets a reader tell a lost connection from a feed that
  // simply has nothing to say.
  EXPECT_EQ(s.feed.error(), std::optional<std::string>("the gateway closed the connection"));
  // Requests made after the loss fail straight to the caller and are not queued for a connection
  // that is gone.
  auto late = s.client->request_market_data(stock_contract("IBM"), "");
  ASSERT_FALSE(late.ok());
  EXPECT_NE(late.error().text().find("not connected"), std::string::npos);
  EXPECT_FALSE(s.client->request_market_data_type(3).ok());
}

TEST(TwsMarketData, TickerIdsAreNeverReusedInTheProcess) {
  std::set<std::int32_t> ids;
  std::int32_t last_of_first = 0;
  {
    Session first;
    ASSERT_TRUE(first.ready);
    for (const char* symbol : {"AAPL", "IBM", "MSFT"}) ids.insert(first.subscribe(symbol));
    // The set is sorted, so its last element is the highest id the first connection handed out.
    last_of_first = *ids.rbegin();
  }  // the first connection ends
  // Connects only after the first session has been destroyed, so the numbering has to outlive any
  // one client.
  Session second;
  ASSERT_TRUE(second.ready);
  const std::int32_t fresh = second.subscribe("AAPL");
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids.count(fresh), 0u);
  // Stricter than not being in the set: the ids must go on rising across connections, not merely
  // avoid the three used here.
  EXPECT_GT(fresh, last_of_first);
}

TEST(TwsMarketData, RequestsReturnAtOnceAndAnOrderPassesTheirQueue) {
  Session s;
  ASSERT_TRUE(s.ready);
  // More than two windows' worth of market data requests: the pacer's
  // thread needs several seconds for them, their callers none.
  std::vector<std::int32_t> tickers;
  for (int i = 0; i < 120; ++i) {
    auto id = s.client->request_market_data(stock_contract("S" + std::to_string(i)), "");
    ASSERT_TRUE(id.ok());
    tickers.push_back(*id);
  }
  Order order;
  order.action = "BUY";
  order.total_quantity = 1;
  order.order_type = "MKT";
  order.tif = "DAY";
  order.account = "DU1";
  // Placed after all 120 requests, so an order sharing their queue would be the last to arrive, at
  // index 120.
  ASSERT_TRUE(s.client->place_order(100, stock_contract("AAPL"), order).ok());

  std::vector<std::string> arrived;  // ticker id of each reqMktData, "order" for the order
  while (arrived.size() < 121) {
    // Each message may take up to 5 seconds, as the pacing leaves pauses between groups of
    // requests.
    const auto frame = s.gw.read_message(5000);
    ASSERT_TRUE(frame.has_value()) << arrived.size() << " of 121 messages arrived";
    // Message 3 is the order. In a market data request the third field is the ticker id, as in the
    // frame that subscribe checks.
    arrived.push_back((*frame)[0] == "3" ? "order" : (*frame)[2]);
  }
  const auto order_at = std::find(arrived.begin(), arrived.end(), "order") - arrived.begin();
  // Some requests may leave before the order is placed, so it need not come first. Being among the
  // first 50 of 121 is enough to show that it overtook the queue.
  EXPECT_LT(order_at, 50) << "the order waited behind market data";
  std::vector<std::string> requested;
  for (const std::int32_t id : tickers) requested.push_back(std::to_string(id));
  // With the order taken out, what remains should be exactly the ticker ids in the order they were
  // requested, so one comparison finds a lost, repeated or misplaced request.
  arrived.erase(arrived.begin() + order_at);
  EXPECT_EQ(arrived, requested);  // queued requests keep their order, none lost
}

}  // namespace
}  // namespace orvane::ibkr::tws
