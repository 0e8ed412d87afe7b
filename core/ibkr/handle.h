// IbkrHandle: the BrokerHandle of an Interactive Brokers session. It holds
// the shared TWS client, the account the session trades for, the P&L feed
// of that account, a sending end of the session's event channel and the
// shutdown flag shared with the streaming threads.
//
// Thread-safe: the client slot is guarded by a mutex held only to copy or
// take the shared client; the account id and the sending end by a
// read-write lock held only to copy, replace or send; switches run one at
// a time; the shutdown flag is atomic. Every operation holds the client only for its own request, so
// operations run concurrently with each other and with the streaming
// threads.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/base/mutex.h"
#include "core/broker.h"
#include "core/ibkr/bar_feed.h"
#include "core/ibkr/order_sightings.h"
#include "core/ibkr/pnl_feed.h"
#include "core/ibkr/quote_book.h"
#include "core/ibkr/tws/client.h"

namespace orvane::ibkr {

class IbkrHandle : public BrokerHandle {
 public:
  // `pnl` and `events` may be left out by a handle that streams nothing
  // (the order stream's own tests); a switch then moves no P&L and
  // announces nothing.
  // `sightings` holds the times of the orders seen so far (connect's
  // snapshot); a fresh record when left out.
  IbkrHandle(std::shared_ptr<tws::TwsClient> client, std::string account_id,
             std::shared_ptr<std::atomic<bool>> shutdown, std::shared_ptr<PnlFeed> pnl = nullptr,
             EventSender events = {}, std::shared_ptr<QuoteBook> quotes = std::make_shared<QuoteBook>(),
             std::shared_ptr<OrderSightings> sightings = nullptr);

  // The shared client, or the Configuration error "IBKR client
  // disconnected" once disconnect() has taken it.
  Result<std::shared_ptr<tws::TwsClient>> client() const;
  // A copy of the account the session currently trades for.
  std::string account_id() const;
  const std::shared_ptr<std::atomic<bool>>& shutdown_flag() const { return shutdown_; }
  // The session's quote lines, shared with the streamer's quote thread.
  const std::shared_ptr<QuoteBook>& quote_book() const { return quotes_; }
  // The session's chart feeds, shared with the streamer's quote thread.
  const std::shared_ptr<BarFeed>& bar_feed() const { return bars_; }
  // When the session first saw each order, shared with the order stream.
  OrderSightings& order_sightings() const { return *sightings_; }

  // Submits without waiting for an answer: "Order {id} submitted". Terms
  // with attached exits go as one bracket (build_bracket, place_linked):
  // "Order {id} submitted with target {id} and stop {id}" (naming those
  // asked for); the timeline follows the entry.
  Result<std::string> place_order(const OrderTerms& terms) override;
  // Refuses, before asking the gateway, an order entered outside any API
  // client (a "perm-" key or order id 0): "Order {key} was placed outside
  // this client and cannot be cancelled here; ...".
  // Sends the cancel and reads its answers until the gateway acknowledges
  // it (Cancelled, ApiCancelled, PendingCancel) or refuses it, or the wait
  // ends. A refusal (161 not cancellable, 10147 unknown id, 10148 already
  // being cancelled, ...) is the Configuration error "Order {id} not
  // cancelled: {gateway text} (TWS error {code})"; otherwise "Order {id}
  // cancelled".
  Result<std::string> cancel_order(const std::string& account_id, const std::string& order_chain_id) override;
  // Always refused: positions close through the symbol-based close.
  Result<std::string> close_position(const std::string& position_code, const std::string& symbol) override;
  Result<std::vector<SymbolSuggest>> search_symbol(const std::string& query) override;
  Result<Instrument> get_instrument_info(const std::string& symbol) override;
  // One reqMktData per symbol without a line, as the stock contract its
  // orders use; queued behind orders by the client's pacing, so it never
  // waits for the gateway. Fails only without a client.
  Status subscribe_quotes(const std::vector<std::string>& symbols) override;
  // One cancelMktData per symbol with a line.
  Status unsubscribe_quotes(const std::vector<std::string>& symbols) override;
  // Today's one-minute trade bars of the symbol, kept up to date
  // (todays_bars_request), as the stock contract its orders use; queued,
  // and held back while the gateway's historical limits say so, never
  // waiting for the gateway. A symbol whose bars stream already sends
  // nothing new. Fails only without a connection.
  Status request_bars(const std::string& symbol) override;
  // Cancels the symbol's bars, if it has any.
  Status cancel_bars(const std::string& symbol) override;
  // Tick-by-tick AllLast trades of the symbol; where the gateway cannot or
  // will not give them, the last price and last size ticks of the symbol's
  // quote line instead, which opens that line if it has none (and leaves
  // it to unsubscribe_quotes). Fails only without a connection.
  Status subscribe_prints(const std::string& symbol) override;
  // Cancels the symbol's tick-by-tick trades, or stops reading its quote
  // line's trades.
  Status unsubscribe_prints(const std::string& symbol) override;
  // Carries out what a message of the chart feeds asks for besides its
  // events: cancels the requests the gateway ended and opens the quote line
  // of a symbol whose prints now come from it. For the quote stream.
  void follow(const BarFeed::Outcome& outcome);
  // Moves the whole session to another account of this login: orders,
  // order events, position polls, get_positions and the P&L subscription
  // (the old one is cancelled), and announces AccountSwitched on the
  // session's event channel, ahead of every event filed under the new
  // account. Refuses, changing nothing, an account the login does not
  // manage ("Account {id} is not managed by this login") and a P&L
  // subscription the gateway cannot be asked for ("Failed to start P&L
  // stream: ...").
  Status switch_account(const std::string& account_id) override;
  Result<std::vector<Position>> get_positions() override;
  Result<std::vector<Order>> get_orders() override;
  bool pulls_positions_and_orders() const override { return true; }
  std::string broker_name() const override { return "ibkr"; }
  // Sets the shutdown flag, drops the client and the handle's sending end;
  // the connection closes when the last request still holding it returns.
  // Idempotent.
  void disconnect() override;

 private:
  Result<std::string> place_bracket(const OrderTerms& terms);

  std::shared_ptr<std::atomic<bool>> shutdown_;
  mutable Mutex client_mu_;
  std::shared_ptr<tws::TwsClient> client_ GUARDED_BY(client_mu_);
  const std::shared_ptr<PnlFeed> pnl_;
  const std::shared_ptr<QuoteBook> quotes_;
  const std::shared_ptr<BarFeed> bars_ = std::make_shared<BarFeed>();
  const std::shared_ptr<OrderSightings> sightings_;
  // Serialises switches, so that the account id and the P&L feed of two
  // overlapping switches cannot end up on different accounts.
  Mutex switch_mu_;
  mutable SharedMutex account_mu_;
  std::string account_id_ GUARDED_BY(account_mu_);
  EventSender events_ GUARDED_BY(account_mu_);
};

}  // namespace orvane::ibkr
