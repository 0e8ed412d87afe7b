/*
 * Produces a plain-text latency table for one day of orders. print_latency_report() runs the
 * chain: day to time span, environment to journal path, database to rows, rows to text on standard
 * output; the first failure ends it with status 1. read_latency_rows() opens its own connection
 * for each call and closes it on return. latency_report_text() needs only the rows, which it
 * groups by broker before asking span_figures() for the numbers.
 */
#include "gui/journal/latency_report.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "core/latency_figures.h"
#include "gui/journal/order_logger.h"

namespace orvane::gui {

namespace {

// The span is half-open: a row exactly at ?2 belongs to the next span, so adjacent days never
// share an order. id settles the order of equal times. row_of() depends on these column positions.
const char* const kSelectDay =
    "SELECT broker, account_id, order_id, order_chain_id, symbol, side, key_time_ms,"
    " key_us, command_us, wire_us, answer_us, fill_us, final_us, outcome"
    " FROM order_latency WHERE key_time_ms >= ?1 AND key_time_ms < ?2 ORDER BY key_time_ms, id";

// NULL becomes empty text, the reverse of how the journal stores it. The text is copied because
// SQLite's pointer does not survive the next step.
std::string column_text(sqlite3_stmt* stmt, int i) {
  const unsigned char* text = sqlite3_column_text(stmt, i);
  return text ? reinterpret_cast<const char*>(text) : "";
}

OrderLatency row_of(sqlite3_stmt* stmt) {
  OrderLatency row;
  row.broker = column_text(stmt, 0);
  row.account_id = column_text(stmt, 1);
  row.order_id = column_text(stmt, 2);
  row.order_chain_id = column_text(stmt, 3);
  row.symbol = column_text(stmt, 4);
  row.side = column_text(stmt, 5);
  row.start_wall_ms = sqlite3_column_int64(stmt, 6);
  for (std::size_t i = 0; i < kOrderStageCount; ++i) {
    // Stage 0 reads column 7 (key_us) and stage 5 column 12 (final_us), just before the outcome at
    // 13.
    int at = 7 + static_cast<int>(i);
    // sqlite3_column_int64 answers 0 for NULL, so without the type check a stage not reached would
    // look like one reached at once.
    if (sqlite3_column_type(stmt, at) != SQLITE_NULL) row.offsets_us[i] = sqlite3_column_int64(stmt, at);
  }
  row.outcome = column_text(stmt, 13);
  return row;
}

// Microseconds to milliseconds with three decimals: 1234 shows as 1.234, an absent value as a
// dash.
std::string ms_text(const std::optional<int64_t>& us) {
  if (!us) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(*us) / 1000.0);
  return buf;
}

std::string padded(const std::string& text, std::size_t width, bool left) {
  // Labels hold a two-byte arrow that shows as one column.
  std::size_t shown = 0;
  // Skips UTF-8 continuation bytes (10xxxxxx), so 15 bytes holding one two-byte character count as
  // 14 columns.
  for (unsigned char c : text) shown += (c & 0xC0) != 0x80;
  // The comparison keeps the unsigned subtraction from wrapping; text wider than the column is
  // left uncut.
  std::string pad(width > shown ? width - shown : 0, ' ');
  return left ? text + pad : pad + text;
}

}  // namespace

Result<std::vector<OrderLatency>> read_latency_rows(const std::filesystem::path& db_path, const DaySpan& span) {
  std::error_code ec;
  // With ec, exists() reports trouble as false instead of throwing.
  if (!std::filesystem::exists(db_path, ec)) return Error::io("no order journal at " + db_path.string());
  sqlite3* db = nullptr;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(nullptr, sqlite3_close);
  int opened = sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // SQLite usually hands out a handle even when opening fails, so the guard takes it before the
  // result is checked; the error text is read through it.
  guard.reset(db);
  if (opened != SQLITE_OK) return Error::io("cannot open " + db_path.string() + ": " + sqlite3_errmsg(db));
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, kSelectDay, -1, &stmt, nullptr) != SQLITE_OK) {
    return Error::io("no order latency in " + db_path.string() + ": " + sqlite3_errmsg(db));
  }
  // Declared after the connection's guard and so destroyed first: sqlite3_close refuses to close
  // while a statement is still open.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(stmt, sqlite3_finalize);
  sqlite3_bind_int64(stmt, 1, span.from_ms);
  sqlite3_bind_int64(stmt, 2, span.to_ms);
  std::vector<OrderLatency> rows;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) rows.push_back(row_of(stmt));
  // Any other ending means the read broke off, and the rows gathered so far are dropped rather
  // than reported as the full day.
  if (rc != SQLITE_DONE) return Error::io("reading " + db_path.string() + ": " + sqlite3_errmsg(db));
  return rows;
}

std::string latency_report_text(const DaySpan& span, const std::vector<OrderLatency>& rows) {
  std::ostringstream out;
  out << "Order latency, New York day " << span.day << ": " << rows.size() << (rows.size() == 1 ? " order" : " orders")
      << "\n";
  // The map puts brokers in name order; within a broker the rows keep their incoming order.
  std::map<std::string, std::vector<OrderLatency>> by_broker;
  for (const OrderLatency& row : rows) by_broker[row.broker].push_back(row);
  for (const auto& [broker, orders] : by_broker) {
    out << "\n" << broker << " (" << orders.size() << (orders.size() == 1 ? " order" : " orders") << ")\n";
    // The widths must match those of the figure rows below, or the columns no longer line up.
    out << padded("span", 14, true) << padded("orders", 8, false) << padded("median ms", 12, false)
        << padded("p99 ms", 12, false) << padded("max ms", 12, false) << "\n";
    for (const SpanFigures& f : span_figures(orders)) {
      out << padded(f.label, 14, true) << padded(std::to_string(f.count), 8, false)
          << padded(ms_text(f.median_us), 12, false) << padded(ms_text(f.p99_us), 12, false)
          << padded(ms_text(f.max_us), 12, false) << "\n";
    }
  }
  return out.str();
}

int print_latency_report(const std::optional<std::string>& day, const ShellEnv& env) {
  auto fail = [](const Error& error) {
    std::fprintf(stderr, "orvane-gui: %s\n", error.text().c_str());
    return 1;
  };
  Result<DaySpan> span = new_york_day_span(day, env.clock());
  if (!span) return fail(span.error());
  Result<std::filesystem::path> journal = env.home_file(kOrderJournalFile);
  if (!journal) return fail(journal.error());
  Result<std::vector<OrderLatency>> rows = read_latency_rows(journal.value(), *span);
  if (!rows) return fail(rows.error());
  // A day without orders is no failure: it prints the heading with 0 orders and answers 0.
  std::fputs(latency_report_text(*span, *rows).c_str(), stdout);
  return 0;
}

}  // namespace orvane::gui
