// What the page receives between whole states: change sets, merged while
// they wait, must let the page rebuild everything it shows, every order
// version included.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "gui/live/event_bridge.h"
#include "gui/live/page_event_queue.h"
#include "tests/gui/direct_shell.h"

namespace orvane::testing {
namespace {

// The window host's way of holding events for the page, without a display.
class QueueSink final : public gui::EventSink {
 public:
  // Payloads given as Json become text here and take the same way into the queue as ready-made
  // text.
  void emit(const std::string& event, const Json& payload) override { emit_text(event, dump_json(payload)); }
  void emit_text(const std::string& event, std::string payload_json) override {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push(event, std::move(payload_json));
  }
  // Change sets are queued as objects, not text, so that the queue can merge those still waiting.
  void emit_changes(StateChanges changes) override {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_changes(std::move(changes));
  }
  // Hands over what has piled up as one JSON text, a list of [name, payload] pairs that
  // PageCopy::apply_batch reads.
  std::string take_batch() {
    std::lock_guard<std::mutex> lock(mu_);
    return queue_.take_batch();
  }

 private:
  // Guards queue_, since events may be pushed from a thread other than the one that takes the
  // batch.
  std::mutex mu_;
  gui::PageEventQueue queue_;
};

// The chain id wins over the order id, and values that are missing, empty or not text are passed
// over. An order with chain "C1" and id "id-C1" is filed under "C1", and without the chain under
// "id-C1". With neither the key is empty.
std::string key_of(const Json& order) {
  for (const char* name : {"orderChainId", "orderId"}) {
    if (order.contains(name) && order[name].is_string() && !order[name].get<std::string>().empty()) {
      return order[name].get<std::string>();
    }
  }
  return {};
}

// The page's copy of the state, kept as the page keeps it: values replaced,
// orders merged into a history by key, emptied when the account changes.
struct PageCopy {
  Json current_account, accounts, metrics, positions, instruments, short_locate_requests;
  std::map<std::string, Json> prices;
  std::map<std::string, Json> history;
  // Empty until the first payload, and until then any change set is accepted whole.
  std::optional<uint64_t> revision;
  // Jumps between change sets, noted as "3->5" when the page stood at 3 and the next set began at
  // 5. Tests expect none.
  std::vector<std::string> gaps;

  // A later version replaces the earlier one under the same key; an order without a key is not
  // kept.
  void merge_order(const Json& order) {
    std::string key = key_of(order);
    if (!key.empty()) history[key] = order;
  }

  void apply_whole(const Json& payload) {
    const Json& state = payload["state"];
    std::string old_id = current_account.is_object() ? current_account["id"].get<std::string>() : "";
    current_account = state["current_account"];
    std::string new_id = current_account.is_object() ? current_account["id"].get<std::string>() : "";
    // The history goes only when one account gives way to another. A first account, with none
    // before it, clears nothing.
    if (!old_id.empty() && old_id != new_id) history.clear();
    accounts = state["accounts"];
    metrics = state["metrics"];
    positions = state["positions"];
    instruments = state["instruments"];
    short_locate_requests = state["short_locate_requests"];
    // A whole state carries the full price list, so symbols it lacks must go. Orders are merged
    // instead, because the history also keeps those the state no longer lists.
    prices.clear();
    for (const auto& [symbol, quote] : state["prices"].items()) prices[symbol] = quote;
    for (const Json& order : state["orders"]) merge_order(order);
    revision = payload["revision"].get<uint64_t>();
  }

