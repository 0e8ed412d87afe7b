// The requests of TwsClient. Each one registers its route before the
// request leaves, so no answer can arrive unrouted, and hands back a
// Subscription whose close removes the route and sends the cancel.
#include <atomic>
#include <variant>

#include "core/base/log.h"
#include "core/ibkr/tws/client_core.h"

namespace orvane::ibkr::tws {

namespace {

template <typename T>
using QueuePtr = std::shared_ptr<StreamQueue<T>>;

std::string describe(const ErrorNotice& e) { return "TWS error " + std::to_string(e.code) + ": " + e.message; }

// A route whose messages `on_message` sorts into the queue; the end of
// the connection ends the queue.
template <typename T, typename F>
Route route_to(const QueuePtr<T>& queue, F on_message) {
  // Both callbacks hold the queue by shared pointer, so it stays alive as long as the route does,
  // even if the subscription is already gone.
  return Route{[queue, on_message](const InMessage& m) { on_message(m, *queue); },
               [queue](const std::string& reason) { queue->finish(reason); }};
}

// Pushes the message when it holds one of the item types U...
template <typename T, typename... U>
bool push_if(const InMessage& m, StreamQueue<T>& q) {
  // The fold stops at the first type that matches. A message holds one alternative, so at most one
  // item is pushed; false means that none of U... was in it and the caller may look at it further.
  return ((std::holds_alternative<U>(m) ? (q.push(std::get<U>(m)), true) : false) || ...);
}

// Informational notices are ignored here and the stream goes on. Other notices finish the queue
// with their text, which the subscriber then reads as the stream's error.
template <typename T>
void end_on_error(const InMessage& m, StreamQueue<T>& q) {
  if (const auto* e = std::get_if<ErrorNotice>(&m); e && !is_informational(e->code)) q.finish(describe(*e));
}

}  // namespace

std::int32_t next_request_id() {
  // fetch_add returns the value before the increment, so the first id is 1000000000 and the next
  // 1000000001. The atomic keeps concurrent callers from drawing the same id.
  static std::atomic<std::int32_t> next{kFirstRequestId};
  return next.fetch_add(1);
}

// Decides whether a notice ends a cancel_order stream. Informational codes, 202 and 399 answer
// false: cancel_order still passes those notices on but keeps waiting for more.
bool refuses_cancel(std::int32_t code) { return !is_informational(code) && code != 202 && code != 399; }

// Registers the route before the request leaves, so no answer arrives
// unrouted. `attach` answers false once the connection is closed (and then
// undoes whatever it took itself); `detach` runs on the subscription's close
// while the client still exists. A request that cannot be sent closes the
// subscription again, which detaches it.
template <typename T, typename OnMessage, typename Attach, typename Detach>
Result<Subscription<T>> TwsClient::open_subscription(OnMessage on_message, Attach attach, Detach detach,
                                                     std::optional<std::chrono::milliseconds> idle_timeout,
                                                     std::optional<Fields> request) {
  auto queue = std::make_shared<StreamQueue<T>>();
  // No Subscription exists yet at this point, so `detach` will not run for a refused route. That
  // is why `attach` has to give back anything it holds, such as a busy slot.
  if (!attach(route_to(queue, on_message))) return core_->closed_error();
  std::weak_ptr<Core> weak = core_;
  Subscription<T> sub(
      queue,
      [weak, detach] {
        if (auto core = weak.lock()) detach(*core);
      },
      idle_timeout);
  // Streams that only listen, such as order_updates and market_data_feed, pass no request and are
  // ready as soon as the route is attached.
  if (request) {
    if (auto st = core_->send(*request); !st) return st.error();
  }
  return sub;
}

Result<Subscription<AccountSummaryUpdate>> TwsClient::account_summary(const std::string& group,
                                                                      const std::string& tags) {
  const std::int32_t id = next_request_id();
  return open_subscription<AccountSummaryUpdate>(
      [](const InMessage& m, StreamQueue<AccountSummaryUpdate>& q) {
        // The end marker is pushed like an item and does not finish the queue, so the subscription
        // stays open for later updates until it is closed or fails.
        if (!push_if<AccountSummaryUpdate, AccountSummaryItem, AccountSummaryEnd>(m, q)) end_on_error(m, q);
      },
      [&](Route route) { return core_->router.add_request(id, std::move(route)); },
      [id](Core& core) {
        // The route goes first, then the cancel. The cancel is sent quietly because a closing
        // subscription has nobody to report a failure to.
        core.router.remove_request(id);
        core.send_quietly(encode_cancel_account_summary(id));
      },
      core_->options.request_timeout, encode_req_account_summary(id, group, tags));
}

// Positions are routed without a request id, so two requests at once could not be told apart. The
// busy slot admits one at a time; a second caller waits up to the request timeout for the first
// subscription to close.
Result<Subscription<PositionUpdate>> TwsClient::positions() {
  if (auto st = core_->acquire_slot(&Core::positions_busy); !st) return st.error();
  return open_subscription<PositionUpdate>(
      [](const InMessage& m, StreamQueue<PositionUpdate>& q) {
        push_if<PositionUpdate, PositionReport, PositionEnd>(m, q);
      },
      [&](Route route) {
        if (core_->router.set_positions(std::move(route))) return true;
        // The subscription was never created, so its close cannot free the slot. Without this
        // release, later calls would wait for it until they time out.
        core_->release_slot(&Core::positions_busy);
        return false;
      },
      [](Core& core) {
        // The slot is released last. Were it freed earlier, a waiting positions() could set its
        // own route and send its request, only to have the route cleared or the request cancelled
        // by this close.
        core.router.clear_positions();
        core.send_quietly(encode_cancel_positions());
        core.release_slot(&Core::positions_busy);
      },
      core_->options.request_timeout, encode_req_positions());
}

// A one-time listing rather than a lasting stream: it finishes itself at the end marker, and its
// close therefore sends no cancel. The slot serves the same purpose as in positions().
Result<Subscription<OpenOrdersUpdate>> TwsClient::all_open_orders() {
  if (auto st = core_->acquire_slot(&Core::open_orders_busy); !st) return st.error();
  return open_subscription<OpenOrdersUpdate>(
      [](const InMessage& m, StreamQueue<OpenOrdersUpdate>& q) {
        if (push_if<OpenOrdersUpdate, OpenOrder, OrderStatus>(m, q)) return;
        if (std::holds_alternative<OpenOrderEnd>(m)) {
          // The marker is pushed before the queue finishes, so the subscriber sees it as the last
          // item, and finish() without a reason marks a normal end.
          q.push(OpenOrderEnd{});
          q.finish();
        }
      },
      [&](Route route) {
        if (core_->router.set_open_orders(std::move(route))) return true;
        core_->release_slot(&Core::open_orders_busy);
        return false;
      },
      [](Core& core) {
        core.router.clear_open_orders();
        core.release_slot(&Core::open_orders_busy);
      },
      core_->options.request_timeout, encode_req_all_open_orders());
}

// Listens to order traffic without asking for anything. The token names this listener, so that its
// close removes its own route and no other. There is no idle timeout, since orders may be quiet
// for any length of time.
Result<Subscription<OrderUpdate>> TwsClient::order_updates() {
  const std::uint64_t token = core_->next_token.fetch_add(1);
  return open_subscription<OrderUpdate>(
      [](const InMessage& m, StreamQueue<OrderUpdate>& q) {
        // Error notices are ordinary items here. A rejected order does not end the stream.
        push_if<OrderUpdate, OpenOrder, OrderStatus, Execution, CommissionReport, ErrorNotice>(m, q);
      },
      [&](Route route) { return core_->router.add_order_updates(token, std::move(route)); },
      [token](Core& core) { core.router.remove_order_updates(token); }, std::nullopt, std::nullopt);
}

// Runs until it is closed or an error notice ends it. No idle timeout is set, so a long gap
// between updates is not treated as a failure.
Result<Subscription<PnlUpdate>> TwsClient::pnl(const std::string& account, const std::string& model_code) {
  const std::int32_t id = next_request_id();
  return open_subscription<PnlUpdate>(
      [](const InMessage& m, StreamQueue<PnlUpdate>& q) {
        if (!push_if<PnlUpdate, PnlUpdate>(m, q)) end_on_error(m, q);
      },
      [&](Route route) { return core_->router.add_request(id, std::move(route)); },
      [id](Core& core) {
        core.router.remove_request(id);
        core.send_quietly(encode_cancel_pnl(id));
      },
      std::nullopt, encode_req_pnl(id, account, model_code));
}

Status TwsClient::place_order(std::int32_t order_id, const Contract& contract, const Order& order,
                              std::function<void()> on_first_report) {
  // Noted before the message is sent, so that a report arriving at once already finds the order
  // known.
  core_->router.note_placed_order(order_id, std::move(on_first_report));
  // Waits while place_linked is writing a group, which keeps this order from landing between an
  // entry and its children.
  MutexLock one_at_a_time(core_->orders_mu);
  return core_->send(encode_place_order(order_id, contract, order, core_->server_version));
}

// Sends an entry order and its children as one group. Only the last message carries transmit =
// true; the gateway holds the earlier ones until it arrives, so the entry cannot become active
// before its children are in place. An entry without children is its own last message and
// transmits at once.
Result<std::int32_t> TwsClient::place_linked(const Contract& contract, Order entry, std::vector<Order> children,
                                            std::function<void()> on_first_report) {
  MutexLock one_group(core_->orders_mu);
  const auto count = static_cast<std::int32_t>(children.size() + 1);
  // One atomic step reserves ids for the whole group. With two children and a next id of 50, the
  // entry gets 50, the children 51 and 52, and the next caller 53.
  const std::int32_t entry_id = core_->next_order_id.fetch_add(count);
  entry.transmit = children.empty();
  core_->router.note_placed_order(entry_id, std::move(on_first_report));
  if (auto st = core_->send(encode_place_order(entry_id, contract, entry, core_->server_version)); !st) {
    return st.error();
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    const std::int32_t child_id = entry_id + 1 + static_cast<std::int32_t>(i);
    // Ties the child to the entry by id, which is known before anything is sent because the whole
    // range was reserved above.
    children[i].parent_id = entry_id;
    children[i].transmit = i + 1 == children.size();
    core_->router.note_placed_order(child_id);
    // A failure leaves the loop at once. The orders already sent all carry transmit = false, since
    // only the last child has it set.
    if (auto st = core_->send(encode_place_order(child_id, contract, children[i], core_->server_version)); !st) {
      return st.error();
    }
  }
  return entry_id;
}

// The route is registered under a token as well as the order id, so this close removes only its
// own route. Status reports are passed on without ending the stream; the caller decides which
// status settles the cancel.
Result<Subscription<CancelUpdate>> TwsClient::cancel_order(std::int32_t order_id,
                                                          const std::string& manual_cancel_time) {
  const std::uint64_t token = core_->next_token.fetch_add(1);
  return open_subscription<CancelUpdate>(
      [](const InMessage& m, StreamQueue<CancelUpdate>& q) {
        if (push_if<CancelUpdate, OrderStatus>(m, q)) return;
        if (const auto* e = std::get_if<ErrorNotice>(&m)) {
          // The notice is pushed before the queue may finish, so the subscriber gets the code
          // itself and not only the error text.
          q.push(*e);
          if (refuses_cancel(e->code)) q.finish(describe(*e));
        }
      },
      [&](Route route) { return core_->router.add_cancel(token, order_id, std::move(route)); },
      [token](Core& core) { core.router.remove_cancel(token); }, core_->options.request_timeout,
      encode_cancel_order(order_id, manual_cancel_time, core_->server_version));
}

// Blocks the caller until the single answer, an error or the request timeout. The subscription is
// local, so every return closes it and removes the route; no cancel is sent.
Result<std::vector<ContractDescription>> TwsClient::matching_symbols(const std::string& pattern) {
  const std::int32_t id = next_request_id();
  auto sub = open_subscription<SymbolSamples>(
      [](const InMessage& m, StreamQueue<SymbolSamples>& q) {
        if (push_if<SymbolSamples, SymbolSamples>(m, q)) q.finish();  // exactly one answer
        else end_on_error(m, q);
      },
      [&](Route route) { return core_->router.add_request(id, std::move(route)); },
      [id](Core& core) { core.router.remove_request(id); }, core_->options.request_timeout,
      encode_req_matching_symbols(id, pattern));
  if (!sub) return sub.error();
  auto answer = sub->next();
  // An empty answer means the stream ended without an item. The fixed text is used when the
  // subscription recorded no reason.
  if (!answer) return Error::io(sub->error().value_or("no answer to the symbol search"));
  return std::move(answer->descriptions);
}

// Collects details until the stream ends and blocks meanwhile. The request timeout is an idle
// limit handed to the subscription, not a deadline this method sets for the whole list.
Result<std::vector<ContractDetails>> TwsClient::contract_details(const Contract& contract) {
  const std::int32_t id = next_request_id();
  auto sub = open_subscription<ContractData>(
      [](const InMessage& m, StreamQueue<ContractData>& q) {
        if (push_if<ContractData, ContractData>(m, q)) return;
        if (std::holds_alternative<ContractDataEnd>(m)) {
          q.finish();
        } else if (const auto* e = std::get_if<ErrorNotice>(&m); e && e->code == 200) {
          q.finish();  // "No security definition has been found": no details, and no end marker follows
        } else {
          end_on_error(m, q);
        }
      },
      [&](Route route) { return core_->router.add_request(id, std::move(route)); },
      [id](Core& core) { core.router.remove_request(id); }, core_->options.request_timeout,
      encode_req_contract_details(id, contract, core_->server_version));
  if (!sub) return sub.error();
  std::vector<ContractDetails> details;
  while (auto item = sub->next()) details.push_back(std::move(item->details));
  // next() comes back empty after a normal end and after a failure alike, so the error has to be
  // checked here. On failure the details gathered so far are dropped, and a partial list is never
  // returned as complete.
  if (auto error = sub->error()) return Error::io(*error);
  return details;
}

// ---- market data ------------------------------------------------------------------

namespace {

// Plain overloads win over the generic one, so only types that name their id differently are
// listed. A new update type must have a ticker_id or get its own overload here, or the visit will
// not compile.
struct IdOf {
  std::int32_t operator()(const ErrorNotice& e) const { return e.id; }
  std::int32_t operator()(const HistoricalData& m) const { return m.req_id; }
  std::int32_t operator()(const HistoricalDataUpdate& m) const { return m.req_id; }
  std::int32_t operator()(const TickByTick& m) const { return m.req_id; }
  // The quote lines' messages.
  std::int32_t operator()(const auto& m) const { return m.ticker_id; }
};

}  // namespace

std::int32_t update_id(const MarketDataUpdate& update) { return std::visit(IdOf{}, update); }

Result<Subscription<MarketDataUpdate>> TwsClient::market_data_feed() {
  {
    MutexLock lock(core_->mu);
    if (core_->closed) return core_->closed_error_locked();
    // Tested and set under one lock, so two callers cannot both open the feed. Closing the feed
    // does not reset the flag; a new feed needs a new client.
    if (core_->market_data_feed_opened) return Error::io("the market data feed of this connection is already open");
    core_->market_data_feed_opened = true;
  }
  return open_subscription<MarketDataUpdate>(
      [](const InMessage& m, StreamQueue<MarketDataUpdate>& q) {
        push_if<MarketDataUpdate, TickPrice, TickSize, TickString, TickGeneric, TickReqParams, MarketDataType,
                ErrorNotice, HistoricalData, HistoricalDataUpdate, TickByTick>(m, q);
      },
      [&](Route route) { return core_->router.set_market_data(std::move(route)); },
      [](Core& core) {
        // Taking the route down also yields the ids that were still open, and each stream gets the
        // cancel that fits its kind.
        for (const std::int32_t id : core.router.clear_market_data()) {
          const auto cancel = core.cancel_for_stream(id);
          // Bars that were still held need no cancel; the remaining ids still do.
          if (!cancel) continue;
          if (auto st = core.queue(*cancel); !st) break;  // the connection is gone
        }
      },
      std::nullopt, std::nullopt);
}

Result<std::int32_t> TwsClient::request_market_data(const Contract& contract, const std::string& generic_ticks) {
  const std::int32_t id = next_request_id();
  if (!core_->router.open_ticker(id)) return core_->closed_error();
  // If the request cannot be queued, the ticker is closed again so that no route stays behind for
  // an id the caller never receives.
  if (auto st = core_->queue(encode_req_mkt_data(id, contract, generic_ticks)); !st) {
    core_->router.close_ticker(id);
    return st.error();
  }
  return id;
}

void TwsClient::cancel_market_data(std::int32_t ticker_id) {
  // Closing the ticker comes first and acts as the check: an unknown or already cancelled id sends
  // nothing to the gateway.
  if (!core_->router.close_ticker(ticker_id)) {
    log::debug_lazy([&] { return "[tws] no open ticker " + std::to_string(ticker_id) + " to cancel"; });
    return;
  }
  if (auto st = core_->queue(encode_cancel_mkt_data(ticker_id)); !st) {
    log::debug_lazy([&] { return "[tws] cancel of ticker " + std::to_string(ticker_id) + " not sent: " + st.error().text(); });
  }
}

Status TwsClient::request_market_data_type(int type) {
  // Values 1 to 4 pass; 0 and 5 are refused here before anything is queued. The message carries no
  // ticker id, so it is not tied to a single request.
  if (type < 1 || type > 4) {
    return Error::configuration("market data type " + std::to_string(type) + " is not 1 (live) to 4 (delayed-frozen)");
  }
  return core_->queue(encode_req_market_data_type(type));
}

}  // namespace orvane::ibkr::tws
