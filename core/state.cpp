/*
 * Keeps the session state behind AppState: each broker event goes through apply(), whose visitor
 * stores the new records and answers whether the page must hear of them. A true answer raises the
 * revision by one, and along the way the visitor marks the parts it changed. take_changes() turns
 * those marks into a StateChanges holding the values of that moment and starts a fresh set of
 * marks. Lists for a named account that come while no account is current are parked until an
 * Accounts event makes that account current. The whole state can also be written as one JSON
 * snapshot, which does not touch the marks.
 */
#include "core/state.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/base/debug_format.h"
#include "core/base/json_writer.h"
#include "core/base/log.h"

namespace orvane {

namespace {

std::optional<std::string> id_of(const std::optional<Account>& account) {
  if (!account) return std::nullopt;
  return account->id;
}

// Answers a copy, so the cache keeps its own entry whatever the caller does with the result.
template <typename T>
std::optional<T> cached(const std::unordered_map<std::string, T>& cache, const std::string& key) {
  auto it = cache.find(key);
  if (it == cache.end()) return std::nullopt;
  return it->second;
}

// Takes the parked list of `account_id`, if any, out of `pending`.
template <typename T>
std::optional<std::vector<T>> take_pending(std::unordered_map<std::string, std::vector<T>>& pending,
                                           const std::string& account_id) {
  auto it = pending.find(account_id);
  if (it == pending.end()) return std::nullopt;
  // Moved out before the erase destroys the entry. A parked empty list comes back as an empty
  // list, not as nullopt, so it is still applied.
  std::vector<T> list = std::move(it->second);
  pending.erase(it);
  return list;
}

// The key the page files an order under: the chain id, else the order id.
std::optional<std::string> order_key(const Order& order) {
  // An empty id counts as a missing one: with chain id "" and order id "17" the key is "17".
  if (order.order_chain_id && !order.order_chain_id->empty()) return order.order_chain_id;
  if (order.order_id && !order.order_id->empty()) return order.order_id;
  return std::nullopt;
}

// set_orders() compares this text to find new versions, and the page receives the same text.
// Input-only members are not written, so an order that differs only in its modifiedTime gives the
// same text and no new version.
std::string order_text(const Order& order) {
  JsonWriter w(768);
  write_json(w, order);
  return w.take();
}

}  // namespace

std::optional<std::string> AppState::current_account_id() const { return id_of(current_account_); }

// Because this is also true while no account is current, the Orders and Positions handlers test
// for parking before they ask it.
bool AppState::is_current_account(const std::string& account_id) const {
  return account_id.empty() || !current_account_ || current_account_->id == account_id;
}

AppState::AppState(std::optional<Account> current, std::vector<Account> accounts)
    : current_account_(std::move(current)), accounts_(std::move(accounts)) {}

void AppState::mark_connected() {
  connected_ = true;
  status_ = "Connected";
}

namespace {

// The broker may leave a position's symbol out; the instrument list knows it.
void fill_missing_symbols(std::vector<Position>& positions, const std::vector<Instrument>& instruments) {
  for (auto& p : positions) {
    // A symbol that was sent stays as it is, even an empty one; without an instrument id there is
    // nothing to look up.
    if (p.symbol || !p.position_key || !p.position_key->instrument_id) continue;
    const std::string& wanted = *p.position_key->instrument_id;
    for (const auto& inst : instruments) {
      // The first instrument with the id wins. If none matches, the symbol stays absent.
      if (inst.id == wanted) {
        p.symbol = inst.symbol;
        break;
      }
    }
  }
}

}  // namespace

// One overload per event type, each answering whether apply() should count the event. The event
// belongs to apply(), so handlers may move its contents into the state; anything needed afterwards
// must be read or copied first.
struct AppState::Applier {
  explicit Applier(AppState& s) : s_(s) {}

