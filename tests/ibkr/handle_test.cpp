// The request operations of IbkrHandle against the simulator.
#include "core/ibkr/handle.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/ibkr/connect.h"
#include "sim_support.h"

namespace orvane::ibkr {
namespace {

using namespace orvane::ibkr::testing;
using namespace std::chrono_literals;

// Each test calls open, drives handle_ and then compares its answers with what sim_ recorded on
// the other end of the connection.
class IbkrHandleTest : public ::testing::Test {
 protected:
  // Options have to be complete before this call, since the simulator is started from them. Tests
  // that check order numbers set next_order_id first.
  void open(ibsim::Options options = base_options()) {
    sim_ = start_sim(std::move(options));
    ConnectOptions o;
    o.client = quick_client();
    auto session = connect(config_for(*sim_), o);
    ASSERT_TRUE(session.ok()) << session.error().message();
    handle_ = session->handle;
  }
  void TearDown() override {
    // The handle is still null if a test never opened a session or connecting failed, because the
    // ASSERT leaves open before the assignment.
    if (handle_) handle_->disconnect();
  }

  // Declared before handle_, so it is destroyed after it and the simulator outlives the fixture's
  // reference to the client.
  std::unique_ptr<ibsim::Simulator> sim_;
  std::shared_ptr<BrokerHandle> handle_;
};

// The first order shows the mapping of explicit values: GTD goes out as DAY. The second leaves
// side and type at their defaults, which arrive as BUY and MKT, and its price of 5.0 is dropped
// because a market order carries no limit.
TEST_F(IbkrHandleTest, PlaceOrderSubmitsWithTheCurrentAccount) {
  auto options = base_options();
  options.next_order_id = 40;
  open(options);
  auto r = handle_->place_order({
      .symbol = "AAPL", .side = OrderSide::Sell, .quantity = 3, .order_type = OrderType::limit(), .price = 200.0,
      .tif = TimeInForce::parse("GTD"), .position_effect = "CLOSING", .instrument_id = "1"
  });
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "Order 40 submitted");
  // Switching between the two placements shows that the account is taken when an order is placed,
  // not fixed at connect time.
  ASSERT_TRUE(handle_->switch_account("DU7654321").ok());
  r = handle_->place_order({.symbol = "MSFT", .quantity = 1, .price = 5.0, .tif = TimeInForce::parse("IOC")});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "Order 41 submitted");
  // A successful answer does not mean the simulator has processed the message yet, so wait for
  // both orders before indexing the list.
  ASSERT_TRUE(sim_->wait_for([](const ibsim::Received& rec) { return rec.placed_orders.size() == 2; }, 3000ms));
  const auto placed = sim_->received().placed_orders;
  EXPECT_EQ(placed[0].action, "SELL");
  EXPECT_EQ(placed[0].order_type, "LMT");
  EXPECT_EQ(placed[0].limit_price, 200.0);
  EXPECT_EQ(placed[0].tif, "DAY");
  EXPECT_EQ(placed[0].account, "DU1234567");
  EXPECT_EQ(placed[0].open_close, "");  // the position effect is not sent
  EXPECT_EQ(placed[1].action, "BUY");
  EXPECT_EQ(placed[1].order_type, "MKT");
  EXPECT_FALSE(placed[1].limit_price.has_value());
  EXPECT_EQ(placed[1].tif, "IOC");
  EXPECT_EQ(placed[1].account, "DU7654321");
}

// Both requests fail on their own content and must be stopped before anything is sent. The STOP
// order has a price, so its refusal is due to the type alone.
TEST_F(IbkrHandleTest, RefusedOrdersNeverReachTheGateway) {
  open();
  auto r = handle_->place_order({.symbol = "AAPL", .quantity = 1, .order_type = OrderType::limit()});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "config error: Limit price required for LIMIT orders");
  r = handle_->place_order({.symbol = "AAPL", .quantity = 1, .order_type = OrderType::parse("STOP"), .price = 1.0});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "config error: Unsupported order type: STOP");
  // There is no event to wait for when nothing should arrive, so a stray message gets a short time
  // to show up. A longer pause makes the check stronger but the test slower.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(sim_->received().placed_orders.empty());
}

