// When this client first saw each order and when it last saw one of its
// executions, so that an order of the gateway shows a time as a dxTrade
// order does. The gateway's own open-order reports carry no time, and its
// execution times are in the login's time zone, which the API does not
// name reliably; so both times are this client's clock, in epoch
// milliseconds. Kept for the life of the session, by order key
// (conversions.h).
//
// Thread-safe: one lock, held only inside each call. Shared by the
// session's snapshot fetches and its order stream.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/base/mutex.h"

namespace orvane::ibkr {

struct OrderSeen {
  std::optional<std::int64_t> first_seen_ms;
  std::optional<std::int64_t> last_execution_ms;
};

class OrderSightings {
 public:
  // The order's times, `now_ms` becoming its first sighting when it has none.
  OrderSeen seen(const std::string& key, std::int64_t now_ms) EXCLUDES(mu_);
  // An execution of the order arrived at `now_ms`; it counts as a sighting too.
  void executed(const std::string& key, std::int64_t now_ms) EXCLUDES(mu_);

 private:
  Mutex mu_;
  std::map<std::string, OrderSeen> by_key_ GUARDED_BY(mu_);
};

// The system clock's now, in epoch milliseconds.
std::int64_t now_epoch_ms();

}  // namespace orvane::ibkr
