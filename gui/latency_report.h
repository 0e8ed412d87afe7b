// orvane-gui --latency-report: the per-span median, 99th percentile and
// largest value of one New York trading day's orders, read from the
// order_latency table of the order journal, as a plain-text table per
// broker.
//
// Reads the database read-only; never creates or changes it. Errors (no
// journal, no table, a day that is not YYYY-MM-DD) are answered as values.
// Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/order_timeline.h"

namespace orvane::gui {

struct DaySpan {
  std::string day;  // YYYY-MM-DD
  int64_t from_ms = 0;
  int64_t to_ms = 0;  // exclusive
};

// The New York calendar day `day` (YYYY-MM-DD), or the one holding `now`
// when absent, as epoch milliseconds. Configuration error for a bad text.
Result<DaySpan> new_york_day(const std::optional<std::string>& day, std::chrono::system_clock::time_point now);

// The journal's rows whose first stage lies in the span, oldest first.
Result<std::vector<OrderLatency>> read_latency_rows(const std::filesystem::path& db, const DaySpan& span);

// The report text for these rows.
std::string latency_report_text(const DaySpan& span, const std::vector<OrderLatency>& rows);

// The whole option: the report of `day` (today in New York when absent)
// from the journal beside the configuration file, on standard output; an
// error line on standard error. Answers the process exit status.
int print_latency_report(const std::optional<std::string>& day);

}  // namespace orvane::gui
