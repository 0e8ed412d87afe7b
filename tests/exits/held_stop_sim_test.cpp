// The stop this window holds for a dxTrade entry, against the dxTrade
// simulator over loopback, with the order journal in a real file: the fill
// arms it and sends the take-profit, quotes falling through it send exactly
// one closing order, and a restart between the fill and the crossing
// changes nothing of that.
#include <gtest/gtest.h>

#include <thread>

#include "shell_harness.h"
#include "tests/dxtrade/sim_fixture.h"
#include "tests/support/eventually.h"

namespace orvane::testing {
namespace {

using dxtrade::testing::config_for;
using dxtrade::testing::connect_quickly;
using dxtrade::testing::start_simulator;

class HeldStopSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The login is stored in a session keyring this thread joins; the
    // shell's threads, started after, inherit it.
    dxtrade::testing::private_secrets();
    dxsim::Options options;
    options.market_moves = false;
    sim_ = start_simulator(options);
    ASSERT_TRUE(sim_);
    ASSERT_TRUE(sim_->push_quote("AAPL", 191.40, 191.42));
    harness_ = std::make_unique<ShellHarness>([](const Config& c) { return connect_quickly(c); });
    start_window();
  }

  void start_window() {
    harness_->start(config_for(*sim_));
    gui::CommandOutcome connected = harness_->call("connect");
    ASSERT_TRUE(connected.ok) << connected.error;
  }

  std::vector<dxsim::OrderInfo> aapl_orders(const std::string& type, const std::string& side) const {
    std::vector<dxsim::OrderInfo> out;
    for (const auto& o : sim_->orders()) {
      if (o.symbol == "AAPL" && o.type == type && o.side == side) out.push_back(o);
    }
    return out;
  }

  double aapl_position() const {
    for (const auto& p : sim_->positions()) {
      if (p.symbol == "AAPL") return p.quantity;
    }
    return 0;
  }

  std::string last_stop_text() const {
    auto lists = harness_->sink().named(gui::kHeldStops);
    if (lists.empty() || lists.back().payload["stops"].empty()) return "";
    return lists.back().payload["stops"][0]["text"];
  }

  // A working buy of 10 at 190.00 with a stop 0.50 below its fill and a
  // take-profit 2.00 above, then filled: the stop is armed at 189.50 and
  // the take-profit (a closing sell at 192.00) works at the platform.
  void buy_and_fill() {
    gui::CommandOutcome placed = harness_->call(
        "place_order", {{"symbol", "AAPL"}, {"side", "BUY"}, {"orderType", "LIMIT"}, {"quantity", 10},
                        {"price", 190.0}, {"tif", "DAY"}, {"stopOffset", 0.5}, {"targetOffset", 2.0}});
    ASSERT_TRUE(placed.ok) << placed.error;
    ASSERT_TRUE(placed.result.contains("heldStopId")) << placed.result.dump();
    EXPECT_EQ(last_stop_text(), "stop 0.50 below the fill, held by this window");
    const std::int64_t chain = std::stoll(placed.result["orderChainId"].get<std::string>());
    ASSERT_TRUE(sim_->fill_order(chain, 190.0));
    ASSERT_TRUE(eventually([&] { return aapl_orders("LIMIT", "SELL").size() == 1; }, 10s));
    const dxsim::OrderInfo target = aapl_orders("LIMIT", "SELL")[0];
    EXPECT_EQ(target.limit_price, 192.0);
    EXPECT_EQ(target.quantity, 10);
    EXPECT_EQ(target.status, "WORKING");
    ASSERT_TRUE(eventually([&] { return last_stop_text() == "stop 189.50 held by this window"; }, 10s))
        << last_stop_text();
    EXPECT_EQ(aapl_position(), 10);
  }

  // Exactly one closing market sell of the 10 shares, the take-profit
  // cancelled, the position flat; further falls send nothing more.
  void expect_closed_once() {
    ASSERT_TRUE(eventually([&] { return aapl_orders("MARKET", "SELL").size() == 1; }, 10s));
    const dxsim::OrderInfo close = aapl_orders("MARKET", "SELL")[0];
    EXPECT_EQ(close.quantity, 10);
    EXPECT_EQ(close.status, "COMPLETED");
    EXPECT_TRUE(eventually([&] { return aapl_orders("LIMIT", "SELL")[0].status == "CANCELED"; }, 10s));
    EXPECT_EQ(aapl_position(), 0);
    ASSERT_TRUE(sim_->push_quote("AAPL", 189.00, 189.02));
    ASSERT_TRUE(sim_->push_quote("AAPL", 188.50, 188.52));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(aapl_orders("MARKET", "SELL").size(), 1u);
    EXPECT_EQ(last_stop_text(), "");
  }

  std::unique_ptr<dxsim::Simulator> sim_;
  std::unique_ptr<ShellHarness> harness_;
};

TEST_F(HeldStopSimTest, QuotesFallingThroughTheStopSendOneClosingOrder) {
  buy_and_fill();
  ASSERT_TRUE(sim_->push_quote("AAPL", 189.60, 189.62));  // above the stop
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(aapl_orders("MARKET", "SELL").empty());
  ASSERT_TRUE(sim_->push_quote("AAPL", 189.45, 189.47));
  expect_closed_once();
  bool told = false;
  for (const auto& e : harness_->sink().named(gui::kQuoteNotice)) {
    told = told || e.payload["message"] == "Stop 189.50 hit: closing 10 AAPL at market";
  }
  EXPECT_TRUE(told);
}

TEST_F(HeldStopSimTest, ARestartBetweenTheFillAndTheCrossingStillClosesOnce) {
  buy_and_fill();
  harness_->end();
  // The bridge of the window that went may still look for a moment.
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(sim_->push_quote("AAPL", 189.40, 189.42));  // crossed while no window watched
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(aapl_orders("MARKET", "SELL").empty());
  start_window();
  expect_closed_once();
}

}  // namespace
}  // namespace orvane::testing
