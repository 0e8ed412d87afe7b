// DxTradeMessage::into_broker_events: what each message means to the state.
#include <type_traits>
#include <utility>

#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/dxtrade/wire/messages.h"

namespace orvane::dxtrade::wire {

namespace {

constexpr size_t kUnhandledBodyChars = 200;

// Each quote becomes its own event, in the order received; an empty list gives no events.
std::vector<BrokerEvent> price_updates(std::vector<PriceQuote>&& quotes) {
  std::vector<BrokerEvent> events;
  events.reserve(quotes.size());
  for (auto& q : quotes) events.emplace_back(event::PriceUpdate{std::move(q)});
  return events;
}

// Builds the vector by push_back because an initializer list would copy the event instead of
// moving it.
std::vector<BrokerEvent> one(BrokerEvent e) {
  std::vector<BrokerEvent> events;
  events.push_back(std::move(e));
  return events;
}

}  // namespace

// Callable only on an expiring message, since the handlers move the payload out of it. The visitor
// picks its branch by the alternative's type at compile time, and the returned events are meant to
// be applied or sent in vector order.
std::vector<BrokerEvent> DxTradeMessage::into_broker_events() && {
  return std::visit(
      [](auto&& m) -> std::vector<BrokerEvent> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, AccountsMessage>) {
          event::Accounts e;
          // When the message names no current account the event's field stays at its default,
          // while the available accounts are still listed.
          if (m.current) e.current_account = m.current->into_normalized();
          e.available_accounts.reserve(m.available.size());
          for (const auto& a : m.available) e.available_accounts.push_back(a.into_normalized());
          return one(std::move(e));
        } else if constexpr (std::is_same_v<M, AccountSwitchedMessage>) {
          return one(event::AccountSwitched{std::move(m.account_id)});
        } else if constexpr (std::is_same_v<M, AccountMetricsMessage>) {
          return one(event::AccountMetrics{std::move(m.account_id), std::move(m.metrics)});
        } else if constexpr (std::is_same_v<M, OrdersMessage>) {
          // The list travels whole in a single event, so an empty one still produces an event,
          // unlike the per-item messages below.
          return one(event::Orders{std::move(m.account_id), std::move(m.orders)});
        } else if constexpr (std::is_same_v<M, PositionsMessage>) {
          return one(event::Positions{std::move(m.account_id), std::move(m.positions)});
        } else if constexpr (std::is_same_v<M, InstrumentsMessage>) {
          return one(event::Instruments{std::move(m.instruments)});
        } else if constexpr (std::is_same_v<M, TradesMessage>) {
          // Price updates come first and the prints follow, so a consumer going through the events
          // in order has the frame's quotes before its trades.
          std::vector<BrokerEvent> events = price_updates(std::move(m.quotes));
          for (auto& p : m.prints) events.emplace_back(event::TradePrinted{std::move(p)});
          return events;
        } else if constexpr (std::is_same_v<M, QuotesMessage> || std::is_same_v<M, SummariesMessage>) {
          return price_updates(std::move(m.quotes));
        } else if constexpr (std::is_same_v<M, DestinationsMessage>) {
          return one(event::ShortLocateDestinations{std::move(m.destinations)});
        } else if constexpr (std::is_same_v<M, LocateUpdateMessage>) {
          return one(event::ShortLocateUpdate{std::move(m.request)});
        } else if constexpr (std::is_same_v<M, LocateOrdersMessage>) {
          // One event for each request; three requests give three updates, and an empty list gives
          // none.
          std::vector<BrokerEvent> events;
          events.reserve(m.requests.size());
          for (auto& r : m.requests) events.emplace_back(event::ShortLocateUpdate{std::move(r)});
          return events;
        } else if constexpr (std::is_same_v<M, DefaultRoutesMessage>) {
          return one(event::DefaultRoutes{std::move(m.routes)});
        } else {
          // A new message alternative without a branch of its own fails to compile here instead of
          // being dropped silently as unhandled.
          static_assert(std::is_same_v<M, UnhandledMessage>);
          // The check comes first so that the body is serialized only when the line will be
          // written; the empty result below means the state never sees the message.
          if (log::debug_enabled()) {
            log::line("[ws] Unhandled message type=" + m.type + " body=" + first_chars(dump_json(m.body), kUnhandledBodyChars));
          }
          return {};
        }
      },
      std::move(kind));
}

}  // namespace orvane::dxtrade::wire
