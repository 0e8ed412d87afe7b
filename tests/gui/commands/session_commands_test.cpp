// connect, disconnect, switch_account, refresh and get_state against a
// scripted broker.
#include <sqlite3.h>

#include "tests/gui/shell_fixture.h"
#include "tests/support/stderr_capture.h"

namespace orvane::testing {
namespace {

// Builds the whole payload of a connection-status event so that tests can compare it in one step.
// The account is taken as Json rather than a string because a disconnect announces null there,
// while a connection announces an id such as "A1".
Json status_payload(bool connected, Json account, const char* status) {
  Json j = Json::object();
  j["connected"] = connected;
  j["account"] = std::move(account);
  j["status"] = status;
  return j;
}

// Opens its own connection to the journal and counts the orders that match. The where text goes
// into the statement as it stands, so it must be a complete SQL condition such as "order_id =
// 'O1'".
int count_rows(const fs::path& db, const std::string& where) {
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  // Another connection may hold the file's lock for a moment, so the query waits up to five
  // seconds instead of failing at once.
  sqlite3_busy_timeout(h, 5000);
  sqlite3_stmt* st = nullptr;
  std::string sql = "SELECT COUNT(*) FROM orders WHERE " + where;
  // Stays at -1 when the statement cannot be prepared or gives no row, so a missing table is not
  // mistaken for a table with zero matches.
  int n = -1;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    n = sqlite3_column_int(st, 0);
  }
  // Finalizing comes before closing because sqlite3_close refuses a handle that still has
  // statements. If the prepare failed, st is null and finalizing it does nothing.
  sqlite3_finalize(st);
  sqlite3_close(h);
  return n;
}

using SessionCommands = ShellTest;

TEST_F(SessionCommands, ConnectWithoutConfigurationAnswersAndEmitsNothing) {
  make(std::nullopt);
  EXPECT_EQ(error_of("connect"), "No config loaded. Press Escape to configure.");
  EXPECT_TRUE(sink_.events().empty());
  // An empty configs_seen shows that the command answered before it asked the connector for
  // anything.
  EXPECT_TRUE(script_->configs_seen.empty());
}

TEST_F(SessionCommands, FailingConnectorLeavesTheShellDisconnected) {
  struct Case {
    Error error;
    const char* answer;
  };
  // Each case pairs the connector's error with the text the page gets. An HTTP error gains two
  // prefixes, "Connection failed: " from the command and "HTTP error: " from the error's own text,
  // while a login error passes through bare.
  const Case cases[] = {
      // A refused login is the connector's own line.
      {Error::login("Login failed: Invalid username or password (INVALID_CREDENTIALS)"),
       "Login failed: Invalid username or password (INVALID_CREDENTIALS)"},
      {Error::http("HTTP 503 from https://dx.example: down"),
       "Connection failed: HTTP error: HTTP 503 from https://dx.example: down"},
  };
  make(test_config());
  // Both cases run on the same shell, so the second also shows that a failed attempt leaves
  // connect ready to be called again.
  for (const Case& c : cases) {
    script_->error = c.error;
    EXPECT_EQ(error_of("connect"), c.answer);
    EXPECT_TRUE(sink_.events().empty());
    Json state = result_of("get_state");
    EXPECT_EQ(state["connected"], false);
    // No session has existed yet, so the state is null. After a real session it would stay filled,
    // as DisconnectTwiceSucceedsAndAnnouncesBothTimes checks.
    EXPECT_TRUE(state["state"].is_null());
    EXPECT_EQ(error_of("place_order", {{"symbol", "AAPL"}, {"side", "BUY"}, {"orderType", "MARKET"},
                                       {"quantity", 1}, {"price", nullptr}, {"tif", "DAY"}}),
              "Not connected");
  }
}

TEST_F(SessionCommands, ConnectStoresTheSessionAnnouncesItRefreshesAndStartsTheBridge) {
  // The broker is scripted before connecting because the refresh that follows a connect reads
  // these lists. The initial state does not contain them, which lets the test tell the two
  // state-update events apart.
  broker().positions_result = std::vector<Position>{position("AAPL", 10)};
  broker().orders_result = std::vector<Order>{order("O1", 1)};
  connect_ok();

  // The connector got the held configuration.
  ASSERT_EQ(script_->configs_seen.size(), 1u);
  EXPECT_EQ(script_->configs_seen[0].broker.base_url, "https://dx.example");

  // Announcement, the initial state, then the refresh's state.
  ASSERT_TRUE(sink_.wait_count(3));
  // The order of the three events matters to this test: the first state-update must have no
  // positions, and the second must have the one position and one order scripted above.
  auto events = sink_.events();
  EXPECT_EQ(events[0].name, "connection-status");
  EXPECT_EQ(events[0].payload, status_payload(true, "A1", "Connected"));
  EXPECT_EQ(events[1].name, "state-update");
  EXPECT_TRUE(events[1].payload["state"]["positions"].empty());
  EXPECT_EQ(events[2].name, "state-update");
  EXPECT_EQ(events[2].payload["state"]["positions"].size(), 1u);
  EXPECT_EQ(events[2].payload["state"]["orders"].size(), 1u);

  auto calls = broker().calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "get_positions()");
  EXPECT_EQ(calls[1], "get_orders()");
  // Only the start of the call is compared, because rfind with position 0 is a prefix test; the
  // arguments inside the brackets are left open.
  EXPECT_EQ(calls[2].rfind("request_order_history(", 0), 0u);

