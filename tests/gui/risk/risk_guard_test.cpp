// The pre-trade guard in the shell: place_order refuses what a
// [risk] limit forbids before anything reaches the broker, closes always
// pass, and the daily loss lock holds across a restart until New York
// midnight.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/commands/order_guard.h"
#include "gui/new_york_day.h"
#include "gui/risk/loss_lock.h"
#include "gui/risk/risk_guard.h"
#include "tests/gui/direct_shell.h"
#include "tests/gui/shell_fixture.h"
#include "tests/support/stderr_capture.h"

namespace orvane::testing {
namespace {

using gui::DayLock;

// Drives the order limits and the daily loss lock from single rules up to a whole shell. The
// OrderGuard table sends each order through the preview and then through place_order against a
// fake broker. The DayLockRules tests call the rules for a new day and a new P&L figure directly.
// The LossLock tests connect a full shell, push account figures through its stream and move its
// clock across New York midnight. There the lock lives in a file beside the config, which is how
// it outlasts the shell object.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

PriceQuote price(std::string symbol, std::optional<double> bid, std::optional<double> ask,
                 std::optional<double> last) {
  return PriceQuote{std::move(symbol), bid, ask, last, std::nullopt};
}

// A limit passed as nullopt is not set and is not checked. The order of the arguments is shares,
// order value, band in percent, daily loss.
RiskConfig limits(std::optional<double> shares, std::optional<double> notional, std::optional<double> band,
                  std::optional<double> daily_loss = std::nullopt) {
  return RiskConfig{shares, notional, band, daily_loss};
}

// AAPL trades at 100 (99.90 / 100.10), MID has only a book (10 / 12), NOQ
// has no quote at all; 500 TSLA are held long.
AppState market_state() {
  AppState s = connected_state();
  s.apply(event::PriceUpdate{price("AAPL", 99.9, 100.1, 100)});
  s.apply(event::PriceUpdate{price("MID", 10, 12, std::nullopt)});
  s.apply(event::PriceUpdate{price("NOQ", 0, std::nullopt, 0)});  // zeros are no quote
  // TSLA is held but has no quote. An order on it that undergoes the band check is therefore
  // refused, which shows whether a closing order really skips the limits.
  s.apply(event::Positions{"", {position("TSLA", 500)}});
  return s;
}

struct GuardCase {
  const char* name;
  RiskConfig limits;
  gui::commands::PlaceOrderArgs order;
  std::optional<std::string> refusal;  // nothing: the order reaches the broker
};

// The side must be a text parse_side accepts, because its result is dereferenced unchecked.
gui::commands::PlaceOrderArgs limit(const char* symbol, const char* side, double qty, double px) {
  return {symbol, *parse_side(side), OrderType::limit(), qty, px, TimeInForce::day()};
}
gui::commands::PlaceOrderArgs market(const char* symbol, const char* side, double qty) {
  return {symbol, *parse_side(side), OrderType::market(), qty, std::nullopt, TimeInForce::day()};
}

// Limits are inclusive: a value equal to the limit passes. 1,000 shares at 100 make exactly
// 100,000 and go through, while 1,000 at 100.01 make 100,010 and are refused. The band works the
// same way: 105 is exactly 5% from 100 and passes, 105.01 does not.
TEST(OrderGuard, EachLimitAtBelowAndAboveItsBoundary) {
  const RiskConfig all = limits(1000, 100000, 5);
  const RiskConfig band_only = limits(std::nullopt, std::nullopt, 5);
  // Most rows break one limit at a time. 1,001 shares at 99 are worth 99,099, so the share limit
  // alone refuses them. Market orders are valued at the side they would hit: 1,000 bought at
  // 100.10 are 100,100, sold at 99.90 they are 99,900. For MID the middle of 10 and 12 is 11, so
  // 11.60 is 0.60 / 11 = 5.45% away. Selling 501 of 500 held TSLA would open a short, so the order
  // is checked like an opening one.
  const GuardCase cases[] = {
      {"shares below", all, limit("AAPL", "BUY", 999, 100), std::nullopt},
      {"shares at the limit, value at the limit", all, limit("AAPL", "BUY", 1000, 100), std::nullopt},
      {"shares above", all, limit("AAPL", "BUY", 1001, 99), "Blocked: 1,001 shares is above your 1,000-share limit"},
      {"shares far above", limits(1000, std::nullopt, std::nullopt), market("aapl", "SELL", 5000),
       "Blocked: 5,000 shares is above your 1,000-share limit"},
      {"value above by a cent's worth", all, limit("AAPL", "BUY", 1000, 100.01),
       "Blocked: order value 100,010.00 is above your 100,000.00 order-value limit"},
      {"market buy valued at the ask", all, market("AAPL", "BUY", 1000),
       "Blocked: order value 100,100.00 is above your 100,000.00 order-value limit"},
      {"market sell valued at the bid", all, market("AAPL", "SELL", 1000), std::nullopt},
      {"market buy just under", all, market("AAPL", "BUY", 999), std::nullopt},
      {"no price to value a market order", limits(std::nullopt, 100000, std::nullopt), market("NOQ", "BUY", 1),
       "Blocked: no price for NOQ to value the order against your 100,000.00 order-value limit"},
      {"band: 5% above the last trade", all, limit("AAPL", "BUY", 10, 105), std::nullopt},
      {"band: 5% below", all, limit("AAPL", "SELL", 10, 95), std::nullopt},
      {"band: beyond above", all, limit("AAPL", "BUY", 10, 105.01),
       "Blocked: limit 105.01 is 5.01% from the last trade 100.00, outside your 5% price band"},
      {"band: beyond below", all, limit("AAPL", "SELL", 10, 94.5),
       "Blocked: limit 94.50 is 5.5% from the last trade 100.00, outside your 5% price band"},
      {"band from the mid without a trade", all, limit("MID", "BUY", 10, 11.55), std::nullopt},
      {"band from the mid, beyond", all, limit("MID", "BUY", 10, 11.6),
       "Blocked: limit 11.60 is 5.45% from the quote mid 11.00, outside your 5% price band"},
      {"market order without a quote", band_only, market("NOQ", "BUY", 10),
       "Blocked: no quote for NOQ to check the order against your 5% price band"},
      {"limit order without a quote", band_only, limit("NOQ", "BUY", 10, 1),
       "Blocked: no quote for NOQ to check the order against your 5% price band"},
      {"market order with a quote", band_only, market("AAPL", "BUY", 10), std::nullopt},
      {"nothing set: anything goes", RiskConfig{}, market("NOQ", "BUY", 1e6), std::nullopt},
      {"reducing a long passes every limit", all, limit("TSLA", "SELL", 500, 1), std::nullopt},
      {"reversing it does not", all, limit("TSLA", "SELL", 501, 1),
       "Blocked: no quote for TSLA to check the order against your 5% price band"},
      {"adding to it does not", limits(100, std::nullopt, std::nullopt), market("TSLA", "BUY", 101),
       "Blocked: 101 shares is above your 100-share limit"},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new shell and broker for each row keep the recorded calls of one case out of the next.
    DirectShell shell;
    auto broker = std::make_shared<FakeBroker>();
    shell.gui().broker.set(broker);
    shell.gui().state.set(market_state());
    Config config = test_config();
    config.risk = c.limits;
    shell.gui().config.set(config);

    // The preview runs first, on the same state, and must not reach the broker itself: the checks
    // below count calls after both commands.
    Json preview = shell.run(gui::commands::check_order(shell.ctx, c.order)).result;
    // Capturing starts after the preview, so the logged refusal looked for below can come from
    // place_order alone.
    StderrCapture err;
    gui::CommandOutcome out = shell.run(gui::commands::place_order(shell.ctx, c.order));
    err.restore();
    if (c.refusal) {
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.error, *c.refusal);
      EXPECT_EQ(preview, *c.refusal);  // the preview answers what the order would get
      EXPECT_TRUE(broker->calls().empty()) << "the broker was called";
      EXPECT_NE(err.text().find("[order] " + *c.refusal), std::string::npos) << err.text();
    } else {
      EXPECT_TRUE(out.ok) << out.error;
      // A null result is the preview's way of saying that nothing blocks the order.
      EXPECT_EQ(preview, nullptr);
      EXPECT_EQ(broker->placed().size(), 1u);
    }
  }
}

// --- the daily loss lock --------------------------------------------------------

TEST(DayLockRules, LowerLimitsAtOnceHigherOnesTomorrow) {
  const DayLock today{"2024-07-15", 1000.0, false, ""};
  struct Case {
    const char* name;
    std::optional<DayLock> stored;
    std::string day;
    std::optional<double> configured;
    std::optional<double> limit;
  } cases[] = {
      {"first use takes the configured limit", std::nullopt, "2024-07-15", 1000.0, 1000.0},
      {"lowered: at once", today, "2024-07-15", 500.0, 500.0},
      {"raised: not today", today, "2024-07-15", 2000.0, 1000.0},
      {"removed: not today", today, "2024-07-15", std::nullopt, 1000.0},
      {"raised: from the next day", today, "2024-07-16", 2000.0, 2000.0},
      {"removed: from the next day", today, "2024-07-16", std::nullopt, std::nullopt},
      {"set during a day without one", DayLock{"2024-07-15", std::nullopt, false, ""}, "2024-07-15", 300.0, 300.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gui::roll_day(c.stored, c.day, c.configured).limit, c.limit) << c.name;
  }
  // The lock follows the same day rule: a higher limit leaves it in place until the date changes.
  DayLock locked{"2024-07-15", 1000.0, true, "day P&L -1,000.00 reached your 1,000.00 daily loss limit"};
  EXPECT_TRUE(gui::roll_day(locked, "2024-07-15", 5000.0).locked) << "a raise does not lift today's lock";
  EXPECT_FALSE(gui::roll_day(locked, "2024-07-16", 1000.0).locked) << "the next day starts unlocked";
}

// The limit is positive and the loss negative, so a limit of 1,000 locks at a P&L of -1,000 or
// lower. A missing figure does not lock.
TEST(DayLockRules, LocksWhenTheDayLossReachesTheLimit) {
  struct Case {
    std::optional<double> pnl;
    bool locked;
  } cases[] = {{-999.99, false}, {-1000, true}, {-1000.01, true}, {250, false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    DayLock lock{"2024-07-15", 1000.0, false, ""};
    // The return value tells whether this figure engaged the lock, and the lock itself is changed
    // in place.
    EXPECT_EQ(gui::observe_day_pnl(lock, "A1", c.pnl), c.locked);
    EXPECT_EQ(lock.locked, c.locked) << (c.pnl ? *c.pnl : 0);
  }
  DayLock lock{"2024-07-15", 1000.0, false, ""};
  gui::observe_day_pnl(lock, "A1", -1250);
  EXPECT_EQ(lock.reason, "day P&L -1,250.00 on A1 reached your 1,000.00 daily loss limit");
  // False here means that nothing was newly locked, not that trading is open. Callers must read
  // the locked field for that.
  EXPECT_FALSE(gui::observe_day_pnl(lock, "A1", 500)) << "a recovery keeps the lock";
  EXPECT_TRUE(lock.locked);
}

// The date must change exactly at midnight in both summer and winter time, so each pair takes the
// last second before it and the midnight itself.
TEST(DayLockRules, TheNewYorkDayTurnsAtItsMidnight) {
  using std::chrono::system_clock;
  auto at = [](int64_t ms) { return system_clock::time_point(std::chrono::milliseconds(ms)); };
  // 2024-07-16 00:00 EDT is 04:00 UTC; 2024-01-16 00:00 EST is 05:00 UTC.
  EXPECT_EQ(gui::new_york_date(at(1'721'102'399'000)), "2024-07-15");
  EXPECT_EQ(gui::new_york_date(at(1'721'102'400'000)), "2024-07-16");
  EXPECT_EQ(gui::new_york_date(at(1'705'381'199'000)), "2024-01-15");
  EXPECT_EQ(gui::new_york_date(at(1'705'381'200'000)), "2024-01-16");
}

class LossLock : public ShellTest {
 protected:
  static constexpr int64_t kNextNewYorkMidnight = 1'721'102'400'000;  // 2024-07-16 00:00 EDT

  Config risky_config() {
    Config c = test_config();
    c.risk.max_daily_loss = 1000;
    return c;
  }

  // The starting state must be in the script before make and connect_ok, because the session
  // begins from it. The 100 AAPL give the tests a position to close.
  void connect_with_day_pnl(double pnl) {
    AppState s = connected_state();
    AccountMetrics m;
    m.day_net_pl = pnl;
    s.apply(event::AccountMetrics{"", m});
    s.apply(event::Positions{"", {position("AAPL", 100)}});
    script_->initial = s;
    // A pull of positions then returns the same holding and does not wipe it.
    broker().positions_result = s.positions();
    make(risky_config());
    connect_ok();
  }

  // Pushed figures arrive asynchronously, so this waits until get_state shows the new value.
  // Without the wait, a command sent next could still be judged by the old P&L. A figure equal to
  // the current one would end the wait at once and prove nothing.
  void push_day_pnl(double pnl) {
    AccountMetrics m;
    m.day_net_pl = pnl;
    stream().push(event::AccountMetrics{"A1", m});
    ASSERT_TRUE(eventually([&] { return result_of("get_state")["state"]["metrics"]["dayNetPl"] == pnl; }));
  }

  // MSFT is not held, so this order opens a position and falls under the lock.
  static Json buy(double qty = 10) {
    return {{"symbol", "MSFT"}, {"side", "BUY"}, {"orderType", "MARKET"}, {"quantity", qty}, {"price", nullptr},
            {"tif", "DAY"}};
  }

  fs::path lock_file() const { return config_path().parent_path() / gui::kDayLockFileName; }
};

TEST_F(LossLock, ReachingTheLimitRefusesOpeningOrdersButNeverCloses) {
  // One cent short of the limit, trading is still open.
  connect_with_day_pnl(-999.99);
  EXPECT_EQ(result_of("place_order", buy()), "ORDER-1");
  EXPECT_EQ(result_of("get_risk_status")["locked"], false);

  push_day_pnl(-1000);
  const std::string refusal =
      "Blocked: trading is locked until 00:00 New York (day P&L -1,000.00 on A1 reached your 1,000.00 daily loss "
      "limit)";
  EXPECT_EQ(error_of("place_order", buy()), refusal);
  Json status = result_of("get_risk_status");
  EXPECT_EQ(status["locked"], true);
  EXPECT_EQ(status["reason"], "day P&L -1,000.00 on A1 reached your 1,000.00 daily loss limit");
  auto pushed = sink_.named(gui::kRiskStatus);
  // The refused order and the status question before this line must not add events of their own.
  ASSERT_EQ(pushed.size(), 1u) << "one event when the lock engages";
  EXPECT_EQ(pushed[0].payload, status);

  // Getting smaller is never blocked.
  std::size_t before = broker().placed().size();
  EXPECT_EQ(result_of("close_symbol_position", {{"symbol", "AAPL"}, {"fraction", 0.5}}), "ORDER-1");
  EXPECT_EQ(result_of("place_order", {{"symbol", "AAPL"}, {"side", "SELL"}, {"orderType", "MARKET"},
                                      {"quantity", 100}, {"price", nullptr}, {"tif", "DAY"}}),
            "ORDER-1");
  EXPECT_EQ(result_of("cancel_order", {{"orderChainId", "C-1"}}), "cancelled");
  // The half close and the sale of all 100 shares are the two new orders. The cancel places none.
  EXPECT_EQ(broker().placed().size(), before + 2);

  // A recovery the same day does not lift it.
  push_day_pnl(200);
  EXPECT_EQ(error_of("place_order", buy()), refusal);
}

// Streamed figures alone engage the lock: the page hears of it without an
// order or a question, once, however many figures follow.
TEST_F(LossLock, StreamedFiguresCrossingTheLimitPushOneStatus) {
  connect_with_day_pnl(-500);
  push_day_pnl(-999);
  push_day_pnl(-1000);
  // The event has its own timing, so the test waits for it before pushing further losses.
  ASSERT_TRUE(eventually([&] { return !sink_.named(gui::kRiskStatus).empty(); }));
  push_day_pnl(-1200);
  push_day_pnl(-1300);
  auto pushed = sink_.named(gui::kRiskStatus);
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].payload["locked"], true);
  // The reason keeps the figure that engaged the lock, -1,000, although the loss has since grown
  // to 1,300.
  EXPECT_EQ(pushed[0].payload["reason"], "day P&L -1,000.00 on A1 reached your 1,000.00 daily loss limit");
}

