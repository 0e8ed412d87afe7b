/*
 * Turns order terms into TWS contracts and orders, refusing bad terms on the way. A bracket starts
 * from the entry that build_order makes, and its exits copy quantity, time in force and account
 * from that entry, so the three orders cannot disagree. Order id parsing stands apart and serves
 * cancels.
 */
#include "core/ibkr/order_request.h"

#include <cmath>
#include <limits>

namespace orvane::ibkr {

tws::Contract stock_contract(const std::string& symbol) {
  tws::Contract c;
  c.symbol = symbol;
  c.sec_type = "STK";
  c.exchange = "SMART";
  c.currency = "USD";
  return c;
}

namespace {
std::string tws_tif(const TimeInForce& tif) {
  switch (tif.kind) {
    case TimeInForce::Kind::Gtc:
      return "GTC";
    case TimeInForce::Kind::Ioc:
      return "IOC";
    case TimeInForce::Kind::Day:
    case TimeInForce::Kind::Other:
      break;
  }
  return "DAY";
}
}  // namespace

Result<tws::Order> build_order(const OrderTerms& terms, const std::string& account) {
  tws::Order o;
  o.action = std::string(side_text(terms.side));
  switch (terms.order_type.kind) {
    case OrderType::Kind::Market:
      o.order_type = "MKT";
      break;
    case OrderType::Kind::Limit:
      if (!terms.price) return Error::configuration("Limit price required for LIMIT orders");
      o.order_type = "LMT";
      o.lmt_price = terms.price;
      break;
    case OrderType::Kind::Other:
      return Error::configuration("Unsupported order type: " + terms.order_type.text());
  }
  o.tif = tws_tif(terms.tif);
  o.total_quantity = terms.quantity;
  o.account = account;
  return o;
}

namespace {

// std::to_string writes six decimals, so 101.5 becomes "101.500000" and is trimmed to "101.5". For
// 100 the trimming stops at the point, which is then dropped, leaving "100" with its own zeros
// intact.
std::string price_text(double v) {
  std::string text = std::to_string(v);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Refuses an exit price that is no price, or that would act at once on a
// limit entry's own fill: a buy's stop sits below its limit and its target
// above, a sell's the other way round.
std::optional<Error> exit_refusal(const char* name, double price, bool below, const OrderTerms& terms) {
  // Written as !(price > 0) so that NaN, which fails every such comparison, is refused too;
  // infinity passes that test and is caught by isfinite.
  if (!(price > 0) || !std::isfinite(price)) {
    return Error::configuration(std::string(name) + " price must be a positive number");
  }
  if (terms.order_type.kind != OrderType::Kind::Limit || !terms.price) return std::nullopt;
  const double limit = *terms.price;
  // Equality is refused on either side: for a buy limited at 100, a stop of 99.5 passes and a stop
  // of 100 does not.
  if (below ? price < limit : price > limit) return std::nullopt;
  return Error::configuration(std::string(name) + " " + price_text(price) + " is not " + (below ? "below" : "above") +
                              " the entry's limit " + price_text(limit));
}

// Order type and price are left for the caller to fill in, as they differ between target and stop.
tws::Order exit_order(const tws::Order& entry) {
  tws::Order o;
  o.action = entry.action == "BUY" ? "SELL" : "BUY";
  o.total_quantity = entry.total_quantity;
  o.tif = entry.tif;
  o.account = entry.account;
  return o;
}

}  // namespace

Result<LinkedOrders> build_bracket(const OrderTerms& terms, const std::string& account) {
  auto entry = build_order(terms, account);
  if (!entry) return entry.error();
  const bool buys = terms.side == OrderSide::Buy;
  LinkedOrders out{std::move(entry).value(), {}};
  // The target has to come before the stop, because linked_answer numbers the children in that
  // order.
  if (const auto& target = terms.exits.target_price) {
    if (auto refused = exit_refusal("Target", *target, !buys, terms)) return *refused;
    tws::Order o = exit_order(out.entry);
    o.order_type = "LMT";
    o.lmt_price = *target;
    out.children.push_back(std::move(o));
  }
  if (const auto& stop = terms.exits.stop_price) {
    if (auto refused = exit_refusal("Stop", *stop, buys, terms)) return *refused;
    tws::Order o = exit_order(out.entry);
    o.order_type = "STP";
    o.aux_price = *stop;
    out.children.push_back(std::move(o));
  }
  return out;
}

Result<std::int32_t> parse_order_id(std::string_view text) {
  auto invalid = [&] { return Error::configuration("Invalid order ID: " + std::string(text)); };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return invalid();
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return invalid();
    value = value * 10 + (c - '0');
    // One past the int32 maximum is let through here because -2147483648 is valid; an unsigned
    // 2147483648 is refused by the range check below. Leaving early also keeps a long run of
    // digits from overflowing the 64-bit value.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return invalid();
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return invalid();
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace orvane::ibkr
