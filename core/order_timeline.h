// The latency timeline of one order sent by this client: the key press on
// the page, the command's arrival in the native layer, the order request
// written to the socket, the broker's first answer, the first fill and the
// final status.
//
// Every stage is a point on the monotonic clock, in microseconds. The page's
// key time stamp is wall-clock time; it is mapped onto the monotonic clock
// through one pair of readings of both clocks taken when the command
// arrived, so a wall-clock step during the day cannot bend the offsets. The
// wall time of the first stage is kept for display.
//
// The first mark of a stage wins; later marks are ignored (a second partial
// fill is not the first fill). Marking never blocks: stages are atomics, so
// a connector's reader thread, a blocking job and the event bridge may mark
// one timeline at the same moment. The order's identity and outcome sit
// behind a mutex held only while copying text.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/base/mutex.h"

namespace orvane {

enum class OrderStage : std::size_t { Key = 0, Command, Wire, Answer, Fill, Final };
inline constexpr std::size_t kOrderStageCount = 6;

// "key", "command", "wire", "answer", "fill", "final": the journal's column
// stems and the report's row names.
const char* stage_name(OrderStage stage);

// One reading of both clocks, in microseconds.
struct ClockPair {
  int64_t monotonic_us = 0;
  int64_t wall_us = 0;
  static ClockPair now();
};

int64_t monotonic_now_us();

// A copy of a timeline, for the journal and the page.
struct OrderLatency {
  std::string broker;
  std::string account_id;
  std::string order_id;  // the broker's order id (dxTrade: also the chain id below); empty until known
  std::string order_chain_id;
  std::string symbol;
  std::string side;
  std::string outcome;  // "filled", "cancelled", "rejected", "refused", ...; empty while working
  int64_t start_wall_ms = 0;  // wall time of the first stage (the key press when known)
  // The first stage on the monotonic clock (CLOCK_MONOTONIC, µs): comparable
  // with other processes' readings on this machine, such as a platform
  // simulator's receipt times.
  int64_t start_monotonic_us = 0;
  // Offset of each stage from the first one; absent when it did not happen.
  std::array<std::optional<int64_t>, kOrderStageCount> offsets_us{};
  uint64_t id = 0;  // this process's sequence number of the timeline
};

// What the page knows of the key press or click behind an order: its time
// stamp (epoch milliseconds) and its age when the command left the page
// (milliseconds on the page's own clock). Either may be missing.
struct KeyStamp {
  std::optional<double> time_ms;
  std::optional<double> age_ms;
};

class OrderTimeline {
 public:
  // Marks the command stage at `arrival`.
  OrderTimeline(std::string broker, std::string symbol, std::string side, ClockPair arrival = ClockPair::now());

  // The key stage from what the page knows of the key press: its time
  // stamp (epoch milliseconds) and its age when the command left the page
  // (milliseconds on the page's own monotonic clock).
  //
  // The stamp also counts the hand-off to this process, but the web
  // engine's clock is coarsened and set once from the wall clock, so it can
  // be milliseconds off ours. One up to 2 ms after the arrival counts as
  // the arrival; one later than that, or more than a minute before, is
  // ignored. The age is exact but stops short of the hand-off, so the key
  // was at least that long before the arrival: a stamp that says less is
  // the clocks' difference, and the age stands instead. Answers false when
  // neither can be used.
  bool mark_key(std::optional<double> wall_ms, std::optional<double> age_ms = std::nullopt);
  bool mark_key(const KeyStamp& key) { return mark_key(key.time_ms, key.age_ms); }

  // Answers true when this mark set the stage.
  bool mark(OrderStage stage, int64_t monotonic_us);
  bool mark(OrderStage stage) { return mark(stage, monotonic_now_us()); }
  std::optional<int64_t> at(OrderStage stage) const;

  void set_order_ids(std::string order_id, std::string order_chain_id);
  void set_account(std::string account_id);
  // Marks the final stage now and records how the order ended (first wins).
  void finish(std::string outcome, int64_t monotonic_us);
  void finish(std::string outcome) { finish(std::move(outcome), monotonic_now_us()); }

  // Whether `id` names this order (its order id or chain id).
  bool is_order(const std::string& id) const;
  // Its order id and chain id (empty until known).
  std::pair<std::string, std::string> order_ids() const;
  // How the order ended without a final stage (refused before the wire).
  void set_outcome(std::string outcome);

  OrderLatency snapshot() const;
  uint64_t id() const { return id_; }

 private:
  const uint64_t id_;
  const ClockPair arrival_;
  std::array<std::atomic<int64_t>, kOrderStageCount> stages_{};  // 0: not reached

  mutable Mutex mu_;
  std::string broker_, symbol_, side_;            // constant
  std::string account_id_ GUARDED_BY(mu_);
  std::string order_id_ GUARDED_BY(mu_);
  std::string chain_id_ GUARDED_BY(mu_);
  std::string outcome_ GUARDED_BY(mu_);
};

}  // namespace orvane
