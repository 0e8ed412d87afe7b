// The market journal on a real SQLite file: bars across a restart, the
// watch of one symbol, and the five trading days it keeps.
#include "gui/chart/market_journal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace orvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int64_t kOpen = 1'721'050'200;      // Monday 2024-07-15 09:30 New York
constexpr int64_t kDayStart = 1'721'016'000;  // its midnight

// The instant is whole seconds plus extra milliseconds, so a test can make many different prints
// within one second and still name the minute they belong to.
TradePrint print(const std::string& symbol, int64_t epoch_s, int64_t extra_ms, double price, double size) {
  return TradePrint{symbol, price, size, epoch_s * 1000 + extra_ms};
}

// What a watch was told, in order.
struct Watcher {
  // Both callbacks and the test bodies take this lock before touching the members below.
  std::mutex mu;
  std::vector<Bar> loaded_bars;
  std::vector<TradePrint> loaded_prints;
  bool loaded = false;
  std::vector<std::pair<Bar, TradePrint>> printed;

  // The callbacks hold a bare pointer to this Watcher, so none may run once it is gone. The tests
  // flush the journal before their Watcher leaves scope.
  JournalWatch watch() {
    JournalWatch w;
    w.loaded = [this](std::vector<Bar> bars, std::vector<TradePrint> prints) {
      std::lock_guard<std::mutex> lock(mu);
      loaded = true;
      loaded_bars = std::move(bars);
      loaded_prints = std::move(prints);
    };
    // The bar is copied as it stood at that print, so each entry shows the running minute and not
    // its final state.
    w.printed = [this](const Bar& bar, const TradePrint& p) {
      std::lock_guard<std::mutex> lock(mu);
      printed.emplace_back(bar, p);
    };
    return w;
  }
};

class MarketJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/orvane-market-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    // The error_code form keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // SetUp makes only dir_. The "orvane" folder below it is left for MarketJournal::open to create,
  // and the last test blocks exactly that step.
  fs::path path() const { return dir_ / "orvane" / kMarketJournalFile; }

  // The clock stands still at now_s, so a test picks the day that decides what is pruned. A failed
  // open is recorded with EXPECT, because ASSERT cannot be used in a function that returns a
  // value; callers get null and must stop there.
  std::unique_ptr<MarketJournal> open_at(int64_t now_s) {
    auto clock = [now_s] { return std::chrono::system_clock::time_point(std::chrono::seconds(now_s)); };
    auto opened = MarketJournal::open(path(), clock);
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().text());
    return opened.ok() ? std::move(opened).value() : nullptr;
  }

  // Rows of the file as "symbol start_s volume", by symbol and time.
  std::vector<std::string> bar_rows() const {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    // A second, read-only connection: the check can neither create nor change the file, and it
    // also runs while a journal has it open.
    EXPECT_EQ(sqlite3_open_v2(path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT symbol, start_s, volume FROM bars ORDER BY symbol, start_s", -1, &s,
                                 nullptr),
              SQLITE_OK);
    // If the prepare failed, s is null and the result is empty. Volumes are cut to whole numbers
    // for the text, which is enough for the whole sizes used here.
    while (s && sqlite3_step(s) == SQLITE_ROW) {
      rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) + " " +
                     std::to_string(sqlite3_column_int64(s, 1)) + " " +
                     std::to_string(static_cast<int64_t>(sqlite3_column_double(s, 2))));
    }
    // The statement goes first, because sqlite3_close refuses a connection that still has an
    // unfinalized one.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
  }

  fs::path dir_;
};

// Must give the same text as bar_rows, since the two are compared as strings.
std::string row(const char* symbol, int64_t start_s, int64_t volume) {
  return std::string(symbol) + " " + std::to_string(start_s) + " " + std::to_string(volume);
}

