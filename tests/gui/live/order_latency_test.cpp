// The order timeline as the shell keeps it: the page's key time stamp, a
// refusal that records nothing past the native layer, the journal row and
// the page's "order-latency" event.
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "tests/gui/shell_fixture.h"
#include "tests/support/stderr_capture.h"

namespace orvane::testing {
namespace {

// Places orders through the page's command and compares the two places where a timeline ends up:
// the "order-latency" event and the order_latency table.
class OrderLatencyTest : public ShellTest {
 protected:
  // Milliseconds since the epoch with the microseconds as a fraction, the unit of keyTime: 1500
  // microseconds give 1.5.
  static double wall_ms_now() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count()) /
           1000.0;
  }

  // A null key time leaves the argument out altogether. The Json type lets a test pass something
  // that is not a number.
  static Json order(Json key_time) {
    Json args = {{"symbol", "AAPL"}, {"side", "BUY"}, {"orderType", "LIMIT"},
                 {"quantity", 5},    {"price", 10.5}, {"tif", "DAY"}};
    if (!key_time.is_null()) args["keyTime"] = key_time;
    return args;
  }

  struct Row {
    std::string broker, symbol, side, outcome;
    // In the order of the query: key, command, wire, answer, fill, final. Values are microseconds
    // from the first known stage; a stage not reached stays empty.
    std::optional<int64_t> stages[6];
  };

  // Closes the window to get the journal written, so call it last in a test, after the commands.
  std::vector<Row> rows() {
    shell_->on_window_close(5s);  // writes the journal's queue
    std::vector<Row> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(db_path().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT broker, symbol, side, outcome, key_us, command_us, wire_us, answer_us,"
                                 " fill_us, final_us FROM order_latency ORDER BY id",
                                 -1, &st, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      Row r;
      auto text = [&](int c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        // A NULL column reads as the word NULL, which is how a test recognises an order without an
        // outcome.
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("NULL");
      };
      r.broker = text(0);
      r.symbol = text(1);
      r.side = text(2);
      r.outcome = text(3);
      for (int i = 0; i < 6; ++i) {
        // Columns 0 to 3 are the texts, so stage i sits in column 4 + i.
        if (sqlite3_column_type(st, 4 + i) != SQLITE_NULL) r.stages[i] = sqlite3_column_int64(st, 4 + i);
      }
      out.push_back(r);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }
};

TEST_F(OrderLatencyTest, RefusedOrderKeepsTheKeyAndArrivalAndNothingPastThem) {
  connect_ok();
  broker().place_result = Error::configuration("Limit price required for LIMIT orders");
  StderrCapture err;
  EXPECT_EQ(error_of("place_order", order(wall_ms_now() - 3.0)),
            "config error: Limit price required for LIMIT orders");

  // The page event is built off the order path, shortly after.
  auto events = sink_.named("order-latency");
  // Asks again every 5 ms, for 5 seconds at most.
  for (auto until = std::chrono::steady_clock::now() + 5s; events.empty() && std::chrono::steady_clock::now() < until;
       events = sink_.named("order-latency")) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(events.empty());
  const Json& payload = events.back().payload;
  ASSERT_EQ(payload["orders"].size(), 1u);
  const Json& t = payload["orders"][0];
  EXPECT_EQ(t["outcome"], "refused");
  EXPECT_EQ(t["symbol"], "AAPL");
  // The key press is the zero point from which the other stages are counted.
  EXPECT_EQ(t["stages"]["key"], 0);
  // Three milliseconds before the command arrived, give or take the time the
  // test itself took to get there.
  EXPECT_GE(t["stages"]["command"].get<int64_t>(), 3'000);
  // The upper bound of 3 seconds only leaves room for a slow machine.
  EXPECT_LT(t["stages"]["command"].get<int64_t>(), 3'000'000);
  for (const char* stage : {"wire", "answer", "fill", "final"}) EXPECT_TRUE(t["stages"][stage].is_null()) << stage;

  std::vector<Row> journal = rows();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].outcome, "refused");
  EXPECT_EQ(journal[0].stages[0], 0);
  // The journal and the page must show the same number for the same order.
  EXPECT_EQ(journal[0].stages[1], t["stages"]["command"].get<int64_t>());
  for (int i = 2; i < 6; ++i) EXPECT_FALSE(journal[0].stages[i]) << i;
}

TEST_F(OrderLatencyTest, KeyTimeIsOptionalButMustBeANumber) {
  connect_ok();
  EXPECT_EQ(error_of("place_order", order("soon")),
            "invalid args `keyTime` for command `place_order`: expected a number");
  // The bad argument is refused before the broker hears of the order.
  EXPECT_TRUE(broker().placed().empty());
  EXPECT_EQ(result_of("place_order", order(nullptr)), Json("ORDER-1"));
  // A stamp from a page clock far off is dropped; the arrival starts the timeline.
  EXPECT_EQ(result_of("place_order", order(wall_ms_now() + 3'600'000)), Json("ORDER-1"));
  std::vector<Row> journal = rows();
  // Two rows for three commands: the one with the bad argument leaves no trace in the journal.
  ASSERT_EQ(journal.size(), 2u);
  for (const Row& r : journal) {
    EXPECT_FALSE(r.stages[0]);
    // Without a key time the command's arrival becomes the zero point.
    EXPECT_EQ(r.stages[1], 0);
    EXPECT_EQ(r.outcome, "NULL") << "still working";
  }
}

}  // namespace
}  // namespace orvane::testing