  // The bridge runs: a pushed price reaches the page as a change set.
  StreamControl feed = stream();
  // The bridge starts in the background after connect has answered, so the test waits for the
  // stream to start before pushing a price.
  ASSERT_TRUE(eventually([&] { return feed.started(); }));
  feed.push(event::PriceUpdate{PriceQuote{"AAPL", 1.0, 2.0, 1.5, std::nullopt}});
  ASSERT_TRUE(sink_.wait_count(4));
  EXPECT_EQ(sink_.events()[3].name, "state-changes");
  EXPECT_EQ(sink_.events()[3].payload["prices"]["AAPL"]["bid"], 1.0);

  // The logger was started beside the configuration and got the refresh's orders.
  shell_->on_window_close(2s);
  // Counted only after the window close, because the logger writes behind the commands and the row
  // for O1 may still be waiting before that. Exactly one row also means the order was not stored
  // twice.
  EXPECT_EQ(count_rows(db_path(), "order_id = 'O1' AND account_id = 'A1'"), 1);

  Json state = result_of("get_state");
  EXPECT_EQ(state["connected"], true);
  EXPECT_EQ(state["account"], "A1");
}

TEST_F(SessionCommands, ConnectWhoseStreamCannotStartStillRefreshes) {
  // Makes the stream fail while the broker still works. The same three events are expected as for
  // a full connect, so the refresh must not depend on the bridge.
  script_->streamer_fails = true;
  broker().positions_result = std::vector<Position>{position("MSFT", 5)};
  connect_ok();
  ASSERT_TRUE(sink_.wait_count(3));
  EXPECT_EQ(sink_.events()[2].payload["state"]["positions"][0]["symbol"], "MSFT");
  EXPECT_EQ(result_of("get_state")["connected"], true);
  // A later refresh still updates the page.
  result_of("refresh");
  // Three in total: the initial state, the refresh made by connect, and the refresh asked for just
  // above.
  EXPECT_EQ(sink_.named("state-update").size(), 3u);
}

