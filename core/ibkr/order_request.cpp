#include "core/ibkr/order_request.h"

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

Result<tws::Order> build_order(const std::string& side, double quantity, const std::string& order_type,
                               std::optional<double> price, const std::string& tif, const std::string& account) {
  tws::Order o;
  o.action = side == "BUY" ? "BUY" : "SELL";
  if (order_type == "MARKET") {
    o.order_type = "MKT";
  } else if (order_type == "LIMIT") {
    if (!price) return Error::configuration("Limit price required for LIMIT orders");
    o.order_type = "LMT";
    o.lmt_price = price;
  } else {
    return Error::configuration("Unsupported order type: " + order_type);
  }
  o.tif = tif == "GTC" ? "GTC" : tif == "IOC" ? "IOC" : "DAY";
  o.total_quantity = quantity;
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
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return invalid();
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return invalid();
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace orvane::ibkr
