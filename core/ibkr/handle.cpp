/*
 * Carries out the shell's broker calls as requests on one shared TWS client. Nearly every
 * operation first copies that client through client() and returns its error when the slot is
 * empty. Orders are built and checked before a client is asked for. Quote and chart requests pass
 * through the quote book and the bar feed, which decide whether anything needs to be sent and keep
 * the id that a later cancel needs. The account id and the event sender share one lock, so that a
 * switch changes the one and announces it through the other as a single step.
 */
#include "core/ibkr/handle.h"

#include <algorithm>
#include <variant>

#include "core/base/log.h"
#include "core/ibkr/conversions.h"
#include "core/ibkr/order_request.h"
#include "core/ibkr/snapshots.h"
#include "core/order_timeline.h"

namespace orvane::ibkr {

namespace {
// The statuses with which the gateway takes a cancel on.
bool acknowledges_cancel(const std::string& status) {
  // PendingCancel counts although the order is not gone yet, so cancel_order does not have to wait
  // for the final status.
  return status == "Cancelled" || status == "ApiCancelled" || status == "PendingCancel";
}
}  // namespace

// A null quote book or sightings record is replaced by a fresh one, because the methods use both
// without a check. `pnl` may stay null, which switch_account tests for; `shutdown` may not, since
// disconnect() stores through it unchecked.
IbkrHandle::IbkrHandle(std::shared_ptr<tws::TwsClient> client, std::string account_id,
                       std::shared_ptr<std::atomic<bool>> shutdown, std::shared_ptr<PnlFeed> pnl,
                       EventSender events, std::shared_ptr<QuoteBook> quotes,
                       std::shared_ptr<OrderSightings> sightings)
    : shutdown_(std::move(shutdown)),
      client_(std::move(client)),
      pnl_(std::move(pnl)),
      quotes_(quotes ? std::move(quotes) : std::make_shared<QuoteBook>()),
      sightings_(sightings ? std::move(sightings) : std::make_shared<OrderSightings>()),
      account_id_(std::move(account_id)),
      events_(std::move(events)) {}

// The caller gets its own shared pointer, which keeps the client alive after the lock is released,
// even if disconnect() empties the slot a moment later.
Result<std::shared_ptr<tws::TwsClient>> IbkrHandle::client() const {
  MutexLock lock(client_mu_);
  if (!client_) return Error::configuration("IBKR client disconnected");
  return client_;
}

// The copy is made under the reader lock, since switch_account may overwrite the string once that
// lock is released.
std::string IbkrHandle::account_id() const {
  ReaderLock lock(account_mu_);
  return account_id_;
}

namespace {

// Marks the wire and the broker's answer when the gateway's first report
// on the order is read; it may be read before the placing thread marks the
// wire, and the frame was on the wire by then.
std::function<void()> first_report_marks(const std::shared_ptr<OrderTimeline>& timeline) {
  if (!timeline) return {};
  // Captured by value: the callback's shared pointer keeps the timeline alive until the report
  // arrives, which may be after the placing call has returned.
  return [timeline] {
    int64_t now = monotonic_now_us();
    timeline->mark(OrderStage::Wire, now);
    timeline->mark(OrderStage::Answer, now);
  };
}

// "Order 12 submitted with target 13 and stop 14": the children's ids
// follow the entry's in the order build_bracket lists them.
std::string linked_answer(std::int32_t entry_id, const OrderTerms& terms) {
  std::string text = "Order " + std::to_string(entry_id) + " submitted with ";
  // A target takes entry_id + 1 and moves `next` on, so a stop is entry_id + 2 beside a target but
  // entry_id + 1 alone: entry 12 with just a stop gives "Order 12 submitted with stop 13". Terms
  // with neither price would leave the text ending in "with ".
  std::int32_t next = entry_id + 1;
  if (terms.exits.target_price) text += "target " + std::to_string(next++);
  if (terms.exits.target_price && terms.exits.stop_price) text += " and ";
  if (terms.exits.stop_price) text += "stop " + std::to_string(next);
  return text;
}

}  // namespace

// The order is built before an id is drawn from the client, so terms that build_order refuses use
// up no order id.
Result<std::string> IbkrHandle::place_order(const OrderTerms& terms) {
  const std::shared_ptr<OrderTimeline>& timeline = terms.timeline;
  if (terms.exits.any()) return place_bracket(terms);
  auto order = build_order(terms, account_id());
  if (!order) return order.error();
  auto client = this->client();
  if (!client) return client.error();
  const std::int32_t order_id = (*client)->next_order_id();
  // Set before the send, because the gateway's first report can be read on another thread while
  // this one is still placing the order.
  if (timeline) timeline->set_order_ids(std::to_string(order_id), std::to_string(order_id));
  if (auto st = (*client)->place_order(order_id, stock_contract(terms.symbol), *order, first_report_marks(timeline));
      !st) {
    return Error::configuration("Failed to place order: " + st.error().text());
  }
  // The placeOrder frame is written when the send returns.
  if (timeline) timeline->mark(OrderStage::Wire);
  return "Order " + std::to_string(order_id) + " submitted";
}

// Takes the same steps as a plain order, except that place_linked picks the ids itself and returns
// the entry's. The timeline can therefore get its ids only after the send.
Result<std::string> IbkrHandle::place_bracket(const OrderTerms& terms) {
  auto linked = build_bracket(terms, account_id());
  if (!linked) return linked.error();
  auto client = this->client();
  if (!client) return client.error();
  const std::shared_ptr<OrderTimeline>& timeline = terms.timeline;
  auto entry_id = (*client)->place_linked(stock_contract(terms.symbol), std::move(linked->entry),
                                          std::move(linked->children), first_report_marks(timeline));
  if (!entry_id) return Error::configuration("Failed to place order: " + entry_id.error().text());
  if (timeline) {
    timeline->set_order_ids(std::to_string(*entry_id), std::to_string(*entry_id));
    timeline->mark(OrderStage::Wire);
  }
  return linked_answer(*entry_id, terms);
}

// The loop over the answers has three ways out: an acknowledging status breaks it, a refusing
// notice returns an error, and a next() that yields nothing ends the wait. The first and the last
// both lead to the success text.
Result<std::string> IbkrHandle::cancel_order(const std::string&, const std::string& order_chain_id) {
  // A cancel can only name an order by its order id, and id 0 names none
  // of them: the gateway would refuse it or, worse, take it otherwise.
  const auto outside = [&] {
    return Error::configuration("Order " + order_chain_id +
                                " was placed outside this client and cannot be cancelled here; cancel it where it "
                                "was placed");
  };
  // Tested before parsing: a "perm-" key is no decimal number, so parse_order_id would answer
  // "Invalid order ID" instead of saying where the order can be cancelled.
  if (is_outside_order_key(order_chain_id)) return outside();
  const auto order_id = parse_order_id(order_chain_id);
  if (!order_id) return order_id.error();
  if (*order_id == 0) return outside();
  auto client = this->client();
  if (!client) return client.error();
  auto answers = (*client)->cancel_order(*order_id, "");
  if (!answers) return Error::configuration("Failed to cancel order: " + answers.error().text());
  // Made from the parsed number, so an id given as "+12" is reported as order 12.
  const std::string id = std::to_string(*order_id);
  while (auto answer = answers->next()) {
    // A status that acknowledges nothing, such as "Submitted", is passed over and the loop reads
    // on; so is a notice whose code does not refuse the cancel.
    if (const auto* status = std::get_if<tws::OrderStatus>(&*answer)) {
      if (acknowledges_cancel(status->status)) break;
    } else if (const auto* notice = std::get_if<tws::ErrorNotice>(&*answer); notice && tws::refuses_cancel(notice->code)) {
      return Error::configuration("Order " + id + " not cancelled: " + notice->message + " (TWS error " +
                                  std::to_string(notice->code) + ")");
    }
  }
  // Acknowledged, or no refusal within the wait: the order's real state
  // arrives through the order stream either way.
  return "Order " + id + " cancelled";
}

Result<std::string> IbkrHandle::close_position(const std::string&, const std::string& symbol) {
  return Error::configuration("Use close_symbol_position for " + symbol + " instead");
}

// No match is a success with an empty list; an error means that the request itself failed.
Result<std::vector<SymbolSuggest>> IbkrHandle::search_symbol(const std::string& query) {
  auto client = this->client();
  if (!client) return client.error();
  auto found = (*client)->matching_symbols(query);
  if (!found) return Error::configuration("Symbol search failed: " + found.error().text());
  std::vector<SymbolSuggest> out;
  out.reserve(found->size());
  for (const auto& description : *found) out.push_back(symbol_suggest_from_ibkr(description));
  return out;
}

Result<Instrument> IbkrHandle::get_instrument_info(const std::string& symbol) {
  auto client = this->client();
  if (!client) return client.error();
  auto details = (*client)->contract_details(stock_contract(symbol));
  if (!details) return Error::configuration("Contract details failed: " + details.error().text());
  // This check is what makes front() below valid. When several contracts come back, the first one
  // is used.
  if (details->empty()) return Error::configuration("No contract found for " + symbol);
  return instrument_from_ibkr(details->front());
}

// A symbol whose request fails is logged and the loop goes on, so one failure does not keep the
// remaining symbols from their quotes.
Status IbkrHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
  auto client = this->client();
  if (!client) return client.error();
  for (const std::string& symbol : symbols) {
    // A symbol listed twice finds its line already open the second time, and the lambda is not
    // called.
    auto opened = quotes_->open(symbol, [&] { return (*client)->request_market_data(stock_contract(symbol), ""); });
    if (!opened) log::line("[ibkr] quotes for " + symbol + " not requested: " + opened.error().text());
  }
  return {};
}