// A session whose journal cannot be written is let go whole: the connector
// is disconnected, nothing is stored or announced, no stream starts, and
// the next connect, with the fault gone, is a whole session.
TEST_F(SessionCommands, ConnectWhoseJournalFailsLeavesNoSession) {
  struct Case {
    const char* name;
    std::function<void()> break_journal, mend_journal;
    const char* error_start;
  };
  // The first case fails while the path is being worked out. The second gives a valid path that
  // holds a directory, so SQLite cannot open a file there. The two failures answer with different
  // prefixes.
  const Case cases[] = {
      {"no path for it", [&] { *path_fails_ = true; }, [&] { *path_fails_ = false; },
       "Failed to determine DB path: config error: Cannot determine home directory"},
      {"a folder where its file goes",
       [&] {
         fs::remove(db_path());
         fs::create_directories(db_path());
       },
       [&] { fs::remove_all(db_path()); },
       "Failed to start order logger: Failed to "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Streams and broker are replaced for each case so that stream(0), stream(1) and the list of
    // broker calls start from nothing and the exact comparisons below hold.
    script_->streams.clear();
    script_->broker = std::make_shared<FakeBroker>();
    make(test_config());
    // Broken after make and before connect, so the fault must be met by the connect command, which
    // is where the journal is opened.
    c.break_journal();
    StderrCapture err;
    std::string error = error_of("connect");
    err.restore();
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    EXPECT_TRUE(sink_.events().empty());
    // The comparison covers the whole list: the connector had been created and was let go, and no
    // get_positions or get_orders came between, so no refresh ran.
    EXPECT_EQ(broker().calls(), std::vector<std::string>{"disconnect()"});
    EXPECT_FALSE(stream(0).started());
    Json state = result_of("get_state");
    EXPECT_EQ(state["connected"], false);
    EXPECT_TRUE(state["state"].is_null());
    EXPECT_EQ(error_of("cancel_order", {{"orderChainId", "C1"}}), "Not connected");

    c.mend_journal();
    connect_ok();
    // The failed connect already took stream 0, so the second attempt is given stream 1.
    EXPECT_TRUE(eventually([&] { return stream(1).started(); }));
    EXPECT_EQ(result_of("get_state")["connected"], true);
    // Each case ends its session and drops the shell before the next one builds its own, and the
    // events are cleared so that the next case can expect an empty sink.
    shell_->on_window_close(2s);
    shell_.reset();
    sink_.clear();
  }
}

// The journal failing mid-session: the trader is told once, on the order
// bar's status line, and orders still go.
TEST_F(SessionCommands, AJournalThatStopsWritingIsToldOnceAndTradingGoesOn) {
  connect_ok();
  StreamControl feed = stream();
  ASSERT_TRUE(eventually([&] { return feed.started(); }));
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db_path().c_str(), &holder), SQLITE_OK);
  sqlite3_busy_timeout(holder, 5000);
  // An exclusive transaction on a second connection keeps the logger from writing. Its inserts
  // wait for the lock and then fail with "database is locked". The timeout set above lets this
  // statement wait in turn if the logger is busy.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

  StderrCapture err;
  const Json buy = {{"symbol", "AAPL"}, {"side", "BUY"}, {"orderType", "MARKET"},
                    {"quantity", 1},     {"price", nullptr}, {"tif", "DAY"}};
  feed.push(event::Orders{"A1", {order("O1", 1)}});
  // The notice can come only after the first insert has given up waiting for the lock, hence the
  // long limit of ten seconds.
  ASSERT_TRUE(eventually([&] { return !sink_.named("quote-notice").empty(); }, 10s));
  // The lock is still held here, so an accepted order shows that placing does not wait for the
  // journal.
  EXPECT_EQ(result_of("place_order", buy), "ORDER-1");
  feed.push(event::Orders{"A1", {order("O2", 1)}});
  // Both rows were tried (each waits out the journal's lock wait) and
  // refused before the lock goes.
  auto refused_rows = [&] {
    std::string text = err.text();
    int n = 0;
    for (size_t at = text.find("[order-logger] insert error"); at != std::string::npos;
         at = text.find("[order-logger] insert error", at + 1)) {
      ++n;
    }
    return n;
  };
  // The lock must outlast both refusals. If it were released earlier, the row for O2 could be
  // written, and a single notice would no longer show that the second failure was kept quiet.
  ASSERT_TRUE(eventually([&] { return refused_rows() >= 2; }, 15s)) << err.text();
  sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  shell_->on_window_close(2s);
  err.restore();

  auto notices = sink_.named("quote-notice");
  ASSERT_EQ(notices.size(), 1u) << err.text();
  // The symbol is null because the message concerns the journal and not one instrument.
  EXPECT_EQ(notices[0].payload, (Json{{"symbol", nullptr}, {"message", "Journal not written: database is locked"}}));
  EXPECT_EQ(broker().placed().size(), 1u);
}

