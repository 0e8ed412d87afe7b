/*
 * Turns per-order stage offsets into summary figures and prints durations with a fitting unit.
 * span_figures() takes the spans from latency_spans(), collects each span's differences over the
 * orders and passes them to percentile() twice. No state changes between calls; the span table is
 * built once, on first use.
 */
#include "core/latency_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvane {

const std::vector<LatencySpan>& latency_spans() {
  using S = OrderStage;
  static const std::vector<LatencySpan> spans = {
      {"key→command", S::Key, S::Command}, {"command→wire", S::Command, S::Wire},
      {"key→wire", S::Key, S::Wire},       {"wire→answer", S::Wire, S::Answer},
      {"answer→fill", S::Answer, S::Fill}, {"key→final", S::Key, S::Final},
  };
  return spans;
}

// Takes the values by copy because it sorts them, which leaves the caller's order alone.
std::optional<int64_t> percentile(std::vector<int64_t> values, double p) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  // With 4 values, p = 50 gives rank 2, the second smallest, and p = 99 gives ceil(3.96) = 4, the
  // largest.
  auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  // Ranks count from 1, so a rank of 0 would make the index below wrap around.
  rank = std::clamp<std::size_t>(rank, 1, values.size());
  return values[rank - 1];
}

std::vector<SpanFigures> span_figures(const std::vector<OrderLatency>& orders) {
  std::vector<SpanFigures> out;
  for (const LatencySpan& span : latency_spans()) {
    std::vector<int64_t> values;
    for (const OrderLatency& order : orders) {
      const auto& from = order.offsets_us[static_cast<std::size_t>(span.from)];
      const auto& to = order.offsets_us[static_cast<std::size_t>(span.to)];
      // An order missing either stage adds nothing to this span but may still count in others.
      if (from && to && *to >= *from) values.push_back(*to - *from);
    }
    SpanFigures figures;
    figures.label = span.label;
    figures.count = values.size();
    figures.median_us = percentile(values, 50);
    figures.p99_us = percentile(values, 99);
    if (!values.empty()) figures.max_us = *std::max_element(values.begin(), values.end());
    out.push_back(std::move(figures));
  }
  return out;
}

std::string duration_text(int64_t us) {
  char buf[32];
  double v = static_cast<double>(us);
  if (us < 1000) {
    std::snprintf(buf, sizeof buf, "%lld µs", static_cast<long long>(us));
  } else if (us < 10'000) {
    std::snprintf(buf, sizeof buf, "%.1f ms", v / 1000.0);
  } else if (us < 10'000'000) {
    std::snprintf(buf, sizeof buf, "%.0f ms", v / 1000.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f s", v / 1e6);
  }
  return buf;
}

}  // namespace orvane
