// Our TWS client against the IB Gateway simulator over loopback.
#include "core/ibkr/tws/client.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/ibkr/order_request.h"
#include "sim_support.h"

namespace orvane::ibkr::tws {
namespace {

using namespace orvane::ibkr::testing;
using namespace std::chrono_literals;

// Runs TwsClient against a gateway simulator and checks both ends: what the client returns, and
// what the simulator recorded in received(). A test sets the simulator's options, starts it,
// connects with a client id and works through requests or streams. Sending does not wait for the
// simulator to read, so tests call wait_for, with a limit of 3 seconds, before looking at a
// record. Streams are read with next(), whose empty answer means the stream has ended; error()
// then tells why, if there is a reason. The last tests end the connection from the gateway's side
// and from the client's.
Result<std::shared_ptr<TwsClient>> connect_to(const ibsim::Simulator& sim, std::int32_t client_id) {
  return TwsClient::connect("127.0.0.1", sim.port(), client_id, quick_client());
}

TEST(TwsClientHandshake, NegotiatesTheGatewaysVersionWithinOurRange) {
  struct Case {
    int offered;
    int expected;
  };
  // The agreed version is the lower of the gateway's and our 176: 193 gives 176, while 150 and 127
  // stay as offered.
  for (const Case& c : {Case{176, 176}, Case{150, 150}, Case{193, 176}, Case{127, 127}}) {
    SCOPED_TRACE(c.offered);
    auto options = base_options();
    options.server_version = c.offered;
    auto sim = start_sim(options);
    auto client = connect_to(*sim, 7);
    ASSERT_TRUE(client.ok()) << client.error().text();
    EXPECT_EQ((*client)->server_version(), c.expected);
    EXPECT_EQ((*client)->connection_time(), "20250102 09:30:01 EST");
    EXPECT_EQ((*client)->client_id(), 7);
    EXPECT_TRUE((*client)->is_connected());
  }
}

// connect_error_hint picks its advice by searching for these phrases, case included, so rewording
// one of them would lose the advice.
TEST(TwsClientHandshake, FailuresNameWhatTheHintsLookFor) {
  auto refused = base_options();
  refused.faults.refuse = true;
  auto sim = start_sim(refused);
  auto r = connect_to(*sim, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("Connection refused"), std::string::npos) << r.error().text();

  auto closing = base_options();
  closing.faults.close_during_handshake = true;
  sim = start_sim(closing);
  r = connect_to(*sim, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("fill whole buffer"), std::string::npos) << r.error().text();

  auto too_old = base_options();
  too_old.server_version = 120;  // below our floor: the gateway closes
  sim = start_sim(too_old);
  r = connect_to(*sim, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("fill whole buffer"), std::string::npos) << r.error().text();
}

TEST(TwsClientHandshake, DuplicateClientIdIsARejectedHandshake) {
  auto sim = start_sim(base_options());
  auto first = connect_to(*sim, 9);
  ASSERT_TRUE(first.ok());
  auto second = connect_to(*sim, 9);
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().text().find("fill whole buffer"), std::string::npos) << second.error().text();
  // The gateway's own error number has to survive next to the phrase, since "fill whole buffer"
  // alone looks the same as any other early close.
  EXPECT_NE(second.error().text().find("326"), std::string::npos) << second.error().text();
  EXPECT_TRUE((*first)->is_connected());
}

TEST(TwsClient, ManagedAccountsAndOrderIdSequence) {
  auto options = base_options();
  options.next_order_id = 500;
  auto sim = start_sim(options);
  auto client = connect_to(*sim, 3);
  ASSERT_TRUE(client.ok());
  auto accounts = (*client)->managed_accounts();
  ASSERT_TRUE(accounts.ok());
  EXPECT_EQ(*accounts, (std::vector<std::string>{"DU1234567", "DU7654321"}));

  // Four threads take 250 ids each. A set drops duplicates, so 1000 entries mean no id was given
  // twice, and a range from 500 to 500 + 1000 - 1 = 1499 means none was skipped.
  std::set<std::int32_t> ids;
  std::mutex mu;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        // Taken outside the lock, so the threads really compete inside next_order_id; the mutex
        // protects only the set.
        const auto id = (*client)->next_order_id();
        std::lock_guard<std::mutex> lock(mu);
        ids.insert(id);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ids.size(), 1000u);
  EXPECT_EQ(*ids.begin(), 500);
  EXPECT_EQ(*ids.rbegin(), 1499);
}

