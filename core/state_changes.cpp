/*
 * Joins change sets that follow one another and writes a set as the JSON the page receives. In
 * both tasks an absent optional means "did not change": merge() then keeps the earlier value, and
 * json() leaves the member out.
 */
#include "core/state_changes.h"

#include "core/base/json_writer.h"

namespace orvane {

namespace {

template <typename T>
void take_if_present(std::optional<T>& mine, std::optional<T>& later) {
  if (later) mine = std::move(later);
}

template <typename T>
void write_list(JsonWriter& w, const char* name, const std::optional<std::vector<T>>& items) {
  if (!items) return;
  w.plain_key(name);
  w.begin_array();
  for (const auto& item : *items) write_json(w, item);
  w.end_array();
}

// The outer optional says whether the value changed, the inner one whether there is a value now;
// changed to nothing is written as null.
template <typename T>
void write_optional(JsonWriter& w, const char* name, const std::optional<std::optional<T>>& value) {
  if (!value) return;
  w.plain_key(name);
  if (*value) {
    write_json(w, **value);
  } else {
    w.null();
  }
}

}  // namespace

// `from` stays, so sets 3 to 5 and 5 to 8 become 3 to 8.
void StateChanges::merge(StateChanges later) {
  if (later.account_changed) {
    // These versions belong to the account that was left. Must happen before later's own versions
    // are appended.
    orders.clear();
    account_changed = true;
  }
  to = later.to;
  orders.reserve(orders.size() + later.orders.size());
  for (auto& v : later.orders) orders.push_back(std::move(v));
  for (auto& [symbol, quote] : later.prices) prices[symbol] = std::move(quote);
  take_if_present(current_account, later.current_account);
  take_if_present(accounts, later.accounts);
  take_if_present(metrics, later.metrics);
  take_if_present(positions, later.positions);
  take_if_present(instruments, later.instruments);
  take_if_present(short_locate_requests, later.short_locate_requests);
}

std::string StateChanges::json() const {
  size_t estimate = 128 + prices.size() * 100;
  // The 24 covers a revision of up to 20 digits, two brackets and two commas.
  for (const auto& v : orders) estimate += v.json.size() + 24;
  JsonWriter w(estimate);
  w.begin_object();
  w.plain_key("from");
  w.integer(static_cast<int64_t>(from));
  w.plain_key("to");
  w.integer(static_cast<int64_t>(to));
  if (account_changed) {
    w.plain_key("account_changed");
    w.boolean(true);
  }
  if (!prices.empty()) {
    w.plain_key("prices");
    w.begin_object();
    for (const auto& [symbol, quote] : prices) {
      w.key(symbol);
      write_json(w, quote);
    }
    w.end_object();
  }
  write_optional(w, "current_account", current_account);
  write_list(w, "accounts", accounts);
  write_optional(w, "metrics", metrics);
  write_list(w, "positions", positions);
  write_list(w, "instruments", instruments);
  write_list(w, "short_locate_requests", short_locate_requests);
  w.end_object();
  std::string text = w.take();
  if (orders.empty()) return text;
  // The versions are JSON text already; they go in as the last member.
  text.pop_back();
  // The closing brace was just removed. The comma is valid because "from" and "to" are always
  // written before it.
  text += ",\"orders\":[";
  for (size_t i = 0; i < orders.size(); ++i) {
    if (i > 0) text += ',';
    text += '[';
    text += std::to_string(orders[i].revision);
    text += ',';
    text += orders[i].json;
    text += ']';
  }
  text += "]}";
  return text;
}

}  // namespace orvane