TEST_F(LossLock, SurvivesARestartAndLiftsAtNewYorkMidnight) {
  connect_with_day_pnl(-1500);
  EXPECT_EQ(result_of("get_risk_status")["locked"], true);
  // The lock must already be on disk while the first shell runs, not just after it closes.
  Json stored = Json::parse(std::ifstream(lock_file()));
  EXPECT_EQ(stored["locked"], true);
  EXPECT_EQ(stored["day"], "2024-07-15");

  // A new process, the day's figures back in the black: still locked.
  shell_->on_window_close(2s);
  shell_.reset();
  AccountMetrics black = *script_->initial.metrics();
  // A gain of 50 would not lock anything by itself, so a lock seen after reconnecting must come
  // from the stored one.
  black.day_net_pl = 50;
  script_->initial.apply(event::AccountMetrics{"", black});
  make(risky_config());
  connect_ok();
  EXPECT_EQ(result_of("get_risk_status")["locked"], true);
  // rfind with position 0 tests for a prefix and leaves the reason in brackets open.
  EXPECT_EQ(error_of("place_order", buy()).rfind("Blocked: trading is locked until 00:00 New York", 0), 0u);

  // One second before midnight the lock still holds, and at midnight itself it is gone.
  now_->store(kNextNewYorkMidnight - 1000);
  EXPECT_EQ(result_of("get_risk_status")["locked"], true);
  now_->store(kNextNewYorkMidnight);
  // Cleared so that the count below covers just the events sent after midnight.
  sink_.clear();
  // The order is the first command of the new day and must pass without an earlier status question
  // to lift the lock.
  EXPECT_EQ(result_of("place_order", buy()), "ORDER-1");
  Json lifted = result_of("get_risk_status");
  EXPECT_EQ(lifted["locked"], false);
  EXPECT_EQ(lifted["day"], "2024-07-16");
  // Both the order and the status question run on the new day, yet the lift is announced once.
  ASSERT_EQ(sink_.named(gui::kRiskStatus).size(), 1u);
  EXPECT_EQ(sink_.named(gui::kRiskStatus)[0].payload["locked"], false);
}