// Four threads place five orders each. The answers contain the order id and go into a set, so a
// repeated id would leave fewer than 20 entries.
TEST_F(IbkrHandleTest, ConcurrentPlacementsGetDistinctIds) {
  open();
  std::set<std::string> answers;
  std::mutex mu;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto r = handle_->place_order({
            .symbol = "AAPL", .quantity = 1, .order_type = OrderType::limit(), .price = 1.0
        });
        // Guards just the set. The lock is taken after place_order returns, so the placements
        // themselves can overlap.
        std::lock_guard<std::mutex> lock(mu);
        if (r.ok()) answers.insert(*r);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answers.size(), 20u);
  ASSERT_TRUE(sim_->wait_for([](const ibsim::Received& rec) { return rec.placed_orders.size() == 20; }, 3000ms));
  // Messages whose bytes were mixed by simultaneous writes would be counted here.
  EXPECT_EQ(sim_->received().malformed_messages, 0);
}

// With ids starting at 40, the three placements become 40, 41 and 42.
TEST_F(IbkrHandleTest, CancelOrder) {
  auto options = base_options();
  options.next_order_id = 40;
  open(options);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(handle_->place_order({
        .symbol = "AAPL", .quantity = 1, .order_type = OrderType::limit(), .price = 1.0
    }).ok());
  }
  // The account argument is not checked against the order. The id is parsed as a number, so "+42"
  // is accepted and reported back as 42.
  auto r = handle_->cancel_order("ignored", "+42");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "Order 42 cancelled");
  ASSERT_TRUE(sim_->wait_for([](const ibsim::Received& rec) { return !rec.cancels.empty(); }, 3000ms));
  EXPECT_EQ(sim_->received().cancels[0].order_id, 42);
  EXPECT_EQ(sim_->received().cancels[0].manual_cancel_time, "");

  // A numeric start is not enough: "12a" is refused as a whole instead of being cancelled as order
  // 12.
  r = handle_->cancel_order("DU1234567", "12a");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "config error: Invalid order ID: 12a");
}

// Each refusal the gateway sends is the answer, not "cancelled".
TEST_F(IbkrHandleTest, CancelRefusedByTheGatewayIsAnError) {
  // Prepares three orders in different states: 40 is filled, 41 is already being cancelled and 42
  // is still working. Id 777 was never placed.
  auto options = base_options();
  options.next_order_id = 40;
  open(options);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(handle_->place_order({.symbol = "AAPL", .quantity = 1, .order_type = OrderType::limit(), .price = 1.0}).ok());
  }
  // The simulator must hold the orders before their state can be changed below.
  ASSERT_TRUE(sim_->wait_for([](const ibsim::Received& rec) { return rec.placed_orders.size() == 3; }, 3000ms));
  ASSERT_TRUE(sim_->fill_order(40));
  ASSERT_TRUE(sim_->push_order_status(41, "PendingCancel"));
  // The error is the expected beginning of the message. For order 40 it stops at the permId, whose
  // value the test leaves open.
  struct Case {
    const char* id;
    const char* error;
  } cases[] = {
      {"40", "config error: Order 40 not cancelled: Cancel attempted when order is not in a cancellable state.  "
             "Order permId ="},
      {"41", "config error: Order 41 not cancelled: OrderId 41 that needs to be cancelled cannot be cancelled, "
             "state: PendingCancel. (TWS error 10148)"},
      {"777", "config error: Order 777 not cancelled: OrderId 777 that needs to be cancelled is not found. "
              "(TWS error 10147)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto r = handle_->cancel_order("DU1234567", c.id);
    ASSERT_FALSE(r.ok()) << *r;
    // Searching backwards from position 0 can match at the start alone, so a result of 0 means the
    // message begins with the expected text.
    EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << r.error().message();
  }
  // Cancels the filled order a second time to check the code at the end of the message, which the
  // prefix comparison above does not reach.
  EXPECT_NE(handle_->cancel_order("DU1234567", "40").error().message().find("(TWS error 161)"), std::string::npos);
  // The one still working is cancelled.
  auto r = handle_->cancel_order("DU1234567", "42");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "Order 42 cancelled");
}

