// open_chart / close_chart and the chart's page events: from the market
// journal for a broker without bars (the shell fixture's broker, as
// dxTrade), from the broker's own bars and prints otherwise.
#include "gui/chart/chart_feed.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "gui/commands/chart_commands.h"
#include "gui/live/event_bridge.h"
#include "tests/gui/direct_shell.h"
#include "tests/gui/shell_fixture.h"

namespace orvane::testing {
namespace {

constexpr int64_t kOpen = 1'721'050'200;  // Monday 2024-07-15 09:30 New York
// 72 minutes after 09:30 is 10:42, epoch second 1721054520, the first bar time expected below.
constexpr int64_t k1042 = kOpen + 72 * 60;

// The time is in epoch milliseconds; extra_ms sets prints within the same second apart.
event::TradePrinted print(const std::string& symbol, int64_t epoch_s, int64_t extra_ms, double price, double size) {
  return event::TradePrinted{TradePrint{symbol, price, size, epoch_s * 1000 + extra_ms}};
}

// Keeps the order in which the sink received the events; the burst test relies on it to tell one
// flush from the next.
std::vector<RecordingSink::Event> chart_events(const RecordingSink& sink) {
  std::vector<RecordingSink::Event> out;
  for (const auto& e : sink.events()) {
    if (e.name == gui::kChartBar || e.name == gui::kTapePrints) out.push_back(e);
  }
  return out;
}

// The prints of every "tape-prints" event, in order, as epoch ms.
std::vector<int64_t> tape_times(const RecordingSink& sink, const std::string& symbol) {
  std::vector<int64_t> out;
  for (const auto& e : sink.named(gui::kTapePrints)) {
    // The checks run on each call, so a print of another symbol or an event longer than
    // kTapeLength fails wherever the tape is read.
    EXPECT_EQ(e.payload["symbol"], symbol);
    EXPECT_LE(e.payload["prints"].size(), gui::kTapeLength);
    for (const auto& p : e.payload["prints"]) out.push_back(p["time"].get<int64_t>());
  }
  return out;
}

// --- from the market journal ------------------------------------------------------

class JournalChart : public ShellTest {
 protected:
  // The clock is set to 10:50 on kOpen's day, in milliseconds, so prints at 10:42 are today's and
  // already past. The tests push into the stream at once, so the set-up waits until it has
  // started.
  void SetUp() override {
    ShellTest::SetUp();
    now_->store((kOpen + 80 * 60) * 1000);  // 10:50 New York
    connect_ok();
    ASSERT_TRUE(eventually([&] { return stream().started(); }));
  }

  fs::path market_db() const { return dir_ / ".config" / "orvane" / "market.db"; }