TEST_F(LossLock, ALimitLoweredTodayActsAtOnceARaisedOneTomorrow) {
  connect_with_day_pnl(-600);
  EXPECT_EQ(result_of("get_risk_status")["limit"], 1000.0);
  // The whole config is read, changed in one member and saved back, so the other settings stay as
  // they were.
  Json payload = result_of("get_config");
  payload["risk"]["max_daily_loss"] = 5000;
  result_of("save_config", {{"config", payload}});
  EXPECT_EQ(result_of("get_risk_status")["limit"], 1000.0) << "raised: not before tomorrow";
  // The file takes the new 5,000 at once, while the limit in force stays at 1,000 for the day.
  EXPECT_NE(read_text(config_path()).find("max_daily_loss = 5000.0"), std::string::npos);

  payload["risk"]["max_daily_loss"] = 500;
  result_of("save_config", {{"config", payload}});
  Json status = result_of("get_risk_status");
  EXPECT_EQ(status["limit"], 500.0);
  // The loss of 600 was within 1,000 but is past 500. Saving the config must therefore check the
  // known P&L again and not wait for the next figure.
  EXPECT_EQ(status["locked"], true) << "lowered below today's loss: locked at once";

  // The clock moves before the save, so the raise arrives on a new day and takes effect
  // immediately.
  now_->store(kNextNewYorkMidnight + 1000);
  payload["risk"]["max_daily_loss"] = 5000;
  result_of("save_config", {{"config", payload}});
  EXPECT_EQ(result_of("get_risk_status")["limit"], 5000.0);
}

TEST_F(LossLock, AnUnreadableLockFileIsReportedAndIgnored) {
  // The bad file must be in place before the shell is made, and its directory may not exist that
  // early.
  std::filesystem::create_directories(lock_file().parent_path());
  std::ofstream(lock_file()) << "{not json";
  StderrCapture err;
  connect_with_day_pnl(-10);
  // A file that cannot be parsed counts as no stored lock: the day starts unlocked, the log names
  // the file, and orders go through, as a loss of 10 is far from 1,000.
  EXPECT_EQ(result_of("get_risk_status")["locked"], false);
  err.restore();
  EXPECT_NE(err.text().find("[risk] ignoring unreadable " + lock_file().string()), std::string::npos) << err.text();
  EXPECT_EQ(result_of("place_order", buy()), "ORDER-1");
}

}  // namespace
}  // namespace orvane::testing
