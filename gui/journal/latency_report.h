// orvane-gui --latency-report: the per-span median, 99th percentile and
// largest value of one New York trading day's orders, read from the
// order_latency table of the order journal, as a plain-text table per
// broker.
//
// Reads the database read-only; never creates or changes it. Errors (no
// journal, no table, a day that is not YYYY-MM-DD) are answered as values.
// Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/order_timeline.h"
#include "gui/new_york_day.h"
#include "gui/shell_env.h"

namespace orvane::gui {

// The journal's rows whose first stage lies in the span, oldest first.
Result<std::vector<OrderLatency>> read_latency_rows(const std::filesystem::path& db, const DaySpan& span);

// The report text for these rows.
std::string latency_report_text(const DaySpan& span, const std::vector<OrderLatency>& rows);

// The whole option: the report of `day` (today in New York by `env`'s
// clock when absent) from the journal beside `env`'s configuration file,
// on standard output; an error line on standard error. Answers the process
// exit status.
int print_latency_report(const std::optional<std::string>& day, const ShellEnv& env);

}  // namespace orvane::gui
