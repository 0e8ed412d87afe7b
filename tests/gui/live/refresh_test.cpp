// The refresh: the history window in New York time and the pull applied to
// the state.
#include "gui/live/refresh.h"

#include "gui/journal/history_window.h"
#include "tests/gui/direct_shell.h"
#include "tests/support/stderr_capture.h"

namespace orvane::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Pins down which span of order history a refresh asks for and what it does to the shared state.
// The first tests call history_window directly with fixed instants. The Refresh tests put a fake
// broker, a connected state and a fixed clock into a shell, run do_refresh to its end, then look
// at the broker's recorded calls, the emitted events and stderr. Broker answers must be set before
// the run, because the refresh reads them while it runs. A list that fails costs just that list,
// while a job that throws costs the whole update.
system_clock::time_point at_ms(int64_t ms) { return system_clock::time_point(milliseconds(ms)); }

// The window runs from the latest New York midnight to now, so its length follows the clock
// changes. At 23:30 it is 23.5 hours long on a plain day, 22.5 hours on the spring-forward day
// (1710127800000 - 1710046800000 = 81,000,000 ms) and 24.5 hours on the fall-back day.
TEST(HistoryWindow, StartsAtNewYorkMidnight) {
  struct Case {
    const char* name;
    int64_t now_ms;
    int64_t from_ms;
  } cases[] = {
      {"summer 00:30 EDT", 1721017800000, 1721016000000},   // 2024-07-15T04:30Z -> 04:00Z
      {"summer 23:30 EDT", 1721100600000, 1721016000000},   // 2024-07-16T03:30Z -> 2024-07-15T04:00Z
      {"winter 00:30 EST", 1705296600000, 1705294800000},   // 2024-01-15T05:30Z -> 05:00Z
      {"winter 23:30 EST", 1705379400000, 1705294800000},   // 2024-01-16T04:30Z -> 2024-01-15T05:00Z
      {"spring-forward day 23:30", 1710127800000, 1710046800000},  // midnight was still EST
      {"fall-back day 23:30", 1730694600000, 1730606400000},       // midnight was still EDT
  };
  for (const Case& c : cases) {
    gui::HistoryWindow w = gui::history_window(at_ms(c.now_ms));
    EXPECT_EQ(w.from_ms, c.from_ms) << c.name;
    EXPECT_EQ(w.to_ms, c.now_ms) << c.name;
  }
}

TEST(HistoryWindow, FallsBackToEighteenHoursWhenMidnightIsNotOneInstant) {
  // Havana moves its clocks at midnight: 2024-03-10 has no 00:00, and
  // 2024-11-03 has two.
  const int64_t skipped = 1710086400000;   // 2024-03-10 12:00 Havana
  const int64_t repeated = 1730653200000;  // 2024-11-03 12:00 Havana
  for (int64_t now : {skipped, repeated}) {
    // No single midnight means no day start, and the window then reaches back 64'800'000 ms, which
    // is 18 hours, from now.
    EXPECT_EQ(gui::local_day_start_ms(at_ms(now), "America/Havana"), std::nullopt);
    EXPECT_EQ(gui::history_window(at_ms(now), "America/Havana").from_ms, now - 64'800'000);
  }
  // An unknown zone name takes the same 18-hour fallback instead of failing the refresh.
  EXPECT_EQ(gui::history_window(at_ms(skipped), "No/Such_Zone").from_ms, skipped - 64'800'000);
}

class Refresh : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.gui().broker.set(fake);
    shell.gui().state.set(connected_state());
    // 04:30 UTC on 2024-07-15 is 00:30 in New York, so the history window expected below is just
    // 30 minutes long.
    shell.now_ms->store(1721017800000);
  }
  DirectShell shell;
  std::shared_ptr<FakeBroker> fake = std::make_shared<FakeBroker>();
};

TEST_F(Refresh, AsksForTodaysHistoryAndAppliesTheLists) {
  fake->positions_result = std::vector<Position>{position("AAPL", 10)};
  fake->orders_result = std::vector<Order>{order("O1", 1)};
  shell.run(gui::do_refresh(shell.ctx));
  // The window starts at 04:00 UTC, New York midnight, and ends at the shell's clock, not the
  // machine's.
  EXPECT_EQ(fake->history_requests(), (std::vector<std::pair<int64_t, int64_t>>{{1721016000000, 1721017800000}}));
  ASSERT_EQ(shell.sink.names(), std::vector<std::string>{"state-update"});
  Json state = shell.sink.events()[0].payload["state"];
  EXPECT_EQ(state["positions"][0]["symbol"], "AAPL");
  EXPECT_EQ(state["orders"][0]["orderId"], "O1");
}

