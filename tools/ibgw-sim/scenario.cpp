/*
 * Builds the Options a simulator starts from, under three names: "demo" is a small hand-written
 * account, "empty" has an account and nothing else, and "load" is filled with generated positions
 * and orders. Generated values are computed from the loop index and never drawn at random, so two
 * runs start from the same state. Accounts are set before add_load runs, because it books
 * everything under the first one.
 */
#include <cmath>
#include <cstdio>

#include "tools/ibgw-sim/simulator.h"

namespace ibsim {

namespace {

ContractSpec stock(std::int64_t con_id, std::string symbol, std::string primary, std::string description,
                   std::string long_name, double last) {
  ContractSpec c;
  c.con_id = con_id;
  c.symbol = std::move(symbol);
  c.primary_exchange = std::move(primary);
  c.description = std::move(description);
  c.long_name = std::move(long_name);
  c.last_price = last;
  return c;
}

void add_summary(Options& o, const std::string& account) {
  auto row = [&](const char* tag, const char* value, const char* currency = "USD") {
    o.summary.push_back({account, tag, value, currency});
  };
  row("AccountType", "INDIVIDUAL", "");
  // The amounts agree with each other, so change them together. AvailableFunds is NetLiquidation
  // less InitMarginReq (100512.37 - 17502.60 = 83009.77), ExcessLiquidity is NetLiquidation less
  // MaintMarginReq, and BuyingPower is four times NetLiquidation. They are fixed text and do not
  // follow the positions of the scenario.
  row("NetLiquidation", "100512.37");
  row("TotalCashValue", "69710.12");
  row("SettledCash", "69710.12");
  row("AccruedCash", "12.40");
  row("BuyingPower", "402049.48");
  row("EquityWithLoanValue", "100512.37");
  row("PreviousEquityWithLoanValue", "99874.02");
  row("GrossPositionValue", "58342.00");
  row("RegTEquity", "100512.37");
  row("RegTMargin", "29171.00");
  row("SMA", "71341.37");
  row("InitMarginReq", "17502.60");
  row("MaintMarginReq", "14585.50");
  row("AvailableFunds", "83009.77");
  row("ExcessLiquidity", "85926.87");
  row("Cushion", "0.854878");
  row("FullInitMarginReq", "17502.60");
  row("FullMaintMarginReq", "14585.50");
  row("FullAvailableFunds", "83009.77");
  row("FullExcessLiquidity", "85926.87");
  row("LookAheadNextChange", "0", "");
  row("LookAheadInitMarginReq", "17502.60");
  row("LookAheadMaintMarginReq", "14585.50");
  row("LookAheadAvailableFunds", "83009.77");
  row("LookAheadExcessLiquidity", "85926.87");
  row("HighestSeverity", "0", "");
  row("DayTradesRemaining", "-1", "");
  row("Leverage", "N/A", "");
  // Ledger values arrive once in the base currency and once per currency.
  for (const char* currency : {"BASE", "USD"}) {
    row("CashBalance", "69710.12", currency);
    row("UnrealizedPnL", "1184.00", currency);
    row("RealizedPnL", "0.00", currency);
    row("AccountOrGroup", account.c_str(), currency);
  }
}

// The account is left unset; add_load fills it in afterwards.
OrderSpec working(int id, std::string symbol, std::string action, double qty, double limit, std::string status) {
  OrderSpec s;
  s.order_id = id;
  s.symbol = std::move(symbol);
  s.action = std::move(action);
  s.quantity = qty;
  s.limit_price = limit;
  s.status = std::move(status);
  return s;
}

double cents(double v) { return std::round(v * 100) / 100; }

// "S001" .. "S999", then "S1000" ..: short, sorted, and never a real ticker.
std::string generated_symbol(int n) {
  // The 3 is a minimum width, so numbers past 999 just grow longer. Sixteen bytes hold the S, any
  // int and the terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "S%03d", n);
  return buf;
}

}  // namespace

std::vector<ContractSpec> default_contracts() {
  return {
      stock(265598, "AAPL", "NASDAQ", "APPLE INC", "APPLE INC", 190.50),
      stock(272093, "MSFT", "NASDAQ", "MICROSOFT CORP", "MICROSOFT CORP", 410.20),
      stock(756733, "SPY", "ARCA", "SPDR S&P 500 ETF TRUST", "SPDR S&P 500 ETF TRUST", 510.30),
      stock(76792991, "TSLA", "NASDAQ", "TESLA INC", "TESLA INC", 180.10),
      stock(4815747, "NVDA", "NASDAQ", "NVIDIA CORP", "NVIDIA CORP", 880.00),
      stock(4391, "AMD", "NASDAQ", "ADVANCED MICRO DEVICES", "ADVANCED MICRO DEVICES", 160.40),
      stock(37018770, "AMZN", "NASDAQ", "AMAZON.COM INC", "AMAZON.COM INC", 178.90),
      // A long name outside ASCII, which gateways send escaped.
      stock(46639257, "NSRGY", "PINK", "NESTLE SA-SPONS ADR", "Nestl\u00e9 SA ADR", 104.30),
  };
}

// Appends to what the options already hold. Positions come first because the orders are spread
// over their symbols; with no positions the orders use the contracts already in the options, and
// with none of those either no orders are made.
void add_load(Options& o, int orders, int positions) {
  const std::string account = o.accounts.empty() ? "DU1234567" : o.accounts.front();
  std::vector<ContractSpec> symbols;
  // The index starts at 1, giving S001 and contract id 810000001. Its price is 10 + 37.77 = 47.77;
  // at 11 the product 415.47 wraps at 390, which gives 35.47.
  for (int i = 1; i <= positions; ++i) {
    // Prices from about 10 to 400 dollars, the same every run.
    double price = cents(10.0 + std::fmod(i * 37.77, 390.0));
    std::string symbol = generated_symbol(i);
    ContractSpec c = stock(810'000'000 + i, symbol, "NASDAQ", "SIMULATED STOCK " + symbol.substr(1),
                           "Simulated Stock " + symbol.substr(1), price);
    o.contracts.push_back(c);
    symbols.push_back(c);
    // Odd indexes are long and even ones short, in sizes of 100 to 300: 1 gives 200, 2 gives -300,
    // 3 gives 100.
    double quantity = (i % 2 == 1 ? 100.0 : -100.0) * (1 + i % 3);
    // The average cost lies within two percent of the price on either side, so positions show both
    // gains and losses. Index 1 costs 47.77 * 0.99, rounded to 47.29.
    o.positions.push_back({account, symbol, quantity, cents(price * (1.0 + ((i % 5) - 2) * 0.01))});
  }
  if (symbols.empty()) symbols = o.contracts;
  if (symbols.empty()) return;
  for (int k = 0; k < orders; ++k) {
    const ContractSpec& c = symbols[static_cast<std::size_t>(k) % symbols.size()];
    bool buy = k % 2 == 0;
    // A fifth below or above the market, where the walk never reaches.
    OrderSpec spec = working(0, c.symbol, buy ? "BUY" : "SELL", 100.0 * (1 + k % 5),
                             cents(c.last_price * (buy ? 0.8 : 1.2)), "Submitted");
    spec.account = account;
    // Every tenth order is already filled, in full and at its limit. These have odd k, so they are
    // all sells.
    if (k % 10 == 9) {
      spec.status = "Filled";
      spec.filled = spec.quantity;
      spec.avg_fill_price = *spec.limit_price;
    }
    o.open_orders.push_back(spec);
  }
}

Options load_scenario(int orders, int positions) {
  Options o;
  const std::string account = "DU1234567";
  o.accounts = {account};
  add_summary(o, account);
  add_load(o, orders, positions);
  o.price_walk = true;
  o.market_data.tick_rate = 1000;
  o.next_order_id = 100;
  return o;
}

orvane::Result<Options> scenario(const std::string& name) {
  Options o;
  // 2000 orders over 50 symbols make 40 for each. Because 50 is even, a symbol gets orders of one
  // side only: S001 only buys, S002 only sells.
  if (name == "load") return load_scenario(2000, 50);
  if (name == "empty") {
    // One account is still needed, since Simulator::start refuses options without any.
    o.accounts = {"DU0000001"};
    return o;
  }
  if (name != "demo") return orvane::Error::configuration("unknown scenario \"" + name + "\" (demo, empty or load)");
  const std::string account = "DU1234567";
  o.accounts = {account};
  o.positions = {
      {account, "AAPL", 100, 185.20},
      {account, "MSFT", -50, 415.00},
      {account, "NVDA", 20, 850.00},
      {account, "TSLA", 0, 0},  // closed earlier today
  };
  // Orders entered by hand in TWS all carry id 0 and client 0.
  o.open_orders = {
      working(0, "SPY", "BUY", 10, 500.00, "Submitted"),
      working(0, "AAPL", "SELL", 50, 200.00, "PreSubmitted"),
  };
  OrderSpec filled = working(0, "MSFT", "BUY", 25, 405.00, "Filled");
  // A filled order needs its quantity and average price set by hand, as working() fills in
  // neither. 404.95 is just under the buy limit of 405.00.
  filled.filled = 25;
  filled.avg_fill_price = 404.95;
  o.open_orders.push_back(filled);
  add_summary(o, account);
  o.price_walk = true;
  o.next_order_id = 100;
  return o;
}

}  // namespace ibsim