  // Reads the total volume over all symbols and days through a separate read-only connection. It
  // gives -1 as long as the file or the table can't be read, and 0 for an empty table, whose SUM
  // is NULL, so it can be polled from the start.
  int64_t stored_volume() const {
    sqlite3* db = nullptr;
    int64_t volume = -1;
    if (sqlite3_open_v2(market_db().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT SUM(volume) FROM bars", -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW) {
        volume = sqlite3_column_int64(s, 0);
      }
      sqlite3_finalize(s);
    }
    // The handle is closed even when opening failed, since SQLite may hand one out along with the
    // error.
    sqlite3_close(db);
    return volume;
  }
};

TEST_F(JournalChart, OpenShowsTodaysRecordedBarsAndPrints) {
  stream().push(print("AAPL", k1042, 0, 10.0, 100));
  stream().push(print("AAPL", k1042 + 30, 0, 10.5, 50));
  stream().push(print("AAPL", k1042 + 61, 0, 10.25, 10));
  stream().push(print("MSFT", k1042, 0, 400.0, 1));
  stream().push(print("AAPL", kOpen - 86'400, 0, 9.0, 1));  // yesterday
  // 100 + 50 + 10 + 1 + 1 = 162, so all five prints are in the file before the chart is opened,
  // including those of MSFT and of yesterday that the chart must leave out.
  ASSERT_TRUE(eventually([&] { return stored_volume() == 162; }));

  Json chart = result_of("open_chart", {{"symbol", "AAPL"}});
  EXPECT_EQ(chart["symbol"], "AAPL");
  EXPECT_EQ(chart["tickSize"], 0.01);
  // The prints at 0 s and 30 s share the 10:42 bar, with volume 100 + 50 = 150; the one at 61 s
  // falls into 10:43.
  EXPECT_EQ(chart["bars"], (Json::parse(R"([
      {"time": 1721054520, "open": 10.0, "high": 10.5, "low": 10.0, "close": 10.5, "volume": 150},
      {"time": 1721054580, "open": 10.25, "high": 10.25, "low": 10.25, "close": 10.25, "volume": 10}])")));
  EXPECT_EQ(chart["since"], k1042);
  EXPECT_EQ(chart["sessionOpen"], kOpen);
  // The first bar is later than the session's open, so the notice says where the recording begins.
  EXPECT_EQ(chart["notice"], "since 10:42");
  ASSERT_EQ(chart["prints"].size(), 3u);  // today's of AAPL
  // The last entry is the newest print, so the answer lists prints oldest first.
  EXPECT_EQ(chart["prints"][2], (Json{{"time", (k1042 + 61) * 1000}, {"price", 10.25}, {"size", 10}}));
  // The prints came before the chart was opened, so the answer carries them and no page event
  // does.
  EXPECT_TRUE(chart_events(sink_).empty());
}

TEST_F(JournalChart, NoBarsNoNotice) {
  // With nothing recorded the lists are empty arrays, while since and notice are null.
  Json chart = result_of("open_chart", {{"symbol", "AAPL"}});
  EXPECT_EQ(chart["bars"], Json::array());
  EXPECT_EQ(chart["since"], nullptr);
  EXPECT_EQ(chart["notice"], nullptr);
  EXPECT_EQ(chart["prints"], Json::array());
}

// A burst of prints reaches the page as a few events: per flush one
// "chart-bar" per bar that changed and one "tape-prints", ending on the
// newest state.
TEST_F(JournalChart, ABurstIsCoalesced) {
  result_of("open_chart", {{"symbol", "AAPL"}});
  constexpr int kPrints = 1000;
  // The first 600 prints fall into 10:42 and the other 400 into 10:43. Each is a millisecond or
  // more later than the one before, so the order and any repeat can be read from the times alone.
  for (int i = 0; i < kPrints; ++i) stream().push(print("AAPL", k1042 + (i < 600 ? 0 : 60), i, 10.0 + i % 7, 1));
  // The last print, i = 999, has the time (k1042 + 60) * 1000 + 999; once it is on the tape, the
  // burst has been worked through.
  ASSERT_TRUE(eventually([&] {
    auto times = tape_times(sink_, "AAPL");
    return !times.empty() && times.back() == (k1042 + 60) * 1000 + kPrints - 1;
  }));

  // The number of prints isn't checked, as an event may carry no more than kTapeLength; what
  // arrives must be in order and without repeats.
  std::vector<int64_t> times = tape_times(sink_, "AAPL");
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(std::adjacent_find(times.begin(), times.end()), times.end()) << "a print sent twice";
  auto events = chart_events(sink_);
  // Fewer than 100 events for 1000 prints.
  EXPECT_LT(events.size(), static_cast<std::size_t>(kPrints) / 10);
  // Holds the bar times seen since the last tape event. A flush ends with its "tape-prints", which
  // clears the set, so a bar may come again in the next flush but not twice in one.
  std::set<int64_t> in_flush;
  Json last_bar;
  for (const auto& e : events) {
    if (e.name == gui::kTapePrints) {
      in_flush.clear();
      continue;
    }
    EXPECT_EQ(e.payload["symbol"], "AAPL");
    EXPECT_TRUE(in_flush.insert(e.payload["bar"]["time"].get<int64_t>()).second) << "a bar twice in one flush";
    last_bar = e.payload["bar"];
  }
  EXPECT_EQ(last_bar["time"], k1042 + 60);
  // Each print has size 1, so the last bar must show 1000 - 600 = 400: coalescing drops events,
  // not volume.
  EXPECT_EQ(last_bar["volume"], kPrints - 600);
}

TEST_F(JournalChart, CloseAndSwitchStopTheEarlierSymbol) {
  result_of("open_chart", {{"symbol", "AAPL"}});
  EXPECT_EQ(result_of("open_chart", {{"symbol", "MSFT"}})["symbol"], "MSFT");
  // The AAPL print is pushed ahead of the MSFT one whose event ends the wait, so an AAPL feed left
  // running would have its chance to show up.
  stream().push(print("AAPL", k1042, 0, 10.0, 1));
  stream().push(print("MSFT", k1042, 0, 400.0, 2));
  ASSERT_TRUE(eventually([&] { return !sink_.named(gui::kTapePrints).empty(); }));
  for (const auto& e : chart_events(sink_)) EXPECT_EQ(e.payload["symbol"], "MSFT");

  EXPECT_EQ(result_of("close_chart"), nullptr);
  // Cleared after the close and before the next print, so whatever the sink holds at the end came
  // from a closed chart.
  sink_.clear();
  stream().push(print("MSFT", k1042, 1, 401.0, 2));
  // 1 + 2 + 2 = 5: the journal goes on recording after the chart is closed, and the stored total
  // shows that the print has been processed.
  ASSERT_TRUE(eventually([&] { return stored_volume() == 5; }));
  std::this_thread::sleep_for(2 * gui::kChartFlushInterval);  // room for a stray flush
  EXPECT_TRUE(chart_events(sink_).empty());
}

// The next run of the program shows what the last one recorded today.
TEST_F(JournalChart, RecordedBarsSurviveARestart) {
  stream().push(print("AAPL", k1042, 0, 10.0, 100));
  // The shell goes only when the print is in the file, so the new one can have got it from nowhere
  // else.
  ASSERT_TRUE(eventually([&] { return stored_volume() == 100; }));
  shell_.reset();
  connect_ok();
  Json chart = result_of("open_chart", {{"symbol", "AAPL"}});
  ASSERT_EQ(chart["bars"].size(), 1u);
  EXPECT_EQ(chart["bars"][0]["volume"], 100);
  EXPECT_EQ(chart["prints"].size(), 1u);
}

TEST_F(JournalChart, OpenNeedsASymbolAndASession) {
  // The session is still connected here, so the missing argument alone causes the error; after the
  // disconnect a valid symbol fails for lack of a session.
  EXPECT_EQ(error_of("open_chart"), "invalid args `symbol` for command `open_chart`: missing required key symbol");
  ASSERT_TRUE(call("disconnect").ok);
  EXPECT_EQ(error_of("open_chart", {{"symbol", "AAPL"}}), "Not connected");
}

// --- from the broker's own bars -----------------------------------------------------

// A broker with bars of its own, as the gateway: request_bars answers
// through the stream, like the real one, or refuses.
class BarsBroker final : public BrokerHandle {
 public:
  // Empty until the fixture has a streamer; request_bars pushes through it, so it must be set
  // before a chart with an answer is opened. A new session replaces it.
  std::optional<StreamControl> stream;
  std::map<std::string, std::vector<BrokerEvent>> answers;  // per symbol, pushed on request_bars
  std::map<std::string, Error> refusals;

  // The call is recorded first, so calls() also lists refused requests. A refusal wins over an
  // answer for the same symbol, and a symbol with neither succeeds without pushing anything.
  Status request_bars(const std::string& symbol) override {
    Status recorded = record("request_bars(" + symbol + ")");
    if (auto r = refusals.find(symbol); r != refusals.end()) return r->second;
    // The events are in the stream before the request returns, so the history may arrive as early
    // as it possibly can.
    for (auto& e : answers[symbol]) stream->push(e);
    return recorded;
  }
  Status cancel_bars(const std::string& symbol) override { return record("cancel_bars(" + symbol + ")"); }
  Status subscribe_prints(const std::string& symbol) override { return record("subscribe_prints(" + symbol + ")"); }
  Status unsubscribe_prints(const std::string& symbol) override {
    return record("unsubscribe_prints(" + symbol + ")");
  }

  Result<std::string> place_order(const OrderTerms&) override { return std::string(); }
  Result<std::string> cancel_order(const std::string&, const std::string&) override { return std::string(); }
  Result<std::string> close_position(const std::string&, const std::string&) override { return std::string(); }
  Result<std::vector<SymbolSuggest>> search_symbol(const std::string&) override {
    return std::vector<SymbolSuggest>{};
  }
  Result<Instrument> get_instrument_info(const std::string&) override { return Instrument{}; }
  Status switch_account(const std::string&) override { return {}; }
  std::string broker_name() const override { return "ibkr"; }

  // Returns a copy made under the lock, so a test can compare it while another thread records a
  // call.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  Status record(std::string call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
    return {};
  }
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

class BrokerChart : public ::testing::Test {
 protected:
  // The broker gets its control of the stream before the streamer is moved into the bridge, and
  // the tests begin once the stream has started. AAPL's price increment of 0.05 is what the chart
  // must report as its tick size, in contrast to the 0.01 of the journal tests.
  void SetUp() override {
    shell.now_ms->store((kOpen + 80 * 60) * 1000);
    AppState state = connected_state();
    Instrument aapl = instrument("1", "AAPL");
    aapl.price_increment = 0.05;
    state.apply(event::Instruments{{aapl}});
    shell.gui().state.set(state);
    shell.gui().broker.set(broker);
    auto streamer = std::make_unique<FakeStreamer>();
    broker->stream.emplace(streamer->shared());
    ASSERT_TRUE(gui::start_event_bridge(shell.ctx, std::move(streamer), shell.gui().bridge_stop.get().get_token()));
    ASSERT_TRUE(eventually([&] { return broker->stream->started(); }));
  }

  // A failed command is reported with its error text but doesn't stop the test, which goes on with
  // whatever result there is.
  Json open(const std::string& symbol) {
    gui::CommandOutcome out = shell.run(gui::commands::open_chart(shell.ctx, symbol));
    EXPECT_TRUE(out.ok) << out.error;
    return out.result;
  }

  std::shared_ptr<BarsBroker> broker = std::make_shared<BarsBroker>();
  DirectShell shell;
};

TEST_F(BrokerChart, OpenWaitsForTheHistoryThenStreamsUpdatesAndPrints) {
  broker->answers["AAPL"] = {
      event::BarsLoaded{"AAPL", {{kOpen - 86'400, 1, 1, 1, 1, 1},  // yesterday's: not today's chart
                                 {kOpen - 3600, 9, 9.5, 8.5, 9.25, 1000},
                                 {kOpen, 9.25, 9.5, 9.0, 9.4, 500}}}};
  Json chart = open("AAPL");
  EXPECT_EQ(chart["tickSize"], 0.05);
  ASSERT_EQ(chart["bars"].size(), 2u);
  // The 08:30 bar stays although it is before the open, because it belongs to the same New York
  // day; yesterday's is left out.
  EXPECT_EQ(chart["bars"][0]["time"], kOpen - 3600);
  EXPECT_EQ(chart["since"], kOpen - 3600);
  EXPECT_EQ(chart["notice"], nullptr);  // history from before the open
  EXPECT_EQ(broker->calls(), (std::vector<std::string>{"request_bars(AAPL)", "subscribe_prints(AAPL)"}));

  // The first update replaces the 09:30 bar of the history and the second adds 09:31. Those of
  // MSFT go through the same stream and must not reach the page.
  broker->stream->push(event::BarUpdated{"AAPL", {kOpen, 9.25, 9.6, 9.0, 9.6, 600}});
  broker->stream->push(event::BarUpdated{"AAPL", {kOpen + 60, 9.6, 9.7, 9.6, 9.7, 10}});
  broker->stream->push(event::BarUpdated{"MSFT", {kOpen, 1, 1, 1, 1, 1}});
  broker->stream->push(print("AAPL", kOpen + 61, 0, 9.7, 10));
  broker->stream->push(print("MSFT", kOpen + 61, 0, 400, 10));
  ASSERT_TRUE(eventually([&] { return !shell.sink.named(gui::kTapePrints).empty(); }));
  // Two bars changed, so at least two events are due; there may be more if the updates fall into
  // different flushes.
  ASSERT_TRUE(eventually([&] { return shell.sink.named(gui::kChartBar).size() >= 2; }));
  auto bars = shell.sink.named(gui::kChartBar);
  for (const auto& e : bars) EXPECT_EQ(e.payload["symbol"], "AAPL");
  EXPECT_EQ(bars.back().payload["bar"],
            (Json{{"time", kOpen + 60}, {"open", 9.6}, {"high", 9.7}, {"low", 9.6}, {"close", 9.7}, {"volume", 10}}));
  EXPECT_EQ(tape_times(shell.sink, "AAPL"), std::vector<int64_t>{(kOpen + 61) * 1000});
}

TEST_F(BrokerChart, SwitchingStopsTheFeedsOfTheSymbolBefore) {
  // An empty history is still an answer, so the open has no need to wait longer.
  broker->answers["AAPL"] = {event::BarsLoaded{"AAPL", {}}};
  broker->answers["MSFT"] = {event::BarsLoaded{"MSFT", {}}};
  open("AAPL");
  open("MSFT");
  EXPECT_EQ(shell.run(gui::commands::close_chart(shell.ctx)).result, nullptr);
  // Both feeds of AAPL are stopped before the first request for MSFT, and closing stops those of
  // MSFT in the same order.
  EXPECT_EQ(broker->calls(),
            (std::vector<std::string>{"request_bars(AAPL)", "subscribe_prints(AAPL)", "cancel_bars(AAPL)",
                                      "unsubscribe_prints(AAPL)", "request_bars(MSFT)", "subscribe_prints(MSFT)",
                                      "cancel_bars(MSFT)", "unsubscribe_prints(MSFT)"}));
}

// The gateway would hold a second identical request back for seconds: the
// chart shown already answers from what its feeds brought.
TEST_F(BrokerChart, OpeningTheShownSymbolAgainKeepsItsFeeds) {
  broker->answers["AAPL"] = {event::BarsLoaded{"AAPL", {{kOpen, 1, 1, 1, 1, 1}}}};
  open("AAPL");
  broker->stream->push(event::BarUpdated{"AAPL", {kOpen + 60, 2, 2, 2, 2, 5}});
  ASSERT_TRUE(eventually([&] { return !shell.sink.named(gui::kChartBar).empty(); }));
  Json again = open("AAPL");
  // The second answer holds the history's bar and the one that came later as an update, although
  // the broker was asked once.
  ASSERT_EQ(again["bars"].size(), 2u);
  EXPECT_EQ(again["bars"][1]["volume"], 5);
  EXPECT_EQ(broker->calls(), (std::vector<std::string>{"request_bars(AAPL)", "subscribe_prints(AAPL)"}));
}

// The broker's refusal is the chart's notice, whether it answers the
// request or comes as BarsEnded.
TEST_F(BrokerChart, RefusalsBecomeTheNotice) {
  // GME is refused by the request itself. TSLA's request succeeds and the reason follows through
  // the stream. Both texts must reach the notice unchanged.
  broker->refusals.emplace("GME", Error::http("No market data permissions for NYSE STK"));
  broker->answers["TSLA"] = {event::BarsEnded{"TSLA", "Historical Market Data Service error message:HMDS query returned no data"}};
  broker->answers["AMD"] = {event::BarsLoaded{"AMD", {{k1042, 1, 1, 1, 1, 1}}}};
  EXPECT_EQ(open("GME")["notice"], "No market data permissions for NYSE STK");
  Json tsla = open("TSLA");
  EXPECT_EQ(tsla["notice"], "Historical Market Data Service error message:HMDS query returned no data");
  EXPECT_EQ(tsla["bars"], Json::array());
  // AMD's history begins at 10:42, after the open, so it gets the usual notice and nothing is left
  // over from the refusals before it.
  EXPECT_EQ(open("AMD")["notice"], "since 10:42");

  // After the answer, the end of the bars reaches the order bar's line.
  broker->stream->push(event::BarsEnded{"AMD", "API historical data query cancelled: 1"});
  ASSERT_TRUE(eventually([&] { return !shell.sink.named(gui::kQuoteNotice).empty(); }));
  EXPECT_EQ(shell.sink.named(gui::kQuoteNotice)[0].payload,
            (Json{{"symbol", "AMD"}, {"message", "Chart of AMD: API historical data query cancelled: 1"}}));
}

// A new session knows nothing of the chart: it is asked again, and its
// history reaches the page bar by bar, to be put in place by time.
TEST_F(BrokerChart, ANewSessionIsAskedForTheFeedsAgain) {
  broker->answers["AAPL"] = {event::BarsLoaded{"AAPL", {{kOpen, 1, 1, 1, 1, 1}}}};
  open("AAPL");
  EXPECT_TRUE(shell.sink.named(gui::kChartBar).empty());
  // The old bridge is stopped first, then the shell is given the stop source of the next one, so a
  // later stop reaches the bridge that is running.
  shell.gui().bridge_stop.lock()->request_stop();
  std::stop_source next;
  shell.gui().bridge_stop.set(next);
  auto streamer = std::make_unique<FakeStreamer>();
  // The new stream is in place before the bridge starts, since the repeated request pushes its
  // answer through it.
  broker->stream.emplace(streamer->shared());
  // The second history differs from the first, with volume 3 instead of 1 for 09:30, so the final
  // check can tell which one the page received.
  broker->answers["AAPL"] = {event::BarsLoaded{"AAPL", {{kOpen, 1, 2, 1, 2, 3}, {kOpen + 60, 2, 2, 2, 2, 1}}}};
  ASSERT_TRUE(gui::start_event_bridge(shell.ctx, std::move(streamer), next.get_token()));
  ASSERT_TRUE(eventually([&] { return shell.sink.named(gui::kChartBar).size() == 2; }));
  // The list has no cancel calls: the feeds are requested again without first being cancelled at
  // the new session.
  EXPECT_EQ(broker->calls(), (std::vector<std::string>{"request_bars(AAPL)", "subscribe_prints(AAPL)",
                                                       "request_bars(AAPL)", "subscribe_prints(AAPL)"}));
  EXPECT_EQ(shell.sink.named(gui::kChartBar)[0].payload["bar"]["volume"], 3);
}

// A history that comes after the answer (or from a new session) reaches
// the page bar by bar, oldest first.
TEST_F(BrokerChart, LateHistoryArrivesAsBarEvents) {
  // Goes through the steps of an opening by hand to give start_feeds a wait of 0 ms. The broker
  // has no answer prepared, so the chart is answered without bars and the history pushed
  // afterwards is late.
  auto opening = shell.ctx.chart->begin({shell.ctx.rt, shell.ctx.events, shell.ctx.env}, "AAPL", broker);
  shell.ctx.chart->start_feeds(opening, broker, std::chrono::milliseconds(0));
  Json chart = shell.ctx.chart->answer(opening, 0.01, shell.ctx.env->clock());
  EXPECT_EQ(chart["bars"], Json::array());
  broker->stream->push(event::BarsLoaded{"AAPL", {{kOpen, 1, 1, 1, 1, 1}, {kOpen + 60, 2, 2, 2, 2, 2}}});
  ASSERT_TRUE(eventually([&] { return shell.sink.named(gui::kChartBar).size() == 2; }));
  auto bars = shell.sink.named(gui::kChartBar);
  EXPECT_EQ(bars[0].payload["bar"]["time"], kOpen);
  EXPECT_EQ(bars[1].payload["bar"]["time"], kOpen + 60);
}

}  // namespace
}  // namespace orvane::testing
