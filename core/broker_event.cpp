/*
 * Turns a broker event into one line of debug text. debug_string visits the variant with Render,
 * whose overloads build the text with DebugStruct for kinds with named fields and with tuple_form
 * for kinds that wrap a single value. Bars are rendered here by bar_text and inserted as finished
 * text.
 */
#include "core/broker_event.h"

#include "core/base/debug_format.h"

namespace orvane {

namespace {

// A kind with a single value renders as `Kind(value)`.
template <typename T>
std::string tuple_form(std::string_view kind, const T& value) {
  std::string out(kind);
  out += '(';
  debug_append(out, value);
  out += ')';
  return out;
}

// The result is already rendered, so callers pass it on with raw_field instead of field.
std::string bar_text(const Bar& b) {
  return DebugStruct("Bar")
      .field("start_s", b.start_s)
      .field("open", b.open)
      .field("high", b.high)
      .field("low", b.low)
      .field("close", b.close)
      .field("volume", b.volume)
      .finish();
}

// std::visit needs a call operator for every alternative of BrokerEvent, so a kind added to the
// variant does not compile until it has an overload here.
struct Render {
  std::string operator()(const event::Accounts& e) const {
    return DebugStruct("Accounts")
        .field("current_account", e.current_account)
        .field("available_accounts", e.available_accounts)
        .finish();
  }
  std::string operator()(const event::AccountSwitched& e) const {
    return DebugStruct("AccountSwitched").field("account_id", e.account_id).finish();
  }
  std::string operator()(const event::AccountMetrics& e) const {
    return DebugStruct("AccountMetrics").field("account_id", e.account_id).field("metrics", e.metrics).finish();
  }
  std::string operator()(const event::Orders& e) const {
    return DebugStruct("Orders").field("account_id", e.account_id).field("orders", e.orders).finish();
  }
  std::string operator()(const event::Positions& e) const {
    return DebugStruct("Positions").field("account_id", e.account_id).field("positions", e.positions).finish();
  }
  std::string operator()(const event::Instruments& e) const { return tuple_form("Instruments", e.instruments); }
  std::string operator()(const event::PriceUpdate& e) const { return tuple_form("PriceUpdate", e.quote); }
  std::string operator()(const event::QuotesEnded& e) const {
    return DebugStruct("QuotesEnded").field("symbol", e.symbol).field("reason", e.reason).finish();
  }
  std::string operator()(const event::ShortLocateDestinations& e) const {
    return tuple_form("ShortLocateDestinations", e.destinations);
  }
  std::string operator()(const event::ShortLocateUpdate& e) const {
    return tuple_form("ShortLocateUpdate", e.request);
  }
  std::string operator()(const event::DefaultRoutes& e) const { return tuple_form("DefaultRoutes", e.routes); }
  std::string operator()(const event::Heartbeat&) const { return "Heartbeat"; }
  // Lists the print's own fields directly under the event's name, without a nested record for the
  // print.
  std::string operator()(const event::TradePrinted& e) const {
    return DebugStruct("TradePrinted")
        .field("symbol", e.print.symbol)
        .field("price", e.print.price)
        .field("size", e.print.size)
        .field("time_ms", e.print.time_ms)
        .finish();
  }
  std::string operator()(const event::BarsLoaded& e) const {
    std::string bars = "[";
    // The parentheses matter: + binds tighter than ?:, so without them every bar after the first
    // would be reduced to its separator. No bars give "[]", two give "[Bar…, Bar…]".
    for (std::size_t i = 0; i < e.bars.size(); ++i) bars += (i ? ", " : "") + bar_text(e.bars[i]);
    bars += "]";
    return DebugStruct("BarsLoaded").field("symbol", e.symbol).raw_field("bars", bars).finish();
  }
  std::string operator()(const event::BarUpdated& e) const {
    return DebugStruct("BarUpdated").field("symbol", e.symbol).raw_field("bar", bar_text(e.bar)).finish();
  }
  std::string operator()(const event::BarsEnded& e) const {
    return DebugStruct("BarsEnded").field("symbol", e.symbol).field("message", e.message).finish();
  }
};

}  // namespace

std::string debug_string(const BrokerEvent& event) { return std::visit(Render{}, event); }

}  // namespace orvane
