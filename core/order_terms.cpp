/*
 * Converts order sides, types and times in force to and from their text, and compares whole
 * orders. Known names become kinds, while an unknown type or time in force keeps its text, so
 * parse() followed by text() gives back the input unchanged. An unknown side has no such fallback
 * and yields none.
 */
#include "core/order_terms.h"

namespace orvane {

std::string_view side_text(OrderSide side) { return side == OrderSide::Buy ? "BUY" : "SELL"; }

std::optional<OrderSide> parse_side(std::string_view text) {
  if (text == "BUY") return OrderSide::Buy;
  if (text == "SELL") return OrderSide::Sell;
  return std::nullopt;
}

OrderType OrderType::parse(std::string_view text) {
  if (text == "MARKET") return market();
  if (text == "LIMIT") return limit();
  return {Kind::Other, std::string(text)};
}

std::string OrderType::text() const {
  switch (kind) {
    case Kind::Market:
      return "MARKET";
    case Kind::Limit:
      return "LIMIT";
    case Kind::Other:
      break;
  }
  // Reached for Other only; the known kinds leave this string empty.
  return other;
}

TimeInForce TimeInForce::parse(std::string_view text) {
  if (text == "DAY") return day();
  if (text == "GTC") return gtc();
  if (text == "IOC") return {Kind::Ioc, {}};
  return {Kind::Other, std::string(text)};
}

std::string TimeInForce::text() const {
  switch (kind) {
    case Kind::Day:
      return "DAY";
    case Kind::Gtc:
      return "GTC";
    case Kind::Ioc:
      return "IOC";
    case Kind::Other:
      break;
  }
  return other;
}

// Written by hand to leave out `timeline`, so a new field must be added here to count in
// comparisons. Prices and quantity compare exactly, without tolerance.
bool OrderTerms::operator==(const OrderTerms& o) const {
  return symbol == o.symbol && side == o.side && quantity == o.quantity && order_type == o.order_type &&
         price == o.price && tif == o.tif && position_effect == o.position_effect && instrument_id == o.instrument_id &&
         exits == o.exits;
}

}  // namespace orvane
