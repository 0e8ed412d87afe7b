// place_order, cancel_order, close_position and close_symbol_position: what
// they decide themselves (position effect, instrument id, close size and
// side) and the texts they answer.
#include "gui/risk/position_close.h"
#include "tests/gui/direct_shell.h"
#include "tests/gui/shell_fixture.h"
#include "tests/support/stderr_capture.h"

namespace orvane::testing {
namespace {

class TradingCommands : public ShellTest {
 protected:
  // Connected, holding AAPL long 7, TSLA short -7, a flat ZERO, instruments
  // for AAPL and TSLA.
  void connect_with_positions() {
    // The state covers the branches of the position lookup: a long, a short, a zero quantity and a
    // missing quantity. Only AAPL and TSLA get instruments, so other symbols show what happens
    // without an id.
    AppState s = connected_state();
    s.apply(event::Positions{"", {position("AAPL", 7, "P-AAPL"), position("TSLA", -7), position("ZERO", 0),
                                  position("NOQTY", std::nullopt)}});
    s.apply(event::Instruments{{instrument("101", "AAPL"), instrument("202", "TSLA")}});
    script_->initial = s;
    // The refresh after connect takes its positions from the broker, so the fake must return the
    // same ones or the prepared positions would be replaced.
    broker().positions_result = s.positions();  // what connect's refresh brings
    connect_ok();
  }

  // Returns the newest order the fake broker received. EXPECT does not stop the test, so an empty
  // list gives a default order instead of calling back() on an empty vector.
  PlacedOrder last_order() {
    auto placed = broker().placed();
    EXPECT_FALSE(placed.empty());
    return placed.empty() ? PlacedOrder{} : placed.back();
  }

