// The simulator behaves like the platform the connector expects: sessions
// and their checks, the push stream's framing, the market's fills, locate
// offers that expire, faithful recording, and faults that act.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include <boost/asio.hpp>

#include "tests/dxsim/sim_client.h"
#include "tools/dxtrade-sim/simulator.h"

namespace {

using namespace std::chrono_literals;
using dxsim_test::Json;

// An upper bound for things that should happen; a wait that succeeds returns as soon as they do.
constexpr auto kWait = 5s;

dxsim::Options quiet_options() {
  auto o = dxsim::scenario("demo").value();
  o.market_moves = false;  // prices change only when a test says so
  return o;
}

class SimTest : public ::testing::Test {
 protected:
  // Called by each test instead of from SetUp, so that options can be changed before the server
  // exists. The other helpers use sim_ and must come after it.
  void start(dxsim::Options o = quiet_options()) {
    sim_ = std::make_unique<dxsim::Simulator>(std::move(o));
    auto st = sim_->start();
    ASSERT_TRUE(st.ok()) << st.error().text();
  }
  std::uint16_t port() const { return sim_->port(); }
  // The same credentials work for the demo and the empty scenario.
  dxsim_test::Session login() { return dxsim_test::login(port(), "demo", "demo-pass"); }
  dxsim_test::HttpReply api(const dxsim_test::Session& s, const std::string& method, const std::string& target,
                            const std::string& body = "") {
    return dxsim_test::http(port(), method, target, dxsim_test::api_headers(s), body);
  }
  // Captures the type by value, since the returned function outlives the argument. The envelope
  // must be an object, which wait_for ensures.
  static std::function<bool(const Json&)> of_type(const std::string& type) {
    return [type](const Json& e) { return e.value("type", "") == type; };
  }
  std::unique_ptr<dxsim::Simulator> sim_;
};

// Gives "" for a part that is not a JSON object, such as the tracking id, so callers can pass any
// part of a frame.
std::string type_of(const std::string& part) {
  Json j = Json::parse(part, nullptr, false);
  return j.is_object() ? j.value("type", "") : "";
}

// Answers a null value when the chain is not listed. The envelope must have a body array, so
// predicates test its type first.
Json order_in(const Json& envelope, std::int64_t chain) {
  for (const auto& o : envelope["body"]) {
    if (o["orderChainId"] == chain) return o;
  }
  return nullptr;
}

// Without a limit the limitPrice key is left out altogether, as the market orders here need. The
// instrumentId is 1001 whatever the symbol, so the symbol alone tells orders apart.
std::string limit_order(const std::string& account, const std::string& symbol, const std::string& side,
                        int quantity, const std::string& type, std::optional<double> limit) {
  Json leg = {{"instrumentId", 1001}, {"positionEffect", "OPENING"}, {"ratioQuantity", 1}, {"symbol", symbol}};
  Json o = {{"accountId", account}, {"directExchange", false}, {"legs", Json::array({leg})}};
  if (limit) o["limitPrice"] = *limit;
  o["orderSide"] = side;
  o["orderType"] = type;
  // The sign repeats the side: selling 40 sends -40, while callers pass a positive number for both
  // sides.
  o["quantity"] = side == "SELL" ? -quantity : quantity;
  o["requestId"] = "gwt-uid-1234-test";
  o["timeInForce"] = "DAY";
  return o.dump();
}

// ---- login and session checks ------------------------------------------------

TEST_F(SimTest, LoginAcceptsOnlyConfiguredCredentials) {
  start();
  struct Case {
    std::string user, password;
    bool accepted;
  };
  for (const Case& c : {Case{"demo", "demo-pass", true}, Case{"demo", "wrong", false},
                        Case{"other", "demo-pass", false}, Case{"", "", false}}) {
    SCOPED_TRACE(c.user + "/" + c.password);
    // Each case loads its own start page, so it has fresh cookies and the token compared below is
    // the one this page was given.
    auto page = dxsim_test::http(port(), "GET", "/", {});
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("name=\"csrf\" content=\"" + sim_->last_csrf_token() + "\""), std::string::npos);
    std::string cookie = dxsim_test::cookies_from(page);
    Json body = {{"password", c.password}, {"username", c.user}};
    auto res = dxsim_test::http(port(), "POST", "/api/auth/login", {{"Cookie", cookie}}, body.dump());
    ASSERT_EQ(res.status, 200);
    Json j = res.json();
    // A refusal is still status 200; only the successful flag and the missing session cookie show
    // it.
    EXPECT_EQ(j["loginInfoTO"]["successful"], c.accepted) << res.body;
    // A refused login opens no session: no new session cookie.
    EXPECT_EQ(!res.all("Set-Cookie").empty(), c.accepted);
    // The answer must not echo the password, whether the login was accepted or not.
    EXPECT_EQ(res.body.find("demo-pass"), std::string::npos);
  }
  auto bad = dxsim_test::http(port(), "POST", "/api/auth/login", {}, "{not json");
  EXPECT_EQ(bad.status, 400);
}

