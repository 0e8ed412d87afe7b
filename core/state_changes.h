// What changed in an AppState since the page last heard of it: the unit the
// page receives between whole states ("state-changes").
//
// Lossless where the page keeps history: every order version the state
// received is listed, in arrival order, each tagged with the revision that
// brought it. Everything else is a value: the latest quote per symbol, and
// metrics, positions, accounts, the current account, instruments and
// short-locate requests as a whole, present only when they changed.
//
// Revisions count applied events of one AppState. A change set covers
// (from, to]; a page at revision r applies a set with from <= r < to, taking
// only the order versions newer than r. A set with from > r means the page
// missed something and should ask for the whole state.
//
// Plain value; not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/json.h"
#include "core/types.h"

namespace orvane {

struct OrderVersion {
  uint64_t revision = 0;
  std::string json;  // the order as the page receives it (compact JSON object)
};

struct StateChanges {
  uint64_t from = 0;
  uint64_t to = 0;
  // The current account changed: the page starts a new order history, and
  // versions before the change belong to the old one.
  bool account_changed = false;
  std::vector<OrderVersion> orders;
  std::unordered_map<std::string, PriceQuote> prices;
  std::optional<std::optional<Account>> current_account;
  std::optional<std::vector<Account>> accounts;
  std::optional<std::optional<AccountMetrics>> metrics;
  std::optional<std::vector<Position>> positions;
  std::optional<std::vector<Instrument>> instruments;
  std::optional<std::vector<ShortLocateRequest>> short_locate_requests;

  // No applied event since `from`.
  bool empty() const { return to == from; }

  // Appends `later`, which must start where this set ends (later.from ==
  // to): order versions are kept, values are replaced by the later ones.
  void merge(StateChanges later);

  // {"from", "to", "account_changed"?, "prices"?, "current_account"?,
  //  "accounts"?, "metrics"?, "positions"?, "instruments"?,
  //  "short_locate_requests"?, "orders"?: [[revision, order], ...]};
  //  absent members did not change.
  std::string json() const;
};

}  // namespace orvane