TEST_F(MarketJournalTest, BarsSurviveARestartWithoutADoubledMinute) {
  {
    auto journal = open_at(kOpen + 600);
    ASSERT_TRUE(journal);
    journal->record(print("AAPL", kOpen, 0, 10.0, 100));
    // kOpen is a whole minute, so +61 and +62 both fall in the bar that starts at kOpen + 60, with
    // volume 50 + 25 = 75. The MSFT print at +5 belongs to the bar at kOpen.
    journal->record(print("AAPL", kOpen + 61, 0, 11.0, 50));
    journal->record(print("MSFT", kOpen + 5, 0, 400.0, 7));
    journal->record(print("AAPL", kOpen + 62, 0, 11.5, 25));
    // The results are read only after a flush that succeeded; the end of the block then closes
    // this run's journal.
    ASSERT_TRUE(journal->flush(5s));
  }
  struct stat st{};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(bar_rows(), (std::vector<std::string>{row("AAPL", kOpen, 100), row("AAPL", kOpen + 60, 75),
                                                  row("MSFT", kOpen, 7)}));

  // The next run: the same bars; the platform's snapshot of the last trade
  // is not counted again, a new print of the forming minute updates its row.
  auto journal = open_at(kOpen + 700);
  ASSERT_TRUE(journal);
  Watcher watcher;
  // The watch comes before the new prints, so loaded shows the earlier run alone and everything
  // later has to arrive through printed.
  journal->watch("AAPL", kDayStart, watcher.watch());
  // Same time, price and size as the last AAPL print of the first run. Counting it again would
  // make the minute 100 instead of 75.
  journal->record(print("AAPL", kOpen + 62, 0, 11.5, 25));
  journal->record(print("AAPL", kOpen + 63, 0, 11.25, 5));
  journal->record(print("MSFT", kOpen + 64, 0, 401.0, 1));
  ASSERT_TRUE(journal->flush(5s));
  {
    // The inner block releases the lock before the journal is destroyed, so the test cannot hold
    // up a callback at that point.
    std::lock_guard<std::mutex> lock(watcher.mu);
    ASSERT_TRUE(watcher.loaded);
    ASSERT_EQ(watcher.loaded_bars.size(), 2u);
    EXPECT_EQ(watcher.loaded_bars[0].start_s, kOpen);
    EXPECT_EQ(watcher.loaded_bars[1].open, 11.0);
    EXPECT_EQ(watcher.loaded_bars[1].high, 11.5);
    EXPECT_EQ(watcher.loaded_bars[1].close, 11.5);
    EXPECT_EQ(watcher.loaded_bars[1].volume, 75);
    ASSERT_EQ(watcher.loaded_prints.size(), 3u);
    EXPECT_EQ(watcher.loaded_prints.back().price, 11.5);
    ASSERT_EQ(watcher.printed.size(), 1u);  // the duplicate and MSFT's print are not the watcher's
    // 75 from the file plus the new 5: the reloaded bar goes on and does not start over.
    EXPECT_EQ(watcher.printed[0].first.volume, 80);
    EXPECT_EQ(watcher.printed[0].first.close, 11.25);
    EXPECT_EQ(watcher.printed[0].second.size, 5);
  }
  journal.reset();
  EXPECT_EQ(bar_rows(), (std::vector<std::string>{row("AAPL", kOpen, 100), row("AAPL", kOpen + 60, 80),
                                                  row("MSFT", kOpen, 7), row("MSFT", kOpen + 60, 1)}));
}

// A watch of another symbol replaces the first; unwatch ends it.
TEST_F(MarketJournalTest, OneSymbolIsWatchedAtATime) {
  // The second print of each symbol is 1 ms later than its first, so it is a new print and not a
  // duplicate. If the watcher does not hear of it, the watch is the reason.
  auto journal = open_at(kOpen + 600);
  ASSERT_TRUE(journal);
  Watcher aapl, msft;
  journal->watch("AAPL", kDayStart, aapl.watch());
  journal->record(print("AAPL", kOpen, 0, 10.0, 1));
  journal->watch("MSFT", kDayStart, msft.watch());
  journal->record(print("AAPL", kOpen, 1, 10.0, 1));
  journal->record(print("MSFT", kOpen, 0, 400.0, 1));
  journal->unwatch();
  journal->record(print("MSFT", kOpen, 1, 400.0, 1));
  ASSERT_TRUE(journal->flush(5s));
  std::lock_guard<std::mutex> a(aapl.mu);
  std::lock_guard<std::mutex> m(msft.mu);
  // AAPL had no prints yet when its watch began. Its bar came afterwards and was told through
  // printed.
  EXPECT_TRUE(aapl.loaded_bars.empty());
  EXPECT_EQ(aapl.printed.size(), 1u);
  EXPECT_TRUE(msft.loaded && msft.loaded_bars.empty());
  EXPECT_EQ(msft.printed.size(), 1u);
}