TEST_F(SimTest, ApiNeedsTheSessionCookieAndItsCsrfToken) {
  start();
  auto s = login();
  ASSERT_FALSE(s.csrf.empty());
  // Cookies of a page load without a login. They tell a visitor known to the server from one who
  // is logged in.
  auto page_only = dxsim_test::cookies_from(dxsim_test::http(port(), "GET", "/", {}));
  struct Case {
    std::string name, cookie, csrf;
    int status;
  };
  // Each failing case breaks one thing only, so 401 stands for the cookie and 403 for the token.
  for (const Case& c : {Case{"no cookie", "", s.csrf, 401}, Case{"page cookie only", page_only, s.csrf, 401},
                        Case{"no csrf", s.cookie, "", 403}, Case{"wrong csrf", s.cookie, "x" + s.csrf, 403},
                        Case{"both", s.cookie, s.csrf, 200}}) {
    SCOPED_TRACE(c.name);
    auto res = dxsim_test::http(port(), "GET", "/api/suggest?text=AA",
                                {{"X-CSRF-Token", c.csrf}, {"Cookie", c.cookie}});
    EXPECT_EQ(res.status, c.status) << res.body;
  }
  // The push upgrade needs the login cookie too.
  EXPECT_THROW(dxsim_test::PushClient(port(), page_only), std::exception);
}

TEST_F(SimTest, AccountSwitchMovesTheSessionAndIsPushed) {
  start();
  auto s = login();
  // Opened before the switch, so the event cannot be missed. The initial frames are passed over
  // while waiting for it.
  dxsim_test::PushClient push(port(), s.cookie);
  auto res = api(s, "POST", "/api/accounts/switch?accountId=DEMO-1002");
  ASSERT_EQ(res.status, 200) << res.body;
  auto switched = push.wait_for(of_type("ACCOUNT_SWITCHED"), kWait);
  ASSERT_TRUE(switched);
  EXPECT_EQ((*switched)["body"]["accountId"], "DEMO-1002");
  // A new push connection starts on the switched account.
  dxsim_test::PushClient again(port(), s.cookie);
  auto accounts = again.wait_for(of_type("ACCOUNTS"), kWait);
  ASSERT_TRUE(accounts);
  EXPECT_EQ((*accounts)["body"]["currentAccount"]["id"], "DEMO-1002");
  // An unknown account is a client error.
  EXPECT_EQ(api(s, "POST", "/api/accounts/switch?accountId=NOPE").status, 400);
}

// ---- push stream ---------------------------------------------------------------