Status IbkrHandle::unsubscribe_quotes(const std::vector<std::string>& symbols) {
  auto client = this->client();
  if (!client) return client.error();
  for (const std::string& symbol : symbols) {
    // The book forgets the line before the cancel is sent, so ticks still on their way find no
    // line and are skipped.
    if (auto ticker = quotes_->close(symbol)) (*client)->cancel_market_data(*ticker);
  }
  return {};
}

Status IbkrHandle::request_bars(const std::string& symbol) {
  auto client = this->client();
  if (!client) return client.error();
  // The lambda leaves it to the feed whether and when the request is made; a failure it reports is
  // returned to the caller, not just logged as for quotes.
  auto opened = bars_->open_bars(
      symbol, [&] { return (*client)->request_historical_data(stock_contract(symbol), todays_bars_request()); });
  if (!opened) return Error::configuration("Bars for " + symbol + " not requested: " + opened.error().text());
  return {};
}

Status IbkrHandle::cancel_bars(const std::string& symbol) {
  auto client = this->client();
  if (!client) return client.error();
  // Without an id there is nothing to cancel, and the call still succeeds.
  if (auto id = bars_->close_bars(symbol)) (*client)->cancel_historical_data(*id);
  return {};
}

Status IbkrHandle::subscribe_prints(const std::string& symbol) {
  auto client = this->client();
  if (!client) return client.error();
  // True means that the prints have to be read from the symbol's quote ticks, the kind
  // QuoteBook::trade_print works on. The flag carries no error text, so the failure reported from
  // here is that of the quote line.
  const bool from_quotes =
      bars_->open_prints(symbol, [&] { return (*client)->request_tick_by_tick(stock_contract(symbol), "AllLast"); });
  if (!from_quotes) return {};
  auto opened = quotes_->open(symbol, [&] { return (*client)->request_market_data(stock_contract(symbol), ""); });
  if (!opened) return Error::configuration("Prints for " + symbol + " not requested: " + opened.error().text());
  return {};
}