  void apply_changes(const Json& c) {
    uint64_t from = c["from"].get<uint64_t>(), to = c["to"].get<uint64_t>();
    // The page already has all of a set that ends at or before its revision: standing at 5, it
    // skips a set from 2 to 5.
    if (revision && to <= *revision) return;
    if (revision && from > *revision) gaps.push_back(std::to_string(*revision) + "->" + std::to_string(from));
    // Cleared before the orders of the same set are merged, or the new account's first orders
    // would be lost.
    if (c.value("account_changed", false)) history.clear();
    for (const char* name : {"current_account", "accounts", "metrics", "positions", "instruments",
                             "short_locate_requests"}) {
      if (!c.contains(name)) continue;
      // Picks the member that bears the name; a name added to the list above needs its own branch,
      // or it lands in short_locate_requests.
      Json& mine = std::string(name) == "current_account" ? current_account
                   : std::string(name) == "accounts"      ? accounts
                   : std::string(name) == "metrics"       ? metrics
                   : std::string(name) == "positions"     ? positions
                   : std::string(name) == "instruments"   ? instruments
                                                          : short_locate_requests;
      mine = c[name];
    }
    if (c.contains("prices")) {
      for (const auto& [symbol, quote] : c["prices"].items()) prices[symbol] = quote;
    }
    if (c.contains("orders")) {
      for (const Json& v : c["orders"]) {
        // Each entry is a pair of revision and order. A merged set may begin before the page's
        // revision and end after it: standing at 2, the page takes from versions 1, 2 and 3 only
        // the third.
        if (!revision || v[0].get<uint64_t>() > *revision) merge_order(v[1]);
      }
    }
    // Moved on last, because the orders above are measured against the old revision.
    revision = to;
  }