TEST_F(SimTest, PushStreamStartsWithTrackingIdThenLengthPrefixedEnvelopes) {
  start();
  auto s = login();
  dxsim_test::PushClient push(port(), s.cookie);
  auto first = push.next(kWait);
  ASSERT_TRUE(first && first->well_formed);
  ASSERT_EQ(first->parts.size(), 1u);
  // A UUID has 36 characters and "|0|X|" adds 5, so the payload is 41 bytes. Its own bars do not
  // split it, because the length prefix decides where it ends.
  EXPECT_EQ(first->parts[0].size(), 36u + 5u);  // "{uuid}|0|X|"
  std::set<std::string> types;
  std::size_t multi = 0;
  // Reads until 500 ms pass without a frame, which works because prices stand still. That timeout
  // ends the client, so nothing can be read from push afterwards.
  while (auto f = push.next(500ms)) {
    EXPECT_TRUE(f->well_formed) << f->text.substr(0, 200);
    // Counts frames with more than one envelope; without any, the splitting of shared frames would
    // go untested.
    if (f->parts.size() > 1) ++multi;
    for (const auto& p : f->parts) types.insert(type_of(p));
  }
  for (const char* t : {"ACCOUNTS", "CMEG_DEFAULT_BROKERAGE_ROUTING", "INSTRUMENTS", "ACCOUNT_METRICS",
                        "POSITIONS", "ORDERS", "SHORT_LOCATE_DESTINATIONS", "SHORT_LOCATE_ORDER", "QUOTE",
                        "SUMMARY"}) {
    EXPECT_TRUE(types.count(t)) << t;
  }
  EXPECT_GT(multi, 0u) << "several envelopes share a frame";
}

TEST_F(SimTest, RunOnFramingStillCarriesExactLengthPrefixes) {
  auto o = quiet_options();
  o.faults.framing = dxsim::Framing::Concatenated;
  start(o);
  auto s = login();
  dxsim_test::PushClient push(port(), s.cookie);
  ASSERT_TRUE(push.next(kWait));  // tracking id
  auto f = push.next(kWait);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->well_formed);
  ASSERT_GT(f->parts.size(), 1u);
  // split_frame accepts envelopes with or without a bar between them, so a well-formed result
  // cannot tell the two framings apart. The raw text can: "}|" appears only if a bar follows an
  // envelope.
  EXPECT_EQ(f->text.find("}|"), std::string::npos) << "no separator after an envelope";
  EXPECT_EQ(type_of(f->parts[0]), "ACCOUNTS");
}

TEST_F(SimTest, AStreamWithNothingToReportStaysIdle) {
  start(dxsim::scenario("empty").value());  // the market moves, but nothing here is watched
  auto s = login();
  dxsim_test::PushClient push(port(), s.cookie);
  // The initial frames must be used up first, or the wait below would return one of them.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(push.next(kWait));  // tracking id and initial frames
  // The timeout only cancels the read. The socket stays open until push goes out of scope, so the
  // server should still count one session.
  EXPECT_FALSE(push.next(2500ms));
  EXPECT_EQ(sim_->counters().push_sessions_open, 1) << "quiet, not closed";
}

// ---- market ----------------------------------------------------------------------

TEST_F(SimTest, LimitOrderWorksUntilThePriceCrossesThenFills) {
  start();
  auto s = login();
  dxsim_test::PushClient push(port(), s.cookie);
  // The limit lies below the market, so the order has to rest as WORKING until a quote reaches it.
  auto res = api(s, "POST", "/api/orders/single", limit_order("DEMO-1001", "MSFT", "BUY", 10, "LIMIT", 370.0));
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.json()["status"], "WORKING");
  std::int64_t chain = res.json()["orderChainId"];

  // The type is tested first because order_in needs a body that is a list of orders.
  auto working = push.wait_for([&](const Json& e) { return e["type"] == "ORDERS" && !order_in(e, chain).is_null(); }, kWait);
  ASSERT_TRUE(working);
  Json o = order_in(*working, chain);
  EXPECT_EQ(o["status"], "WORKING");
  EXPECT_EQ(o["quantity"], 10);

  // The ask of 369.45 is now under the limit of 370, so the buy fills, and at 369.45 rather than
  // 370.
  ASSERT_TRUE(sim_->push_quote("MSFT", 369.40, 369.45));
  auto filled = push.wait_for([&](const Json& e) {
    return e["type"] == "ORDERS" && order_in(e, chain).value("status", "") == "COMPLETED";
  }, kWait);
  ASSERT_TRUE(filled);
  o = order_in(*filled, chain);
  // The fill raises the version of the same chain instead of creating a new order.
  EXPECT_EQ(o["version"], 2);
  EXPECT_EQ(o["filledQuantity"], 10);
  EXPECT_DOUBLE_EQ(o["averagePrice"].get<double>(), 369.45);  // at the ask, better than the limit
  // wait_for drops what it passes over, so these waits also fix the order of the messages after a
  // fill: ORDERS, then POSITIONS, then ACCOUNT_METRICS.
  auto positions = push.wait_for(of_type("POSITIONS"), kWait);
  ASSERT_TRUE(positions);
  bool found = false;
  // Looks at the simulator's own state as well, so a push message without a booked position would
  // fail.
  for (const auto& p : sim_->positions()) {
    if (p.symbol == "MSFT") {
      found = true;
      EXPECT_EQ(p.quantity, 10);
    }
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(push.wait_for(of_type("ACCOUNT_METRICS"), kWait));
}