Status IbkrHandle::unsubscribe_prints(const std::string& symbol) {
  auto client = this->client();
  if (!client) return client.error();
  // The quote book is not touched, so a quote line that subscribe_prints opened stays open.
  if (auto id = bars_->close_prints(symbol)) (*client)->cancel_tick_by_tick(*id);
  return {};
}

// The three parts are independent of each other, and one outcome may carry several. There is no
// caller to report to, so a quote line that cannot be opened is logged, and without a client
// nothing is done.
void IbkrHandle::follow(const BarFeed::Outcome& outcome) {
  auto client = this->client();
  if (!client) return;
  if (outcome.ended_bars) (*client)->cancel_historical_data(*outcome.ended_bars);
  if (outcome.refused_prints) (*client)->cancel_tick_by_tick(*outcome.refused_prints);
  if (const auto& symbol = outcome.prints_from_quote_line) {
    auto opened = quotes_->open(*symbol, [&] { return (*client)->request_market_data(stock_contract(*symbol), ""); });
    if (!opened) log::line("[ibkr] quotes for " + *symbol + " not requested: " + opened.error().text());
  }
}

// The steps that can fail come first: the account list, then the new P&L subscription. The id
// changes only after both have succeeded, so an early return leaves the session on its old
// account.
Status IbkrHandle::switch_account(const std::string& account_id) {
  MutexLock one_at_a_time(switch_mu_);
  auto client = this->client();
  if (!client) return client.error();
  // An account the state does not list could never become the one shown,
  // while orders would go to it.
  auto managed = (*client)->managed_accounts();
  if (!managed) return Error::configuration("Failed to get managed accounts: " + managed.error().text());
  if (std::find(managed->begin(), managed->end(), account_id) == managed->end()) {
    return Error::configuration("Account " + account_id + " is not managed by this login");
  }
  // Asked for outside account_mu_, so other threads can go on reading the current account
  // meanwhile.
  auto pnl = (*client)->pnl(account_id, "");
  if (!pnl) return Error::configuration("Failed to start P&L stream: " + pnl.error().text());
  {
    WriterLock lock(account_mu_);
    account_id_ = account_id;
    // Sent while no other thread can read the new id, so the state is on
    // the new account before any order or position filed under it.
    events_.send(event::AccountSwitched{account_id});
  }
  // Done after the account lock is released, because replace() closes the old subscription and
  // that sends a cancel to the gateway.
  if (pnl_) pnl_->replace(account_id, std::move(*pnl));
  return {};
}

