/*
 * Runs the order journal end to end: the tests start OrderLogger on a SQLite file, hand it batches
 * of orders and read the rows back through Db, a second connection to the same file. Rows are
 * written on the logger's own thread, so a test has to flush, or wait for the shutdown message,
 * before it reads. The fixture gives each run its own directory, and log_all covers the plain
 * start, log and flush sequence. The other tests drive the logger themselves to check shutdown, a
 * failed start, a locked database and a long queue.
 */
#include "gui/journal/order_logger.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/support/stderr_capture.h"

namespace orvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Row {
  // Optional so that SQL NULL stays apart from an empty text or a 0; the checks on missing ids and
  // on final_status depend on that.
  std::optional<std::string> account_id, order_id, status, raw_json;
  std::optional<int64_t> version, final_status;
  std::optional<double> quantity;
};

class Db {
 public:
  // The logger's thread may still be closing its connection; wait for its locks.
  explicit Db(const fs::path& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    sqlite3_busy_timeout(db_, 5000);
  }
  // SQLite refuses to close a connection that still has open statements, which is why rows() and
  // scalar() finalize theirs before returning.
  ~Db() { sqlite3_close(db_); }

  // Sorted by id, so tests can address rows by position.
  std::vector<Row> rows() {
    std::vector<Row> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_,
                       "SELECT account_id, order_id, status, raw_json, version, final_status, quantity "
                       "FROM orders ORDER BY id",
                       -1, &st, nullptr);
    // If the prepare failed, st stays null: this reports SQLite's message, the loop below gets no
    // row, and finalizing null does nothing.
    EXPECT_NE(st, nullptr) << sqlite3_errmsg(db_);
    while (sqlite3_step(st) == SQLITE_ROW) {
      Row r;
      auto text = [&](int c) -> std::optional<std::string> {
        if (sqlite3_column_type(st, c) == SQLITE_NULL) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
      };
      // sqlite3_column_int64 turns NULL into 0, which would make an unknown final_status look like
      // false, so the type is checked first.
      auto integer = [&](int c) -> std::optional<int64_t> {
        if (sqlite3_column_type(st, c) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_int64(st, c);
      };
      r.account_id = text(0);
      r.order_id = text(1);
      r.status = text(2);
      r.raw_json = text(3);
      r.version = integer(4);
      r.final_status = integer(5);
      if (sqlite3_column_type(st, 6) != SQLITE_NULL) r.quantity = sqlite3_column_double(st, 6);
      out.push_back(r);
    }
    sqlite3_finalize(st);
    return out;
  }

  bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  // First column of the first row as text. No row and a NULL both come back as an empty string.
  // The text is copied before the finalize, which ends the life of SQLite's pointer.
  std::string scalar(const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    std::string v;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) {
      v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return v;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Only the id, version and final flag vary, as the tests on replacing and NULLs need; the rest is
// fixed, and the quantity of 100 is checked later.
Order order(std::optional<std::string> id, std::optional<int64_t> version, std::optional<bool> final_status = {}) {
  Order o;
  o.order_id = std::move(id);
  o.version = version;
  o.final_status = final_status;
  o.instrument = "AAPL";
  o.side = "BUY";
  o.order_type = "LIMIT";
  o.status = "WORKING";
  o.quantity = 100;
  o.limit_price = 187.5;
  return o;
}

class OrderLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory of its own each run: the logger's thread of a previous
    // run may still be closing its database (and removing its -wal file by
    // name) when the next run starts.
    static int run = 0;
    // The process id separates parallel runs, the test name separates tests, and the counter
    // separates repeats inside one process.
    dir_ = fs::temp_directory_path() / ("orvane-logger-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                        std::to_string(++run));
    fs::remove_all(dir_);
    // "nested" is not created here, so the logger has to make the directories itself.
    db_path_ = dir_ / "nested" / "orders.db";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Logs the batches, then flushes so the rows are there to read.
  void log_all(const std::vector<std::pair<std::string, std::vector<Order>>>& batches) {
    auto logger = OrderLogger::start(db_path_);
    // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
    ASSERT_TRUE(logger.ok());
    for (const auto& [account, orders] : batches) logger->log_orders(account, orders);
    ASSERT_TRUE(logger->flush(5s));
  }

  fs::path dir_, db_path_;
};

TEST_F(OrderLoggerTest, CreatesTheTableAsSpecifiedInWalMode) {
  log_all({});
  Db db(db_path_);
  EXPECT_EQ(db.scalar("PRAGMA journal_mode;"), "wal");
  // SQLite keeps the statement without IF NOT EXISTS and without the closing semicolon. The
  // expected text therefore drops its last character and swaps its first 27, the length of "CREATE
  // TABLE IF NOT EXISTS " (13 + 14), for "CREATE TABLE ".
  EXPECT_EQ(db.scalar("SELECT sql FROM sqlite_master WHERE name = 'orders'"),
            std::string(kCreateOrdersTable).substr(0, std::string(kCreateOrdersTable).size() - 1)
                .replace(0, 27, "CREATE TABLE "));
  // These searches include the spacing, so re-indenting the SQL constants breaks them.
  EXPECT_NE(std::string(kCreateOrdersTable).find("            transaction_time TEXT,\n"), std::string::npos);
  EXPECT_NE(std::string(kCreateOrdersTable).find("            logged_at        TEXT NOT NULL DEFAULT (datetime('now')),\n"),
            std::string::npos);
  EXPECT_NE(std::string(kInsertOrder).find("        ) VALUES (\n            ?1, ?2, ?3"), std::string::npos);
}

TEST_F(OrderLoggerTest, ReplacesBySameVersionAndAccumulatesWithoutIds) {
  log_all({
      {"ACC-1", {order("o1", 1), order("o1", 1)}},      // same version twice: one row
      {"ACC-1", {order("o1", 2)}},                      // new version: new row
      {"ACC-1", {order(std::nullopt, 1), order(std::nullopt, 1)}},  // NULL ids never conflict
      {"ACC-1", {}},                                    // nothing to write
  });
  Db db(db_path_);
  auto rows = db.rows();
  // Five orders went in: the repeated o1 version 1 leaves one row, version 2 adds one and the two
  // without ids add two, 1 + 1 + 2 = 4.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].order_id, "o1");
  EXPECT_EQ(rows[0].version, 1);
  EXPECT_EQ(rows[1].version, 2);
  EXPECT_FALSE(rows[2].order_id.has_value());
  EXPECT_FALSE(rows[3].order_id.has_value());
}

TEST_F(OrderLoggerTest, StoresTheBatchAccountAndTheOrderAsThePageSeesIt) {
  Order o = order("o7", 3, true);
  // Differs from the batch account, so the check on account_id shows which of the two was stored.
  o.account = "OTHER";
  log_all({{"ACC-9", {o, order("o8", 1, false), order("o9", 1)}}});
  Db db(db_path_);
  auto rows = db.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].account_id, "ACC-9");
  EXPECT_EQ(rows[0].raw_json, dump_json(to_json(o)));
  EXPECT_EQ(rows[0].quantity, 100.0);
  struct Case { size_t row; std::optional<int64_t> final_status; };
  // The flag has three stored forms: true is 1, false is 0 and absent is NULL.
  for (Case c : {Case{0, 1}, Case{1, 0}, Case{2, std::nullopt}}) {
    EXPECT_EQ(rows[c.row].final_status, c.final_status) << "row " << c.row;
  }
}

