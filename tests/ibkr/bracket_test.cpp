// An entry with attached exits as an Interactive Brokers bracket, against
// the simulator over loopback: what goes on the wire, the children held
// until the entry fills, and one exit's fill cancelling the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <thread>

#include "core/ibkr/connect.h"
#include "core/ibkr/handle.h"
#include "sim_support.h"

namespace orvane::ibkr {
namespace {

using namespace orvane::ibkr::testing;
using namespace std::chrono_literals;

// Every test gets its own simulator and connection, so order ids, prices and positions start
// afresh.
class IbkrBracketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto options = base_options();
    // Fixes the ids the tests name: the entry is 40 and its exits follow from 41.
    options.next_order_id = 40;
    sim_ = start_sim(std::move(options));
    ConnectOptions o;
    o.client = quick_client();
    auto session = connect(config_for(*sim_), o);
    // A failure here skips the test body but not TearDown, which is why that checks for a missing
    // handle.
    ASSERT_TRUE(session.ok()) << session.error().message();
    handle_ = session->handle;
  }
  void TearDown() override {
    if (handle_) handle_->disconnect();
  }

  // 100 AAPL (last 190.50) bought at `limit`, or at market without one.
  Result<std::string> buy_bracket(std::optional<double> limit, AttachedExits exits) {
    // The limit decides both order type and price, so a market entry goes out without a price.
    return handle_->place_order({.symbol = "AAPL",
                                 .side = OrderSide::Buy,
                                 .quantity = 100,
                                 .order_type = limit ? OrderType::limit() : OrderType::market(),
                                 .price = limit,
                                 .tif = TimeInForce::day(),
                                 .exits = exits});
  }

  // The working orders the gateway reports, by order id.
  std::map<std::string, Order> working() {
    std::map<std::string, Order> out;
    auto orders = handle_->get_orders();
    // A failed query is reported here and gives an empty map. A wait for "no orders left" would
    // accept that map, but the test has failed by then.
    EXPECT_TRUE(orders.ok()) << orders.error().message();
    if (orders.ok()) {
      // Orders without an id share the key "?", so several of them would count as one.
      for (const Order& o : *orders) out[o.order_id.value_or("?")] = o;
    }
    return out;
  }

  // Waits until the working orders satisfy `pred`; the last look is returned.
  std::map<std::string, Order> working_until(const std::function<bool(const std::map<std::string, Order>&)>& pred) {
    std::map<std::string, Order> seen;
    // Looks up to 60 times, 50 ms apart, so it gives up after about 3 seconds plus the time of the
    // queries. The last look comes back even if the condition never held, so callers must check it
    // again.
    for (int i = 0; i < 60; ++i) {
      seen = working();
      if (pred(seen)) break;
      std::this_thread::sleep_for(50ms);
    }
    return seen;
  }

  // Returns -1 when the query fails, so that an error cannot pass for a flat position. No AAPL
  // entry at all means 0.
  double aapl_position() {
    auto positions = handle_->get_positions();
    EXPECT_TRUE(positions.ok());
    if (!positions.ok()) return -1;
    for (const Position& p : *positions) {
      if (p.symbol == "AAPL") return p.quantity.value_or(0);
    }
    return 0;
  }

  std::unique_ptr<ibsim::Simulator> sim_;
  std::shared_ptr<BrokerHandle> handle_;
};

TEST_F(IbkrBracketTest, ParentAndChildrenGoOnTheWireLinkedWithTheLastOneTransmitting) {
  auto r = buy_bracket(185.0, {.target_price = 195.0, .stop_price = 180.0});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "Order 40 submitted with target 41 and stop 42");
  // The orders reach the simulator on another thread, so wait for all three before copying what it
  // received.
  ASSERT_TRUE(sim_->wait_for([](const ibsim::Received& rec) { return rec.placed_orders.size() == 3; }, 3000ms));
  const auto placed = sim_->received().placed_orders;
  struct Wire {
    int order_id;
    std::string action;
    std::string type;
    std::optional<double> limit;
    std::optional<double> aux;
    int parent_id;
    bool transmit;
  };
  // The exits sell what the entry buys and name order 40 as parent; 0 means no parent. Only the
  // last order has the transmit flag, which makes the gateway hold the group until it is complete.
  // With the flag on the entry, it could fill before its exits had arrived.
  const Wire expected[] = {
      {40, "BUY", "LMT", 185.0, std::nullopt, 0, false},
      {41, "SELL", "LMT", 195.0, std::nullopt, 40, false},
      {42, "SELL", "STP", std::nullopt, 180.0, 40, true},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].order_id);
    EXPECT_EQ(placed[i].order_id, expected[i].order_id);
    EXPECT_EQ(placed[i].action, expected[i].action);
    EXPECT_EQ(placed[i].order_type, expected[i].type);
    EXPECT_EQ(placed[i].limit_price, expected[i].limit);
    EXPECT_EQ(placed[i].aux_price, expected[i].aux);
    EXPECT_EQ(placed[i].parent_id, expected[i].parent_id);
    EXPECT_EQ(placed[i].transmit, expected[i].transmit);
    EXPECT_EQ(placed[i].quantity, 100);
    EXPECT_EQ(placed[i].account, "DU1234567");
  }
  EXPECT_EQ(sim_->received().malformed_messages, 0);

  // The entry works; its children wait for its fill, naming it as parent.
  auto orders = working_until([](const auto& w) { return w.size() == 3; });
  // Stops the test before the lookups below, because operator[] would insert a blank order for a
  // missing id.
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders["40"].status, "WORKING");
  EXPECT_EQ(orders["40"].parent_id, std::nullopt);
  EXPECT_EQ(orders["41"].status, "PENDING");
  EXPECT_EQ(orders["41"].parent_id, "40");
  EXPECT_EQ(orders["41"].limit_price, 195.0);
  EXPECT_EQ(orders["42"].status, "PENDING");
  EXPECT_EQ(orders["42"].parent_id, "40");
  // The order comes back in the shell's terms: "STP" on the wire reads "STOP", and the wire's aux
  // price is the stop price.
  EXPECT_EQ(orders["42"].order_type, "STOP");
  EXPECT_EQ(orders["42"].stop_price, 180.0);
  EXPECT_EQ(orders["42"].limit_price, std::nullopt);
}

