// Which waiting requests a decoded message reaches.
#include "core/ibkr/tws/router.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::ibkr::tws {
namespace {

// A route that records what it was given.
struct Recorder {
  std::vector<InMessage> messages;
  std::vector<std::string> finished;
  // Both callbacks capture this, so a Recorder must stay at its address for as long as the router
  // may call the route.
  Route route() {
    return Route{[this](const InMessage& m) { messages.push_back(m); },
                 [this](const std::string& r) { finished.push_back(r); }};
  }
};

// The tests vary only the two ids, because those decide where a report goes. The status text is
// the same throughout.
OrderStatus status(std::int32_t order_id, std::int32_t client_id) {
  OrderStatus s;
  s.order_id = order_id;
  s.client_id = client_id;
  s.status = "Submitted";
  return s;
}

TEST(Router, RequestAnswersGoToTheirRequestOnly) {
  Router router(2001);
  Recorder a, b;
  router.add_request(1000000000, a.route());
  router.add_request(1000000001, b.route());
  router.dispatch(AccountSummaryItem{1000000001, "DU1", "NetLiquidation", "1", "USD"});
  router.dispatch(PnlUpdate{1000000000, 1.0, std::nullopt, std::nullopt});
  router.dispatch(PnlUpdate{77, 1.0, std::nullopt, std::nullopt});  // nobody waits: dropped
  EXPECT_EQ(a.messages.size(), 1u);
  ASSERT_EQ(b.messages.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<AccountSummaryItem>(b.messages[0]));
  router.remove_request(1000000000);
  router.dispatch(PnlUpdate{1000000000, 2.0, std::nullopt, std::nullopt});
  // The count is still 1 after a second update for the same id, so a removed request hears nothing
  // more.
  EXPECT_EQ(a.messages.size(), 1u);
}

// Five reports are sent to a router for client 2001. The snapshot takes all five, the end marker
// included. The updates take orders 10 and 55, and the cancel takes only its own order, 55.
TEST(Router, OrderReportsReachUpdatesOnlyForOwnOrders) {
  Router router(2001);
  Recorder updates, snapshot, cancel;
  router.add_order_updates(1, updates.route());
  router.set_open_orders(snapshot.route());
  router.add_cancel(2, 55, cancel.route());
  // This is what sets order 55 apart from order 11. Both are reported with client id 0, yet only
  // 55 may reach the order updates.
  router.note_placed_order(55);

  router.dispatch(status(10, 2001));  // this client's order
  router.dispatch(status(11, 0));     // entered in TWS
  router.dispatch(status(55, 0));     // placed here, reported with another client id
  OpenOrder other;
  other.order.order_id = 12;
  other.order.client_id = 7;
  router.dispatch(other);
  router.dispatch(OpenOrderEnd{});

  EXPECT_EQ(updates.messages.size(), 2u);
  EXPECT_EQ(snapshot.messages.size(), 5u);
  ASSERT_EQ(cancel.messages.size(), 1u);
  EXPECT_EQ(std::get<OrderStatus>(cancel.messages[0]).order_id, 55);
}

// The id of a notice decides its receiver: 1000000000 belongs to a waiting request, 42 is taken as
// an order id, and -1 belongs to neither.
TEST(Router, NoticesByIdKind) {
  Router router(2001);
  Recorder request, updates, cancel;
  router.add_request(1000000000, request.route());
  router.add_order_updates(1, updates.route());
  router.add_cancel(2, 42, cancel.route());
  router.dispatch(ErrorNotice{1000000000, 200, "No security definition", ""});
  // One notice reaches two routes, the waiting cancel and the order updates. The other two notices
  // must not add to the updates' count of 1.
  router.dispatch(ErrorNotice{42, 202, "Order Canceled - reason:", ""});
  router.dispatch(ErrorNotice{-1, 2104, "farm OK", ""});  // connection level: the client's own
  EXPECT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(cancel.messages.size(), 1u);
  EXPECT_EQ(updates.messages.size(), 1u);
}

TEST(Router, PositionsGoToThePositionsRequest) {
  Router router(2001);
  Recorder positions;
  router.dispatch(PositionEnd{});  // nobody waits yet
  router.set_positions(positions.route());
  router.dispatch(PositionReport{});
  router.dispatch(PositionEnd{});
  // Two and not three: the end sent before the route was set was dropped, not kept for a later
  // listener.
  EXPECT_EQ(positions.messages.size(), 2u);
  router.clear_positions();
  router.dispatch(PositionEnd{});
  EXPECT_EQ(positions.messages.size(), 2u);
}

// One route of each of the six kinds is registered, so a kind that close_all forgot would show as
// an empty finished list.
TEST(Router, CloseAllFinishesEveryRouteAndRefusesNewOnes) {
  Router router(2001);
  Recorder r1, r2, r3, r4, r5, r6;
  router.add_request(1, r1.route());
  router.add_order_updates(1, r2.route());
  router.add_cancel(1, 5, r3.route());
  router.set_positions(r4.route());
  router.set_open_orders(r5.route());
  router.set_market_data(r6.route());
  router.close_all("the gateway closed the connection");
  for (Recorder* r : {&r1, &r2, &r3, &r4, &r5, &r6}) {
    ASSERT_EQ(r->finished.size(), 1u);
    EXPECT_EQ(r->finished[0], "the gateway closed the connection");
  }
  Recorder late;
  // After close_all each registration must answer false. A route accepted now would wait for an
  // end that has already been announced.
  EXPECT_FALSE(router.add_request(2, late.route()));
  EXPECT_FALSE(router.add_order_updates(2, late.route()));
  EXPECT_FALSE(router.add_cancel(2, 5, late.route()));
  EXPECT_FALSE(router.set_positions(late.route()));
  EXPECT_FALSE(router.set_open_orders(late.route()));
  EXPECT_FALSE(router.set_market_data(late.route()));
  EXPECT_FALSE(router.open_ticker(3));
  router.close_all("again");
  // A second close_all finishes nobody again, so a receiver can treat the finish as a single
  // event.
  EXPECT_EQ(r1.finished.size(), 1u);
}

TEST(Router, MarketDataGoesToTheFeedForOpenTickersOnly) {
  Router router(2001);
  Recorder feed, updates;
  router.add_order_updates(1, updates.route());
  router.set_market_data(feed.route());
  router.open_ticker(1000000007);
  router.open_ticker(1000000008);

  router.dispatch(TickPrice{1000000007, 1, 10.5, 100.0, 0});
  router.dispatch(TickSize{1000000008, 8, 663944.0});
  router.dispatch(MarketDataType{1000000007, 3});
  router.dispatch(TickReqParams{1000000008, 0.01, "9c0001", 3});
  router.dispatch(TickString{1000000007, 45, "1744742860"});
  router.dispatch(TickGeneric{1000000007, 49, 0.0});
  router.dispatch(ErrorNotice{1000000007, 10167, "Displaying delayed market data.", ""});
  router.dispatch(TickPrice{42, 1, 10.5, std::nullopt, 0});  // never opened
  router.dispatch(TickSnapshotEnd{1000000007});              // this client asks for no snapshots
  // Nine messages were sent. The first seven concern open tickers and arrive, while the one for
  // ticker 42 and the snapshot end do not.
  ASSERT_EQ(feed.messages.size(), 7u);
  EXPECT_TRUE(std::holds_alternative<ErrorNotice>(feed.messages[6]));

  // The notice left the ticker open; a cancel drops everything for it,
  // the gateway's 300 included, and none of it reaches the order updates.
  router.dispatch(TickPrice{1000000007, 2, 10.6, 100.0, 0});
  EXPECT_EQ(feed.messages.size(), 8u);
  EXPECT_TRUE(router.close_ticker(1000000007));
  EXPECT_FALSE(router.close_ticker(1000000007));  // already closed
  EXPECT_FALSE(router.close_ticker(55));          // never opened
  router.dispatch(TickPrice{1000000007, 2, 10.7, 100.0, 0});
  router.dispatch(ErrorNotice{1000000007, 300, "Can't find EId with tickerId:1000000007", ""});
  router.dispatch(TickSize{1000000008, 8, 663945.0});
  // Of the three messages after the close only the size for 1000000008 arrives, which takes the
  // count from 8 to 9 and puts it at index 8.
  ASSERT_EQ(feed.messages.size(), 9u);
  EXPECT_EQ(std::get<TickSize>(feed.messages[8]).ticker_id, 1000000008);
  // The 300 for the closed ticker must not be taken for an order notice, although that ticker is
  // no longer open.
  EXPECT_TRUE(updates.messages.empty());

  // An error for an id that is no ticker is still an order notice.
  router.dispatch(ErrorNotice{42, 201, "Order rejected", ""});
  EXPECT_EQ(updates.messages.size(), 1u);
}

TEST(Router, ClearingTheFeedClosesItsTickers) {
  Router router(2001);
  Recorder feed;
  router.open_ticker(1000000010);  // before any feed: its items are dropped
  router.dispatch(TickSize{1000000010, 8, 1.0});
  router.set_market_data(feed.route());
  router.open_ticker(1000000011);
  // The ticker opened before the feed existed is still open, so this second size arrives while the
  // first was lost.
  router.dispatch(TickSize{1000000010, 8, 2.0});
  EXPECT_EQ(feed.messages.size(), 1u);
  // The ids come back so that the caller knows which tickers were open at that moment, including
  // the one opened before the feed was set.
  EXPECT_EQ(router.clear_market_data(), (std::vector<std::int32_t>{1000000010, 1000000011}));
  EXPECT_FALSE(router.close_ticker(1000000011));  // closed with the feed
  router.set_market_data(feed.route());
  router.dispatch(TickSize{1000000011, 8, 3.0});
  // A new feed starts without tickers. The size for 1000000011 is dropped because nobody has
  // opened that id again.
  EXPECT_EQ(feed.messages.size(), 1u);
}

// The values probe both edges: 2100 and 2169 count as informational, 2099 and 2170 just outside do
// not.
TEST(Router, InformationalCodes) {
  for (int code : {2100, 2104, 2106, 2158, 2169}) EXPECT_TRUE(is_informational(code)) << code;
  for (int code : {200, 202, 326, 1100, 2099, 2170, 10147}) EXPECT_FALSE(is_informational(code)) << code;
}

}  // namespace
}  // namespace orvane::ibkr::tws