TEST_F(SimTest, MarketOrdersFillAtOnceAndCancelsAndClosesWork) {
  start();
  auto s = login();
  // Read up front to place a limit far from the market further down; prices stand still, so it
  // remains valid.
  auto ba = sim_->quote("AAPL").value();
  auto sell = api(s, "POST", "/api/orders/single", limit_order("DEMO-1001", "AAPL", "SELL", 40, "MARKET", std::nullopt));
  ASSERT_EQ(sell.status, 200) << sell.body;
  EXPECT_EQ(sell.json()["status"], "COMPLETED");
  double aapl = 0;
  std::string code;
  for (const auto& p : sim_->positions()) {
    // Keeps the position code too, because the close request below has to name the position by it.
    if (p.symbol == "AAPL") aapl = p.quantity, code = p.position_code;
  }
  // 100 held less 40 sold leaves 60.
  EXPECT_EQ(aapl, 60);  // the demo holds 100

  // A buy limit at half the quoted price cannot fill, so there is a working order to cancel.
  auto far = api(s, "POST", "/api/orders/single", limit_order("DEMO-1001", "AAPL", "BUY", 5, "LIMIT", ba.first * 0.5));
  std::string chain = std::to_string(far.json()["orderChainId"].get<std::int64_t>());
  auto cancel = api(s, "DELETE", "/api/orders/cancel?accountId=DEMO-1001&orderChainId=" + chain);
  EXPECT_EQ(cancel.status, 200) << cancel.body;
  // A chain that exists but is already cancelled gives 400, while the unknown chain 42 gives 404.
  EXPECT_EQ(api(s, "DELETE", "/api/orders/cancel?accountId=DEMO-1001&orderChainId=" + chain).status, 400);
  EXPECT_EQ(api(s, "DELETE", "/api/orders/cancel?accountId=DEMO-1001&orderChainId=42").status, 404);

  // The key names no quantity: closing takes the whole position of 60.
  Json close = {{"positionKey", {{"accountId", "DEMO-1001"}, {"positionCode", code}, {"symbol", "AAPL"}}},
                {"requestId", "gwt-uid-2000-x"}};
  EXPECT_EQ(api(s, "POST", "/api/positions/close", close.dump()).status, 200);
  // A closed position disappears from the list instead of staying with quantity 0, which is why
  // the second close finds nothing and gets 404.
  for (const auto& p : sim_->positions()) EXPECT_NE(p.symbol, "AAPL");
  EXPECT_EQ(api(s, "POST", "/api/positions/close", close.dump()).status, 404);
}

TEST_F(SimTest, OrdersAreRefusedWithoutARouteUntilOneIsStored) {
  auto o = quiet_options();
  // Must happen before start, which takes the options over.
  o.accounts[0].stock_route.reset();
  start(o);
  auto s = login();
  // The same order is sent before and after the setting is stored, so the stored route is the only
  // difference between 400 and 200.
  std::string order = limit_order("DEMO-1001", "AAPL", "BUY", 1, "MARKET", std::nullopt);
  EXPECT_EQ(api(s, "POST", "/api/orders/single", order).status, 400);
  // The key holds the account id and the asset kind, so the route applies to stock orders of this
  // account.
  Json settings = {{"settings", {{"DEFAULT_ORDER_ROUTE_DEMO-1001 STOCK", "SMART"}}}};
  EXPECT_EQ(api(s, "PUT", "/api/userSettings", settings.dump()).status, 200);
  EXPECT_EQ(api(s, "POST", "/api/orders/single", order).status, 200);
}

