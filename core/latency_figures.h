// The figures the latency report and the page's latency panel show: for each
// span between two stages of an order's timeline, the median, the 99th
// percentile and the largest value over a set of orders.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/order_timeline.h"

namespace orvane {

struct LatencySpan {
  const char* label;  // e.g. "key→wire"
  OrderStage from;
  OrderStage to;
};

// key→command, command→wire, key→wire, wire→answer, answer→fill, key→final.
const std::vector<LatencySpan>& latency_spans();

struct SpanFigures {
  std::string label;
  std::size_t count = 0;  // orders that reached both stages
  // Microseconds; absent when count is 0.
  std::optional<int64_t> median_us;
  std::optional<int64_t> p99_us;
  std::optional<int64_t> max_us;
};

// Nearest-rank percentile (0 < p <= 100) of the values; absent when empty.
std::optional<int64_t> percentile(std::vector<int64_t> values, double p);

// One entry per span of latency_spans(), in that order. Spans that run
// backwards (a clock the page got wrong) are left out of the figures.
std::vector<SpanFigures> span_figures(const std::vector<OrderLatency>& orders);

// "1.8 ms", "42 ms", "310 ms", "2.4 s", "85 µs".
std::string duration_text(int64_t us);

}  // namespace orvane
