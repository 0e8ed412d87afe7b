// The broker-neutral contract: the request side (BrokerHandle), the
// streaming side (BrokerStreamer) and what a connector's connect returns
// (BrokerSession).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.h"
#include "core/broker_event.h"
#include "core/order_terms.h"
#include "core/state.h"
#include "core/types.h"

namespace orvane {

// The request interface. Every operation blocks and may do network I/O, so
// the shell calls them only from its blocking pool, never from the window's
// thread. Implementations are shared across threads and must be safe for
// concurrent calls (a refresh while an order is placed).
//
// Results the broker confirms later (history, quotes, short locates) arrive
// as events through the streamer; those operations only start the request.
class BrokerHandle {
 public:
  virtual ~BrokerHandle() = default;

  // The connector's answer, e.g. the new order's id.
  virtual Result<std::string> place_order(const OrderTerms& terms) = 0;
  virtual Result<std::string> cancel_order(const std::string& account_id, const std::string& order_chain_id) = 0;
  virtual Result<std::string> close_position(const std::string& position_code, const std::string& symbol) = 0;
  virtual Result<std::vector<SymbolSuggest>> search_symbol(const std::string& query) = 0;
  virtual Result<Instrument> get_instrument_info(const std::string& symbol) = 0;
  virtual Status switch_account(const std::string& account_id) = 0;

  // Optional operations; the defaults succeed doing nothing, or (short
  // locates) fail with Http "Short locate not supported".
  // Quotes then arrive as PriceUpdate events; neither call waits for them,
  // and a symbol's failure comes back as a QuotesEnded event, if at all.
  virtual Status subscribe_quotes(const std::vector<std::string>& symbols);
  virtual Status unsubscribe_quotes(const std::vector<std::string>& symbols);
  virtual Result<std::vector<Position>> get_positions();
  virtual Result<std::vector<Order>> get_orders();
  // True when get_positions and get_orders ask the broker. A connector
  // whose lists arrive only as pushed events keeps the default (false), so
  // a refresh does not replace what the push stream reported with the
  // defaults' empty lists.
  virtual bool pulls_positions_and_orders() const;

  // Fixed text: "dxtrade" or "ibkr".
  virtual std::string broker_name() const = 0;

  virtual Status request_order_history(int64_t from_ms, int64_t to_ms);
  virtual Result<std::string> request_short_locate(const std::string& symbol, int64_t quantity,
                                                   const std::string& destination);
  virtual Result<std::string> accept_short_locate(const std::string& locate_id);
  virtual Result<std::string> decline_short_locate(const std::string& locate_id);

  // The chart's feeds. request_bars asks for today's one-minute bars of
  // the symbol and keeps them up to date: BarsLoaded, then BarUpdated, or
  // BarsEnded when the broker refuses. subscribe_prints starts TradePrinted
  // events for the symbol. None of them waits for the events. The defaults
  // fail with Configuration "Bars not supported" / "Trade prints not
  // supported".
  virtual Status request_bars(const std::string& symbol);
  virtual Status cancel_bars(const std::string& symbol);
  virtual Status subscribe_prints(const std::string& symbol);
  virtual Status unsubscribe_prints(const std::string& symbol);

  // Lets the connector close what it holds open. Cannot fail.
  virtual void disconnect();
};

// What start() hands over: the receiving end of the event channel and the
// streaming thread, which owns the sending end and drops it when it ends.
struct EventStream {
  EventReceiver receiver;
  std::thread thread;
};

// The streaming side. Used by one thread; start() is called once per
// session (by the event bridge) and either starts the streaming thread or
// starts nothing and returns the error.
class BrokerStreamer {
 public:
  virtual ~BrokerStreamer() = default;
  virtual Result<EventStream> start() = 0;
};

struct BrokerSession {
  AppState state;  // initial state: accounts, figures, lists, connected, status filled in
  std::shared_ptr<BrokerHandle> handle;
  std::unique_ptr<BrokerStreamer> streamer;
};

}  // namespace orvane