// ---- short locates ------------------------------------------------------------------

TEST_F(SimTest, LocateOfferExpiresUnlessAcceptedInTime) {
  start();
  auto s = login();
  dxsim_test::PushClient push(port(), s.cookie);
  // Has to come before the request, as it acts on the next locate. 400 ms leaves time to see the
  // quote and keeps the wait for expiry short.
  sim_->expire_next_locate(400ms);
  auto issued = api(s, "POST", "/api/shortlocate/issue?accountId=DEMO-1001&symbol=GME&quantity=500");
  ASSERT_EQ(issued.status, 200) << issued.body;
  // The reply gives the id as a number but the pushed update carries it as a string, so it is
  // converted before comparing.
  std::string id = std::to_string(issued.json()["shortLocateOrderId"].get<std::int64_t>());
  auto quoted = push.wait_for(of_type("SHORT_LOCATE_QUOTE"), kWait);
  ASSERT_TRUE(quoted);
  EXPECT_EQ((*quoted)["body"]["status"], "QUOTED");
  EXPECT_EQ((*quoted)["body"]["availableQuantity"], 500);
  auto expired = push.wait_for(of_type("SHORT_LOCATE_UPDATE"), kWait);
  ASSERT_TRUE(expired);
  EXPECT_EQ((*expired)["body"]["status"], "EXPIRED");
  EXPECT_EQ((*expired)["body"]["id"], id);
  // An offer that has expired can no longer be accepted.
  EXPECT_EQ(api(s, "POST", "/api/shortlocate/accept?accountId=DEMO-1001&shortLocateOrderId=" + id).status, 400);

  // The short expiry was spent on the first locate, so this one stays open long enough to be
  // accepted.
  auto second = api(s, "POST", "/api/shortlocate/issue?accountId=DEMO-1001&symbol=GME&quantity=100");
  std::string id2 = std::to_string(second.json()["shortLocateOrderId"].get<std::int64_t>());
  ASSERT_TRUE(push.wait_for(of_type("SHORT_LOCATE_QUOTE"), kWait));
  EXPECT_EQ(api(s, "POST", "/api/shortlocate/accept?accountId=DEMO-1001&shortLocateOrderId=" + id2).status, 200);
  auto accepted = push.wait_for(of_type("SHORT_LOCATE_STATUS"), kWait);
  ASSERT_TRUE(accepted);
  EXPECT_EQ((*accepted)["body"]["status"], "ACCEPTED");
  // An accepted locate is settled and cannot be declined. Decline takes the id as locateId,
  // whereas accept takes shortLocateOrderId.
  EXPECT_EQ(api(s, "POST", "/api/shortlocate/decline?accountId=DEMO-1001&locateId=" + id2).status, 400);
}

// ---- recording ------------------------------------------------------------------------