TEST_F(OrderLoggerTest, WritesTheQueuedBatchBeforeShuttingDown) {
  testing::StderrCapture err;
  {
    auto logger = OrderLogger::start(db_path_);
    ASSERT_TRUE(logger.ok());
    std::vector<Order> batch;
    for (int i = 0; i < 200; ++i) batch.push_back(order("o" + std::to_string(i), 1));
    logger->log_orders("A", batch);
    logger->shutdown();
  }  // nothing left to wait on: the thread alone decides what gets written
  // The message names this run's database, so a late shutdown line from an earlier test's thread,
  // which would come before it, is not taken for this one.
  const std::string started = "[order-logger] started, db=" + db_path_.string() + "\n";
  auto stopped_after_start = [&] {
    std::string text = err.text();
    size_t at = text.find(started);
    return at != std::string::npos && text.find("[order-logger] shutting down", at) != std::string::npos;
  };
  // Polls for up to 200 x 50 ms = 10 seconds.
  for (int i = 0; i < 200 && !stopped_after_start(); ++i) std::this_thread::sleep_for(50ms);
  err.restore();
  EXPECT_TRUE(stopped_after_start()) << err.text();
  EXPECT_EQ(Db(db_path_).rows().size(), 200u);
}

TEST_F(OrderLoggerTest, AnUncreatableDirectoryFailsTheStart) {
  fs::create_directories(dir_);
  {
    std::ofstream blocker(dir_ / "nested");  // a file where the directory should be
  }
  testing::StderrCapture err;
  auto logger = OrderLogger::start(db_path_);
  err.restore();
  ASSERT_FALSE(logger.ok());
  EXPECT_EQ(logger.error().kind(), ErrorKind::Io);
  // rfind with position 0 is a prefix test; the system's own wording after it is left open.
  EXPECT_EQ(logger.error().text().rfind("Failed to create DB directory: ", 0), 0u) << logger.error().text();
  EXPECT_NE(err.text().find("[order-logger] thread error: Failed to create DB directory: "), std::string::npos);
}

// Another process holding the journal's write lock: the rows meanwhile are
// lost, the caller hears of it once, and rows are written again once the
// lock is let go.
TEST_F(OrderLoggerTest, AJournalThatCannotBeWrittenIsReportedOnce) {
  struct Reasons {
    std::mutex mu;
    std::vector<std::string> seen;
  };
  // Shared with the callback by value, so the list lives as long as the logger may still call it.
  auto reasons = std::make_shared<Reasons>();
  auto logger = OrderLogger::start(db_path_, [reasons](const std::string& reason) {
    std::lock_guard<std::mutex> lock(reasons->mu);
    reasons->seen.push_back(reason);
  });
  ASSERT_TRUE(logger.ok());
  testing::StderrCapture err;
  {
    Db holder(db_path_);
    // In WAL mode this keeps other writers out until the ROLLBACK below.
    ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE;"));
    for (const char* id : {"o1", "o2"}) {
      logger->log_orders("A", {order(id, 1)});
      // Flush succeeds although the row is lost: it tells that the queue was worked off, not that
      // rows were stored. The logger has to give up on the lock within these 5 seconds.
      ASSERT_TRUE(logger->flush(5s));
    }
    ASSERT_TRUE(holder.exec("ROLLBACK;"));
  }
  logger->log_orders("A", {order("o3", 1)});
  ASSERT_TRUE(logger->flush(5s));
  err.restore();
  {
    std::lock_guard<std::mutex> lock(reasons->mu);
    EXPECT_EQ(reasons->seen, std::vector<std::string>{"database is locked"});
  }
  EXPECT_NE(err.text().find("[order-logger] insert error: database is locked"), std::string::npos) << err.text();
  auto rows = Db(db_path_).rows();
  // o1 and o2 are not tried again after the lock is gone.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].order_id, "o3");
}

TEST_F(OrderLoggerTest, FlushWaitsForEverythingQueued) {
  auto logger = OrderLogger::start(db_path_);
  ASSERT_TRUE(logger.ok());
  for (int b = 0; b < 50; ++b) {
    std::vector<Order> batch;
    // Ids such as "b3-7" are unique, so no row replaces another and 50 x 20 = 1000 remain.
    for (int i = 0; i < 20; ++i) batch.push_back(order("b" + std::to_string(b) + "-" + std::to_string(i), 1));
    logger->log_orders("A", batch);
  }
  ASSERT_TRUE(logger->flush(10s));
  EXPECT_EQ(Db(db_path_).rows().size(), 1000u);
}

}  // namespace
}  // namespace orvane::gui
