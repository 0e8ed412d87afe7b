/*
 * Translates TWS records and code words into the broker-neutral records, without keeping any
 * state. The small string helpers do the word mapping, and the record builders for orders and
 * instruments call them. Figures the gateway lacks, or reports as a meaningless zero, are mostly
 * left unset, so that a reader can tell "no value" from 0. Unknown status, order type and security
 * codes stay recognisable in the result, while side and time in force fall back to a fixed word.
 */
#include "core/ibkr/conversions.h"

#include <cmath>
#include <utility>

#include "core/base/ascii_case.h"
#include "core/ibkr/tws/fields.h"

namespace orvane::ibkr {

Account account_from_ibkr(const std::string& account_id) {
  Account a;
  a.id = account_id;
  a.account_code = account_id;
  a.currency = "USD";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // connect relies on the flag: false means the account is refused unless allow_live is set.
  a.paper_money = account_id.rfind("DU", 0) == 0;
  return a;
}

// Several TWS words fold into one, so the original cannot be recovered from the result. The match
// is case-sensitive; only unlisted words reach the upper-casing.
std::string normalize_order_status(std::string_view s) {
  if (s == "ApiPending" || s == "PendingSubmit" || s == "PreSubmitted") return "PENDING";
  if (s == "Submitted") return "WORKING";
  if (s == "Filled") return "FILLED";
  if (s == "Cancelled" || s == "ApiCancelled") return "CANCELLED";
  if (s == "Inactive") return "REJECTED";
  return ascii_upper(s);
}

std::string order_type_from_ibkr(std::string_view t) {
  if (t == "MKT") return "MARKET";
  if (t == "LMT") return "LIMIT";
  if (t == "STP") return "STOP";
  if (t == "STP LMT") return "STOP_LIMIT";
  return std::string(t);
}

bool carries_limit_price(std::string_view t) {
  return t == "LMT" || t == "STP LMT" || t == "LIT" || t == "LOC" || t == "LOO" || t == "TRAIL LIMIT";
}

std::string tif_from_ibkr(std::string_view tif) {
  if (tif == "GTC" || tif == "IOC" || tif == "GTD") return std::string(tif);
  return "DAY";
}

namespace {
constexpr std::string_view kOutsideKeyPrefix = "perm-";
}  // namespace

std::string order_key(std::int32_t order_id, std::int64_t perm_id) {
  // Both conditions matter: (0, 12345) gives "perm-12345", (7, 12345) gives "7", and (0, 0) gives
  // "0" because there is no permId to tell it apart.
  if (order_id == 0 && perm_id != 0) return std::string(kOutsideKeyPrefix) + std::to_string(perm_id);
  return std::to_string(order_id);
}

// substr shortens itself to the key's length, so a key shorter than the prefix compares unequal
// instead of reading past its end.
bool is_outside_order_key(std::string_view key) { return key.substr(0, kOutsideKeyPrefix.size()) == kOutsideKeyPrefix; }

Order order_from_ibkr(const tws::OpenOrder& report, const std::optional<tws::OrderStatus>& status,
                      const OrderSeen& seen) {
  const tws::Order& o = report.order;
  Order out;
  out.account = o.account;
  out.order_id = std::to_string(o.order_id);
  out.order_chain_id = order_key(o.order_id, o.perm_id);
  out.instrument = report.contract.symbol;
  // Every action other than "BUY" counts as a sale, including "SSHORT".
  out.side = o.action == "BUY" ? "BUY" : "SELL";
  out.order_type = order_type_from_ibkr(o.order_type);
  out.tif = tif_from_ibkr(o.tif);
  out.time_in_force = out.tif;
  out.status = normalize_order_status(status ? status->status : report.state.status);
  out.quantity = o.total_quantity;
  // Tests the raw TWS type, not out.order_type: the converted "LIMIT" would not be found in the
  // list.
  if (carries_limit_price(o.order_type)) out.limit_price = o.lmt_price;
  if (o.order_type == "STP" || o.order_type == "STP LMT") out.stop_price = o.aux_price;
  if (o.parent_id > 0) out.parent_id = std::to_string(o.parent_id);
  if (seen.first_seen_ms) out.issue_time = epoch_ms_to_iso(*seen.first_seen_ms);
  if (seen.last_execution_ms) out.transaction_time = epoch_ms_to_iso(*seen.last_execution_ms);
  if (status) {
    out.filled_quantity = status->filled;
    out.remaining_quantity = status->remaining;
    // The average is 0 until something fills, and it is left unset then rather than shown as a
    // price.
    if (status->avg_fill_price > 0) out.average_price = status->avg_fill_price;
  }
  // Has to come last, because is_final judges the record as filled in so far, status included.
  if (is_final(out)) out.final_status = true;
  return out;
}

Position position_from_ibkr(const tws::PositionReport& report) {
  const std::string con_id = std::to_string(report.contract.con_id);
  Position p;
  p.uid = report.account + "-" + con_id;
  p.account_id = report.account;
  p.position_key = PositionKey{con_id, report.contract.symbol};
  p.symbol = report.contract.symbol;
  p.quantity = report.position;
  // A short position keeps its sign in quantity but not in cost: -100 at an average cost of 50
  // gives a cost of 5000.
  p.cost = (report.position < 0 ? -report.position : report.position) * report.avg_cost;
  p.cost_basis = report.avg_cost;
  return p;
}

AccountMetrics metrics_from_summary(const std::map<std::string, double>& values) {
  // A tag missing from the summary gives an absent figure, not 0, which would read as a real
  // balance.
  auto tag = [&](const char* name) -> std::optional<double> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
  AccountMetrics m;
  m.available_funds = tag("AvailableFunds");
  m.open_pl = tag("UnrealizedPnL");
  m.equity = tag("EquityWithLoanValue");
  m.initial_margin = tag("InitMarginReq");
  m.maintenance_margin = tag("MaintMarginReq");
  m.net_liquidation = tag("NetLiquidation");
  m.cash_without_loan = tag("TotalCashValue");
  m.stock_buying_power = tag("BuyingPower");
  m.day_closed_pl = tag("RealizedPnL");
  return m;
}

std::string security_type_name(std::string_view code) {
  // Built once and then only read. The views point at string literals, which live as long as the
  // program.
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"STK", "Stock"},   {"OPT", "Option"},         {"FUT", "Future"},     {"IND", "Index"},
      {"FOP", "FuturesOption"}, {"CASH", "ForexPair"}, {"BAG", "Spread"},   {"WAR", "Warrant"},
      {"CMDTY", "Commodity"}, {"FUND", "MutualFund"}, {"CRYPTO", "Crypto"}, {"CFD", "CFD"},
      {"BOND", "Bond"},   {"NEWS", "News"},
  };
  for (const auto& [tws_code, name] : kNames) {
    if (tws_code == code) return std::string(name);
  }
  return "Other(\"" + std::string(code) + "\")";
}