TEST_F(SimTest, RecordsHeadersInTheOrderAndSpellingReceived) {
  start();
  auto s = login();
  // The login sent two requests of its own, which would otherwise be counted below.
  sim_->clear_requests();
  // Mixed case, no sorting and a repeated Zeta: a recorder that normalised names, sorted them or
  // kept them in a map would change this list.
  dxsim_test::Headers headers = {{"x-csrf-token", s.csrf},     {"Zeta", "1"},
                                 {"Accept", "*/*"},            {"alpha", "2"},
                                 {"Cookie", s.cookie},         {"Zeta", "3"}};
  std::string body = R"({"settings":{"A B":"c"}})";
  ASSERT_EQ(dxsim_test::http(port(), "PUT", "/api/userSettings?x=%20y", headers, body).status, 200);
  auto reqs = sim_->requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.method, "PUT");
  // The target is kept as sent, escapes included, while query() decodes: "%20y" becomes " y".
  EXPECT_EQ(r.target, "/api/userSettings?x=%20y");
  EXPECT_EQ(r.query("x"), " y");
  EXPECT_EQ(r.body, body);
  // The client itself adds Host in front and Content-Length and Connection at the end, around the
  // caller's six headers.
  std::vector<std::string> expected = {"Host", "x-csrf-token", "Zeta", "Accept", "alpha", "Cookie", "Zeta",
                                       "Content-Length", "Connection"};
  EXPECT_EQ(r.header_names(), expected);
  // Index 6 is the second Zeta, counting Host as 0, so its value is 3 and not the 1 of the first.
  EXPECT_EQ(r.headers[6].value, "3");

  // The same, out of process.
  auto listed = dxsim_test::http(port(), "GET", "/__sim/requests?since=" + std::to_string(r.seq - 1), {});
  Json first = listed.json()["requests"][0];
  EXPECT_EQ(first["headers"][2][0], "Zeta");
  EXPECT_EQ(first["body"], body);
  EXPECT_EQ(sim_->requests().size(), 1u) << "control paths are not recorded";
}

// ---- faults ---------------------------------------------------------------------------

TEST_F(SimTest, FailRuleAnswersItsStatusForItsCount) {
  start();
  auto s = login();
  // Limited to one use, so the first matching PUT gets the 500 and the next one is served
  // normally.
  sim_->add_fail_rule({.method = "PUT", .path = "/api/userSettings", .status = 500, .times = 1});
  std::string body = R"({"settings":{}})";
  EXPECT_EQ(api(s, "PUT", "/api/userSettings", body).status, 500);
  EXPECT_EQ(api(s, "POST", "/api/userSettings", body).status, 200) << "other methods are untouched";
  EXPECT_EQ(api(s, "PUT", "/api/userSettings", body).status, 200) << "the rule was used up";
}

