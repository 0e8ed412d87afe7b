// Scripted stand-ins for the outside world of the shell: a broker
// handle whose answers the test sets, a streamer whose events the test
// pushes, an in-memory secret store and a sink that records page events.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/broker.h"
#include "core/config/credentials.h"
#include "gui/bridge_api.h"
#include "tests/support/eventually.h"

namespace orvane::testing {

using namespace std::chrono_literals;

// --- records --------------------------------------------------------------------

inline Account account(std::string id, std::optional<bool> paper) {
  Account a;
  a.id = std::move(id);
  a.paper_money = paper;
  return a;
}

inline Position position(std::string symbol, std::optional<double> quantity, std::string code = "") {
  Position p;
  p.symbol = std::move(symbol);
  p.quantity = quantity;
  // Without a code the position has no key at all; with one, only the second part of the key is
  // filled and the first stays empty.
  if (!code.empty()) p.position_key = PositionKey{std::nullopt, code};
  return p;
}

// Side and quantity are fixed at BUY 10. The caller picks id, version and status, so a test can
// build the same order again with a higher version.
inline Order order(std::string id, int64_t version, std::string status = "WORKING") {
  Order o;
  o.order_id = std::move(id);
  o.version = version;
  o.status = std::move(status);
  o.side = "BUY";
  o.quantity = 10;
  return o;
}

// Leaving out the fields gives an instrument without a field map, which is not the same as one
// with an empty map.
inline Instrument instrument(std::string id, std::string symbol, std::string description = "",
                             std::optional<std::map<std::string, std::string>> fields = std::nullopt) {
  Instrument i;
  i.id = std::move(id);
  i.symbol = std::move(symbol);
  i.description = std::move(description);
  i.additional_fields = std::move(fields);
  return i;
}

// A state as a connector hands it over: account A1 (paper) current.
inline AppState connected_state(std::string current = "A1") {
  // The three accounts cover the three values of the paper flag: true, false and unknown.
  std::vector<Account> accounts{account("A1", true), account("A2", false), account("A3", std::nullopt)};
  std::optional<Account> chosen;
  for (const Account& a : accounts) {
    // An id outside A1 to A3 matches nothing, which gives a connected state with no current
    // account. The choice is a copy, so it stays valid when the list is moved below.
    if (a.id == current) chosen = a;
  }
  AppState s(std::move(chosen), std::move(accounts));
  s.mark_connected();
  return s;
}

// --- secret store -----------------------------------------------------------------

class MemoryStore final : public SecretStore {
 public:
  // A missing entry is an error carrying kNoEntryDescription, not an empty secret.
  Result<std::string> read(std::string_view service, std::string_view entry) const override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = secrets_.find(key(service, entry));
    if (it == secrets_.end()) return Error::configuration(std::string(kNoEntryDescription));
    return it->second;
  }
  // The refusal is tested first, so an empty secret offered to a locked store reports the lock.
  // Writing an existing entry replaces it. The method is const by its interface, hence the mutable
  // map.
  Status write(std::string_view service, std::string_view entry, std::string_view secret) const override {
    std::lock_guard<std::mutex> lock(mu_);
    if (refuse_writes) return Error::configuration("store is locked");
    if (secret.empty()) return Error::configuration("empty secret");
    secrets_[key(service, entry)] = std::string(secret);
    return {};
  }
  // The test's own look into the store. It searches under kCredentialService only, so a secret
  // written for another service does not show here.
  std::optional<std::string> get(std::string_view entry) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = secrets_.find(key(kCredentialService, entry));
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
  }
  // A plain bool that the test sets without the mutex, so change it while no command is writing.
  bool refuse_writes = false;

 private:
  static std::string key(std::string_view s, std::string_view e) { return std::string(s) + ":" + std::string(e); }
  mutable std::mutex mu_;
  mutable std::map<std::string, std::string> secrets_;
};

// --- page events ---------------------------------------------------------------------

class RecordingSink final : public gui::EventSink {
 public:
  struct Event {
    std::string name;
    Json payload;
  };

  // Waiters are woken after the inner scope has released the mutex, so they need not block on it
  // again at once.
  void emit(const std::string& event, const Json& payload) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back({event, payload});
    }
    cv_.notify_all();
  }

  // Returns a copy, so callers can walk it while more events arrive. names() and named() build on
  // this and must not lock the mutex themselves, since std::mutex is not recursive.
  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Event& e : events()) out.push_back(e.name);
    return out;
  }
  std::vector<Event> named(const std::string& name) const {
    std::vector<Event> out;
    for (const Event& e : events()) {
      if (e.name == name) out.push_back(e);
    }
    return out;
  }
  // Waits until at least `n` events were emitted.
  bool wait_count(std::size_t n, std::chrono::milliseconds timeout = 5s) const {
    std::unique_lock<std::mutex> lock(mu_);
    // The condition is tested before the first wait, so events emitted earlier count too and the
    // call returns at once. False means the timeout passed first.
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }
  // Restarts the count that wait_count() uses. An event that an earlier command emits late still
  // lands in the new list.
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    events_.clear();
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Event> events_;
};