  bool operator()(event::Accounts& e) {
    // Both ids are copied here, since the accounts they come from are overwritten or moved from
    // below.
    auto old_id = s_.current_account_id();
    auto new_id = id_of(e.current_account);
    log::debug_lazy([&] {
      return "[state] ACCOUNTS: old_current=" + debug_text(old_id) + " new_current=" + debug_text(new_id) +
             " available=" + std::to_string(e.available_accounts.size());
    });
    // Only the ids are compared. An Accounts event that repeats the current id refreshes the
    // account's details and keeps its orders, positions and metrics.
    if (old_id != new_id) {
      // Figures may have arrived before the account became current. Without a cache entry metrics_
      // becomes empty, so the old account's figures do not linger.
      s_.metrics_ = new_id ? cached(s_.metrics_cache_, *new_id) : std::nullopt;
      s_.positions_.clear();
      clear_orders();
      log::debug_lazy([&] {
        return std::string("[state] Account changed — metrics_cached=") + (s_.metrics_ ? "true" : "false");
      });
    }
    s_.current_account_ = std::move(e.current_account);
    s_.accounts_ = std::move(e.available_accounts);
    s_.marks_.current_account = s_.marks_.accounts = true;
    // Has to follow the clearing above, which would otherwise wipe the lists just applied.
    if (new_id) unpark(*new_id);
    // Whatever is still parked was not for the account now current and is dropped.
    s_.pending_positions_.clear();
    s_.pending_orders_.clear();
    return true;
  }

  bool operator()(event::AccountSwitched& e) {
    auto old_id = s_.current_account_id();
    log::debug_lazy([&] { return "[state] ACCOUNT_SWITCHED: old=" + debug_text(old_id) + " new=" + e.account_id; });
    const Account* found = nullptr;
    for (const auto& a : s_.accounts_) {
      if (a.id == e.account_id) {
        found = &a;
        break;
      }
    }
    if (found == nullptr) {
      log::debug_lazy([&] { return "[state] ACCOUNT_SWITCHED: account " + e.account_id + " not found in accounts list"; });
      // Nothing has been changed up to here, so an unknown id leaves the state and its marks as
      // they were.
      return false;
    }
    // With no current account old_id is empty and equals no id, so choosing a first account counts
    // as a change too.
    bool same = old_id == e.account_id;
    s_.current_account_ = *found;
    // Reloaded even when the account stays the same: the cache holds the
    // latest figures the broker sent for it.
    s_.metrics_ = cached(s_.metrics_cache_, e.account_id);
    s_.marks_.current_account = s_.marks_.metrics = true;
    if (!same) {
      s_.positions_.clear();
      clear_orders();
    }
    log::debug_lazy([&] {
      return "[state] Switched to account " + e.account_id + ", same=" + (same ? "true" : "false") +
             ", metrics_cached=" + (s_.metrics_ ? "true" : "false");
    });
    return true;
  }

  bool operator()(event::AccountMetrics& e) {
    bool matches = s_.is_current_account(e.account_id);
    log::debug_lazy([&] {
      return "[state] ACCOUNT_METRICS accountId=" + debug_text(e.account_id) +
             " current=" + debug_text(s_.current_account_id()) + " matches=" + (matches ? "true" : "false");
    });
    // The cache takes its copy before e.metrics is moved from below. Figures for another account
    // stop here: they wait for a switch to it, and the page is not told.
    if (!e.account_id.empty()) s_.metrics_cache_[e.account_id] = e.metrics;
    if (matches) {
      log::debug_lazy([&] {
        return "[state] Metrics values: equity=" + debug_text(e.metrics.equity) +
               " bp=" + debug_text(e.metrics.stock_buying_power) + " openPl=" + debug_text(e.metrics.open_pl) +
               " dayRpl=" + debug_text(e.metrics.day_closed_pl);
      });
      s_.metrics_ = std::move(e.metrics);
      s_.marks_.metrics = true;
    }
    return matches;
  }

