// The platform's push messages: the envelope the stream takes out of a
// frame, the typed message it decodes into, and the broker-neutral events a
// message becomes.
//
// Decoding never fails: a type nobody handles, or a body that does not
// decode, becomes an UnhandledMessage, which yields no event (the message
// is dropped and the stream goes on). Failures only show as "[ws]" debug
// lines. Pure apart from those lines and the wall clock read for locate
// requests without a creation time; any thread.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/broker_event.h"
#include "core/types.h"

namespace orvane::dxtrade::wire {

// An account as the platform describes it in ACCOUNTS bodies.
struct DxTradeAccount {
  Json id;  // any JSON value; the member is required (null allowed)
  std::optional<std::string> account_code;
  std::optional<bool> paper_money;
  std::optional<std::string> cash_type;
  std::optional<std::vector<std::string>> trade_asset_types;
  std::optional<std::string> currency;

  static Result<DxTradeAccount> decode(const Json& j);
  // id as value_to_string, everything else copied.
  Account into_normalized() const;
};

struct AccountsMessage {
  std::vector<DxTradeAccount> available;
  std::optional<DxTradeAccount> current;
};
struct AccountSwitchedMessage {
  std::string account_id;
};
struct AccountMetricsMessage {
  AccountMetrics metrics;
  std::string account_id;
};
struct OrdersMessage {
  std::string account_id;
  std::vector<Order> orders;
};
struct PositionsMessage {
  std::string account_id;
  std::vector<Position> positions;
};
struct InstrumentsMessage {
  std::vector<Instrument> instruments;
};
struct QuotesMessage {
  std::vector<PriceQuote> quotes;
};
// A TRADE body: each element's last price as a quote, and, for elements
// with a price and a time, the trade itself (size = "quantity", 0 when
// absent), both in body order.
struct TradesMessage {
  std::vector<PriceQuote> quotes;
  std::vector<TradePrint> prints;
};
// Summary figures are not carried into the state; always empty.
struct SummariesMessage {
  std::vector<PriceQuote> quotes;
};
struct DestinationsMessage {
  std::vector<std::string> destinations;
};
struct LocateUpdateMessage {
  ShortLocateRequest request;
};
struct LocateOrdersMessage {
  std::vector<ShortLocateRequest> requests;
};
struct DefaultRoutesMessage {
  event::RouteMap routes;
};
struct UnhandledMessage {
  std::string type;
  Json body;
};

struct DxTradeMessage {
  using Kind = std::variant<AccountsMessage, AccountSwitchedMessage, AccountMetricsMessage, OrdersMessage,
                            PositionsMessage, InstrumentsMessage, QuotesMessage, TradesMessage,
                            SummariesMessage, DestinationsMessage, LocateUpdateMessage, LocateOrdersMessage,
                            DefaultRoutesMessage, UnhandledMessage>;
  Kind kind;

  bool is_accounts() const { return std::holds_alternative<AccountsMessage>(kind); }

  // The events this message stands for, in order (possibly none). An
  // UnhandledMessage writes its debug line here.
  std::vector<BrokerEvent> into_broker_events() &&;
};

// One pushed message as it came out of a frame part.
struct WsEnvelope {
  std::string type;
  Json account_id;  // null when absent
  Json body;        // null when absent

  // An object with a string "type" and at most one of each known member;
  // other members are ignored. A Json error otherwise.
  static Result<WsEnvelope> from_json(Json value);

  // Decodes the body by the type (exact, case-sensitive comparison).
  DxTradeMessage into_message() &&;
};

// An envelope account id (or any id) as text: null gives "", a string its
// content, anything else its compact JSON text.
std::string value_to_string(const Json& value);

}  // namespace orvane::dxtrade::wire