TEST(TwsClient, PlaceOrderIsReadByTheGatewayAtEveryLayout) {
  // Field counts after the message id as the gateway reads a plain order.
  const std::pair<int, std::size_t> versions[] = {{130, 102}, {144, 107}, {145, 107}, {151, 109},
                                                  {163, 112}, {169, 114}, {176, 114}};
  // The message layout grows with the agreed version, here from 102 fields to 114, so each version
  // gets its own simulator and connection.
  for (const auto& [version, count] : versions) {
    SCOPED_TRACE(version);
    auto options = base_options();
    options.server_version = version;
    auto sim = start_sim(options);
    auto client = connect_to(*sim, 11);
    ASSERT_TRUE(client.ok());
    auto order = build_order({.symbol = "AAPL",
                              .side = OrderSide::Sell,
                              .quantity = 12.5,
                              .order_type = OrderType::limit(),
                              .price = 191.25,
                              .tif = TimeInForce::gtc()},
                             "DU7654321");
    ASSERT_TRUE(order.ok());
    const auto id = (*client)->next_order_id();
    ASSERT_TRUE((*client)->place_order(id, stock_contract("AAPL"), *order).ok());
    // place_order returns without an answer from the gateway; reading received() at once could
    // find no order yet.
    ASSERT_TRUE(sim->wait_for([](const ibsim::Received& r) { return !r.placed_orders.empty(); }, 3000ms));
    const auto placed = sim->received().placed_orders.at(0);
    // The count catches a field too many or too few, and the values below catch fields sent in the
    // wrong place.
    EXPECT_EQ(placed.field_count, count);
    EXPECT_EQ(placed.order_id, id);
    EXPECT_EQ(placed.symbol, "AAPL");
    EXPECT_EQ(placed.sec_type, "STK");
    EXPECT_EQ(placed.exchange, "SMART");
    EXPECT_EQ(placed.currency, "USD");
    EXPECT_EQ(placed.action, "SELL");
    EXPECT_EQ(placed.quantity, 12.5);
    EXPECT_EQ(placed.order_type, "LMT");
    EXPECT_EQ(placed.limit_price, 191.25);
    // A limit order has no second price, so the field must arrive empty and not as 0.
    EXPECT_FALSE(placed.aux_price.has_value());
    EXPECT_EQ(placed.tif, "GTC");
    EXPECT_EQ(placed.account, "DU7654321");
    EXPECT_TRUE(placed.transmit);
    EXPECT_EQ(placed.exempt_code, -1);
    EXPECT_EQ(sim->received().malformed_messages, 0);
  }
}

TEST(TwsClient, OrderUpdatesAndCancel) {
  auto sim = start_sim(base_options());
  auto client = connect_to(*sim, 12);
  ASSERT_TRUE(client.ok());
  // Subscribed before the order is placed, so that its first updates are not missed.
  auto updates = (*client)->order_updates();
  ASSERT_TRUE(updates.ok());
  auto order = build_order(  // below the market: stays working
      {.symbol = "AAPL", .quantity = 10, .order_type = OrderType::limit(), .price = 100.0}, "DU1234567");
  const auto id = (*client)->next_order_id();
  ASSERT_TRUE((*client)->place_order(id, stock_contract("AAPL"), *order).ok());

  bool saw_open = false, saw_status = false;
  // The two kinds of update may come in either order and more than once, so the loop runs until
  // both were seen.
  while (!(saw_open && saw_status)) {
    auto update = updates->next();
    ASSERT_TRUE(update.has_value());
    if (const auto* o = std::get_if<OpenOrder>(&*update)) {
      EXPECT_EQ(o->order.order_id, id);
      EXPECT_EQ(o->contract.symbol, "AAPL");
      EXPECT_EQ(o->order.lmt_price, 100.0);
      saw_open = true;
    }
    if (const auto* s = std::get_if<OrderStatus>(&*update)) {
      EXPECT_EQ(s->order_id, id);
      saw_status = true;
    }
  }

  auto answers = (*client)->cancel_order(id, "");
  ASSERT_TRUE(answers.ok());
  bool cancelled = false;
  // Other updates may come before Cancelled. The loop also stops if the stream ends, which the
  // flag then shows as a failure.
  while (auto answer = answers->next()) {
    if (const auto* s = std::get_if<OrderStatus>(&*answer); s && s->status == "Cancelled") {
      cancelled = true;
      break;
    }
  }
  EXPECT_TRUE(cancelled);
  ASSERT_TRUE(sim->wait_for([](const ibsim::Received& r) { return !r.cancels.empty(); }, 3000ms));
  EXPECT_EQ(sim->received().cancels[0].order_id, id);

  // An order the gateway does not know: the answer is an error that ends the stream.
  auto unknown = (*client)->cancel_order(987654, "");
  ASSERT_TRUE(unknown.ok());
  // Drained to the end first, because error() describes how the stream ended.
  while (unknown->next()) {
  }
  EXPECT_TRUE(unknown->error().has_value());
}

