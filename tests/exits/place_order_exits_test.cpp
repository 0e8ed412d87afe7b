// place_order with stopOffset / targetOffset: the prices a broker that links
// exits is handed, the refusals, and the stop held for a broker that cannot.
#include <gtest/gtest.h>

#include <mutex>

#include "core/order_timeline.h"
#include "shell_harness.h"

namespace orvane::testing {
namespace {

// Answers every order as placed under the order id E1 and records its terms.
class NamingBroker final : public BrokerHandle {
 public:
  explicit NamingBroker(std::string name) : name_(std::move(name)) {}
  Result<std::string> place_order(const OrderTerms& terms) override {
    // The timeline is optional. The ids are set before the call returns, because a held stop needs
    // the chain id E1 to follow its entry.
    if (terms.timeline) terms.timeline->set_order_ids("E1", "E1");
    // The shell may place the order on a thread of its own while the test reads the list.
    std::lock_guard<std::mutex> lock(mu_);
    placed_.push_back(terms);
    return std::string("placed");
  }
  Result<std::string> cancel_order(const std::string&, const std::string&) override { return std::string(""); }
  Result<std::string> close_position(const std::string&, const std::string&) override { return std::string(""); }
  Result<std::vector<SymbolSuggest>> search_symbol(const std::string&) override {
    return std::vector<SymbolSuggest>{};
  }
  Result<Instrument> get_instrument_info(const std::string&) override { return Error::http("none"); }
  Status switch_account(const std::string&) override { return {}; }
  std::string broker_name() const override { return name_; }

  // Returns a copy, so the test can look through the orders without holding the lock.
  std::vector<OrderTerms> placed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return placed_;
  }

 private:
  const std::string name_;
  mutable std::mutex mu_;
  std::vector<OrderTerms> placed_;
};

class PlaceOrderExitsTest : public ::testing::Test {
 protected:
  // The name picks the path under test: ibkr is handed the exit prices with the order, dxtrade
  // gets a plain entry and the window holds the stop. A test may call this again; both the broker
  // and the harness are replaced, so the record of placed orders starts empty.
  void open(const std::string& broker_name) {
    broker_ = std::make_shared<NamingBroker>(broker_name);
    // The lambda keeps its own share of the broker, so the session and the test look at the same
    // object and broker_ can be replaced later.
    harness_ = std::make_unique<ShellHarness>([broker = broker_](const Config&) -> Result<BrokerSession> {
      return BrokerSession{connected_state(), broker, std::make_unique<FakeStreamer>()};
    });
    Config config;
    config.broker.base_url = "https://dx.example";
    harness_->start(config);
    ASSERT_TRUE(harness_->call("connect").ok);
  }

  static Json order(const char* side, const char* type, Json price, Json extra) {
    Json a = {{"symbol", "AAPL"}, {"side", side}, {"orderType", type}, {"quantity", 10}, {"price", price},
              {"tif", "DAY"}};
    // Keys in extra are added to the common ones or replace them, which is how a case brings in
    // offsets and a reference price.
    a.update(extra);
    return a;
  }