Result<std::vector<Position>> IbkrHandle::get_positions() {
  auto client = this->client();
  if (!client) return client.error();
  // The account id is read once, so a switch during the fetch does not change which account this
  // call asks for.
  return fetch_positions(**client, account_id());
}

Result<std::vector<Order>> IbkrHandle::get_orders() {
  auto client = this->client();
  if (!client) return client.error();
  // Passing the shared record lets an order keep the first-seen time it already has, whether a
  // fetch or the order stream saw it first.
  return fetch_open_orders(**client, *sightings_);
}

// The flag is set before the client is dropped, so a streaming thread that wakes because its
// stream ended can already see that this is a shutdown.
void IbkrHandle::disconnect() {
  log::line("[ibkr] disconnect: setting shutdown flag");
  shutdown_->store(true);
  std::shared_ptr<tws::TwsClient> dropped;
  {
    MutexLock lock(client_mu_);
    // Moved out under the lock but released after it, so that closing the connection does not hold
    // up threads calling client().
    dropped = std::move(client_);
    client_.reset();
  }
  {
    // The streaming threads hold the other sending ends; once they end,
    // the shell's reader sees the end of the stream.
    WriterLock lock(account_mu_);
    events_ = EventSender{};
  }
  // A second call finds the slot empty and takes the other branch; the steps above can simply be
  // repeated.
  if (dropped) {
    // Closes the connection unless a request in flight still holds it.
    dropped.reset();
    log::line("[ibkr] disconnect: client dropped, subscriptions will unblock");
  } else {
    log::line("[ibkr] disconnect: client already gone");
  }
}

}  // namespace orvane::ibkr
