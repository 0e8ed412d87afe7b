#include "core/ibkr/pnl_feed.h"

#include <utility>

namespace orvane::ibkr {

PnlFeed::PnlFeed(std::string account, tws::Subscription<tws::PnlUpdate> subscription)
    : account_(std::move(account)),
      current_(std::make_shared<tws::Subscription<tws::PnlUpdate>>(std::move(subscription))) {}

std::optional<AccountPnl> PnlFeed::next() {
  for (;;) {
    SharedSubscription reading;
    std::string account;
    {
      MutexLock lock(mu_);
      reading = current_;
      account = account_;
    }
    if (auto update = reading->next()) return AccountPnl{std::move(account), std::move(*update)};
    MutexLock lock(mu_);
    // Still the feed's subscription: it ended for good. Otherwise a switch
    // closed it and its successor takes over.
    if (current_ == reading) return std::nullopt;
  }
}

void PnlFeed::replace(std::string account, tws::Subscription<tws::PnlUpdate> subscription) {
  auto successor = std::make_shared<tws::Subscription<tws::PnlUpdate>>(std::move(subscription));
  SharedSubscription replaced;
  {
    MutexLock lock(mu_);
    account_ = std::move(account);
    replaced = std::exchange(current_, std::move(successor));
  }
  // Outside the lock: close sends the cancel to the gateway. A reader
  // blocked on it wakes, finds the successor and moves on.
  replaced->close();
}

}  // namespace orvane::ibkr
