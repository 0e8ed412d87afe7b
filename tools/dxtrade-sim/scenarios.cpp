/*
 * Builds the ready-made option sets and the instrument lists they rest on. scenario() picks a
 * builder by name, and each builder fills a fresh Options by value, so callers share no state.
 * Both instrument tables pass through stock(), which derives spread, borrow flags and locate rate
 * from a few columns. The load builder depends on order: it starts with the built-in stocks,
 * appends the held ones behind them, then makes orders from the leading part only.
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
  // A price of exactly 100 still gets the one-cent spread; only prices above it get two cents.
  in.spread = price > 100 ? 0.02 : 0.01;
  // Written as text because additional_fields maps strings to strings.
  const char* flag = easy_to_borrow ? "true" : "false";
  in.additional_fields = {{"VELOCITY_EASY_TO_BORROW", flag}, {"VISION_EASY_TO_BORROW", flag}};
  // For a stock that is hard to borrow the argument is a base, not the final rate: GME passes 0.03
  // and ends at 0.24 per share, AMC passes 0.02 and ends at 0.16.
  in.locate_rate = easy_to_borrow ? locate_rate : locate_rate * 8;
  return in;
}

Options demo_options() {
  Options o;
  o.accounts = {SimAccount{.id = "DEMO-1001", .code = "DEMO1001"},
                SimAccount{.id = "DEMO-1002", .code = "DEMO1002", .cash = 25000.0}};
  o.instruments = builtin_instruments();
  // The AMD, TSLA and SPY rows match filled orders below in size and price, so change both
  // together. AAPL has no opening order behind it.
  o.positions = {{"DEMO-1001", "AAPL", 100, 189.20},
                 {"DEMO-1001", "TSLA", -50, 251.40},
                 {"DEMO-1001", "AMD", 200, 158.75},
                 {"DEMO-1002", "SPY", 20, 471.10}};
  using std::chrono::minutes;
  // Designated initializers must follow the member order of SimOrder. The filled market order
  // names its fill_price because it has no limit to fall back on. The two working limits sit away
  // from the opening prices (NVDA buys at 455.00 against 481.30), so they start out unfilled.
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
  // Spread round robin over the twelve instruments, this moves each symbol about once a second.
  o.quote_rate = 12;
  return o;
}

// The load scenario's held stocks: none of them is among the built-in
// dozen, so a position's quotes never share a symbol with the orders'.
std::vector<SimInstrument> position_instruments() {
  struct Row {
    const char* symbol;
    const char* description;
    double price;
  };
  // Row order decides which stocks are held: position i takes row i. There are 50 rows, the same
  // as the default position count of scenario(), so removing one makes a default "load" call fail.
  static const Row kRows[] = {
      {"INTC", "Intel Corporation", 43.10},          {"CSCO", "Cisco Systems, Inc.", 49.80},
      {"ORCL", "Oracle Corporation", 106.40},        {"IBM", "International Business Machines", 161.20},
      {"ADBE", "Adobe Inc.", 590.30},                {"CRM", "Salesforce, Inc.", 256.70},
      {"NFLX", "Netflix, Inc.", 486.90},             {"PYPL", "PayPal Holdings, Inc.", 61.40},
      {"QCOM", "QUALCOMM Incorporated", 144.50},     {"TXN", "Texas Instruments Incorporated", 168.20},
      {"AVGO", "Broadcom Inc.", 1112.00},            {"MU", "Micron Technology, Inc.", 84.30},
      {"AMAT", "Applied Materials, Inc.", 162.10},   {"LRCX", "Lam Research Corporation", 780.40},
      {"KLAC", "KLA Corporation", 580.20},           {"UBER", "Uber Technologies, Inc.", 64.80},
      {"SHOP", "Shopify Inc.", 77.90},               {"SQ", "Block, Inc.", 72.30},
      {"SNOW", "Snowflake Inc.", 196.40},            {"PLTR", "Palantir Technologies Inc.", 17.20},
      {"JPM", "JPMorgan Chase & Co.", 170.30},       {"BAC", "Bank of America Corporation", 33.60},
      {"WFC", "Wells Fargo & Company", 49.50},       {"GS", "The Goldman Sachs Group, Inc.", 385.20},
      {"MS", "Morgan Stanley", 92.70},               {"C", "Citigroup Inc.", 51.40},
      {"V", "Visa Inc.", 260.30},                    {"MA", "Mastercard Incorporated", 426.10},
      {"AXP", "American Express Company", 187.50},   {"KO", "The Coca-Cola Company", 59.80},
      {"PEP", "PepsiCo, Inc.", 168.90},              {"MCD", "McDonald's Corporation", 293.60},
      {"SBUX", "Starbucks Corporation", 95.20},      {"NKE", "NIKE, Inc.", 108.40},
      {"DIS", "The Walt Disney Company", 90.10},     {"WMT", "Walmart Inc.", 162.70},
      {"TGT", "Target Corporation", 142.30},         {"COST", "Costco Wholesale Corporation", 660.20},
      {"HD", "The Home Depot, Inc.", 346.50},        {"LOW", "Lowe's Companies, Inc.", 222.80},
      {"XOM", "Exxon Mobil Corporation", 101.20},    {"CVX", "Chevron Corporation", 149.60},
      {"PFE", "Pfizer Inc.", 28.90},                 {"MRK", "Merck & Co., Inc.", 108.70},
      {"JNJ", "Johnson & Johnson", 156.30},          {"UNH", "UnitedHealth Group Incorporated", 527.40},
      {"ABBV", "AbbVie Inc.", 155.90},               {"LLY", "Eli Lilly and Company", 590.60},
      {"BA", "The Boeing Company", 257.10},          {"CAT", "Caterpillar Inc.", 296.40},
  };
  std::vector<SimInstrument> out;
  // Starts well above the built-in ids (1001 to 1012), so the two lists can be joined without a
  // clash.
  std::int64_t id = 2001;
  for (const Row& r : kRows) out.push_back(stock(id++, r.symbol, r.description, r.price, true));
  return out;
}

// `orders` orders over the built-in dozen and `positions` positions, each
// in a held stock of its own (long, every fourth one short). The quotes
// move AAPL (the symbol the load run keeps in the order bar) and the held
// stocks; the orders' other symbols keep their opening prices. The storm
// trades the orders' dozen, so the held positions stay as they are.
orvane::Result<Options> load_options(int orders, int positions) {
  if (orders < 0) return orvane::Error::configuration("order count must not be negative");
  auto held = position_instruments();
  // The sign is tested first, so the cast only sees values from zero up. With 50 rows, 50 passes
  // and 51 is refused.
  if (positions < 0 || static_cast<std::size_t>(positions) > held.size()) {
    return orvane::Error::configuration("the load scenario holds 0 to " + std::to_string(held.size()) +
                                        " positions");
  }
  Options o;
  o.accounts = {SimAccount{.id = "LOAD-1", .code = "LOAD1", .cash = 5000000.0}};
  o.instruments = builtin_instruments();
  o.quote_rate = 1000;
  o.quote_all_symbols = true;
  // Must not be left empty, since an empty list would move every instrument, the orders' symbols
  // included.
  o.moving_symbols = {"AAPL"};
  // Has to run before the loop below appends the held stocks, or the storm would trade those too.
  for (const auto& in : o.instruments) o.storm_symbols.push_back(in.symbol);
  for (int i = 0; i < positions; ++i) {
    const SimInstrument& in = held[static_cast<std::size_t>(i)];
    // Sizes cycle through 100 to 500, and i = 3, 7, 11 and so on are short: i = 3 gives -400, i =
    // 7 gives -300.
    double quantity = 100.0 * (1 + i % 5) * (i % 4 == 3 ? -1 : 1);
    // Bought a little off today's price, so the open P&L is neither zero nor large.
    double basis = std::round(in.price * (1 + 0.004 * (i % 7 - 3)) * 100) / 100;
    o.positions.push_back({"LOAD-1", in.symbol, quantity, basis});
    o.moving_symbols.push_back(in.symbol);
    // A position must name a known instrument, so this goes with the two lines above. `in` refers
    // into `held`, so growing o.instruments does not invalidate it.
    o.instruments.push_back(in);
  }
  // Counted from a fresh list because o.instruments now holds the position stocks as well; the
  // modulo below then stays within the leading built-in entries.
  const std::size_t stocks = builtin_instruments().size();
  const auto& ins = o.instruments;
  for (int i = 0; i < orders; ++i) {
    const SimInstrument& in = ins[static_cast<std::size_t>(i) % stocks];
    // Twelve is even, so a symbol keeps one side throughout: AAPL (index 0) is always bought, MSFT
    // (index 1) always sold. An odd number of stocks would mix them.
    bool buy = i % 2 == 0;
    // Far enough from the market that the walk never reaches them.
    double limit = std::round(in.price * (buy ? 0.6 : 1.4) * 100) / 100;
    // Quantities run from 10 to 99. Ages fall by a second per order, so the first is the oldest
    // and the last is one second old; 1000LL does the product in 64 bits.
    SimOrder order{.account_id = "LOAD-1", .symbol = in.symbol, .side = buy ? "BUY" : "SELL",
                   .type = "LIMIT", .quantity = static_cast<double>(10 + i % 90),
                   .limit_price = limit,
                   .age = std::chrono::milliseconds(1000LL * (orders - i))};
    // Of 2000 orders 200 are filled. With no fill_price set, their limit counts as the fill price.
    if (i % 10 == 9) order.state = OrderState::Filled;
    o.orders.push_back(order);
  }
  return o;
}

}  // namespace

// The load scenario relies on the order here: AAPL's even index makes its orders buys, and
// inserting a row shifts the sides of those after it.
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

// Names match exactly, case included. The two counts matter only to "load", whose errors are
// passed on unchanged.
orvane::Result<Options> scenario(const std::string& name, int orders, int positions) {
  if (name == "demo") return demo_options();
  if (name == "empty") {
    // The single account comes from the defaults of Options, so only the instruments need filling
    // in.
    Options o;
    o.instruments = builtin_instruments();
    return o;
  }
  if (name == "load") return load_options(orders, positions);
  return orvane::Error::configuration("unknown scenario \"" + name + "\" (demo, empty or load)");
}

}  // namespace dxsim