// --- broker -----------------------------------------------------------------------------

using PlacedOrder = OrderTerms;

// Answers what the test put in its fields; records every call. Set the
// fields before the command runs (the runtime's queues order the access).
class FakeBroker final : public BrokerHandle {
 public:
  Result<std::string> place_result = std::string("ORDER-1");
  Result<std::string> cancel_result = std::string("cancelled");
  // Chain ids whose cancel the broker refuses with this error instead.
  std::map<std::string, Error> refused_cancels;
  Result<std::string> close_result = std::string("closed");
  Result<std::vector<SymbolSuggest>> suggest_result = std::vector<SymbolSuggest>{};
  // Instrument lookups fail unless the test scripts an answer, unlike the other results here,
  // which default to success.
  Result<Instrument> info_result = Error::http("HTTP 404 from /api/instruments/info: ");
  Status switch_result;
  Status subscribe_result;
  Result<std::vector<Position>> positions_result = std::vector<Position>{};
  Result<std::vector<Order>> orders_result = std::vector<Order>{};
  Status history_result;
  Result<std::string> locate_result = std::string("LOC-1");
  std::string throw_in;  // the operation that throws instead of answering
  bool pulls = true;     // false: lists come only by push, as with dxTrade

  // The call is recorded before a scripted throw, so calls() shows it while placed() does not. A
  // scripted error result still adds the terms to placed().
  Result<std::string> place_order(const OrderTerms& terms) override {
    record("place_order", terms.symbol);
    maybe_throw("place_order");
    // Taken only now because record() locks the same mutex and would deadlock under it.
    std::lock_guard<std::mutex> lock(mu_);
    placed_.push_back(terms);
    return place_result;
  }
  Result<std::string> cancel_order(const std::string& account_id, const std::string& chain) override {
    record("cancel_order", account_id + "/" + chain);
    // Refusal goes by chain id alone, so a test cancelling several orders can make one fail while
    // the rest get cancel_result.
    if (auto refused = refused_cancels.find(chain); refused != refused_cancels.end()) return refused->second;
    return cancel_result;
  }
  Result<std::string> close_position(const std::string& code, const std::string& symbol) override {
    record("close_position", code + "/" + symbol);
    return close_result;
  }
  Result<std::vector<SymbolSuggest>> search_symbol(const std::string& query) override {
    record("search_symbol", query);
    return suggest_result;
  }
  Result<Instrument> get_instrument_info(const std::string& symbol) override {
    record("get_instrument_info", symbol);
    return info_result;
  }
  Status switch_account(const std::string& account_id) override {
    record("switch_account", account_id);
    return switch_result;
  }
  Status subscribe_quotes(const std::vector<std::string>& symbols) override {
    std::string joined;
    // Symbols keep their order: AAPL and MSFT are recorded as "subscribe_quotes(AAPL,MSFT)", an
    // empty list as "subscribe_quotes()".
    for (const auto& s : symbols) joined += (joined.empty() ? "" : ",") + s;
    record("subscribe_quotes", joined);
    return subscribe_result;
  }
  Status unsubscribe_quotes(const std::vector<std::string>& symbols) override {
    std::string joined;
    for (const auto& s : symbols) joined += (joined.empty() ? "" : ",") + s;
    record("unsubscribe_quotes", joined);
    // Has no scripted result: dropping quotes succeeds every time.
    return {};
  }
  Result<std::vector<Position>> get_positions() override {
    record("get_positions", "");
    maybe_throw("get_positions");
    return positions_result;
  }
  Result<std::vector<Order>> get_orders() override {
    record("get_orders", "");
    return orders_result;
  }
  bool pulls_positions_and_orders() const override { return pulls; }
  std::string broker_name() const override { return "dxtrade"; }
  // The range is kept twice, as text in calls() to show its place among other calls and as numbers
  // in history_requests() for comparing bounds. Both are stored even when the scripted status is
  // an error.
  Status request_order_history(int64_t from_ms, int64_t to_ms) override {
    record("request_order_history", std::to_string(from_ms) + ".." + std::to_string(to_ms));
    std::lock_guard<std::mutex> lock(mu_);
    history_.emplace_back(from_ms, to_ms);
    return history_result;
  }
  // Request, accept and decline all answer with locate_result, so a test wanting different answers
  // must change it between the calls.
  Result<std::string> request_short_locate(const std::string& symbol, int64_t quantity,
                                           const std::string& destination) override {
    record("request_short_locate", symbol + "/" + std::to_string(quantity) + "/" + destination);
    return locate_result;
  }
  Result<std::string> accept_short_locate(const std::string& id) override {
    record("accept_short_locate", id);
    return locate_result;
  }
  Result<std::string> decline_short_locate(const std::string& id) override {
    record("decline_short_locate", id);
    return locate_result;
  }
  void disconnect() override { record("disconnect", ""); }