  std::shared_ptr<NamingBroker> broker_;
  std::unique_ptr<ShellHarness> harness_;
};

TEST_F(PlaceOrderExitsTest, ALinkingBrokerGetsTheExitPricesFromTheLimitOrTheReference) {
  open("ibkr");
  struct Case {
    const char* name;
    Json args;
    // The take-profit comes first and the stop second: a buy at 100.00 with a target offset of 1
    // and a stop offset of 0.5 expects {101.0, 99.5}.
    AttachedExits exits;
  };
  // The market buy starts from its reference: 190.51 + 2.00 = 192.51 and 190.51 - 1.00 = 189.51.
  // For the cents case 10.004 + 0.333 = 10.337, which is sent as 10.34.
  const Case cases[] = {
      {"limit buy: stop below, target above", order("BUY", "LIMIT", 100.0, {{"stopOffset", 0.5}, {"targetOffset", 1}}),
       {101.0, 99.5}},
      {"limit sell: stop above", order("SELL", "LIMIT", 50.0, {{"stopOffset", 0.25}}), {std::nullopt, 50.25}},
      {"market buy from the page's reference price",
       order("BUY", "MARKET", nullptr, {{"stopOffset", 1.0}, {"targetOffset", 2.0}, {"referencePrice", 190.51}}),
       {192.51, 189.51}},
      {"in whole cents", order("SELL", "LIMIT", 10.004, {{"stopOffset", 0.333}}), {std::nullopt, 10.34}},
      {"a plain order has none", order("BUY", "LIMIT", 100.0, Json::object()), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gui::CommandOutcome out = harness_->call("place_order", c.args);
    ASSERT_TRUE(out.ok) << out.error;
    ASSERT_FALSE(broker_->placed().empty());
    // All cases share one session, so the order just sent is the last one recorded.
    EXPECT_EQ(broker_->placed().back().exits, c.exits);
    EXPECT_FALSE(out.result.contains("heldStopId"));
  }
  // Checked after the whole table: with the exits linked at the broker, the window has no list of
  // held stops to announce.
  EXPECT_TRUE(harness_->sink().named(gui::kHeldStops).empty());
}

TEST_F(PlaceOrderExitsTest, RefusalsSendNothing) {
  struct Case {
    const char* broker;
    Json args;
    const char* error;
  };
  // A linking broker needs a price before the order goes out, so a market order without a
  // reference is refused. On dxtrade a take-profit is sent by the held stop once the entry fills,
  // so it cannot be asked for without a stop offset.
  const Case cases[] = {
      {"ibkr", order("BUY", "MARKET", nullptr, {{"stopOffset", 0.5}}),
       "No reference price for the stop of a market order: quote AAPL first"},
      {"ibkr", order("BUY", "LIMIT", 100.0, {{"stopOffset", 0}}), "Stop offset must be a positive number"},
      {"dxtrade", order("BUY", "LIMIT", 100.0, {{"stopOffset", 0.5}, {"targetOffset", -1}}),
       "Target offset must be a positive number"},
      {"dxtrade", order("BUY", "LIMIT", 100.0, {{"targetOffset", 1}}),
       "A take-profit needs a stop offset on this broker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A new session for each case, since the broker differs and the check for no orders needs an
    // empty record.
    open(c.broker);
    gui::CommandOutcome out = harness_->call("place_order", c.args);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, c.error);
    EXPECT_TRUE(broker_->placed().empty());
  }
}

TEST_F(PlaceOrderExitsTest, ABrokerWithoutLinksGetsThePlainEntryAndTheWindowHoldsTheStop) {
  open("dxtrade");
  // No reference price is given, yet this is accepted, unlike the same kind of order on ibkr: a
  // held stop is measured from the fill, which comes later.
  gui::CommandOutcome out = harness_->call(
      "place_order", order("SELL", "MARKET", nullptr, {{"stopOffset", 0.5}, {"targetOffset", 1.5}}));
  ASSERT_TRUE(out.ok) << out.error;
  ASSERT_EQ(broker_->placed().size(), 1u);
  EXPECT_FALSE(broker_->placed()[0].exits.any());  // nothing invented on its wire
  ASSERT_TRUE(out.result.contains("heldStopId")) << out.result.dump();
  const std::string id = out.result["heldStopId"];

  auto lists = harness_->sink().named(gui::kHeldStops);
  ASSERT_FALSE(lists.empty());
  // A reference into lists, which therefore has to stay in scope while the row is read.
  const Json& row = lists.back().payload["stops"].at(0);
  EXPECT_EQ(row["id"], id);
  EXPECT_EQ(row["entryChainId"], "E1");
  // The entry sells, so the order that closes it buys, and its stop lies above the fill.
  EXPECT_EQ(row["side"], "BUY");
  EXPECT_EQ(row["text"], "stop 0.50 above the fill, held by this window");

  ASSERT_TRUE(harness_->call("cancel_held_stop", {{"id", id}}).ok);
  // The sink is asked again because lists was taken before the cancel; the newest announcement
  // must be an empty list, so the page drops the row.
  EXPECT_TRUE(harness_->sink().named(gui::kHeldStops).back().payload["stops"].empty());
  gui::CommandOutcome again = harness_->call("cancel_held_stop", {{"id", id}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error, "No held stop " + id);
}

}  // namespace
}  // namespace orvane::testing