// The tape keeps the last 200 prints of a symbol, across a restart too.
TEST_F(MarketJournalTest, KeepsTheLastPrintsOfEachSymbol) {
  {
    auto journal = open_at(kOpen + 600);
    ASSERT_TRUE(journal);
    // The prints are 1 ms apart and share one minute. With 200 kept of 250, the oldest left is
    // number 50, hence the +50 and +249 below.
    for (int i = 0; i < 250; ++i) journal->record(print("AAPL", kOpen, i, 10.0 + i * 0.01, 1));
    ASSERT_TRUE(journal->flush(5s));
  }
  auto journal = open_at(kOpen + 600);
  ASSERT_TRUE(journal);
  Watcher watcher;
  journal->watch("AAPL", kDayStart, watcher.watch());
  ASSERT_TRUE(journal->flush(5s));
  std::lock_guard<std::mutex> lock(watcher.mu);
  ASSERT_EQ(watcher.loaded_prints.size(), kJournalTapePrints);
  EXPECT_EQ(watcher.loaded_prints.front().time_ms, kOpen * 1000 + 50);
  EXPECT_EQ(watcher.loaded_prints.back().time_ms, kOpen * 1000 + 249);
  ASSERT_EQ(watcher.loaded_bars.size(), 1u);
  // The limit holds for the tape only: the bar still counts all 250 prints.
  EXPECT_EQ(watcher.loaded_bars[0].volume, 250);
}

// Opened on Monday 2024-07-15 the journal keeps Tuesday the 9th to today;
// the Monday before goes, bars and prints alike.
TEST_F(MarketJournalTest, OpeningPrunesToTheLastFiveTradingDays) {
  constexpr int64_t kTuesday9th = 1'720'497'600;  // 00:00 New York
  {
    // The 3rd to the 9th spans five weekdays, so this opening has to keep all three prints below.
    auto journal = open_at(kTuesday9th + 3600);  // keeps from Wednesday the 3rd
    ASSERT_TRUE(journal);
    // Exactly midnight, the first instant of the kept range, so the lower edge is tested as
    // inclusive.
    journal->record(print("AAPL", kTuesday9th - 6 * 86'400, 0, 9.0, 1));  // Wednesday the 3rd
    // Thirty seconds before the edge that the second opening uses; the next print is thirty
    // seconds after it.
    journal->record(print("AAPL", kTuesday9th - 30, 0, 9.5, 1));          // Monday the 8th, 23:59
    journal->record(print("AAPL", kTuesday9th + 30, 0, 9.75, 1));         // Tuesday the 9th, 00:00
    ASSERT_TRUE(journal->flush(5s));
  }
  EXPECT_EQ(bar_rows().size(), 3u);
  auto journal = open_at(kOpen);
  ASSERT_TRUE(journal);
  Watcher watcher;
  // Starting from 0 asks for everything, so a bar that is absent was pruned and not merely left
  // out by the watch.
  journal->watch("AAPL", 0, watcher.watch());
  ASSERT_TRUE(journal->flush(5s));
  EXPECT_EQ(bar_rows(), std::vector<std::string>{row("AAPL", kTuesday9th, 1)});
  std::lock_guard<std::mutex> lock(watcher.mu);
  ASSERT_EQ(watcher.loaded_bars.size(), 1u);
  ASSERT_EQ(watcher.loaded_prints.size(), 1u);
  EXPECT_EQ(watcher.loaded_prints[0].price, 9.75);
}

TEST_F(MarketJournalTest, AFolderThatCannotBeMadeIsAnError) {
  // A plain file takes the name of the folder that open needs, so the folder cannot be made. The
  // braces close the stream before open runs.
  fs::create_directories(dir_);
  { std::ofstream(dir_ / "orvane") << "a file where the folder goes"; }
  auto opened = MarketJournal::open(path(), [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kOpen)); });
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind(), ErrorKind::Io);
  // rfind with position 0 finds only a match at the very start, so this is a prefix test.
  EXPECT_EQ(opened.error().text().rfind("Failed to open market journal: ", 0), 0u) << opened.error().text();
}

}  // namespace
}  // namespace orvane::gui