  // "name(args)" of every call, in order.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  std::vector<PlacedOrder> placed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return placed_;
  }
  std::vector<std::pair<int64_t, int64_t>> history_requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return history_;
  }

 private:
  // Locks for itself, so no caller may hold the mutex. It runs first in each recorded operation,
  // which keeps refused and failed calls in the list.
  void record(const std::string& name, const std::string& args) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(name + "(" + args + ")");
  }
  // Consulted by place_order and get_positions only; any other name in throw_in has no effect.
  void maybe_throw(const std::string& name) {
    if (throw_in == name) throw std::runtime_error(name + " blew up");
  }

  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  std::vector<PlacedOrder> placed_;
  std::vector<std::pair<int64_t, int64_t>> history_;
};

// The streaming side: start() opens the channel and a streaming thread that
// forwards what the test push()es. end_stream() lets the thread end (the
// bridge then sees the channel disconnected). The thread also ends when the
// bridge drops its receiver, which bridge_gone() reports.
class FakeStreamer final : public BrokerStreamer {
 public:
  // Held jointly by the streamer, its thread and the test's StreamControl, so it outlives
  // whichever goes first. The atomics are flags the test can read without taking the mutex.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<BrokerEvent> feed;  // guarded by mu
    bool ended = false;             // guarded by mu
    std::atomic<bool> started{false};
    std::atomic<bool> receiver_gone{false};
    std::atomic<bool> thread_done{false};
  };

  FakeStreamer() : shared_(std::make_shared<Shared>()) {}
  // Must be set before start(). A refused start opens no channel and leaves the started flag
  // false.
  bool fail_start = false;

  Result<EventStream> start() override {
    if (fail_start) return Error::websocket("stream refused");
    auto [sender, receiver] = make_channel<BrokerEvent>();
    shared_->started = true;
    // The thread captures the shared state and the sender but not the streamer, so the streamer
    // may be destroyed while it runs. The handle goes to the caller inside the EventStream, and
    // the caller has to join it.
    std::thread thread([shared = shared_, sender = std::move(sender)] { pump(*shared, sender); });
    return EventStream{std::move(receiver), std::move(thread)};
  }

  std::shared_ptr<Shared> shared() const { return shared_; }

 private:
  // The mutex is held except while waiting, also during the sends, so a push() made meanwhile
  // blocks until the current batch is out.
  static void pump(Shared& s, const EventSender& sender) {
    std::unique_lock<std::mutex> lock(s.mu);
    for (;;) {
      // The 10 ms limit matters: nobody signals the condition variable when the receiver is
      // dropped, so an idle thread has to wake by itself to notice.
      s.cv.wait_for(lock, 10ms, [&] { return !s.feed.empty() || s.ended; });
      std::vector<BrokerEvent> batch;
      // Takes the whole feed in push order and leaves it empty for the next round.
      batch.swap(s.feed);
      for (BrokerEvent& e : batch) sender.send(std::move(e));
      if (!sender.receiver_alive()) {
        s.receiver_gone = true;
        break;
      }
      // Tested after the batch was sent, so events pushed before end_stream() are still forwarded.
      if (s.ended && s.feed.empty()) break;
    }
    // Set on both ways out of the loop. The sender is destroyed only after this function returns,
    // so the flag can be true slightly before the channel closes.
    s.thread_done = true;
  }

  std::shared_ptr<Shared> shared_;
};

// The test's side of a FakeStreamer after it was handed to the shell.
class StreamControl {
 public:
  explicit StreamControl(std::shared_ptr<FakeStreamer::Shared> s) : s_(std::move(s)) {}
  void push(BrokerEvent e) {
    {
      std::lock_guard<std::mutex> lock(s_->mu);
      // Events may be pushed before the stream starts; they wait in the feed until the thread
      // picks them up.
      s_->feed.push_back(std::move(e));
    }
    s_->cv.notify_all();
  }
  void end_stream() {
    {
      std::lock_guard<std::mutex> lock(s_->mu);
      s_->ended = true;
    }
    s_->cv.notify_all();
  }
  bool started() const { return s_->started; }
  // True once the bridge has dropped its receiver (it ended).
  bool wait_bridge_gone(std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls, as the flag has no condition variable. The streaming thread may need 10 ms to notice
    // a dropped receiver, so a timeout should be well above that.
    while (std::chrono::steady_clock::now() < deadline) {
      if (s_->receiver_gone) return true;
      std::this_thread::sleep_for(5ms);
    }
    // One last look catches a flag set during the final sleep, and turns a zero timeout into a
    // single check.
    return s_->receiver_gone;
  }

 private:
  std::shared_ptr<FakeStreamer::Shared> s_;
};

}  // namespace orvane::testing
