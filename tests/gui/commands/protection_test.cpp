// Cancel-all and flatten: the plan a state gives (which orders are
// cancelled, which positions closed, at what price), and the commands that
// carry it out against the scripted broker, refusals included.
#include <charconv>

#include "gui/risk/protection_plan.h"
#include "tests/gui/shell_fixture.h"

namespace orvane::testing {
namespace {

// An empty chain leaves both ids unset, which makes the order one that cannot be cancelled. Sells
// are passed with a negative quantity, as in working("C2", "MSFT", "SELL", -5).
Order working(std::string chain, std::string symbol, std::string side, double quantity,
              std::string status = "WORKING", std::optional<std::string> parent = std::nullopt) {
  Order o;
  // The order id differs from the chain id on purpose: a cancel sent with the wrong one would read
  // O-C1 instead of C1.
  o.order_id = chain.empty() ? std::nullopt : std::optional<std::string>("O-" + chain);
  if (!chain.empty()) o.order_chain_id = chain;
  o.instrument = std::move(symbol);
  o.side = std::move(side);
  o.quantity = quantity;
  o.status = std::move(status);
  o.parent_id = std::move(parent);
  return o;
}

PriceQuote quote(std::string symbol, std::optional<double> bid, std::optional<double> ask, bool delayed = false) {
  PriceQuote q;
  q.symbol = std::move(symbol);
  q.bid = bid;
  q.ask = ask;
  q.last = 100.0;  // never a close's price: only the far side of the book is
  q.delayed = delayed;
  return q;
}

// to_chars gives the shortest text that reads back as the same number, so 189.05 prints as
// "189.05" and 10 as "10", where std::to_string would add zeros. It writes no terminator, hence
// the end pointer.
std::string num(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The plan as lines: "cancel C1", "cancel P1 +2 linked", "no id BUY 10 AAPL",
// "SELL 100 AAPL @ 189.05 #101", "BUY 7 TSLA at market".
std::vector<std::string> lines(const gui::ProtectionPlan& plan) {
  // The groups come out in this fixed order: cancels, orders without an id, closes. The order in
  // which the broker is really called is checked by the flatten command test further down.
  std::vector<std::string> out;
  for (const auto& c : plan.cancels) {
    out.push_back("cancel " + c.order_chain_id + (c.linked ? " +" + std::to_string(c.linked) + " linked" : ""));
  }
  for (const auto& what : plan.uncancellable) out.push_back("no id " + what);
  for (const auto& c : plan.closes) {
    std::string line = std::string(side_text(c.side)) + " " + num(c.quantity) + " " + c.symbol;
    line += c.price ? " @ " + num(*c.price) : " at market";
    if (c.instrument_id) line += " #" + *c.instrument_id;
    out.push_back(line);
  }
  return out;
}

// The orders count can be higher than the number of cancel lines, since it includes linked exits
// and orders without an id.
struct PlanCase {
  const char* name;
  AppState state;
  gui::ProtectionScope scope;
  std::vector<std::string> plan;
  std::size_t orders;  // what the preview counts
};
// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the state.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// Fills the state through events instead of setting its lists directly, so the plan reads what the
// state itself made of them.
AppState with(std::vector<Order> orders, std::vector<Position> positions = {},
              std::vector<PriceQuote> quotes = {}, std::vector<Instrument> instruments = {}) {
  AppState s = connected_state();
  s.apply(event::Orders{"", std::move(orders)});
  s.apply(event::Positions{"", std::move(positions)});
  for (PriceQuote& q : quotes) s.apply(event::PriceUpdate{q});
  s.apply(event::Instruments{std::move(instruments)});
  return s;
}

// The first member says whether positions are closed as well; the second limits the plan to one
// symbol, and nullopt means the whole account.
const gui::ProtectionScope kFlattenAll{true, std::nullopt};
const gui::ProtectionScope kCancelAll{false, std::nullopt};

// A close is priced 0.5 % past the far side of the book, but at least 0.05. A bid of 190.00 gives
// 190.00 - 0.95 = 189.05; for an ask of 2.00 the half percent is only 0.01, so the price is 2.05.
// A bid of 0.04 would end at -0.01, so PENNY goes at market, as do a zero bid, a delayed quote and
// no quote. The sign of the position picks the side, and its absolute value is the quantity: -7
// TSLA becomes BUY 7.
std::vector<PlanCase> plan_cases() {
  // While P1 is working, its exits T1 and S1 get no cancel of their own and are counted as linked,
  // so one cancel stands for three orders. Once P1 is filled there is no entry left to cancel, and
  // S1 needs its own cancel. A position of zero or without a quantity plans nothing.
  return {
      {"NothingOpenPlansNothing", with({}, {position("FLAT", 0), position("NOQTY", std::nullopt)}), kFlattenAll, {}, 0},
      {"OnlyTheWorkingOrdersAreCancelledFinalOnesAreLeft",
       with({working("C1", "AAPL", "BUY", 10), working("C2", "MSFT", "SELL", -5, "PENDING"),
             working("C3", "AAPL", "BUY", 10, "FILLED"), working("C4", "AAPL", "BUY", 10, "Cancelled"),
             working("C5", "AAPL", "BUY", 10, "REJECTED")}),
       kFlattenAll,
       {"cancel C1", "cancel C2"},
       2},
      {"LongSellsBelowTheBidShortBuysAtMarketWithoutAQuote",
       with({}, {position("AAPL", 100), position("TSLA", -7)}, {quote("AAPL", 190.00, 190.10)},
            {instrument("101", "AAPL")}),
       kFlattenAll,
       {"SELL 100 AAPL @ 189.05 #101", "BUY 7 TSLA at market"},
       0},
      {"ShortBuysAboveTheAskCheapStockAtLeastFiveCents",
       with({}, {position("SIRI", -300)}, {quote("SIRI", 1.98, 2.00)}), kFlattenAll, {"BUY 300 SIRI @ 2.05"}, 0},
      {"AQuoteWithoutTheFarSideOrDelayedGoesAtMarket",
       with({}, {position("AAPL", 10), position("MSFT", -10), position("PENNY", 10)},
            {quote("AAPL", 0.0, 190.10), quote("MSFT", 410.00, 410.10, true), quote("PENNY", 0.04, 0.05)}),
       kFlattenAll,
       {"SELL 10 AAPL at market", "BUY 10 MSFT at market", "SELL 10 PENNY at market"},
       0},
      {"CancelAllClosesNothing",
       with({working("C1", "AAPL", "BUY", 10)}, {position("AAPL", 100)}, {quote("AAPL", 190.00, 190.10)}),
       kCancelAll,
       {"cancel C1"},
       1},
      {"FlattenCancelsBeforeItCloses",
       with({working("C1", "AAPL", "SELL", -100)}, {position("AAPL", 100)}), kFlattenAll,
       {"cancel C1", "SELL 100 AAPL at market"}, 1},
      {"OneSymbolLeavesTheOthers",
       with({working("C1", "AAPL", "BUY", 10), working("C2", "MSFT", "BUY", 10)},
            {position("AAPL", 5), position("MSFT", 5)}),
       {true, "AAPL"},
       {"cancel C1", "SELL 5 AAPL at market"},
       1},
      {"ABracketsExitsGoWithTheirEntry",
       with({working("P1", "AAPL", "BUY", 10), working("T1", "AAPL", "SELL", -10, "PENDING", "P1"),
             working("S1", "AAPL", "SELL", -10, "PENDING", "P1")}),
       kCancelAll,
       {"cancel P1 +2 linked"},
       3},
      {"ExitsOfAFilledEntryAreCancelledThemselves",
       with({working("P1", "AAPL", "BUY", 10, "FILLED"), working("S1", "AAPL", "SELL", -10, "WORKING", "P1")}),
       kCancelAll,
       {"cancel S1"},
       1},
      {"AnOrderWithoutIdIsCountedButCannotBeCancelled", with({working("", "AAPL", "BUY", 10)}), kCancelAll,
       {"no id BUY 10 AAPL"}, 1},
  };
}

class PlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTable, PlansFromTheState) {
  const PlanCase& c = GetParam();
  gui::ProtectionPlan plan = gui::plan_protection(c.state, c.scope);
  EXPECT_EQ(lines(plan), c.plan);
  EXPECT_EQ(plan.orders(), c.orders);
  // A plan holding nothing but an order without an id is not empty: it has one line, though
  // nothing can be sent for it.
  EXPECT_EQ(plan.empty(), c.plan.empty());
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Protection, PlanTable, ::testing::ValuesIn(plan_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the commands, against the scripted broker ----

class ProtectionCommands : public ShellTest {
 protected:
  // Two working orders (C2 refused by the broker), a long AAPL with a
  // quote and a short TSLA without one.
  void connect_holding() {
    // C3 is filled, so C1 and C2 are the two orders a cancel-all has to deal with.
    AppState s = with({working("C1", "AAPL", "SELL", -50), working("C2", "MSFT", "BUY", 10),
                       working("C3", "AAPL", "BUY", 10, "FILLED")},
                      {position("AAPL", 100), position("TSLA", -7)}, {quote("AAPL", 190.00, 190.10)},
                      {instrument("101", "AAPL"), instrument("202", "TSLA")});
    script_->initial = s;
    // The broker is given the same lists as the initial state, so the tests see the same holdings
    // before and after the refresh.
    broker().positions_result = s.positions();  // what connect's refresh brings
    broker().orders_result = s.orders();
    // Keyed by chain id: cancelling C2 fails, while C1 still goes through.
    broker().refused_cancels.emplace("C2", Error::http("HTTP 409 from /api/orders/cancel: order is being filled"));
    connect_ok();
  }

  // Picks by call name, not by time: the record also holds other calls, such as those of the
  // connect. The order of sending is kept, which the flatten test relies on.
  std::vector<std::string> broker_calls_after_connect() {
    std::vector<std::string> out;
    for (const std::string& call : broker().calls()) {
      if (call.rfind("cancel_order", 0) == 0 || call.rfind("place_order", 0) == 0) out.push_back(call);
    }
    return out;
  }
};

TEST_F(ProtectionCommands, FlattenCancelsThenClosesAndListsWhatTheBrokerRefused) {
  connect_holding();
  Json answer = result_of("flatten_all");
  // Both cancels go out before the first close, so that the working AAPL sell cannot fill on top
  // of the closing one. The refusal of C2 stops neither the closes nor the rest of the plan.
  EXPECT_EQ(broker_calls_after_connect(),
            (std::vector<std::string>{"cancel_order(A1/C1)", "cancel_order(A1/C2)", "place_order(AAPL)",
                                      "place_order(TSLA)"}));
  // The "1 of 2" form appears when something was refused; the two closes were both accepted, so
  // they are given as a plain count.
  EXPECT_EQ(answer["message"], "Flattened: closing 2 positions, cancelled 1 of 2 orders");
  EXPECT_EQ(answer["failures"],
            Json::array({"Cancel BUY 10 MSFT: HTTP error: HTTP 409 from /api/orders/cancel: order is being filled"}));

  auto placed = broker().placed();
  // An assert, because the lines below index into the list.
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].side, OrderSide::Sell);
  EXPECT_EQ(placed[0].quantity, 100);
  EXPECT_EQ(placed[0].order_type, OrderType::limit());
  // The bid of 190.00 less 0.5 %. TSLA has no quote, so its order is a market order and carries no
  // price.
  EXPECT_EQ(placed[0].price, 189.05);
  EXPECT_EQ(placed[0].instrument_id, "101");
  EXPECT_EQ(placed[1].side, OrderSide::Buy);
  EXPECT_EQ(placed[1].quantity, 7);
  EXPECT_EQ(placed[1].order_type, OrderType::market());
  EXPECT_EQ(placed[1].price, std::nullopt);
  // Both orders are marked as closing, so they are meant to reduce the position and not to open a
  // new one, and both are good for the day.
  for (const PlacedOrder& o : placed) {
    EXPECT_EQ(o.position_effect, "CLOSING");
    EXPECT_EQ(o.tif, TimeInForce::day());
  }
}

TEST_F(ProtectionCommands, ARefusedCloseIsListedAndTheOthersStillGo) {
  connect_holding();
  // This makes every place_order fail, while the cancels keep their own results.
  broker().place_result = Error::http("HTTP 400 from /api/orders/single: market closed");
  // The lower-case symbol still finds AAPL. C2 and the TSLA position belong to other symbols and
  // are left alone, so one cancel and one close are sent.
  Json answer = result_of("flatten_symbol", {{"symbol", "aapl"}});
  EXPECT_EQ(broker_calls_after_connect(), (std::vector<std::string>{"cancel_order(A1/C1)", "place_order(AAPL)"}));
  EXPECT_EQ(answer["message"], "Flattened AAPL: closing 0 of 1 position, cancelled 1 order");
  EXPECT_EQ(answer["failures"],
            Json::array({"Close AAPL: HTTP error: HTTP 400 from /api/orders/single: market closed"}));
}

TEST_F(ProtectionCommands, CancelAllAndCancelSymbolTouchNoPosition) {
  connect_holding();
  Json all = result_of("cancel_all");
  EXPECT_EQ(all["message"], "Cancelled 1 of 2 orders");
  EXPECT_EQ(all["failures"].size(), 1u);
  // The scripted order list still holds C1 as working after its first cancel, so this command
  // sends that cancel again; hence the three calls expected at the end.
  Json one = result_of("cancel_symbol", {{"symbol", "AAPL"}});
  EXPECT_EQ(one["message"], "Cancelled 1 AAPL order");
  // With nothing refused the list is empty but present, so the page can read it without a check.
  EXPECT_EQ(one["failures"], Json::array());
  EXPECT_EQ(broker_calls_after_connect(),
            (std::vector<std::string>{"cancel_order(A1/C1)", "cancel_order(A1/C2)", "cancel_order(A1/C1)"}));
}

TEST_F(ProtectionCommands, PreviewCountsWhatTheSecondPressWouldDoAndSendsNothing) {
  connect_holding();
  // Two orders, since the filled C3 does not count. C2 is counted although the broker will refuse
  // it, because the preview does not ask the broker.
  EXPECT_EQ(result_of("protection_preview", {{"action", "flatten_all"}}), (Json{{"orders", 2}, {"positions", 2}}));
  EXPECT_EQ(result_of("protection_preview", {{"action", "cancel_all"}}), (Json{{"orders", 2}, {"positions", 0}}));
  EXPECT_EQ(result_of("protection_preview", {{"action", "flatten_symbol"}, {"symbol", "tsla"}}),
            (Json{{"orders", 0}, {"positions", 1}}));
  // A symbol action without a symbol is an error and does not widen to the whole account.
  EXPECT_EQ(error_of("protection_preview", {{"action", "flatten_symbol"}}), "Enter symbol first");
  EXPECT_EQ(error_of("protection_preview", {{"action", "sell_everything"}}),
            "Unknown protection action: sell_everything");
  EXPECT_EQ(broker_calls_after_connect(), std::vector<std::string>{});
}

TEST_F(ProtectionCommands, NothingToDoCallsNoBroker) {
  // Connects without the holdings above. Having nothing to do is a normal answer with a message of
  // its own, not an error.
  connect_ok();
  EXPECT_EQ(result_of("flatten_all")["message"], "Nothing to flatten");
  EXPECT_EQ(result_of("cancel_all")["message"], "No working orders to cancel");
  EXPECT_EQ(result_of("flatten_symbol", {{"symbol", "aapl"}})["message"], "Nothing to flatten in AAPL");
  EXPECT_EQ(broker_calls_after_connect(), std::vector<std::string>{});
}

TEST_F(ProtectionCommands, AfterDisconnectTheKeptStateIsNotActedOn) {
  connect_holding();
  // The positions and orders stay in the state after a disconnect, so a plan made from it would
  // not be empty. The commands therefore have to check the session first, and the preview does so
  // too.
  result_of("disconnect");
  for (const char* command : {"flatten_all", "cancel_all"}) EXPECT_EQ(error_of(command), "Not connected");
  EXPECT_EQ(error_of("protection_preview", {{"action", "flatten_all"}}), "Not connected");
  EXPECT_EQ(broker_calls_after_connect(), std::vector<std::string>{});
}

// ---- the arming settings ----

TEST_F(ProtectionCommands, WithoutSettingsTheHotkeysArmOnConnectAndNeverDisarmOnUnfocus) {
  make(std::nullopt);
  // A null delay means that losing the focus never disarms.
  EXPECT_EQ(result_of("get_arming"), (Json{{"arm_on_connect", true}, {"disarm_after_unfocus_s", nullptr}}));
}

TEST_F(ProtectionCommands, ArmingSettingsAreTheHeldOnesAndOutliveTheDialogSave) {
  Config config = test_config();
  // Both values differ from the defaults of true and null, so a save that fell back to the
  // defaults would show up.
  config.tui.arm_on_connect = false;
  config.tui.disarm_after_unfocus_s = 2.5;
  make(config);
  // The dialog sends no arming keys. The save has to carry the held values over instead of
  // building the configuration from the dialog alone.
  Json dialog = {{"base_url", "https://dx.example"}, {"username", ""}, {"password", ""},
                 {"account_id", "A1"},               {"allow_live", false}};
  result_of("save_config", {{"config", dialog}});
  EXPECT_EQ(result_of("get_arming"), (Json{{"arm_on_connect", false}, {"disarm_after_unfocus_s", 2.5}}));
}

}  // namespace
}  // namespace orvane::testing