TEST_F(SimTest, DroppedPushSocketEndsTheStream) {
  start();
  auto s = login();
  dxsim_test::PushClient second(port(), s.cookie);
  ASSERT_TRUE(sim_->wait_for_push_sessions(1, kWait));
  // A frame has to arrive before the drop, to show that the stream was live.
  ASSERT_TRUE(second.next(kWait));
  sim_->drop_push_sockets();
  auto start = std::chrono::steady_clock::now();
  // Takes the frames that were already on their way until the stream ends.
  while (second.next(kWait)) {
  }
  // A quiet stream would end the loop too, but only after the 5 s timeout. Less than 2 s shows
  // that the connection was cut.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // The server may count the session out a little after the client sees the end, so this polls for
  // up to 50 times 20 ms, or 1 s.
  for (int i = 0; i < 50 && sim_->counters().push_sessions_open > 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(sim_->counters().push_sessions_open, 0);
}

TEST_F(SimTest, GarbageFramesArriveBeforeAValidQuote) {
  start();
  auto s = login();
  dxsim_test::PushClient client(port(), s.cookie);
  // With the initial frames used up, the counts below cover only what send_garbage causes.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(client.next(kWait));  // tracking id and initial frames
  sim_->send_garbage();
  int malformed = 0, binary = 0;
  bool quote = false;
  while (auto f = client.next(kWait)) {
    // Tested first because a binary frame is never split and keeps well_formed true, so it would
    // not be counted as malformed.
    if (f->binary) ++binary;
    else if (!f->well_formed) ++malformed;
    else if (f->parts.size() == 1 && type_of(f->parts[0]) == "QUOTE") {
      // Stops at the first valid frame that holds a single quote, so the garbage counted came
      // before it. If none arrives, the read times out and the flag stays false.
      quote = true;
      break;
    }
  }
  EXPECT_GT(malformed, 3);
  EXPECT_EQ(binary, 1);
  EXPECT_TRUE(quote);
}

TEST_F(SimTest, NeverSendAccountsLeavesOnlyTheAccountsMessageOut) {
  auto o = quiet_options();
  o.faults.never_send_accounts = true;
  start(o);
  auto s = login();
  dxsim_test::PushClient push(port(), s.cookie);
  std::set<std::string> types;
  while (auto f = push.next(500ms)) {
    for (const auto& p : f->parts) types.insert(type_of(p));
  }
  EXPECT_FALSE(types.count("ACCOUNTS"));
  // Without this check, a stream that sent nothing at all would pass.
  EXPECT_TRUE(types.count("ORDERS"));
}

// ---- bad input ---------------------------------------------------------------------------

TEST_F(SimTest, MalformedBodiesAndQueriesGetClientErrors) {
  start();
  auto s = login();
  struct Call {
    std::string method, target;
  };
  // The first six targets fail on their body. The others are wrong in themselves: a chain or
  // quantity that is not a plain integer, a bad date, a missing id, an escape without hex digits,
  // or a method the path does not take.
  const std::vector<Call> calls = {
      {"POST", "/api/orders/single"},       {"POST", "/api/prospectiveMetrics/orders/single"},
      {"POST", "/api/positions/close"},     {"PUT", "/api/userSettings"},
      {"PUT", "/api/marketdata"},           {"PUT", "/api/instruments/subscribeInstrumentSymbols"},
      {"DELETE", "/api/orders/cancel?accountId=DEMO-1001&orderChainId=x1"},
      {"POST", "/api/orders/historyToOrders?from=abc&to=1"},
      {"POST", "/api/shortlocate/issue?accountId=DEMO-1001&symbol=GME&quantity=1e3"},
      {"POST", "/api/shortlocate/accept?accountId=DEMO-1001"},
      {"GET", "/api/instruments/info?symbol=%ZZ"},
      {"POST", "/api/suggest?text=A"},
  };
  // Besides broken JSON there is a valid object whose fields have the wrong types, and 200000 open
  // brackets, which would nest a recursive parser that deep.
  const std::vector<std::string> bodies = {"{not json", "[]", "\xff\xfe", R"({"legs":[1],"quantity":"x","settings":3,"symbolsToAdd":5,"instruments":"x","positionKey":1})",
                                           std::string(200000, '[')};
  for (const auto& c : calls) {
    for (const auto& b : bodies) {
      SCOPED_TRACE(c.method + " " + c.target + " " + b.substr(0, 20));
      // Valid session headers go with each of the 60 combinations, so the refusal is not due to a
      // missing login. A 5xx would mean that bad input was taken for a server failure.
      int status = api(s, c.method, c.target, b).status;
      EXPECT_GE(status, 400);
      EXPECT_LT(status, 500);
    }
  }
}

TEST_F(SimTest, BrokenConnectionsLeaveTheServerServing) {
  start();
  namespace asio = boost::asio;
  // Among these are a header block that never ends, a body of 1 byte where 100 are announced, and
  // a header of 100000 bytes. The length 10 is given because the literal contains a zero byte,
  // where the string would otherwise stop.
  const std::vector<std::string> payloads = {
      "GARBAGE\r\n\r\n", std::string("\x16\x03\x01\x00\x05hello", 10), "GET / HTTP/1.1\r\nHost: x\r\n",
      "POST /api/auth/login HTTP/1.1\r\nContent-Length: 100\r\n\r\n{", "GET / HTTP/1.1\r\nX: " + std::string(100000, 'a') + "\r\n\r\n",
      "\0\0\0\0"};
  for (const auto& p : payloads) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port()});
    // Passed to the calls below so that they do not throw: the server may close while the client
    // is still writing.
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(p), ec);
    // Closes only the sending side. The server learns that no more is coming and stops waiting for
    // the rest, while an answer can still be read.
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    char buf[512];
    socket.read_some(asio::buffer(buf), ec);  // an error answer or a close, never a hang
  }
  // A fresh, ordinary request shows that the server outlived the broken ones.
  EXPECT_EQ(dxsim_test::http(port(), "GET", "/", {}).status, 200);
}