TEST_F(SessionCommands, DisconnectTwiceSucceedsAndAnnouncesBothTimes) {
  connect_ok();
  StreamControl feed = stream();
  ASSERT_TRUE(eventually([&] { return feed.started(); }));
  sink_.clear();

  StderrCapture err;
  result_of("disconnect");
  result_of("disconnect");
  // The full list of names is compared, so a disconnect must not send a state-update along with
  // its announcement.
  EXPECT_EQ(sink_.names(), (std::vector<std::string>{"connection-status", "connection-status"}));
  for (const auto& e : sink_.events()) EXPECT_EQ(e.payload, status_payload(false, nullptr, "Disconnected"));

  // The connector was let go once; the second disconnect had no handle.
  auto calls = broker().calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "disconnect()"), 1);
  // The bridge may sit in a wait of up to bridge_wait_ before it sees its stop, so the limit is
  // that time plus two seconds of slack.
  EXPECT_TRUE(feed.wait_bridge_gone(bridge_wait_ + 2s));
  EXPECT_TRUE(eventually([&] { return err.text().find("[order-logger] shutting down") != std::string::npos; }));

  // The last snapshot survives.
  Json state = result_of("get_state");
  EXPECT_EQ(state["connected"], false);
  // The kept snapshot still names A1, although the announcement carried a null account.
  EXPECT_EQ(state["account"], "A1");
  EXPECT_FALSE(state["state"].is_null());
  EXPECT_EQ(error_of("cancel_order", {{"orderChainId", "C1"}}), "Not connected");
}

TEST_F(SessionCommands, DisconnectWhileNeverConnectedStillAnnounces) {
  // With neither a configuration nor a session, disconnect still succeeds and sends its one event,
  // so the page can rely on getting an answer.
  make(std::nullopt);
  result_of("disconnect");
  ASSERT_EQ(sink_.events().size(), 1u);
  EXPECT_EQ(sink_.events()[0].payload, status_payload(false, nullptr, "Disconnected"));
}

TEST_F(SessionCommands, ReconnectAfterDisconnectStartsAFreshBridge) {
  connect_ok();
  result_of("disconnect");
  ASSERT_TRUE(stream(0).wait_bridge_gone(bridge_wait_ + 2s));
  ASSERT_TRUE(call("connect").ok);
  // Streams are numbered by connect, so index 1 belongs to the second session and index 0 to the
  // one already ended.
  StreamControl second = stream(1);
  ASSERT_TRUE(eventually([&] { return second.started(); }));
  sink_.clear();
  second.push(event::PriceUpdate{PriceQuote{"IBM", 3.0, std::nullopt, std::nullopt, std::nullopt}});
  ASSERT_TRUE(sink_.wait_count(1));
  EXPECT_EQ(sink_.events()[0].name, "state-changes");
}

// A connect right after a disconnect, before the old bridge has looked at
// its stop: that bridge stays stopped, so its stream's late events never
// reach the new session.
TEST_F(SessionCommands, QuickReconnectKeepsThePreviousBridgeStopped) {
  bridge_wait_ = 3s;  // the old bridge is still waiting when the new session starts
  connect_ok();
  StreamControl first = stream(0);
  ASSERT_TRUE(eventually([&] { return first.started(); }));
  result_of("disconnect");
  ASSERT_TRUE(call("connect").ok);
  sink_.clear();
  first.push(event::PriceUpdate{PriceQuote{"OLD", 1.0, std::nullopt, std::nullopt, std::nullopt}});
  // One second is well below the three-second bridge wait, so the old bridge has to leave because
  // the pushed event woke it, not because its wait ran out.
  EXPECT_TRUE(first.wait_bridge_gone(1s));
  EXPECT_FALSE(result_of("get_state")["state"]["prices"].contains("OLD"));
  EXPECT_TRUE(sink_.named("state-changes").empty());

  // The new session's bridge runs on.
  StreamControl second = stream(1);
  ASSERT_TRUE(eventually([&] { return second.started(); }));
  second.push(event::PriceUpdate{PriceQuote{"NEW", 2.0, std::nullopt, std::nullopt, std::nullopt}});
  ASSERT_TRUE(sink_.wait_count(1));
  EXPECT_TRUE(result_of("get_state")["state"]["prices"].contains("NEW"));
}

