// PnlFeed: the P&L subscription of the account an Interactive Brokers
// session trades for. An account switch replaces it, so the figures the
// screen shows belong to the account that orders go to.
//
// Thread-safe: one reader (the P&L thread) blocks in next() while another
// thread (the handle's switch) calls replace(). The slot (account and
// subscription) is guarded by a mutex held only to copy or swap it, never
// while waiting for an update.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/base/mutex.h"
#include "core/ibkr/tws/client.h"

namespace orvane::ibkr {

// One P&L reading and the account it belongs to.
struct AccountPnl {
  std::string account;
  tws::PnlUpdate update;
};

class PnlFeed {
 public:
  PnlFeed(std::string account, tws::Subscription<tws::PnlUpdate> subscription);
  PnlFeed(const PnlFeed&) = delete;
  PnlFeed& operator=(const PnlFeed&) = delete;

  // Blocks for the next reading. Readings already queued on a replaced
  // subscription still come, with the account they were asked for, before
  // the new subscription's. nullopt once the current subscription has
  // ended without being replaced (connection closed, gateway refusal).
  std::optional<AccountPnl> next();

  // Makes `subscription` the feed's, for `account`, and closes the one it
  // replaces (the gateway gets its cancel; a reader blocked on it moves on
  // to the new one).
  void replace(std::string account, tws::Subscription<tws::PnlUpdate> subscription);

 private:
  using SharedSubscription = std::shared_ptr<tws::Subscription<tws::PnlUpdate>>;

  mutable Mutex mu_;
  std::string account_ GUARDED_BY(mu_);
  SharedSubscription current_ GUARDED_BY(mu_);  // the reader holds its own copy while it waits
};

}  // namespace orvane::ibkr