// Two orders entered in TWS: both order id 0, told apart by permId.
TEST_F(IbkrHandleTest, OrdersEnteredOutsideTheClientStaySeparateAndAreNotCancelled) {
  auto options = base_options();
  // No order_id is given, so both orders are reported with id 0. Matching them by that id alone
  // would merge them or give one the status of the other.
  options.open_orders = {
      ibsim::OrderSpec{.perm_id = 9001, .account = "DU1234567", .symbol = "AAPL", .quantity = 5, .limit_price = 1.0,
                       .status = "Submitted"},
      ibsim::OrderSpec{.perm_id = 9002, .account = "DU1234567", .symbol = "MSFT", .quantity = 7, .limit_price = 2.0,
                       .status = "PreSubmitted"},
  };
  open(options);
  auto orders = handle_->get_orders();
  ASSERT_TRUE(orders.ok()) << orders.error().message();
  ASSERT_EQ(orders->size(), 2u);
  std::set<std::string> seen;
  for (const Order& o : *orders) {
    EXPECT_EQ(o.order_id, std::optional<std::string>("0"));
    // Joins chain id, symbol and status so that a status attached to the wrong order is noticed.
    // Submitted is shown as WORKING and PreSubmitted as PENDING, and the set makes the order of
    // arrival irrelevant.
    seen.insert(o.order_chain_id.value_or("") + " " + o.instrument.value_or("") + " " + o.status.value_or(""));
  }
  // Each keeps its own status report.
  EXPECT_EQ(seen, (std::set<std::string>{"perm-9001 AAPL WORKING", "perm-9002 MSFT PENDING"}));

  // Covers the chain id that get_orders reports as well as the shared order id, with and without a
  // sign. The message repeats the key as the caller wrote it, so "+0" is not shortened to "0".
  for (const char* key : {"perm-9001", "0", "+0"}) {
    auto r = handle_->cancel_order("DU1234567", key);
    ASSERT_FALSE(r.ok()) << key;
    EXPECT_EQ(r.error().message(), std::string("config error: Order ") + key +
                                       " was placed outside this client and cannot be cancelled here; cancel it "
                                       "where it was placed");
  }
  // Gives a wrongly sent cancel time to arrive before checking that there was none.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(sim_->received().cancels.empty());
}

// Supplying both an instrument id and a symbol does not help: the answer is a configuration error
// that directs the caller to another operation by symbol.
TEST_F(IbkrHandleTest, ClosePositionIsAlwaysRefused) {
  open();
  auto r = handle_->close_position("265598", "AAPL");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Configuration);
  EXPECT_EQ(r.error().text(), "Use close_symbol_position for AAPL instead");
}

// Values the contract lacks stay absent instead of becoming empty text or zero: the search result
// has no description, and AAPL has no multiplier while IBM reports 100.
TEST_F(IbkrHandleTest, SearchSymbolAndInstrumentInfo) {
  open();
  auto found = handle_->search_symbol("IB");
  ASSERT_TRUE(found.ok()) << found.error().message();
  ASSERT_FALSE(found->empty());
  const auto& ibm = found->front();
  EXPECT_EQ(ibm.id, std::optional<std::string>("8314"));
  EXPECT_EQ(ibm.symbol, std::optional<std::string>("IBM"));
  EXPECT_FALSE(ibm.description.has_value());  // the contract has none
  EXPECT_EQ(ibm.instrument_type, std::optional<std::string>("Stock"));

  auto aapl = handle_->get_instrument_info("AAPL");
  ASSERT_TRUE(aapl.ok()) << aapl.error().message();
  EXPECT_EQ(aapl->id, std::optional<std::string>("265598"));
  EXPECT_EQ(aapl->description, std::optional<std::string>("APPLE INC"));
  EXPECT_EQ(aapl->instrument_type, std::optional<std::string>("Stock"));
  EXPECT_EQ(aapl->currency, std::optional<std::string>("USD"));
  EXPECT_EQ(aapl->price_increment, std::optional<double>(0.01));
  EXPECT_FALSE(aapl->multiplier.has_value());
  ASSERT_TRUE(aapl->trading_hours.has_value());
  // The separator shows that several trading sessions are joined into one string.
  EXPECT_NE(aapl->trading_hours->find("; "), std::string::npos);

  auto ibm_info = handle_->get_instrument_info("IBM");
  ASSERT_TRUE(ibm_info.ok());
  EXPECT_EQ(ibm_info->multiplier, std::optional<double>(100));

  // A symbol without any contract is an error that names it, not an empty result.
  auto none = handle_->get_instrument_info("XYZQ");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "No contract found for XYZQ");
}