// One row of the switch_account table. The target is the account asked for, and the other fields
// set up the shell before the call.
struct SwitchCase {
  const char* name;
  bool allow_live;
  bool connected;
  const char* target;
  const char* expected_error;  // nullptr: the switch goes through
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failure messages
// instead of the bytes of the struct.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class SwitchAccount : public ShellTest, public ::testing::WithParamInterface<SwitchCase> {};

// Runs each case through the same steps. Blocked or unconnected switches must leave no trace at
// the broker or the page; accepted ones must reach the broker and announce the new account.
TEST_P(SwitchAccount, LiveCheckThenBroker) {
  const SwitchCase& c = GetParam();
  Config config = test_config();
  config.account.allow_live = c.allow_live;
  make(config);
  if (c.connected) ASSERT_TRUE(call("connect").ok);
  sink_.clear();

  gui::CommandOutcome out = call("switch_account", {{"accountId", c.target}});
  auto calls = broker().calls();
  // The fake broker records calls as text, so a switch to A1 is looked up as "switch_account(A1)".
  // This tells a refusal by the shell from one made after the broker was asked.
  bool switched = std::find(calls.begin(), calls.end(), std::string("switch_account(") + c.target + ")") != calls.end();
  if (c.expected_error) {
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, c.expected_error);
    EXPECT_FALSE(switched);
    EXPECT_TRUE(sink_.events().empty());
  } else {
    EXPECT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(switched);
    ASSERT_EQ(sink_.names(), (std::vector<std::string>{"connection-status", "state-update"}));
    EXPECT_EQ(sink_.events()[0].payload, status_payload(true, c.target, "Connected"));
  }
}

// With live accounts disallowed, only an account known to be paper passes: a missing flag, an
// unlisted account and a missing state all count as live. The last two cases also fix the order of
// checks, since a disconnected shell answers "Blocked" when live is disallowed and "Not connected"
// when it is allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchAccount,
    ::testing::Values(
        SwitchCase{"PaperAccount", false, true, "A1", nullptr},
        SwitchCase{"LiveAccount", false, true, "A2",
                   "Blocked: A2 is a live account (enable Allow Live Accounts in config)"},
        SwitchCase{"UnknownPaperFlag", false, true, "A3",
                   "Blocked: A3 is a live account (enable Allow Live Accounts in config)"},
        SwitchCase{"AccountNotListed", false, true, "ZZ",
                   "Blocked: ZZ is a live account (enable Allow Live Accounts in config)"},
        SwitchCase{"AllowLiveSkipsTheList", true, true, "ZZ", nullptr},
        SwitchCase{"AllowLiveButDisconnected", true, false, "A2", "Not connected"},
        SwitchCase{"DisconnectedWithoutStateIsBlocked", false, false, "A1",
                   "Blocked: A1 is a live account (enable Allow Live Accounts in config)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A1 is the paper account, so the live check lets it pass and the error comes from the broker. The
// command adds "Switch failed: " in front of the error's own "HTTP error: " text.
TEST_F(SessionCommands, SwitchRefusedByTheBrokerIsPrefixed) {
  connect_ok();
  broker().switch_result = Error::http("HTTP 409 from https://dx.example/api/accounts/switch: busy");
  EXPECT_EQ(error_of("switch_account", {{"accountId", "A1"}}),
            "Switch failed: HTTP error: HTTP 409 from https://dx.example/api/accounts/switch: busy");
}

TEST_F(SessionCommands, RefreshWhileDisconnectedDoesNothing) {
  make(test_config());
  // Unlike the trading commands, refresh does not answer "Not connected" here; it succeeds and
  // does nothing.
  result_of("refresh");
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_TRUE(broker().calls().empty());
}

}  // namespace
}  // namespace orvane::testing