TEST(TwsClient, SnapshotsEndWithTheirMarkers) {
  auto options = base_options();
  options.positions = {{"DU1234567", "AAPL", 100, 180.0}, {"DU7654321", "IBM", -5, 140.0}};
  options.open_orders = {ibsim::OrderSpec{.order_id = 0, .account = "DU1234567", .symbol = "MSFT", .quantity = 3,
                                          .limit_price = 400.0}};
  options.summary = {{"DU1234567", "NetLiquidation", "1000.5"}, {"DU1234567", "Leverage", "N/A"}};
  auto sim = start_sim(options);
  auto client = connect_to(*sim, 13);
  ASSERT_TRUE(client.ok());

  auto positions = (*client)->positions();
  ASSERT_TRUE(positions.ok());
  int reports = 0;
  while (auto u = positions->next()) {
    // This stream stays open after its snapshot, so the loop has to stop at the marker; without
    // the break next() would wait for more.
    if (std::holds_alternative<PositionEnd>(*u)) break;
    ++reports;
  }
  EXPECT_EQ(reports, 2);
  positions->close();
  // Closing is what sends the cancel request, and it reaches the simulator a moment later.
  ASSERT_TRUE(sim->wait_for(
      [](const ibsim::Received& r) {
        for (const auto& q : r.requests) if (q.name == "cancelPositions") return true;
        return false;
      },
      3000ms));

  auto orders = (*client)->all_open_orders();
  ASSERT_TRUE(orders.ok());
  int open = 0;
  bool ended = false;
  // Unlike positions, this stream ends by itself after OpenOrderEnd, without an error, so the loop
  // needs no break.
  while (auto u = orders->next()) {
    if (std::holds_alternative<OpenOrder>(*u)) ++open;
    if (std::holds_alternative<OpenOrderEnd>(*u)) ended = true;
  }
  EXPECT_EQ(open, 1);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(orders->error().has_value());

  auto summary = (*client)->account_summary("All", "NetLiquidation,Leverage");
  ASSERT_TRUE(summary.ok());
  // Values are kept as text: Leverage comes as N/A, which no number could hold.
  std::vector<std::string> values;
  while (auto u = summary->next()) {
    if (const auto* item = std::get_if<AccountSummaryItem>(&*u)) values.push_back(item->value);
    else break;
  }
  EXPECT_EQ(values, (std::vector<std::string>{"1000.5", "N/A"}));
  summary->close();
  ASSERT_TRUE(sim->wait_for(
      [](const ibsim::Received& r) {
        for (const auto& q : r.requests) if (q.name == "cancelAccountSummary") return true;
        return false;
      },
      3000ms));
}

TEST(TwsClient, SecondPositionsRequestWaitsForTheFirstToClose) {
  auto options = base_options();
  options.positions = {{"DU1234567", "AAPL", 100, 180.0}};
  auto sim = start_sim(options);
  auto client = connect_to(*sim, 14);
  ASSERT_TRUE(client.ok());
  auto first = (*client)->positions();
  ASSERT_TRUE(first.ok());
  std::atomic<bool> second_done{false};
  std::thread other([&] {
    // This call blocks until the first subscription is closed. TWS position messages carry no
    // request id, so two snapshots at once could not be told apart.
    auto second = (*client)->positions();
    EXPECT_TRUE(second.ok());
    int reports = 0;
    while (auto u = second->next()) {
      if (std::holds_alternative<PositionEnd>(*u)) break;
      ++reports;
    }
    EXPECT_EQ(reports, 1);  // its own snapshot, not the tail of the first one's
    second_done = true;
  });
  // Time enough for the other thread to finish if nothing held it back.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(second_done.load());
  first->close();
  other.join();
  EXPECT_TRUE(second_done.load());
}

