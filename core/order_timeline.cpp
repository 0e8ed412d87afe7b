/*
 * Records when one order reached each stage and turns those times into offsets from the first. The
 * constructor marks the command's arrival, mark_key() reckons the key press backwards from it, and
 * mark() and finish() add the later stages. Stage times are atomics in which 0 means not reached;
 * ids, account and outcome share a mutex, and snapshot() gathers both into a plain copy.
 */
#include "core/order_timeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvane {

namespace {

constexpr int64_t kOldestKeyUs = 60'000'000;
// Web engines coarsen event time stamps (to a millisecond or so); a stamp
// that far after the arrival is the arrival itself.
constexpr int64_t kStampCoarsenessUs = 2'000;

uint64_t next_timeline_id() {
  // Relaxed order is enough, since the ids need only be unique and guard no other data.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

const char* stage_name(OrderStage stage) {
  // Indexed by the stage's value, so the names must keep the order of OrderStage.
  static constexpr std::array<const char*, kOrderStageCount> names = {"key",    "command", "wire",
                                                                      "answer", "fill",    "final"};
  return names[static_cast<std::size_t>(stage)];
}

int64_t monotonic_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ClockPair ClockPair::now() {
  ClockPair pair;
  pair.monotonic_us = monotonic_now_us();
  pair.wall_us = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return pair;
}

OrderTimeline::OrderTimeline(std::string broker, std::string symbol, std::string side, ClockPair arrival)
    : id_(next_timeline_id()),
      arrival_(arrival),
      broker_(std::move(broker)),
      symbol_(std::move(symbol)),
      side_(std::move(side)) {
  mark(OrderStage::Command, arrival_.monotonic_us);
}

bool OrderTimeline::mark_key(std::optional<double> wall_ms, std::optional<double> age_ms) {
  std::optional<double> by_stamp;
  if (wall_ms && std::isfinite(*wall_ms)) {
    // Positive when the key came before the arrival. A stamp 1 ms after it gives -1000, which is
    // within the tolerance and is raised to 0 below.
    double before_us = static_cast<double>(arrival_.wall_us) - *wall_ms * 1000.0;
    if (before_us >= -static_cast<double>(kStampCoarsenessUs) && before_us <= static_cast<double>(kOldestKeyUs)) {
      by_stamp = std::max(before_us, 0.0);
    }
  }
  std::optional<double> by_age;
  // The finite and range tests come before the value is used, which also keeps the later rounding
  // to int64_t within range.
  if (age_ms && std::isfinite(*age_ms) && *age_ms >= 0 && *age_ms * 1000.0 <= static_cast<double>(kOldestKeyUs)) {
    by_age = *age_ms * 1000.0;
  }
  if (!by_stamp && !by_age) return false;
  // The larger distance wins: a stamp 3 ms before the arrival with an age of 5 ms puts the key
  // 5000 µs before it.
  double before_us = std::max(by_stamp.value_or(0.0), by_age.value_or(0.0));
  return mark(OrderStage::Key, arrival_.monotonic_us - static_cast<int64_t>(std::llround(before_us)));
}

bool OrderTimeline::mark(OrderStage stage, int64_t monotonic_us) {
  if (monotonic_us == 0) monotonic_us = 1;  // 0 means "not reached"
  int64_t expected = 0;
  // The exchange succeeds only while the slot still holds 0, so of several threads marking one
  // stage exactly one gets true and its time stays.
  return stages_[static_cast<std::size_t>(stage)].compare_exchange_strong(expected, monotonic_us,
                                                                          std::memory_order_acq_rel);
}

std::optional<int64_t> OrderTimeline::at(OrderStage stage) const {
  int64_t v = stages_[static_cast<std::size_t>(stage)].load(std::memory_order_acquire);
  if (v == 0) return std::nullopt;
  return v;
}

void OrderTimeline::set_order_ids(std::string order_id, std::string order_chain_id) {
  MutexLock lock(mu_);
  order_id_ = std::move(order_id);
  chain_id_ = std::move(order_chain_id);
}

void OrderTimeline::set_account(std::string account_id) {
  MutexLock lock(mu_);
  account_id_ = std::move(account_id);
}

void OrderTimeline::finish(std::string outcome, int64_t monotonic_us) {
  // Losing the race for the final stage also drops the outcome, so a late second ending cannot
  // replace the first one's text.
  if (!mark(OrderStage::Final, monotonic_us)) return;
  MutexLock lock(mu_);
  outcome_ = std::move(outcome);
}

bool OrderTimeline::is_order(const std::string& id) const {
  // Ids are empty until known, so an empty `id` would otherwise match an order that has none yet.
  if (id.empty()) return false;
  MutexLock lock(mu_);
  return id == order_id_ || id == chain_id_;
}

std::pair<std::string, std::string> OrderTimeline::order_ids() const {
  MutexLock lock(mu_);
  return {order_id_, chain_id_};
}

// Unlike finish(), this overwrites whatever outcome is there and marks no stage.
void OrderTimeline::set_outcome(std::string outcome) {
  MutexLock lock(mu_);
  outcome_ = std::move(outcome);
}

OrderLatency OrderTimeline::snapshot() const {
  OrderLatency out;
  out.id = id_;
  out.broker = broker_;
  out.symbol = symbol_;
  out.side = side_;
  {
    MutexLock lock(mu_);
    out.account_id = account_id_;
    out.order_id = order_id_;
    out.order_chain_id = chain_id_;
    out.outcome = outcome_;
  }
  std::array<std::optional<int64_t>, kOrderStageCount> points;
  // The stages are read once into `points`, so marks that arrive meanwhile cannot make the offsets
  // disagree with `first`.
  for (std::size_t i = 0; i < kOrderStageCount; ++i) points[i] = at(static_cast<OrderStage>(i));
  // The key press when the page sent it, else the command's arrival.
  int64_t first = points[0].value_or(arrival_.monotonic_us);
  // With the key at 1000, the command at 4000 and the wire at 4700, the offsets are 0, 3000 and
  // 3700; stages not reached stay absent.
  for (std::size_t i = 0; i < kOrderStageCount; ++i) {
    if (points[i]) out.offsets_us[i] = *points[i] - first;
  }
  // Moves the arrival's wall time back by the monotonic gap to the first stage, then cuts
  // microseconds to milliseconds. Without a key stage the gap is 0.
  out.start_wall_ms = (arrival_.wall_us - (arrival_.monotonic_us - first)) / 1000;
  out.start_monotonic_us = first;
  return out;
}


}  // namespace orvane