  bool operator()(event::Orders& e) {
    if (!s_.current_account_ && !e.account_id.empty()) {
      // A newer list for the same account replaces the parked one; parked lists are not joined.
      s_.pending_orders_[e.account_id] = std::move(e.orders);
      return false;
    }
    if (!s_.is_current_account(e.account_id)) return false;
    set_orders(std::move(e.orders));
    return true;
  }

  bool operator()(event::Positions& e) {
    if (!s_.current_account_ && !e.account_id.empty()) {
      s_.pending_positions_[e.account_id] = std::move(e.positions);
      return false;
    }
    if (!s_.is_current_account(e.account_id)) return false;
    // Uses the instruments known at this moment. An Instruments event that comes later does not
    // revisit stored positions.
    fill_missing_symbols(e.positions, s_.instruments_);
    s_.positions_ = std::move(e.positions);
    s_.marks_.positions = true;
    return true;
  }

  bool operator()(event::Instruments& e) {
    for (auto& inst : e.instruments) {
      log::debug_lazy([&] {
        return "[state] INSTRUMENT sym=" + debug_text(inst.symbol) +
               " additionalFields=" + debug_text(inst.additional_fields);
      });
      // Instruments are told apart by symbol here, not by id. A known one is replaced whole and
      // keeps its place in the list; if one event repeats a symbol, its last entry stays.
      auto it = std::find_if(s_.instruments_.begin(), s_.instruments_.end(),
                             [&](const Instrument& known) { return known.symbol == inst.symbol; });
      if (it != s_.instruments_.end()) {
        *it = std::move(inst);
      } else {
        s_.instruments_.push_back(std::move(inst));
      }
    }
    s_.marks_.instruments = true;
    return true;
  }

  bool operator()(event::PriceUpdate& e) {
    const PriceQuote& q = e.quote;
    log::debug_lazy([&] {
      return "[state] PRICE_UPDATE symbol=" + q.symbol + " bid=" + debug_text(q.bid) + " ask=" + debug_text(q.ask) +
             " last=" + debug_text(q.last);
    });
    // Quotes are merged member by member, since an update may carry only part of one. With bid
    // 10.00 and ask 10.02 stored, an update holding just bid 10.01 leaves 10.01 and 10.02.
    auto [it, inserted] = s_.prices_.try_emplace(q.symbol);
    PriceQuote& stored = it->second;
    if (inserted) stored.symbol = q.symbol;
    mark_price(q.symbol);
    if (q.bid) stored.bid = q.bid;
    if (q.ask) stored.ask = q.ask;
    if (q.last) stored.last = q.last;
    if (q.timestamp) stored.timestamp = q.timestamp;
    if (q.delayed) stored.delayed = q.delayed;
    return true;
  }

  bool operator()(event::ShortLocateDestinations& e) {
    log::debug_lazy([&] { return "[state] SHORT_LOCATE_DESTINATIONS: " + debug_text(e.destinations); });
    s_.short_locate_destinations_ = std::move(e.destinations);
    // False leaves the revision alone: destinations are in neither the snapshot nor a change set.
    return false;
  }

  bool operator()(event::ShortLocateUpdate& e) {
    ShortLocateRequest& r = e.request;
    log::debug_lazy([&] {
      return "[state] SHORT_LOCATE_UPDATE: id=" + r.id + " symbol=" + r.symbol + " status=" + debug_name(r.status);
    });
    auto& list = s_.short_locate_requests_;
    // Requests are matched by id. An update replaces the whole record in place, so the list keeps
    // its order of first arrival.
    auto it = std::find_if(list.begin(), list.end(), [&](const ShortLocateRequest& known) { return known.id == r.id; });
    if (it != list.end()) {
      *it = std::move(r);
    } else {
      list.push_back(std::move(r));
    }
    s_.marks_.short_locate_requests = true;
    return true;
  }

  bool operator()(event::DefaultRoutes& e) {
    log::debug_lazy([&] { return "[state] DEFAULT_ROUTES: " + debug_text(e.routes); });
    s_.default_routes_ = std::move(e.routes);
    return false;
  }

