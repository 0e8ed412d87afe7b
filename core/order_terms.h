// The terms of one order as the shell hands them to a connector
// (BrokerHandle::place_order). The side is typed so that no connector can
// read a text the others read differently. The order type and the time in
// force name the values the client itself sends (MARKET/LIMIT, DAY/GTC)
// and the one more a connector knows (IOC); any other name travels as its
// text, which dxTrade sends on to its platform and Interactive Brokers
// refuses (order type) or treats as a day order (time in force).
//
// Plain values; the functions are pure and safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class OrderTimeline;

enum class OrderSide { Buy, Sell };

// "BUY" or "SELL".
std::string_view side_text(OrderSide side);
// Exactly "BUY" or "SELL"; any other text (also "buy") is none.
std::optional<OrderSide> parse_side(std::string_view text);

struct OrderType {
  enum class Kind { Market, Limit, Other };
  Kind kind = Kind::Market;
  std::string other;  // the broker's own name of an Other type, e.g. "STOP_LIMIT"

  static OrderType market() { return {Kind::Market, {}}; }
  static OrderType limit() { return {Kind::Limit, {}}; }
  // "MARKET" and "LIMIT" (exactly) are those kinds; any other text is Other.
  static OrderType parse(std::string_view text);
  // "MARKET", "LIMIT" or the Other name.
  std::string text() const;
  bool operator==(const OrderType&) const = default;
};

struct TimeInForce {
  enum class Kind { Day, Gtc, Ioc, Other };
  Kind kind = Kind::Day;
  std::string other;  // the broker's own name of an Other value, e.g. "GTD"

  static TimeInForce day() { return {Kind::Day, {}}; }
  static TimeInForce gtc() { return {Kind::Gtc, {}}; }
  // "DAY", "GTC" and "IOC" (exactly) are those kinds; any other text is Other.
  static TimeInForce parse(std::string_view text);
  // "DAY", "GTC", "IOC" or the Other name.
  std::string text() const;
  bool operator==(const TimeInForce&) const = default;
};

// The exits a connector that links orders at its broker places with the
// entry, as prices: a take-profit limit and a protective stop, each on the
// closing side for the entry's quantity. A connector without linked orders
// ignores them (the shell then holds the stop itself, gui/held_stops.h).
struct AttachedExits {
  std::optional<double> target_price;
  std::optional<double> stop_price;

  bool any() const { return target_price || stop_price; }
  bool operator==(const AttachedExits&) const = default;
};

struct OrderTerms {
  std::string symbol;  // as the trader typed it
  OrderSide side = OrderSide::Buy;
  double quantity = 0;  // unsigned by intent; the side gives the direction
  OrderType order_type;
  std::optional<double> price;  // the limit price; absent for market orders
  TimeInForce tif;
  std::optional<std::string> position_effect;  // "CLOSING", or absent for the connector's default
  std::optional<std::string> instrument_id;    // the broker's id of the symbol when the state knows it
  // Where the connector marks the stages it sees (the wire, its broker's
  // first answer), from whatever thread it sees them on. Null for orders
  // placed without one. It records the order and is no part of its terms.
  std::shared_ptr<OrderTimeline> timeline;
  AttachedExits exits;  // none for a plain order

  bool operator==(const OrderTerms& other) const;
};

}  // namespace orvane