// The simulator holds data for both accounts, yet each fetch returns just the entries of the
// current one: AAPL before the switch, IBM and order 3 after it.
TEST_F(IbkrHandleTest, OnDemandFetchesFollowTheAccount) {
  auto options = base_options();
  options.positions = {{"DU1234567", "AAPL", 100, 180.0}, {"DU7654321", "IBM", 5, 150.0}};
  options.open_orders = {ibsim::OrderSpec{.order_id = 3, .account = "DU7654321", .symbol = "IBM", .quantity = 1,
                                          .limit_price = 1.0}};
  open(options);
  auto positions = handle_->get_positions();
  ASSERT_TRUE(positions.ok());
  ASSERT_EQ(positions->size(), 1u);
  EXPECT_EQ((*positions)[0].symbol, std::optional<std::string>("AAPL"));
  ASSERT_TRUE(handle_->switch_account("DU7654321").ok());
  positions = handle_->get_positions();
  ASSERT_TRUE(positions.ok());
  ASSERT_EQ(positions->size(), 1u);
  EXPECT_EQ((*positions)[0].symbol, std::optional<std::string>("IBM"));
  auto orders = handle_->get_orders();
  ASSERT_TRUE(orders.ok());
  ASSERT_EQ(orders->size(), 1u);
  EXPECT_EQ((*orders)[0].order_id, std::optional<std::string>("3"));
}

// Quotes and order history answer with success here, while a short locate is refused as
// unsupported.
TEST_F(IbkrHandleTest, DefaultsAndDisconnectedOperations) {
  open();
  EXPECT_EQ(handle_->broker_name(), "ibkr");
  EXPECT_TRUE(handle_->subscribe_quotes({"AAPL"}).ok());
  EXPECT_TRUE(handle_->request_order_history(0, 1).ok());
  auto locate = handle_->request_short_locate("AAPL", 100, "X");
  ASSERT_FALSE(locate.ok());
  EXPECT_EQ(locate.error().message(), "HTTP error: Short locate not supported");

  // TearDown calls disconnect again after this, so a repeated call has to be harmless.
  handle_->disconnect();
  const std::string gone = "IBKR client disconnected";
  // The request would be valid on a live session, as a market order needs no price, so the error
  // can be put down to the lost connection.
  EXPECT_EQ(handle_->place_order({.symbol = "AAPL", .quantity = 1})
                .error().text(), gone);
  EXPECT_EQ(handle_->cancel_order("", "1").error().text(), gone);
  EXPECT_EQ(handle_->search_symbol("A").error().text(), gone);
  EXPECT_EQ(handle_->get_instrument_info("A").error().text(), gone);
  EXPECT_EQ(handle_->get_positions().error().text(), gone);
  EXPECT_EQ(handle_->get_orders().error().text(), gone);
  EXPECT_EQ(handle_->switch_account("DU7654321").error().text(), gone);
  // The simulator notices the closed connection with some delay, hence the wait instead of a
  // direct comparison.
  EXPECT_TRUE(sim_->wait_for([&](const ibsim::Received&) { return sim_->connection_count() == 0; }, 3000ms));
}

}  // namespace
}  // namespace orvane::ibkr