  bool operator()(event::QuotesEnded&) { return false; }  // news for the page, not state
  bool operator()(event::Heartbeat&) { return false; }
  // The chart's feeds go to the shell's chart unit, not the state.
  bool operator()(event::TradePrinted&) { return false; }
  bool operator()(event::BarsLoaded&) { return false; }
  bool operator()(event::BarUpdated&) { return false; }
  bool operator()(event::BarsEnded&) { return false; }

 private:
  // Lists parked while no account was current become visible once theirs is.
  void unpark(const std::string& id) {
    if (auto positions = take_pending(s_.pending_positions_, id)) {
      fill_missing_symbols(*positions, s_.instruments_);
      log::debug_lazy([&] {
        return "[state] Applying " + std::to_string(positions->size()) + " buffered positions for account " + id;
      });
      s_.positions_ = std::move(*positions);
      s_.marks_.positions = true;
    }
    if (auto orders = take_pending(s_.pending_orders_, id)) {
      log::debug_lazy([&] {
        return "[state] Applying " + std::to_string(orders->size()) + " buffered orders for account " + id;
      });
      // The old account's texts are already cleared when the account has changed, so each unparked
      // order with a key becomes a new version.
      set_orders(std::move(*orders));
    }
  }

  // The page starts a new history with the new account: versions of the
  // old one not yet taken are of no use to it.
  void clear_orders() {
    // Both callers have already emptied positions_ and set metrics_ for the new account, which is
    // why those two are marked here as well. Clearing order_texts_ keeps the new account's orders
    // from being compared with the old one's.
    s_.orders_.clear();
    s_.order_texts_.clear();
    s_.marks_.orders.clear();
    s_.marks_.account_changed = s_.marks_.positions = s_.marks_.metrics = true;
  }

  // Replaces the list, noting every order whose version the current list
  // did not already carry. Orders without a key are never shown, so they
  // make no version.
  void set_orders(std::vector<Order> orders) {
    std::unordered_map<std::string, std::string> texts;
    texts.reserve(orders.size());
    // apply() raises revision_ only after the handler returns, so the versions get the number it
    // is about to reach: at revision 7 they are tagged 8. Callers must therefore end in a handler
    // that answers true.
    uint64_t revision = s_.revision_ + 1;
    for (const Order& order : orders) {
      std::optional<std::string> key = order_key(order);
      if (!key) continue;
      std::string text = order_text(order);
      auto known = s_.order_texts_.find(*key);
      // Compared with the list being replaced, not with the texts gathered in this loop. An order
      // that is missing from the new list makes no version.
      if (known == s_.order_texts_.end() || known->second != text) s_.marks_.orders.push_back({revision, text});
      // Comes after the push above, which still needs the text for its own copy.
      texts[*key] = std::move(text);
    }
    // Swapped whole, so that an order which left the list and returns later counts as a new
    // version even if its text is the same.
    s_.order_texts_ = std::move(texts);
    s_.orders_ = std::move(orders);
  }

  void mark_price(const std::string& symbol) {
    auto& symbols = s_.marks_.prices;
    // Keeps each symbol once, however many quotes arrive between two takes.
    if (std::find(symbols.begin(), symbols.end(), symbol) == symbols.end()) symbols.push_back(symbol);
  }