TEST_F(IbkrBracketTest, ChildrenHeldUntilTheEntryFillsThenTheStopsFillCancelsTheTarget) {
  ASSERT_TRUE(buy_bracket(185.0, {.target_price = 195.0, .stop_price = 180.0}).ok());
  ASSERT_EQ(working_until([](const auto& w) { return w.size() == 3; }).size(), 3u);
  // Through the target while the entry has not filled: the held target
  // must not sell shares that were never bought.
  sim_->set_market_price("AAPL", 196.0);
  // A fixed pause, since there is no change to wait for: the test shows that nothing happens. A
  // price of 196 is above the 185 entry limit, so the entry cannot fill, and above the 195 target,
  // which would sell if it were live.
  std::this_thread::sleep_for(200ms);
  auto orders = working();
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders["41"].status, "PENDING");
  EXPECT_EQ(aapl_position(), 0);

  // 184 is under the 185 limit and above the 180 stop, so only the entry fills and two exits
  // remain.
  sim_->set_market_price("AAPL", 184.0);
  orders = working_until([](const auto& w) { return w.size() == 2; });
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(aapl_position(), 100);
  // 179 is through the stop at 180, which sells the 100 shares; the target has to go without a
  // fill.
  sim_->set_market_price("AAPL", 179.0);
  orders = working_until([](const auto& w) { return w.empty(); });
  EXPECT_TRUE(orders.empty()) << "the target outlived its sibling's fill";
  EXPECT_EQ(aapl_position(), 0);
}

TEST_F(IbkrBracketTest, AFilledEntryReleasesItsChildrenAndTheTargetsFillCancelsTheStop) {
  ASSERT_TRUE(buy_bracket(185.0, {.target_price = 195.0, .stop_price = 180.0}).ok());
  ASSERT_EQ(working_until([](const auto& w) { return w.size() == 3; }).size(), 3u);
  sim_->set_market_price("AAPL", 184.0);
  // Waits for the status as well as the count, because the entry may be gone from the list before
  // its children are seen working. count() comes before at(), which throws on a missing id.
  auto orders = working_until([](const auto& w) { return w.size() == 2 && w.count("42") && w.at("42").status == "WORKING"; });
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders["41"].status, "WORKING");
  EXPECT_EQ(orders["42"].status, "WORKING");
  EXPECT_EQ(aapl_position(), 100);

  // Reaches the target at 195 and stays far above the stop at 180.
  sim_->set_market_price("AAPL", 196.0);
  orders = working_until([](const auto& w) { return w.empty(); });
  EXPECT_TRUE(orders.empty()) << "the stop outlived its sibling's fill";
  // A result of -100 would mean that both exits had sold.
  EXPECT_EQ(aapl_position(), 0);  // one exit filled, not both
}

// Without a target the stop takes the next id, 41. It lies at 185, below the last price of 190.50,
// so it keeps working after the entry fills.
TEST_F(IbkrBracketTest, AMarketEntryFillsAtOnceAndLeavesItsStopWorking) {
  ASSERT_TRUE(buy_bracket(std::nullopt, {.stop_price = 185.0}).ok());
  // The size is tested first because begin() of an empty map must not be dereferenced.
  auto orders = working_until([](const auto& w) { return w.size() == 1 && w.begin()->second.status == "WORKING"; });
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders["41"].stop_price, 185.0);
  EXPECT_EQ(orders["41"].side, "SELL");
  EXPECT_EQ(aapl_position(), 100);
}

TEST_F(IbkrBracketTest, CancellingTheEntryCancelsItsChildren) {
  ASSERT_TRUE(buy_bracket(185.0, {.target_price = 195.0, .stop_price = 180.0}).ok());
  ASSERT_EQ(working_until([](const auto& w) { return w.size() == 3; }).size(), 3u);
  // Only the entry's id is sent; both exits must disappear without a cancel of their own.
  auto r = handle_->cancel_order("DU1234567", "40");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(working_until([](const auto& w) { return w.empty(); }).empty());
}

}  // namespace
}  // namespace orvane::ibkr