TEST(TwsClient, SymbolsAndContractDetails) {
  auto sim = start_sim(base_options());
  auto client = connect_to(*sim, 15);
  ASSERT_TRUE(client.ok());
  auto found = (*client)->matching_symbols("AAP");
  ASSERT_TRUE(found.ok()) << found.error().text();
  ASSERT_FALSE(found->empty());
  EXPECT_EQ(found->front().contract.symbol, "AAPL");
  EXPECT_EQ(found->front().contract.con_id, 265598);
  EXPECT_EQ(found->front().contract.description, "APPLE INC");

  auto details = (*client)->contract_details(stock_contract("IBM"));
  ASSERT_TRUE(details.ok()) << details.error().text();
  ASSERT_EQ(details->size(), 1u);
  EXPECT_EQ(details->front().contract.con_id, 8314);
  EXPECT_EQ(details->front().contract.multiplier, "100");
  EXPECT_FALSE(details->front().trading_hours.empty());

  // An unknown symbol is an empty list, not an error, so callers have to check for both.
  auto none = (*client)->contract_details(stock_contract("NOSUCH"));
  ASSERT_TRUE(none.ok()) << none.error().text();
  EXPECT_TRUE(none->empty());
}

TEST(TwsClient, PnlFollowsTheServerVersion) {
  struct Case {
    int version;
    bool unrealized;
    bool realized;
  };
  // The simulator is given all three values at every version; what reaches the client depends on
  // the version agreed. At 134 the unrealized value comes and the realized one does not, and a
  // missing value stays empty instead of turning into 0.
  for (const Case& c : {Case{128, false, false}, Case{134, true, false}, Case{176, true, true}}) {
    SCOPED_TRACE(c.version);
    auto options = base_options();
    options.server_version = c.version;
    options.pnl = {ibsim::PnlValues{12.5, 3.25, -1.5}};
    auto sim = start_sim(options);
    auto client = connect_to(*sim, 16);
    ASSERT_TRUE(client.ok());
    auto pnl = (*client)->pnl("DU1234567", "");
    ASSERT_TRUE(pnl.ok());
    auto update = pnl->next();
    ASSERT_TRUE(update.has_value()) << pnl->error().value_or("");
    EXPECT_EQ(update->daily_pnl, 12.5);
    EXPECT_EQ(update->unrealized_pnl.has_value(), c.unrealized);
    EXPECT_EQ(update->realized_pnl.has_value(), c.realized);
    EXPECT_TRUE(pnl->next().has_value());  // updates keep coming
  }
}

TEST(TwsClient, TheEndOfTheConnectionEndsEverySubscription) {
  auto sim = start_sim(base_options());
  auto client = connect_to(*sim, 17);
  ASSERT_TRUE(client.ok());
  auto pnl = (*client)->pnl("DU1234567", "");
  auto updates = (*client)->order_updates();
  ASSERT_TRUE(pnl.ok() && updates.ok());
  // The close comes from a second thread and after a delay, so that next() is already in use when
  // the connection goes.
  std::thread closer([&] {
    std::this_thread::sleep_for(300ms);
    sim->close_all_connections();
  });
  while (pnl->next()) {
  }
  closer.join();
  EXPECT_NE(pnl->error().value_or("").find("closed the connection"), std::string::npos);
  EXPECT_FALSE(updates->next().has_value());  // ended too, not merely empty
  OrderUpdate u;
  EXPECT_EQ(updates->try_next(u), Poll::Ended);
  EXPECT_FALSE((*client)->is_connected());
  // A request made after the end says it is not connected, not that it timed out.
  auto after = (*client)->matching_symbols("A");
  ASSERT_FALSE(after.ok());
  EXPECT_NE(after.error().text().find("not connected"), std::string::npos);
}

TEST(TwsClient, DroppingTheClientEndsSubscriptionsAndClosesTheConnection) {
  auto sim = start_sim(base_options());
  auto client = connect_to(*sim, 18);
  ASSERT_TRUE(client.ok());
  auto pnl = (*client)->pnl("DU1234567", "");
  ASSERT_TRUE(pnl.ok());
  std::thread waiter([&] {
    while (pnl->next()) {
    }
  });
  std::this_thread::sleep_for(300ms);
  // This drops the only client pointer in the test while the waiter is still reading with next();
  // the drop has to end that loop, or join() would hang.
  client->reset();
  waiter.join();
  // Read after the join, so the two threads do not use the subscription at the same time. The text
  // differs from the one for a close by the gateway.
  EXPECT_EQ(pnl->error(), std::optional<std::string>("connection closed by the client"));
  EXPECT_TRUE(sim->wait_for([&](const ibsim::Received&) { return sim->connection_count() == 0; }, 3000ms));
  pnl->close();  // after the client is gone: nothing to cancel, no crash
}

}  // namespace
}  // namespace orvane::ibkr::tws