SymbolSuggest symbol_suggest_from_ibkr(const tws::ContractDescription& d) {
  SymbolSuggest s;
  s.id = std::to_string(d.contract.con_id);
  s.symbol = d.contract.symbol;
  if (!d.contract.description.empty()) s.description = d.contract.description;
  s.instrument_type = security_type_name(d.contract.sec_type);
  return s;
}

namespace {
// The gateway's one ";"-separated text, as entries joined with "; ".
std::optional<std::string> joined_trading_hours(const std::string& hours) {
  std::string out;
  std::size_t start = 0;
  // Empty entries are skipped, so "A;;B;" becomes "A; B". At the last entry end equals the size,
  // which puts start one past it and stops the loop. Text with no entries gives no value.
  while (start <= hours.size()) {
    std::size_t end = hours.find(';', start);
    if (end == std::string::npos) end = hours.size();
    if (end > start) {
      if (!out.empty()) out += "; ";
      out.append(hours, start, end - start);
    }
    start = end + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}
}  // namespace

Instrument instrument_from_ibkr(const tws::ContractDetails& d) {
  Instrument i;
  i.id = std::to_string(d.contract.con_id);
  i.symbol = d.contract.symbol;
  // The contract's own description wins; the long name fills in only when that is empty.
  i.description = d.contract.description.empty() ? d.long_name : d.contract.description;
  i.instrument_type = security_type_name(d.contract.sec_type);
  i.currency = d.contract.currency;
  if (d.min_tick > 0) i.price_increment = d.min_tick;
  // The multiplier arrives as text. One that does not parse, or is not finite, leaves the field at
  // its default.
  if (const auto m = tws::parse_double(d.contract.multiplier); m && std::isfinite(*m)) i.multiplier = *m;
  i.trading_hours = joined_trading_hours(d.trading_hours);
  return i;
}

}  // namespace orvane::ibkr
