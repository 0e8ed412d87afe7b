/*
 * Checks the path of order timings from the journal to the printed report: timelines are written
 * to SQLite, read back for one New York day, and turned into figures per broker. The logger test
 * goes through OrderLogger and its background writing, while the report test fills the file
 * directly through LatencyJournal. Both then ask new_york_day_span for the day's limits and give
 * them to read_latency_rows, whose rows latency_report_text formats. The last test covers days
 * that cannot be parsed and journals that are absent or have no latency table.
 */
#include "gui/journal/latency_report.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>

#include "gui/journal/latency_journal.h"
#include "gui/journal/order_logger.h"
#include "tests/support/temp_dir.h"

namespace orvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using orvane::testing::TempDir;

// Builds a timeline whose ids follow from the number, so 7 gives order "O7" and chain "C7". The
// offsets are in microseconds, one per stage in order, and nullopt marks a stage that has not been
// reached.
OrderLatency latency(uint64_t id, const std::string& broker, int64_t wall_ms,
                     std::array<std::optional<int64_t>, kOrderStageCount> offsets, std::string outcome = "") {
  OrderLatency l;
  l.id = id;
  l.broker = broker;
  l.account_id = "ACC-1";
  l.order_id = "O" + std::to_string(id);
  l.order_chain_id = "C" + std::to_string(id);
  l.symbol = "AAPL";
  l.side = "BUY";
  l.start_wall_ms = wall_ms;
  l.offsets_us = offsets;
  l.outcome = std::move(outcome);
  return l;
}

// 2026-03-10 14:30:00 UTC is 10:30 in New York (daylight time since 8 March).
constexpr int64_t kMorning = 1'773'153'000'000;
// Milliseconds, the same unit as start_wall_ms, so hours can be added to kMorning directly.
constexpr int64_t kHour = 3'600'000;