// Two of the three requests fail here. Each failure gets its own log line, the positions that did
// arrive are applied, and the page still gets a single state-update.
TEST_F(Refresh, FailedOrdersStillApplyPositionsAndEmitOnce) {
  fake->positions_result = std::vector<Position>{position("AAPL", 10)};
  fake->orders_result = Error::http("HTTP 500 from /api/orders: ");
  fake->history_result = Error::websocket("closed");
  StderrCapture err;
  shell.run(gui::do_refresh(shell.ctx));
  std::string text = err.text();
  EXPECT_NE(text.find("[refresh] get_orders failed: HTTP error: HTTP 500 from /api/orders: "), std::string::npos);
  EXPECT_NE(text.find("[refresh] request_order_history failed: WebSocket error: closed"), std::string::npos);
  ASSERT_EQ(shell.sink.names(), std::vector<std::string>{"state-update"});
  EXPECT_EQ(shell.sink.events()[0].payload["state"]["positions"].size(), 1u);
}

// dxTrade reports positions and orders only by push. A refresh (after an
// account switch the pushes of the new account often land first) must not
// replace them with the handle's empty defaults.
TEST_F(Refresh, ListsThatOnlyArriveByPushAreKept) {
  fake->pulls = false;
  {
    // The inner block releases the lock before do_refresh runs, since the refresh works on the
    // same state.
    auto state = shell.gui().state.lock();
    (*state)->apply(event::Positions{"A1", {position("SPY", 20)}});
    (*state)->apply(event::Orders{"A1", {order("O7", 2)}});
  }
  shell.run(gui::do_refresh(shell.ctx));
  // With pulls off, the refresh must not even ask for positions or orders. The history request is
  // the one call left, and the pushed lists reach the page untouched.
  EXPECT_EQ(fake->calls(), std::vector<std::string>{"request_order_history(1721016000000..1721017800000)"});
  ASSERT_EQ(shell.sink.names(), std::vector<std::string>{"state-update"});
  Json state = shell.sink.events()[0].payload["state"];
  ASSERT_EQ(state["positions"].size(), 1u);
  EXPECT_EQ(state["positions"][0]["symbol"], "SPY");
  ASSERT_EQ(state["orders"].size(), 1u);
  EXPECT_EQ(state["orders"][0]["orderId"], "O7");
}

// The update doubles as the answer to a refresh, so it goes out even when the state is the same as
// before.
TEST_F(Refresh, NothingChangedStillEmits) {
  shell.run(gui::do_refresh(shell.ctx));
  EXPECT_EQ(shell.sink.names(), std::vector<std::string>{"state-update"});
}

TEST_F(Refresh, WithoutCurrentAccountTheListsApplyAsCurrent) {
  // An empty id leaves the state without a current account. The pulled position must still show up
  // in positions() and not be dropped as belonging to another account.
  shell.gui().state.set(connected_state(""));
  fake->positions_result = std::vector<Position>{position("AAPL", 10)};
  shell.run(gui::do_refresh(shell.ctx));
  EXPECT_EQ(shell.gui().state.get()->positions().size(), 1u);
}

TEST_F(Refresh, AbnormalEndOfTheJobIsReportedAndNothingIsEmitted) {
  // A throw differs from the returned errors above: it ends the job, so no list is applied halfway
  // and no event is sent.
  fake->throw_in = "get_positions";
  StderrCapture err;
  shell.run(gui::do_refresh(shell.ctx));
  EXPECT_NE(err.text().find("[refresh] task join error: job ended abnormally: get_positions blew up"),
            std::string::npos);
  EXPECT_TRUE(shell.sink.events().empty());
}

TEST_F(Refresh, WithoutBrokerDoesNothing) {
  shell.gui().broker.set(nullptr);
  shell.run(gui::do_refresh(shell.ctx));
  EXPECT_TRUE(shell.sink.events().empty());
  EXPECT_TRUE(fake->calls().empty());
}

}  // namespace
}  // namespace orvane::testing
