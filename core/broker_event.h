// One change reported by a broker, delivered through the event channel.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/bars.h"
#include "core/base/channel.h"
#include "core/types.h"

namespace orvane {

namespace event {
struct Accounts {
  std::optional<Account> current_account;
  std::vector<Account> available_accounts;
};
struct AccountSwitched {
  std::string account_id;
};
struct AccountMetrics {
  std::string account_id;  // empty means the current account
  orvane::AccountMetrics metrics;
};
struct Orders {
  std::string account_id;
  std::vector<Order> orders;  // replaces the earlier list
};
struct Positions {
  std::string account_id;
  std::vector<Position> positions;  // replaces the earlier list
};
struct Instruments {
  std::vector<Instrument> instruments;
};
struct PriceUpdate {
  PriceQuote quote;  // absent values mean unchanged
};
// The broker ended the quotes of one symbol (no market-data permission,
// unknown contract, too many lines); `reason` is the broker's own text.
struct QuotesEnded {
  std::string symbol;
  std::string reason;
};
// One trade of a symbol whose prints were asked for (subscribe_prints).
struct TradePrinted {
  TradePrint print;
};
// The answer to request_bars: today's bars of the symbol, oldest first.
struct BarsLoaded {
  std::string symbol;
  std::vector<Bar> bars;
};
// After BarsLoaded: the forming bar again (same start_s, replaces it) or
// the next one.
struct BarUpdated {
  std::string symbol;
  Bar bar;
};
// The broker refused or ended the symbol's bars; `message` is its text.
struct BarsEnded {
  std::string symbol;
  std::string message;
};
struct ShortLocateDestinations {
  std::vector<std::string> destinations;
};
struct ShortLocateUpdate {
  ShortLocateRequest request;
};
// account id -> (asset type -> route name)
using RouteMap = std::map<std::string, std::map<std::string, std::string>>;
struct DefaultRoutes {
  RouteMap routes;
};
struct Heartbeat {};
}  // namespace event

using BrokerEvent =
    std::variant<event::Accounts, event::AccountSwitched, event::AccountMetrics, event::Orders,
                 event::Positions, event::Instruments, event::PriceUpdate, event::QuotesEnded,
                 event::ShortLocateDestinations, event::ShortLocateUpdate, event::DefaultRoutes,
                 event::Heartbeat, event::TradePrinted, event::BarsLoaded, event::BarUpdated,
                 event::BarsEnded>;

// The kind's name followed by its fields in braces (or its single value in
// parentheses), records in their debug form. For debug lines only.
std::string debug_string(const BrokerEvent& event);

using EventSender = Sender<BrokerEvent>;
using EventReceiver = Receiver<BrokerEvent>;

}  // namespace orvane
