// IbkrHandle: the BrokerHandle of an Interactive Brokers session. It holds
// the shared TWS client, the account the session trades for and the
// shutdown flag shared with the streaming threads.
//
// Thread-safe: the client slot is guarded by a mutex held only to copy or
// take the shared client; the account id by a read-write lock held only to
// copy or replace the text; the shutdown flag is atomic. Every operation
// holds the client only for its own request, so operations run
// concurrently with each other and with the streaming threads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/broker.h"
#include "core/ibkr/tws/client.h"

namespace orvane::ibkr {

class IbkrHandle : public BrokerHandle {
 public:
  IbkrHandle(std::shared_ptr<tws::TwsClient> client, std::string account_id,
             std::shared_ptr<std::atomic<bool>> shutdown);

  // The shared client, or the Configuration error "IBKR client
  // disconnected" once disconnect() has taken it.
  Result<std::shared_ptr<tws::TwsClient>> client() const;
  // A copy of the account the session currently trades for.
  std::string account_id() const;
  const std::shared_ptr<std::atomic<bool>>& shutdown_flag() const { return shutdown_; }

  // Submits without waiting for an answer: "Order {id} submitted".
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
  // Replaces the account for orders, order events, position polls and
  // get_positions; the P&L subscription keeps the session's first account.
  Status switch_account(const std::string& account_id) override;
  Result<std::vector<Position>> get_positions() override;
  Result<std::vector<Order>> get_orders() override;
  bool pulls_positions_and_orders() const override { return true; }
  std::string broker_name() const override { return "ibkr"; }
  // Sets the shutdown flag and drops the client; the connection closes
  // when the last request still holding it returns. Idempotent.
  void disconnect() override;

 private:
  std::shared_ptr<std::atomic<bool>> shutdown_;
  mutable std::mutex client_mu_;
  std::shared_ptr<tws::TwsClient> client_;  // guarded by client_mu_
  mutable std::shared_mutex account_mu_;
  std::string account_id_;  // guarded by account_mu_
};

}  // namespace orvane::ibkr