  // Returns the change sets of the batch, for tests that look inside.
  std::vector<Json> apply_batch(const std::string& text) {
    std::vector<Json> sets;
    for (const Json& pair : Json::parse(text)) {
      if (pair[0] == "state-update") apply_whole(pair[1]);
      if (pair[0] == "state-changes") {
        apply_changes(pair[1]);
        sets.push_back(pair[1]);
      }
    }
    return sets;
  }
};

// Carries both a chain id and an order id, so a test can drop the chain and still have a key.
// Versions of one chain differ only in status and filled quantity.
Order chain_order(const std::string& chain, const std::string& status, double filled) {
  Order o = order("id-" + chain, 1, status);
  o.order_chain_id = chain;
  o.instrument = "AAPL";
  o.filled_quantity = filled;
  return o;
}

TEST(PageBatches, AFillInsideOneBatchReachesThePageAfterItsWorkingVersion) {
  QueueSink sink;
  DirectShell shell;
  // Put in place before the bridge runs, so that its output lands in the queue.
  shell.ctx.events = std::make_shared<gui::EventEmitter>(sink);
  shell.gui().state.set(connected_state());

  auto streamer = std::make_unique<FakeStreamer>();
  StreamControl feed(streamer->shared());
  // A platform that pushes only what changed: the fill's list is the last
  // that carries the order.
  feed.push(event::Orders{"A1", {chain_order("C1", "WORKING", 0)}});
  feed.push(event::Orders{"A1", {chain_order("C1", "FILLED", 10)}});
  feed.push(event::Orders{"A1", {chain_order("C2", "WORKING", 0)}});
  feed.push(event::Orders{"A1", {chain_order("C2", "WORKING", 0)}});  // repeats, no new version
  feed.end_stream();
  gui::run_event_bridge(shell.ctx, std::move(streamer));

  PageCopy page;
  std::vector<Json> sets = page.apply_batch(sink.take_batch());
  // Four lists went in before the first take, so they wait together and leave as one set.
  ASSERT_EQ(sets.size(), 1u);
  std::vector<std::string> versions;
  for (const Json& v : sets[0]["orders"]) versions.push_back(key_of(v[1]) + ":" + v[1]["status"].get<std::string>());
  // The WORKING version must survive the merge beside the fill that followed it, while the
  // repeated C2 adds nothing.
  EXPECT_EQ(versions, (std::vector<std::string>{"C1:WORKING", "C1:FILLED", "C2:WORKING"}));
  EXPECT_EQ(page.history["C1"]["status"], "FILLED");
  EXPECT_EQ(page.history["C1"]["filledQuantity"], 10.0);
  EXPECT_EQ(page.history.size(), 2u);
}

TEST(PageBatches, AWholeStateAfterChangesKeepsTheVersionsTheStateNoLongerLists) {
  QueueSink sink;
  gui::EventEmitter emitter(sink);
  AppState s = connected_state();
  s.apply(event::Orders{"A1", {chain_order("C1", "WORKING", 0)}});
  s.apply(event::Orders{"A1", {chain_order("C1", "FILLED", 10)}});
  // The empty list takes C1 out of the state, so a whole state alone could no longer tell the page
  // of its fill.
  s.apply(event::Orders{"A1", {}});
  emitter.publish(s, true);  // as the refresh does

  PageCopy page;
  page.apply_batch(sink.take_batch());
  // The page began empty and got only this batch, so the fill must have travelled in it beside the
  // whole state.
  EXPECT_EQ(page.history["C1"]["status"], "FILLED");
  EXPECT_EQ(page.revision, s.revision());
}

TEST(PageBatches, ASetTakenBeforeTheWholeStateAddsOnlyNewerVersions) {
  QueueSink sink;
  gui::EventEmitter emitter(sink);
  AppState s = connected_state();
  s.apply(event::Orders{"A1", {chain_order("C1", "WORKING", 0)}});
  emitter.publish(s, false);
  s.apply(event::Orders{"A1", {chain_order("C1", "FILLED", 10)}});
  emitter.publish(s, false);  // merged with the first while it waits

  // The page asked for the whole state while both waited (its start-up).
  PageCopy page;
  // The page now stands at the fill's revision while the merged set with both C1 versions is still
  // in the queue.
  page.apply_whole(state_payload(true, &s));
  s.apply(event::Orders{"A1", {chain_order("C2", "WORKING", 0)}});
  emitter.publish(s, false);
  page.apply_batch(sink.take_batch());
  // The waiting set reaches past the page's revision, so it is not skipped as a whole: both C1
  // versions are passed over and C2 is merged.
  EXPECT_EQ(page.history["C1"]["status"], "FILLED");
  EXPECT_EQ(page.history.count("C2"), 1u);
  EXPECT_TRUE(page.gaps.empty());
}

// Random events of every kind the page shows, taken and merged at random
// points, whole states now and then (the refresh): the page's copy ends
// equal to the state, and its history holds the last version of every
// order the current account's lists ever carried.
class PageBatchStorm : public ::testing::TestWithParam<unsigned> {};

TEST_P(PageBatchStorm, LeavesThePageCopyEqualToTheState) {
  // The seed fixes the whole sequence, so a failing run can be repeated.
  std::mt19937 rng(GetParam());
  // True in about the given percentage of calls: the draw runs from 0 to 99. pick(n) below gives 0
  // to n - 1, so n must be at least 1.
  auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const std::vector<std::string> statuses = {"NEW", "WORKING", "PARTIALLY_FILLED", "FILLED", "CANCELLED"};
  const std::vector<std::string> symbols = {"AAPL", "MSFT", "GME", "TSLA", "NVDA"};

  QueueSink sink;
  gui::EventEmitter emitter(sink);
  AppState s = connected_state();
  PageCopy page;
  // Starting from a whole state gives the page a revision, so even the first change set is checked
  // for a gap.
  page.apply_whole(state_update_payload(s));
  // A second account of the history, built straight from the applied events and not from what the
  // page receives.
  std::map<std::string, Json> expected_history;

  for (int step = 0; step < 4000; ++step) {
    // Out of 100 draws about 45 are prices, 35 order lists, 6 metrics and 6 positions, with 2 each
    // for account switches, instruments, locates and account lists.
    int kind = pick(100);
    BrokerEvent e;
    if (kind < 45) {
      PriceQuote q{symbols[pick(5)], std::nullopt, std::nullopt, std::nullopt, std::nullopt};
      if (chance(70)) q.bid = pick(1000) / 10.0;
      if (chance(70)) q.ask = pick(1000) / 10.0;
      if (chance(50)) q.last = pick(1000) / 10.0;
      e = event::PriceUpdate{q};
    } else if (kind < 80) {
      std::vector<Order> list;
      // One list in five is empty. Of the others 70% hold a single order, as pick(1) is 0, and the
      // rest hold 1 to 12.
      int n = chance(20) ? 0 : 1 + pick(chance(70) ? 1 : 12);
      for (int i = 0; i < n; ++i) {
        // With only 30 chains the same one returns often, even within one list, where the last
        // entry counts.
        Order o = chain_order("C" + std::to_string(pick(30)), statuses[pick(5)], pick(3) * 5.0);
        if (chance(10)) o.order_chain_id.reset();  // known by its order id only
        if (chance(3)) {  // no key at all: never shown
          o.order_chain_id.reset();
          o.order_id.reset();
        }
        // 10 + pick(50) stays between 10 and 59, so the minutes have two digits.
        o.transaction_time = "2024-03-01T14:" + std::to_string(10 + pick(50)) + ":00Z";
        list.push_back(std::move(o));
      }
      const char* accounts[] = {"A1", "", "A2"};
      e = event::Orders{accounts[pick(3)], std::move(list)};
    } else if (kind < 86) {
      AccountMetrics m;
      m.equity = pick(100000);
      m.open_pl = pick(200) - 100.0;
      e = event::AccountMetrics{chance(70) ? "A1" : "A2", m};
    } else if (kind < 92) {
      e = event::Positions{"", {position(symbols[pick(5)], pick(400) - 200.0)}};
    } else if (kind < 94) {
      // Mostly a switch to the account already current, which must not cost the page its history.
      e = event::AccountSwitched{chance(80) ? s.current_account()->id : (chance(50) ? "A1" : "A2")};
    } else if (kind < 96) {
      // The step number in the description makes each instrument event differ from those before
      // it.
      e = event::Instruments{{instrument("I" + std::to_string(pick(5)), symbols[pick(5)], "d" + std::to_string(step))}};
    } else if (kind < 98) {
      ShortLocateRequest r;
      r.id = "L" + std::to_string(pick(4));
      r.symbol = symbols[pick(5)];
      r.status = chance(50) ? ShortLocateStatus::Pending : ShortLocateStatus::Quoted;
      e = event::ShortLocateUpdate{r};
    } else {
      e = event::Accounts{s.accounts()[pick(2)], s.accounts()};
    }

    std::optional<std::string> before = s.current_account_id();
    std::optional<std::vector<Order>> shown;
    // Copied now, because the event is moved into the state on the next line.
    if (const auto* orders = std::get_if<event::Orders>(&e)) shown = orders->orders;
    bool applied = s.apply(std::move(e));
    // Same order as in the page's copy: first empty the history on a change of account, then add
    // orders.
    if (s.current_account_id() != before) expected_history.clear();
    // Lists that the state turns down, such as those of another account, must not show up on the
    // page either.
    if (applied && shown) {
      for (const Order& o : *shown) {
        Json j = to_json(o);
        if (!key_of(j).empty()) expected_history[key_of(j)] = j;
      }
    }

    // Publishes about three times as often as batches are taken, so sets pile up and merge. One
    // publish in fifty is a whole state, roughly 24 in 4000 steps.
    if (chance(30)) emitter.publish(s, chance(2));
    if (chance(10)) page.apply_batch(sink.take_batch());
  }
  // Brings out whatever the random steps left unpublished or waiting, or the comparison would see
  // an old copy.
  emitter.publish(s, false);
  page.apply_batch(sink.take_batch());

  Json snap = s.snapshot();
  // The message is built only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(page.gaps.empty()) << page.gaps.front();
  EXPECT_EQ(page.revision, s.revision());
  EXPECT_EQ(page.current_account, snap["current_account"]);
  EXPECT_EQ(page.accounts, snap["accounts"]);
  EXPECT_EQ(page.metrics, snap["metrics"]);
  EXPECT_EQ(page.positions, snap["positions"]);
  EXPECT_EQ(page.instruments, snap["instruments"]);
  EXPECT_EQ(page.short_locate_requests, snap["short_locate_requests"]);
  std::map<std::string, Json> prices;
  for (const auto& [symbol, quote] : snap["prices"].items()) prices[symbol] = quote;
  EXPECT_EQ(page.prices, prices);
  for (const Json& order : snap["orders"]) {
    if (!key_of(order).empty()) EXPECT_EQ(page.history[key_of(order)], order);
  }
  // Goes further than the loop above: it also covers orders that the state has stopped listing,
  // and finds any the page should not have.
  EXPECT_EQ(page.history, expected_history);
}

// To pin down a sequence that once failed, add its seed to this list.
INSTANTIATE_TEST_SUITE_P(Seeds, PageBatchStorm, ::testing::Values(1u, 2u, 3u, 42u));

}  // namespace
}  // namespace orvane::testing
