/*
 * Holds an order against the per-order limits and words the refusal when it breaks one.
 * check_order runs the share, value and band checks in that order and stops at the first refusal,
 * so one press yields one reason. The value and band checks take their prices through known(),
 * which turns unusable numbers into absent ones, and both refuse when a price they need is absent.
 * check_order looks at no position; opens_or_adds answers that question separately from the order
 * side and the signed holding.
 */
#include "gui/risk/risk_guard.h"

#include <cmath>
#include <cstdio>

namespace orvane::gui {

namespace {

// Float noise (100.0 * 1.05 is 105.00000000000001) must not push an order
// that sits exactly on a boundary over it.
constexpr double kBoundarySlack = 1e-9;

// Zero, negative, infinite and NaN prices all become absent, so callers need only test for
// presence and may divide by the result.
std::optional<double> known(const std::optional<double>& v) {
  if (v && std::isfinite(*v) && *v > 0) return v;
  return std::nullopt;
}

struct Reference {
  double price = 0;
  const char* name = "";
};

// The last trade, else the middle of the book.
std::optional<Reference> reference_price(const std::optional<PriceQuote>& quote) {
  if (!quote) return std::nullopt;
  if (auto last = known(quote->last)) return Reference{*last, "the last trade"};
  auto bid = known(quote->bid);
  auto ask = known(quote->ask);
  if (bid && ask) return Reference{(*bid + *ask) / 2, "the quote mid"};
  return std::nullopt;
}

bool is_limit(const OrderToCheck& order) { return order.order_type == "LIMIT"; }

// What one share of the order costs: its limit, or what a market order
// would pay now.
std::optional<double> valuation_price(const OrderToCheck& order, const std::optional<PriceQuote>& quote) {
  // A limit order without a usable price does not fall back to the quote: it has no value, and
  // check_notional refuses it.
  if (is_limit(order)) return known(order.price);
  if (!quote) return std::nullopt;
  if (auto side = known(order.side == OrderSide::Buy ? quote->ask : quote->bid)) return side;
  if (auto ref = reference_price(quote)) return ref->price;
  return std::nullopt;
}

std::string money(double v) { return grouped(v, 2, true); }
std::string percent(double v) { return grouped(v, 2) + "%"; }

std::optional<std::string> check_shares(double limit, const OrderToCheck& order) {
  // A NaN quantity fails this comparison and is therefore refused.
  if (order.quantity <= limit) return std::nullopt;
  return "Blocked: " + grouped(order.quantity, 4) + " shares is above your " + grouped(limit, 4) + "-share limit";
}

std::optional<std::string> check_notional(double limit, const OrderToCheck& order,
                                          const std::optional<PriceQuote>& quote) {
  std::optional<double> price = valuation_price(order, quote);
  if (!price) {
    return "Blocked: no price for " + order.symbol + " to value the order against your " + money(limit) +
           " order-value limit";
  }
  // Rounded to the cent before comparing. Against a limit of 1,000, 10 shares at 100.0004 come to
  // 1,000.004, round to 1,000.00 and pass; at 100.0006 they round to 1,000.01 and are refused.
  double value = std::round(order.quantity * *price * 100) / 100;
  if (value <= limit) return std::nullopt;
  return "Blocked: order value " + money(value) + " is above your " + money(limit) + " order-value limit";
}

std::optional<std::string> check_band(double band, const OrderToCheck& order, const std::optional<PriceQuote>& quote) {
  std::optional<Reference> ref = reference_price(quote);
  // Tested before the order type, so a market order is refused too when there is no reference
  // price.
  if (!ref) {
    return "Blocked: no quote for " + order.symbol + " to check the order against your " + percent(band) +
           " price band";
  }
  if (!is_limit(order)) return std::nullopt;  // a market order trades at the market
  std::optional<double> price = known(order.price);
  if (!price) return "Blocked: no limit price to check against your " + percent(band) + " price band";
  // In percent of the reference, which known() has kept above zero. A limit of 105 against a last
  // trade of 100 is 5 away and passes a band of 5; 105.01 does not.
  double away = std::fabs(*price - ref->price) / ref->price * 100;
  if (away <= band + kBoundarySlack) return std::nullopt;
  return "Blocked: limit " + money(*price) + " is " + percent(away) + " from " + ref->name + " " +
         money(ref->price) + ", outside your " + percent(band) + " price band";
}

}  // namespace

bool reduces_position(std::optional<double> held, OrderSide side) {
  double q = held.value_or(0);
  return (q > 0 && side == OrderSide::Sell) || (q < 0 && side == OrderSide::Buy);
}

// Against a long of 100, selling 100 gives false, but selling 150 gives true, because the last 50
// would open a short.
bool opens_or_adds(std::optional<double> held, OrderSide side, double quantity) {
  return !(reduces_position(held, side) && quantity <= std::fabs(held.value_or(0)));
}

Refusal check_order(const RiskConfig& limits, const OrderToCheck& order, const std::optional<PriceQuote>& quote) {
  if (limits.max_order_shares) {
    if (auto refusal = check_shares(*limits.max_order_shares, order)) return refusal;
  }
  if (limits.max_order_notional) {
    if (auto refusal = check_notional(*limits.max_order_notional, order, quote)) return refusal;
  }
  if (limits.price_band_percent) {
    if (auto refusal = check_band(*limits.price_band_percent, order, quote)) return refusal;
  }
  return std::nullopt;
}

// Formats the magnitude alone and adds the sign last, so that a minus is never counted as a digit
// when the commas are placed.
std::string grouped(double v, int decimals, bool fixed) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v));
  std::string digits(buf);
  std::string fraction;
  if (auto dot = digits.find('.'); dot != std::string::npos) {
    fraction = digits.substr(dot);
    digits.resize(dot);
    // Trims ".5000" to ".5" and ".0000" to nothing, the point included.
    if (!fixed) {
      while (!fraction.empty() && (fraction.back() == '0' || fraction.back() == '.')) fraction.pop_back();
    }
  }
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is left: 1234567 gets one with 6 left
    // and one with 3 left, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  // A small negative that rounds away, such as -0.001 at two decimals with zeros trimmed, shows as
  // "0" and not "-0".
  bool negative = v < 0 && (out != "0" || !fraction.empty());
  return (negative ? "-" : "") + out + fraction;
}

}  // namespace orvane::gui