TEST(LatencyJournal, LoggerAddsOneRowPerTimelineAndUpdatesItAsStagesArrive) {
  TempDir dir;
  // The "sub" folder does not exist yet, so starting the logger has to create it along with the
  // file.
  fs::path db_path = dir.path() / "sub" / "orders.db";
  auto logger = OrderLogger::start(db_path);
  ASSERT_TRUE(logger.ok());
  logger->log_latency(latency(7, "dxtrade", kMorning, {0, 300, 900, std::nullopt, std::nullopt, std::nullopt}));
  logger->log_latency(latency(8, "dxtrade", kMorning + 5, {std::nullopt, 0, std::nullopt, std::nullopt,
                                                           std::nullopt, std::nullopt}, "refused"));
  // Logs id 7 a second time with the later stages filled in. It has to replace the values of the
  // first row, which is why three calls must end as two rows.
  logger->log_latency(latency(7, "dxtrade", kMorning, {0, 300, 900, 40'900, 350'000, 350'000}, "filled"));
  // The logger writes in the background, so the rows are certain to be in the file only after a
  // successful flush.
  ASSERT_TRUE(logger->flush(10s));

  auto span = new_york_day_span(std::string("2026-03-10"), std::chrono::system_clock::now());
  ASSERT_TRUE(span.ok());
  auto rows = read_latency_rows(db_path, *span);
  ASSERT_TRUE(rows.ok()) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  const OrderLatency& filled = (*rows)[0];
  EXPECT_EQ(filled.order_id, "O7");
  EXPECT_EQ(filled.order_chain_id, "C7");
  EXPECT_EQ(filled.offsets_us[3], 40'900);
  EXPECT_EQ(filled.offsets_us[5], 350'000);
  EXPECT_EQ(filled.outcome, "filled");
  const OrderLatency& refused = (*rows)[1];
  EXPECT_EQ(refused.outcome, "refused");
  // This order has no first stage, so its offsets count from the second one. The missing stage
  // must come back as empty and not as 0, since 0 is a real offset, as the next check shows.
  EXPECT_FALSE(refused.offsets_us[0]);
  EXPECT_EQ(refused.offsets_us[1], 0);
  for (std::size_t i = 2; i < kOrderStageCount; ++i) EXPECT_FALSE(refused.offsets_us[i]) << i;

  // The described orders table is still there, untouched.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT key_time FROM order_latency ORDER BY id", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // The stored text is start_wall_ms written in UTC with milliseconds: 1'773'153'000'000 becomes
  // 14:30:00.000 on 10 March. Ordering by id makes row 7 the first.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "2026-03-10T14:30:00.000Z");
  sqlite3_finalize(st);
  // Preparing is enough for this check, because SQLite refuses to prepare a query on a table that
  // does not exist.
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM orders", -1, &st, nullptr), SQLITE_OK);
  sqlite3_finalize(st);
  sqlite3_close(db);
  logger->shutdown();
}

// A journal written the way the logger writes it.
void write_fixture(const fs::path& path, const std::vector<OrderLatency>& rows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  {
    LatencyJournal journal(db);
    ASSERT_TRUE(journal.create().ok());
    for (const auto& row : rows) ASSERT_TRUE(journal.write(row).ok());
  }
  sqlite3_close(db);
}

TEST(LatencyReport, FiguresOfOneNewYorkDayPerBroker) {
  TempDir dir;
  fs::path db = dir.path() / "orders.db";
  std::vector<OrderLatency> rows;
  // dxtrade: key→wire 1, 2, 3, 4 ms; wire→answer 10 ms each; one fill 300 ms after its answer.
  for (int i = 1; i <= 4; ++i) {
    // Only the fourth order is filled, at 4'000 + 10'000 + 300'000 = 314'000 microseconds. That
    // one sample gives 300.000 ms from answer to fill and 314.000 ms from key to final.
    std::optional<int64_t> fill = i == 4 ? std::optional<int64_t>(i * 1000 + 10'000 + 300'000) : std::nullopt;
    rows.push_back(latency(i, "dxtrade", kMorning + i * kHour, {0, 200, i * 1000, i * 1000 + 10'000, fill, fill}));
  }
  // Wire minus command is 600 - 100 = 500 microseconds, shown as 0.500 ms, and answer minus wire
  // is 2'000, shown as 2.000 ms.
  rows.push_back(latency(5, "ibkr", kMorning, {0, 100, 600, 2'600, std::nullopt, std::nullopt}));
  // 23:30 the evening before in New York (03:30 UTC on the 10th): another day.
  rows.push_back(latency(6, "dxtrade", kMorning - 11 * kHour, {0, 1, 999'000, std::nullopt, std::nullopt,
                                                               std::nullopt}));
  // 23:59 in New York, 03:59 UTC on the 11th: still the 10th.
  rows.push_back(latency(7, "ibkr", kMorning + 13 * kHour + 29 * 60'000, {0, 100, 1'600, std::nullopt,
                                                                          std::nullopt, std::nullopt}));
  write_fixture(db, rows);

  auto span = new_york_day_span(std::string("2026-03-10"), std::chrono::system_clock::now());
  ASSERT_TRUE(span.ok());
  auto read = read_latency_rows(db, *span);
  ASSERT_TRUE(read.ok()) << read.error().text();
  // Seven rows were written and six belong to the day. With an even count the median is the lower
  // middle value: key to wire of 1, 2, 3 and 4 ms gives 2.000, not 2.500. The p99 of so few
  // samples equals the maximum. A span counts only orders that have both of its stages, and one
  // without samples prints dashes instead of zeros.
  EXPECT_EQ(latency_report_text(*span, *read),
            "Order latency, New York day 2026-03-10: 6 orders\n"
            "\n"
            "dxtrade (4 orders)\n"
            "span            orders   median ms      p99 ms      max ms\n"
            "key→command          4       0.200       0.200       0.200\n"
            "command→wire         4       1.800       3.800       3.800\n"
            "key→wire             4       2.000       4.000       4.000\n"
            "wire→answer          4      10.000      10.000      10.000\n"
            "answer→fill          1     300.000     300.000     300.000\n"
            "key→final            1     314.000     314.000     314.000\n"
            "\n"
            "ibkr (2 orders)\n"
            "span            orders   median ms      p99 ms      max ms\n"
            "key→command          2       0.100       0.100       0.100\n"
            "command→wire         2       0.500       1.500       1.500\n"
            "key→wire             2       0.600       1.600       1.600\n"
            "wire→answer          1       2.000       2.000       2.000\n"
            "answer→fill          0           -           -           -\n"
            "key→final            0           -           -           -\n");
}

TEST(LatencyReport, RefusesWhatItCannotRead) {
  auto now = std::chrono::system_clock::now();
  // The day must exist in the calendar and match the pattern in full: 30 February, a month without
  // its leading zero and a trailing character are all refused. The error repeats the text it was
  // given.
  for (const char* day : {"2026-02-30", "2026-3-10", "yesterday", "2026-03-10x", ""}) {
    auto span = new_york_day_span(std::string(day), now);
    ASSERT_FALSE(span.ok()) << day;
    EXPECT_EQ(span.error().text(), std::string("invalid --day (expected YYYY-MM-DD): ") + day);
  }
  // Without a day, the span is the New York day that contains the given time.
  auto today = new_york_day_span(std::nullopt, now);
  ASSERT_TRUE(today.ok());
  EXPECT_EQ(today->to_ms - today->from_ms, 24 * kHour) << today->day;

  TempDir dir;
  // The folder exists but the file does not. A plain sqlite3_open would create an empty database
  // here, so the reader has to notice the missing file itself.
  auto missing = read_latency_rows(dir.path() / "orders.db", *today);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "no order journal at " + (dir.path() / "orders.db").string());
  EXPECT_FALSE(fs::exists(dir.path() / "orders.db")) << "the report never creates the journal";

  // A journal from before the latency table existed.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "orders.db").c_str(), &db), SQLITE_OK);
  // Creates the orders table alone, so the file is a valid journal without order_latency. The
  // reader must answer with its own message for this and not with an empty list of rows.
  ASSERT_EQ(sqlite3_exec(db, kCreateOrdersTable, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto old = read_latency_rows(dir.path() / "orders.db", *today);
  ASSERT_FALSE(old.ok());
  EXPECT_NE(old.error().text().find("no order latency in"), std::string::npos) << old.error().text();
}

}  // namespace
}  // namespace orvane::gui