  // The order type follows from the price: no price gives MARKET, and a price such as 187.25 gives
  // LIMIT. Quantity 5 and GTC are fixed, which lets tests check that they arrive unchanged.
  static Json order_args(const char* symbol, const char* side, Json price = nullptr) {
    return {{"symbol", symbol}, {"side", side},   {"orderType", price.is_null() ? "MARKET" : "LIMIT"},
            {"quantity", 5},    {"price", price}, {"tif", "GTC"}};
  }
};

// An input symbol and side with the two values place_order has to work out itself; nullopt means
// that the field must be left unset.
struct EffectCase {
  const char* symbol;
  const char* side;
  std::optional<std::string> effect;
  std::optional<std::string> instrument_id;
};

TEST_F(TradingCommands, PlaceOrderPositionEffectAndInstrumentId) {
  connect_with_positions();
  // The effect is CLOSING only when the side goes against the sign of the held quantity: SELL
  // against 7, or BUY against -7. The instrument id is looked up separately, so AAPL keeps "101"
  // even when the order adds to the position.
  const EffectCase cases[] = {
      {"AAPL", "SELL", "CLOSING", "101"},      // reduces a long position
      {"aapl", "SELL", "CLOSING", "101"},      // the symbol is looked up in upper case
      {"AAPL", "BUY", std::nullopt, "101"},    // adds to it
      {"TSLA", "BUY", "CLOSING", "202"},       // reduces a short position
      {"TSLA", "SELL", std::nullopt, "202"},
      {"NOQTY", "SELL", std::nullopt, std::nullopt},  // a position without quantity
      {"MSFT", "SELL", std::nullopt, std::nullopt},   // nothing held, instrument unknown
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + " " + c.side);
    EXPECT_EQ(result_of("place_order", order_args(c.symbol, c.side)), "ORDER-1");
    PlacedOrder o = last_order();
    // For "aapl" the lookup finds the AAPL position, yet the order keeps the lower case.
    // close_symbol_position differs and sends the symbol in upper case.
    EXPECT_EQ(o.symbol, c.symbol);  // sent as the page typed it
    EXPECT_EQ(side_text(o.side), c.side);
    EXPECT_EQ(o.position_effect, c.effect);
    EXPECT_EQ(o.instrument_id, c.instrument_id);
    EXPECT_EQ(o.tif, TimeInForce::gtc());
    EXPECT_EQ(o.quantity, 5);
  }
}

TEST_F(TradingCommands, PlaceOrderPassesTheLimitPrice) {
  connect_with_positions();
  // The price also makes order_args choose LIMIT, so the type and the price are checked together.
  result_of("place_order", order_args("AAPL", "BUY", 187.25));
  PlacedOrder o = last_order();
  EXPECT_EQ(o.order_type, OrderType::limit());
  EXPECT_EQ(o.price, 187.25);
}

// Only the exact texts reach a connector; before, each connector read the
// rest its own way (dxTrade as a buy, Interactive Brokers as a sell).
TEST_F(TradingCommands, PlaceOrderRefusesASideOtherThanBuyOrSell) {
  connect_with_positions();
  // The match is exact, so "sell" and "Buy" are refused although they differ from the accepted
  // texts only in case.
  for (const char* side : {"sell", "Buy", "SHORT", ""}) {
    SCOPED_TRACE(side);
    EXPECT_EQ(error_of("place_order", order_args("AAPL", side)),
              R"(invalid args `side` for command `place_order`: expected "BUY" or "SELL")");
  }
  // The refusal comes while the arguments are read, before the broker is asked for anything.
  EXPECT_TRUE(broker().placed().empty());
}

// Types the connectors know are typed; others travel by name for the
// connector to send on or refuse.
TEST_F(TradingCommands, PlaceOrderCarriesOrderTypeAndTimeInForceByName) {
  connect_with_positions();
  Json args = order_args("AAPL", "BUY", 12.5);
  // Replaces the LIMIT that order_args chose. STOP_LIMIT has no kind of its own, so it arrives as
  // Other with its name kept, whereas IOC maps to a typed kind.
  args["orderType"] = "STOP_LIMIT";
  args["tif"] = "IOC";
  result_of("place_order", args);
  PlacedOrder o = last_order();
  EXPECT_EQ(o.order_type.kind, OrderType::Kind::Other);
  EXPECT_EQ(o.order_type.text(), "STOP_LIMIT");
  EXPECT_EQ(o.tif.kind, TimeInForce::Kind::Ioc);
  EXPECT_EQ(o.price, 12.5);
}

TEST_F(TradingCommands, PlaceOrderFailureIsLoggedAndAnswered) {
  connect_with_positions();
  // The command adds no prefix for the page: the answer is the error's own text, which begins with
  // "config error: ". The stderr line carries the same text after "[order] FAILED: ".
  broker().place_result = Error::configuration("order type STOP is not supported");
  StderrCapture err;
  EXPECT_EQ(error_of("place_order", order_args("AAPL", "BUY")), "config error: order type STOP is not supported");
  EXPECT_NE(err.text().find("[order] FAILED: config error: order type STOP is not supported"), std::string::npos);
}

TEST_F(TradingCommands, PlaceOrderWhoseJobThrowsAnswersAJoinError) {
  connect_with_positions();
  // The fake throws instead of returning an error. The exception must end as an ordinary error
  // answer that still contains the thrown message, and must not escape from the job.
  broker().throw_in = "place_order";
  std::string error = error_of("place_order", order_args("AAPL", "BUY"));
  EXPECT_EQ(error.rfind("Task join error: ", 0), 0u) << error;
  EXPECT_NE(error.find("place_order blew up"), std::string::npos);
  // The runtime survives it.
  broker().throw_in.clear();
  EXPECT_EQ(result_of("place_order", order_args("AAPL", "BUY")), "ORDER-1");
}

// The size is the held quantity without its sign times the fraction, made whole, at least 1 and at
// most what is held. So 7 at 0.5 is 3.5 and gives 4, 150 at 2.0 stays 150, and 10 at 0.0 gives 1.
// For 0.5 at 0.5 the cap wins over the minimum, leaving 0.5.
TEST(CloseSizing, FractionOfThePosition) {
  struct Case {
    double quantity, fraction, size;
  } cases[] = {
      {7, 0.5, 4},    {-7, 0.5, 4}, {3, 0.5, 2},   {1, 0.5, 1},    {-150, 1.0, 150},
      {150, 2.0, 150}, {10, 0.0, 1}, {10, -1.0, 1}, {10, 0.99, 10}, {0.5, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gui::close_size(c.quantity, c.fraction), c.size) << c.quantity << " at " << c.fraction;
  }
  // Closing trades against the position, so a long is sold and a short is bought back.
  EXPECT_EQ(gui::close_side(7), OrderSide::Sell);
  EXPECT_EQ(gui::close_side(-7), OrderSide::Buy);
}

TEST_F(TradingCommands, CloseSymbolPositionSizesSidesAndPrices) {
  connect_with_positions();
  struct Case {
    Json args;
    const char* symbol;
    const char* side;
    double size;
    const char* type;
    std::optional<double> price;
    std::optional<std::string> instrument_id;
  } cases[] = {
      {{{"symbol", "AAPL"}, {"fraction", 0.5}}, "AAPL", "SELL", 4, "MARKET", std::nullopt, "101"},
      {{{"symbol", "tsla"}, {"fraction", 0.5}, {"price", nullptr}}, "TSLA", "BUY", 4, "MARKET", std::nullopt, "202"},
      {{{"symbol", "TSLA"}, {"fraction", 1.0}, {"price", 250.5}}, "TSLA", "BUY", 7, "LIMIT", 250.5, "202"},
      {{{"symbol", "AAPL"}, {"fraction", 0}}, "AAPL", "SELL", 1, "MARKET", std::nullopt, "101"},
      // Found by its position code; the code is sent as the symbol.
      {{{"symbol", "p-aapl"}, {"fraction", 1.0}}, "P-AAPL", "SELL", 7, "MARKET", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(result_of("close_symbol_position", c.args), "ORDER-1");
    PlacedOrder o = last_order();
    EXPECT_EQ(o.symbol, c.symbol);
    EXPECT_EQ(side_text(o.side), c.side);
    EXPECT_EQ(o.quantity, c.size);
    EXPECT_EQ(o.order_type.text(), c.type);
    EXPECT_EQ(o.price, c.price);
    EXPECT_EQ(o.tif, TimeInForce::day());
    // These orders are marked CLOSING in each case, and their time in force is DAY whatever the
    // type. The page passes neither value.
    EXPECT_EQ(o.position_effect, "CLOSING");
    EXPECT_EQ(o.instrument_id, c.instrument_id);
  }
}

TEST_F(TradingCommands, CloseSymbolPositionRefusals) {
  connect_with_positions();
  // The messages repeat the symbol as it was typed, although the lookup ignores case: "zero" finds
  // the ZERO position and is still named in lower case.
  EXPECT_EQ(error_of("close_symbol_position", {{"symbol", "msft"}, {"fraction", 1}}), "No position found for msft");
  EXPECT_EQ(error_of("close_symbol_position", {{"symbol", "zero"}, {"fraction", 1}}),
            "Position for zero has zero quantity");
  // A position without a quantity is refused with the same text as one holding zero, since there
  // is nothing to compute a size from.
  EXPECT_EQ(error_of("close_symbol_position", {{"symbol", "NOQTY"}, {"fraction", 1}}),
            "Position for NOQTY has zero quantity");
  EXPECT_TRUE(broker().placed().empty());
}

TEST_F(TradingCommands, CloseSymbolPositionAfterDisconnectIsNotConnected) {
  connect_with_positions();
  result_of("disconnect");
  // The state survives, the broker does not.
  EXPECT_EQ(error_of("close_symbol_position", {{"symbol", "AAPL"}, {"fraction", 1}}), "Not connected");
}

TEST_F(TradingCommands, CloseSymbolPositionWithoutStateIsNotConnected) {
  make(test_config());
  // Without any state the answer is "Not connected", not "No position found", so the missing
  // session is reported ahead of the missing position.
  EXPECT_EQ(error_of("close_symbol_position", {{"symbol", "AAPL"}, {"fraction", 1}}), "Not connected");
}

TEST_F(TradingCommands, CancelOrderUsesTheCurrentAccount) {
  connect_with_positions();
  // The page sends only the order chain id. The command adds the account from the held state, so
  // the broker sees A1 together with C-9.
  EXPECT_EQ(result_of("cancel_order", {{"orderChainId", "C-9"}}), "cancelled");
  EXPECT_EQ(broker().calls().back(), "cancel_order(A1/C-9)");
}

TEST_F(TradingCommands, CancelOrderWithoutAccount) {
  script_->initial = connected_state("");  // connected, no account current yet
  connect_ok();
  EXPECT_EQ(error_of("cancel_order", {{"orderChainId", "C-9"}}), "No account ID available");
}

TEST_F(TradingCommands, CancelOrderFailureIsTheBrokersText) {
  connect_with_positions();
  broker().cancel_result = Error::http("HTTP 404 from https://dx.example/api/orders/C-9: gone");
  // The broker's error text is passed on without a prefix, unlike a failed switch_account, which
  // begins with "Switch failed: ".
  EXPECT_EQ(error_of("cancel_order", {{"orderChainId", "C-9"}}),
            "HTTP error: HTTP 404 from https://dx.example/api/orders/C-9: gone");
}

TEST_F(TradingCommands, ClosePositionForwardsCodeAndSymbol) {
  make(test_config());
  EXPECT_EQ(error_of("close_position", {{"positionCode", "P1"}, {"symbol", "AAPL"}}), "Not connected");
  ASSERT_TRUE(call("connect").ok);
  // Both arguments go to the broker's own close_position call unchanged. No order is built here,
  // in contrast to close_symbol_position.
  EXPECT_EQ(result_of("close_position", {{"positionCode", "P1"}, {"symbol", "AAPL"}}), "closed");
  EXPECT_EQ(broker().calls().back(), "close_position(P1/AAPL)");
}

// place_order with a broker but no state held: nothing to look up.
TEST(PlaceOrderWithoutState, SendsNoEffectNorInstrument) {
  DirectShell shell;
  auto fake = std::make_shared<FakeBroker>();
  // Puts the broker straight into the shell without a connect, which would also have stored a
  // state. This gives the combination the page cannot reach.
  shell.gui().broker.set(fake);
  gui::commands::PlaceOrderArgs args{"AAPL", OrderSide::Sell, OrderType::market(), 1, std::nullopt, TimeInForce::day()};
  gui::CommandOutcome out = shell.run(gui::commands::place_order(shell.ctx, args));
  ASSERT_TRUE(out.ok) << out.error;
  ASSERT_EQ(fake->placed().size(), 1u);
  // The order is a SELL, which against a held long would be CLOSING. With no positions to compare,
  // the effect is left unset and the order is still sent.
  EXPECT_EQ(fake->placed()[0].position_effect, std::nullopt);
  EXPECT_EQ(fake->placed()[0].instrument_id, std::nullopt);
}

}  // namespace
}  // namespace orvane::testing
