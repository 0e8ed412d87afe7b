/*
 * Turns the trader's order terms into what the TWS client sends, and the order id text of a cancel
 * back into a number. The handle builds the order before it asks for an order id, so refused terms
 * use none up. Nothing here keeps state or talks to the gateway.
 */
#include "core/ibkr/order_request.h"

#include <limits>

namespace orvane::ibkr {

// Placing an order and looking up an instrument both describe the stock through this, so a change
// here moves the two together.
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
    // Checked after each digit, so the next multiplication cannot overflow 64 bits. The bound is
    // one above the int32 maximum to let "-2147483648" through; the range check below then refuses
    // "2147483648" without the minus.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return invalid();
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return invalid();
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace orvane::ibkr
