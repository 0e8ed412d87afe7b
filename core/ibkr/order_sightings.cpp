/*
 * Records order times by key; both methods write the first sighting once and leave it alone
 * afterwards.
 */
#include "core/ibkr/order_sightings.h"

#include <chrono>

namespace orvane::ibkr {

OrderSeen OrderSightings::seen(const std::string& key, std::int64_t now_ms) {
  MutexLock lock(mu_);
  // operator[] adds an empty entry for a new key, which the next line then gives its first time.
  OrderSeen& seen = by_key_[key];
  if (!seen.first_seen_ms) seen.first_seen_ms = now_ms;
  return seen;
}

void OrderSightings::executed(const std::string& key, std::int64_t now_ms) {
  MutexLock lock(mu_);
  OrderSeen& seen = by_key_[key];
  if (!seen.first_seen_ms) seen.first_seen_ms = now_ms;
  seen.last_execution_ms = now_ms;
}

std::int64_t now_epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace orvane::ibkr
