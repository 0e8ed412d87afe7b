/*
 * Builds the Options that a named scenario starts with. scenario() picks the builder by name and
 * returns an error for an unknown one; all three scenarios take their instruments from the same
 * table. The demo is a small fixed book written out by hand, while the load book is computed from
 * an order count without randomness, so equal counts give equal orders.
 */
#include "tools/dxtrade-sim/scenarios.h"

#include <cmath>

namespace dxsim {
namespace {

SimInstrument stock(std::int64_t id, const char* symbol, const char* description, double price,
                    bool easy_to_borrow, double locate_rate = 0.01) {
  SimInstrument in;
  in.id = id;
  in.symbol = symbol;
  in.description = description;
  in.price = price;
  // A price of exactly 100 still gets the narrow spread.
  in.spread = price > 100 ? 0.02 : 0.01;
  const char* flag = easy_to_borrow ? "true" : "false";
  in.additional_fields = {{"VELOCITY_EASY_TO_BORROW", flag}, {"VISION_EASY_TO_BORROW", flag}};
  // Hard-to-borrow symbols cost eight times the rate passed in: GME's 0.03 becomes 0.24.
  in.locate_rate = easy_to_borrow ? locate_rate : locate_rate * 8;
  return in;
}

Options demo_options() {
  Options o;
  o.accounts = {SimAccount{.id = "DEMO-1001", .code = "DEMO1001"},
                SimAccount{.id = "DEMO-1002", .code = "DEMO1002", .cash = 25000.0}};
  o.instruments = builtin_instruments();
  // A negative quantity is a short position. Positions and filled orders are listed separately, so
  // keep them in step: AMD's 200 at 158.75 appears in both lists.
  o.positions = {{"DEMO-1001", "AAPL", 100, 189.20},
                 {"DEMO-1001", "TSLA", -50, 251.40},
                 {"DEMO-1001", "AMD", 200, 158.75},
                 {"DEMO-1002", "SPY", 20, 471.10}};
  using std::chrono::minutes;
  // The working limits lie away from the starting prices, so they rest at first: NVDA buys at
  // 455.00 against 481.30, AAPL sells at 199.50 against 191.45.
  o.orders = {
      {.account_id = "DEMO-1001", .symbol = "NVDA", .side = "BUY", .type = "LIMIT",
       .quantity = 10, .limit_price = 455.00, .age = minutes(25)},
      {.account_id = "DEMO-1001", .symbol = "AAPL", .side = "SELL", .type = "LIMIT",
       .quantity = 50, .limit_price = 199.50, .age = minutes(40)},
      {.account_id = "DEMO-1001", .symbol = "AMD", .side = "BUY", .type = "MARKET",
       .quantity = 200, .state = OrderState::Filled, .fill_price = 158.75, .age = minutes(90)},
      {.account_id = "DEMO-1001", .symbol = "TSLA", .side = "SELL", .type = "LIMIT",
       .quantity = 50, .limit_price = 251.40, .state = OrderState::Filled, .age = minutes(75)},
      {.account_id = "DEMO-1001", .symbol = "MSFT", .side = "BUY", .type = "LIMIT",
       .quantity = 25, .limit_price = 360.00, .state = OrderState::Cancelled, .age = minutes(120)},
      {.account_id = "DEMO-1002", .symbol = "SPY", .side = "BUY", .type = "LIMIT",
       .quantity = 20, .limit_price = 471.10, .state = OrderState::Filled, .age = minutes(60)},
  };
  o.locate_destinations = {"VELOCITY", "VISION"};
  o.quote_rate = 12;
  return o;
}

Options load_options(int orders) {
  Options o;
  o.accounts = {SimAccount{.id = "LOAD-1", .code = "LOAD1", .cash = 5000000.0}};
  o.instruments = builtin_instruments();
  o.quote_rate = 1000;
  o.quote_all_symbols = true;
  const auto& ins = o.instruments;
  for (int i = 0; i < orders; ++i) {
    const SimInstrument& in = ins[static_cast<std::size_t>(i) % ins.size()];
    // With the table's even count of 12 instruments, each symbol gets one side only: AAPL only
    // buys, MSFT only sells.
    bool buy = i % 2 == 0;
    // Far enough from the market that the walk never reaches them.
    double limit = std::round(in.price * (buy ? 0.6 : 1.4) * 100) / 100;
    // Quantities cycle from 10 to 99. Ages fall by a second per order, so the list runs from
    // oldest to newest and the last order is one second old.
    SimOrder order{.account_id = "LOAD-1", .symbol = in.symbol, .side = buy ? "BUY" : "SELL",
                   .type = "LIMIT", .quantity = static_cast<double>(10 + i % 90),
                   .limit_price = limit,
                   .age = std::chrono::milliseconds(1000LL * (orders - i))};
    // Every tenth order is filled, starting with the tenth; 95 orders give 9 filled. Their index
    // is odd, so all of them are sells.
    if (i % 10 == 9) order.state = OrderState::Filled;
    o.orders.push_back(order);
  }
  return o;
}

}  // namespace

// load_options divides by the size of this table, so it must not become empty.
std::vector<SimInstrument> builtin_instruments() {
  return {
      stock(1001, "AAPL", "Apple Inc.", 191.45, true),
      stock(1002, "MSFT", "Microsoft Corporation", 374.20, true),
      stock(1003, "NVDA", "NVIDIA Corporation", 481.30, true),
      stock(1004, "TSLA", "Tesla, Inc.", 248.90, true, 0.02),
      stock(1005, "AMD", "Advanced Micro Devices, Inc.", 160.15, true),
      stock(1006, "AMZN", "Amazon.com, Inc.", 152.70, true),
      stock(1007, "META", "Meta Platforms, Inc.", 352.80, true),
      stock(1008, "GOOGL", "Alphabet Inc. Class A", 138.60, true),
      stock(1009, "SPY", "SPDR S&P 500 ETF Trust", 473.65, true),
      stock(1010, "QQQ", "Invesco QQQ Trust", 409.50, true),
      stock(1011, "GME", "GameStop Corp.", 17.85, false, 0.03),
      stock(1012, "AMC", "AMC Entertainment Holdings, Inc.", 5.42, false, 0.02),
  };
}

orvane::Result<Options> scenario(const std::string& name, int orders) {
  if (name == "demo") return demo_options();
  if (name == "empty") {
    // Sets instruments only; the rest stays at the defaults of Options.
    Options o;
    o.instruments = builtin_instruments();
    return o;
  }
  if (name == "load") {
    // The count matters to this scenario alone. Zero is valid and gives an account without orders;
    // a negative count would do the same silently, so it is refused.
    if (orders < 0) return orvane::Error::configuration("order count must not be negative");
    return load_options(orders);
  }
  return orvane::Error::configuration("unknown scenario \"" + name + "\" (demo, empty or load)");
}

}  // namespace dxsim