// ---- transport ---------------------------------------------------------------------------

TEST_F(SimTest, ServesHttpsTrustedThroughItsCaAndPlainHttpOnTheSamePort) {
  auto o = quiet_options();
  o.tls = true;
  start(o);
  ASSERT_FALSE(sim_->cert_path().empty());
  EXPECT_EQ(sim_->base_url(), "https://127.0.0.1:" + std::to_string(port()));
  // The last argument is the CA file that makes the client use TLS; the call below without it
  // speaks plain HTTP to the same port.
  auto secure = dxsim_test::http(port(), "GET", "/", {}, "", sim_->cert_path());
  EXPECT_EQ(secure.status, 200);
  EXPECT_NE(secure.header("Set-Cookie").find("Secure"), std::string::npos);
  EXPECT_EQ(dxsim_test::http(port(), "GET", "/", {}).status, 200);
  // Another CA's certificate does not verify.
  auto other = quiet_options();
  other.tls = true;
  // Started only for its certificate. The request further down still goes to the first simulator's
  // port, so the handshake has to fail.
  dxsim::Simulator second(other);
  ASSERT_TRUE(second.start().ok());
  EXPECT_THROW(dxsim_test::http(port(), "GET", "/", {}, "", second.cert_path()), std::exception);
}

TEST_F(SimTest, CompressesLargerAnswersForClientsThatAcceptGzip) {
  auto o = quiet_options();
  // A low threshold, so that the start page is large enough to be compressed.
  o.gzip_min_bytes = 64;
  start(o);
  auto packed = dxsim_test::http(port(), "GET", "/", {{"Accept-Encoding", "gzip, deflate, br, zstd"}});
  EXPECT_EQ(packed.header("Content-Encoding"), "gzip");
  ASSERT_GE(packed.body.size(), 2u);
  // A gzip stream begins with the bytes 1f 8b. They can be checked because the client leaves the
  // body compressed.
  EXPECT_EQ(static_cast<unsigned char>(packed.body[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(packed.body[1]), 0x8b);
  // Sends no Accept-Encoding, so the same page must come back uncompressed.
  auto plain = dxsim_test::http(port(), "GET", "/", {});
  EXPECT_EQ(plain.header("Content-Encoding"), "");
}

// ---- the executable -------------------------------------------------------------------

TEST(SimProcess, ServesUntilTerminatedAndWritesItsPort) {
  // The process id keeps test runs at the same time from sharing a file.
  std::string port_file = ::testing::TempDir() + "dxsim-port-" + std::to_string(::getpid());
  // A file left from an earlier run would give a port on which nobody listens.
  std::remove(port_file.c_str());
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child becomes the simulator. It gets past execl only if that fails, and then leaves by
  // _exit so that it does not carry on running tests.
  if (pid == 0) {
    ::execl(DXTRADE_SIM_EXE, DXTRADE_SIM_EXE, "--scenario", "empty", "--port-file", port_file.c_str(),
            "--fail", "GET:/api/suggest:503", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::uint16_t port = 0;
  // Polls for up to 250 times 20 ms, or 5 s. A file that is missing or still empty leaves port at
  // 0, and the loop tries again.
  for (int i = 0; i < 250 && port == 0; ++i) {
    std::this_thread::sleep_for(20ms);
    std::ifstream in(port_file);
    int p = 0;
    if (in >> p) port = static_cast<std::uint16_t>(p);
  }
  ASSERT_NE(port, 0);
  auto state = dxsim_test::http(port, "GET", "/__sim/state", {});
  EXPECT_EQ(state.status, 200);
  EXPECT_TRUE(state.json()["orders"].empty());
  // Sent without a session, which would normally give 401, so the 503 shows that the fail rule is
  // applied before the session check.
  EXPECT_EQ(dxsim_test::http(port, "GET", "/api/suggest?text=A", {}).status, 503);
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A process killed by the signal itself would not count as exited, so this demands that the
  // simulator handles SIGTERM and ends with status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::remove(port_file.c_str());
}

}  // namespace