  AppState& s_;
};

bool AppState::apply(BrokerEvent event) {
  bool applied = std::visit(Applier(*this), event);
  // Raised after the visitor has run; set_orders() counts on this order when it tags versions.
  if (applied) ++revision_;
  return applied;
}

StateChanges AppState::take_changes() {
  ChangeMarks m = std::exchange(marks_, ChangeMarks{});
  // The next set starts where this one ends, as StateChanges::merge() requires. If this take ends
  // at revision 5 and three events are applied, the next covers 5 to 8.
  marks_.from = revision_;
  StateChanges c;
  c.from = m.from;
  c.to = revision_;
  c.account_changed = m.account_changed;
  c.orders = std::move(m.orders);
  // Marks hold symbols, not quotes, so a symbol that moved ten times yields one quote, the latest.
  for (const std::string& symbol : m.prices) {
    if (auto it = prices_.find(symbol); it != prices_.end()) c.prices[symbol] = it->second;
  }
  // The target is an optional of an optional. Assigning an empty current_account_ still sets the
  // outer one, which tells the page that there is no account, not that nothing changed. The
  // metrics below work the same way.
  if (m.current_account) c.current_account = current_account_;
  if (m.accounts) c.accounts = accounts_;
  if (m.metrics) c.metrics = metrics_;
  if (m.positions) c.positions = positions_;
  if (m.instruments) c.instruments = instruments_;
  if (m.short_locate_requests) c.short_locate_requests = short_locate_requests_;
  return c;
}

StateChanges AppState::take_changes_before_whole_state() {
  StateChanges c = take_changes();
  std::unordered_set<std::string_view> listed;
  // The views point into order_texts_, which stays unchanged until this function returns.
  for (const auto& [key, text] : order_texts_) listed.insert(text);
  // If an order went through texts A, B and C since the last take and the list now holds C, then A
  // and B stay and C is dropped.
  std::erase_if(c.orders, [&](const OrderVersion& v) { return listed.count(v.json) > 0; });
  return c;
}

// --- snapshot ------------------------------------------------------------------------

namespace {

template <typename T>
void write_list(JsonWriter& w, const char* name, const std::vector<T>& items) {
  w.plain_key(name);
  w.begin_array();
  for (const auto& item : items) write_json(w, item);
  w.end_array();
}

}  // namespace

// The revision is not part of the text; the payload functions below add it. A missing account or
// missing metrics are written as null, so those members are present either way.
std::string AppState::snapshot_json() const {
  // Roughly the encoded size of typical records, so that the buffer grows
  // at most once or twice.
  size_t estimate = 512 + orders_.size() * 700 + positions_.size() * 400 + instruments_.size() * 450 +
                    prices_.size() * 100 + accounts_.size() * 150 + short_locate_requests_.size() * 250;
  JsonWriter w(estimate);
  w.begin_object();
  w.plain_key("current_account");
  if (current_account_) {
    write_json(w, *current_account_);
  } else {
    w.null();
  }
  write_list(w, "accounts", accounts_);
  w.plain_key("metrics");
  if (metrics_) {
    write_json(w, *metrics_);
  } else {
    w.null();
  }
  write_list(w, "positions", positions_);
  write_list(w, "orders", orders_);
  write_list(w, "instruments", instruments_);
  w.plain_key("prices");
  w.begin_object();
  // Symbols come out in the hash map's order, so equal states need not give equal texts.
  for (const auto& [symbol, quote] : prices_) {
    w.key(symbol);
    write_json(w, quote);
  }
  w.end_object();
  w.plain_key("connected");
  w.boolean(connected_);
  w.plain_key("status");
  w.string(status_);
  write_list(w, "short_locate_requests", short_locate_requests_);
  w.end_object();
  return w.take();
}

// Encodes and then parses the whole state, which costs more than snapshot_json() alone.
Json AppState::snapshot() const {
  // The writer's own text always parses.
  return parse_json(snapshot_json()).value();
}

// A null state gives null for account, state and revision. The connected flag is the caller's and
// may differ from the one inside the snapshot.
Json state_payload(bool connected, const AppState* state) {
  Json j = Json::object();
  j["connected"] = connected;
  auto account = state ? state->current_account_id() : std::nullopt;
  j["account"] = account ? Json(*account) : Json(nullptr);
  j["state"] = state ? state->snapshot() : Json(nullptr);
  j["revision"] = state ? Json(state->revision()) : Json(nullptr);
  return j;
}

// Snapshot and revision must belong together, so the caller has to keep the state from changing
// between the two reads.
Json state_update_payload(const AppState& state) {
  Json j = Json::object();
  j["state"] = state.snapshot();
  j["revision"] = state.revision();
  return j;
}

}  // namespace orvane
