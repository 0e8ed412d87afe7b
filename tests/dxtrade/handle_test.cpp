// The REST operations of a connected session, as the simulator received
// them: method, target, the 16 API headers, bodies; and their failures.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "core/dxtrade/handle.h"
#include "tests/dxtrade/sim_fixture.h"

namespace orvane::dxtrade {
namespace {

using namespace orvane::dxtrade::testing;
using dxsim::RecordedRequest;

// The tests drive a connected session through its handle, then read back what the simulator
// recorded and compare method, target, headers and body. SetUp connects with default options and
// drops the requests that connecting made, so counts and indexes start at the first call under
// test. Fail rules make the simulator answer a path with a chosen status and body, which shows
// which failures reach the caller and which are swallowed. Checks made through only_request()
// depend on how often a path was called before, so their place within a test matters. The names
// below are compared as a list, so order counts as well as presence.
const std::vector<std::string> kApiHeaders = {
    "Content-Type",    "Accept",           "Accept-Language",    "Accept-Encoding", "X-Requested-With",
    "X-CSRF-Token",    "X-Atmosphere-tracking-id", "Sec-CH-UA",  "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform",
    "Sec-Fetch-Dest",  "Sec-Fetch-Mode",   "Sec-Fetch-Site",     "Origin",          "Referer",
    "Cookie"};

class HandleTest : public ConnectedSession {
 protected:
  // A test that needs other options calls start() again itself, as the account switch test does.
  void SetUp() override { start(dxsim::Options{}); }

  // Clearing must come after connect(), or the requests of the login would be counted and checks
  // such as "exactly two requests" would fail. The null check covers a connect() that left no
  // simulator behind.
  void start(dxsim::Options options) {
    connect(std::move(options));
    if (sim_) sim_->clear_requests();
  }

  // The cast is unchecked: it holds only while the session's handle really is a DxTradeHandle and
  // session_ is set.
  DxTradeHandle& handle() { return static_cast<DxTradeHandle&>(*session_->handle); }

  // Counts every request to the path since the last clear, so call it before a test makes a second
  // call to the same path. It returns a value, which rules out ASSERT_EQ; with nothing recorded
  // the caller gets a default request, and its own checks then fail without indexing an empty
  // list.
  RecordedRequest only_request(const std::string& path) {
    auto found = requests_to(*sim_, path);
    EXPECT_EQ(found.size(), 1u) << path;
    return found.empty() ? RecordedRequest{} : found[0];
  }

  // The expected token and tracking id are read when this runs, not when the request was sent, so
  // call it before anything that could change either.
  void expect_api_headers(const RecordedRequest& r) {
    EXPECT_EQ(caller_header_names(r), kApiHeaders) << r.target;
    EXPECT_EQ(r.header("X-CSRF-Token"), sim_->last_csrf_token());
    EXPECT_EQ(r.header("X-Atmosphere-tracking-id"), handle().tracking_id());
    EXPECT_EQ(r.header("Referer"), sim_->base_url() + "/");
  }

};

TEST_F(HandleTest, PlaceOrderSendsPreCheckThenOrderWithTheSameBody) {
  auto placed = handle().place_order({
      .symbol = "AAPL", .side = OrderSide::Sell, .quantity = 100, .order_type = OrderType::limit(), .price = 500.0,
      .tif = TimeInForce::gtc(), .instrument_id = "1001"
  });
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  // The whole record is taken, not one path, because the order of the two requests is part of the
  // check.
  auto all = sim_->requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].method + " " + all[0].target, "POST /api/prospectiveMetrics/orders/single");
  EXPECT_EQ(all[1].method + " " + all[1].target, "POST /api/orders/single");
  EXPECT_EQ(all[0].body, all[1].body);
  expect_api_headers(all[1]);

  Json body = parse_json(all[1].body).value();
  std::string request_id = body["requestId"].get<std::string>();
  // rfind with position 0 can match only at the start, so this is a "starts with" test.
  EXPECT_EQ(request_id.rfind("gwt-uid-", 0), 0u);
  // 37 is the hyphen plus the 36 characters of a UUID. A request id shorter than that would make
  // the subtraction wrap around and substr throw.
  EXPECT_EQ(request_id.substr(request_id.size() - 37), "-" + handle().tracking_id());
  // The id was checked above and holds the session's tracking id, so it is removed and the rest
  // can be compared with one fixed text.
  body.erase("requestId");
  // The sell of 100 goes out as quantity -100, and the instrument id given as the text "1001" goes
  // out as a number.
  EXPECT_EQ(dump_json(body),
            R"({"accountId":"ACC-1001","directExchange":false,"legs":[{"instrumentId":1001,"positionEffect":"OPENING",)"
            R"("ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":500.0,"orderSide":"SELL","orderType":"LIMIT",)"
            R"("quantity":-100,"route":"SMART","timeInForce":"GTC"})");

  // The answer is the platform's body; the order is working at the simulator.
  Json answer = parse_json(placed.value()).value();
  EXPECT_EQ(answer["requestId"], request_id);
  ASSERT_EQ(sim_->orders().size(), 1u);
  EXPECT_EQ(sim_->orders()[0].status, "WORKING");
}

TEST_F(HandleTest, FailedPreCheckDoesNotStopTheOrder) {
  sim_->add_fail_rule(dxsim::FailRule{.path = "/api/prospectiveMetrics/orders/single", .status = 500});
  // The capture has to begin before the call and finish before the first assert, so that the log
  // is complete when it is searched.
  StderrCapture err;
  auto placed = handle().place_order({.symbol = "AAPL", .quantity = 1});
  std::string log = err.finish();
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  EXPECT_EQ(requests_to(*sim_, "/api/orders/single").size(), 1u);
  EXPECT_NE(log.find("[order] pre-check failed (continuing): "), std::string::npos) << log;
  EXPECT_NE(log.find("[order] POST " + sim_->base_url() + "/api/orders/single (order)\n"), std::string::npos);
}

TEST_F(HandleTest, RefusedOrderIsTheHttpStatusError) {
  // Only the order path fails here. The pre-check goes through, so the error can only come from
  // the order itself, and its message must carry the platform's body unchanged.
  sim_->add_fail_rule(dxsim::FailRule{.path = "/api/orders/single", .status = 400, .body = R"({"x":1})"});
  auto placed = handle().place_order({.symbol = "AAPL", .quantity = 1});
  ASSERT_FALSE(placed.ok());
  EXPECT_EQ(placed.error().message(),
            "HTTP error: HTTP 400 from " + sim_->base_url() + "/api/orders/single: {\"x\":1}");
}

TEST_F(HandleTest, CancelIsADeleteWithEncodedQueryAndNoBody) {
  // The order has to be open still when it is cancelled, hence a limit order; the close test below
  // names no type and ends up with a position.
  auto placed = handle().place_order({.symbol = "AAPL", .quantity = 1, .order_type = OrderType::limit(), .price = 1.0});
  ASSERT_TRUE(placed.ok());
  std::string chain = std::to_string(sim_->orders().at(0).chain_id);
  auto cancelled = handle().cancel_order("ACC-1001", chain);
  ASSERT_TRUE(cancelled.ok()) << cancelled.error().message();
  // Looked up before the second cancel below, which would raise the count for this path to two.
  RecordedRequest r = only_request("/api/orders/cancel");
  EXPECT_EQ(r.method, "DELETE");
  EXPECT_EQ(r.target, "/api/orders/cancel?accountId=ACC-1001&orderChainId=" + chain);
  EXPECT_EQ(r.body, "");
  expect_api_headers(r);
  EXPECT_EQ(sim_->orders().at(0).status, "CANCELED");

  // The space and the "&" need encoding: a bare "&" would end the parameter and leave "ACC 1" as
  // the account. The simulator refuses the call, but its record, at index 1, still shows the value
  // arriving whole.
  auto unknown = handle().cancel_order("ACC 1&x", "999");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().kind(), ErrorKind::Http);
  EXPECT_EQ(requests_to(*sim_, "/api/orders/cancel").at(1).query("accountId"), "ACC 1&x");
}

TEST_F(HandleTest, ClosePositionSendsTheCloseBody) {
  auto placed = handle().place_order({.symbol = "MSFT", .quantity = 10});
  ASSERT_TRUE(placed.ok());
  ASSERT_EQ(sim_->positions().size(), 1u);
  std::string code = sim_->positions()[0].position_code;
  auto closed = handle().close_position(code, "MSFT");
  ASSERT_TRUE(closed.ok()) << closed.error().message();
  RecordedRequest r = only_request("/api/positions/close");
  expect_api_headers(r);
  Json body = parse_json(r.body).value();
  EXPECT_EQ(dump_json(body["positionKey"]),
            R"({"accountId":"ACC-1001","positionCode":")" + code + R"(","symbol":"MSFT"})");
  // The tracking id is not compared here, only the shape: four digits, then a UUID in lowercase
  // hex. regex_match must cover the whole text, so nothing may follow.
  EXPECT_TRUE(std::regex_match(body["requestId"].get<std::string>(),
                               std::regex(R"(gwt-uid-\d{4}-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})")));
  // Either outcome counts as closed: the position is gone, or it is kept with quantity 0.
  EXPECT_TRUE(sim_->positions().empty() || sim_->positions()[0].quantity == 0);
}

TEST_F(HandleTest, OrderHistoryIsAnEmptyPostAndItsRefusalAnError) {
  EXPECT_TRUE(handle().request_order_history(-5, 1700000000000).ok());
  RecordedRequest r = only_request("/api/orders/historyToOrders");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/orders/historyToOrders?from=-5&to=1700000000000");
  EXPECT_EQ(r.body, "");
  expect_api_headers(r);
  sim_->add_fail_rule(dxsim::FailRule{.path = "/api/orders/historyToOrders", .status = 500, .body = "busy"});
  Status refused = handle().request_order_history(0, 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "HTTP error: HTTP 500 from " + sim_->base_url() + "/api/orders/historyToOrders?from=0&to=1: busy");
}

TEST_F(HandleTest, SearchSymbolConvertsSuggestions) {
  auto found = handle().search_symbol("AAP");
  ASSERT_TRUE(found.ok()) << found.error().message();
  ASSERT_FALSE(found->empty());
  EXPECT_EQ(found->at(0).id, "1001");
  EXPECT_EQ(found->at(0).symbol, "AAPL");
  EXPECT_EQ(found->at(0).description, "Apple Inc.");
  EXPECT_EQ(found->at(0).instrument_type, "STOCK");
  expect_api_headers(only_request("/api/suggest"));
}

TEST_F(HandleTest, SearchQueryTextStaysOneValue) {
  // Unencoded, the "&" would cut the value to "A", and a "+" in a query is commonly read as a
  // space. The text must come back exactly as typed.
  ASSERT_TRUE(handle().search_symbol("A&B C+D").ok());
  RecordedRequest r = only_request("/api/suggest");
  EXPECT_EQ(r.query("text"), "A&B C+D");
  EXPECT_FALSE(r.query("B"));
}

TEST_F(HandleTest, SearchAnswersThatAreEmptyOrBroken) {
  // kind is compared only when count is nullopt; in the rows that succeed it is a filler.
  struct Case {
    std::string body;
    int status;
    std::optional<size_t> count;  // nullopt: an error
    ErrorKind kind;
  };
  // A missing list and a null list are both an empty success, while one bad element fails the
  // whole answer. In the last row the body would parse, but the 502 decides first and gives an
  // Http error.
  const Case cases[] = {{"{}", 200, 0, ErrorKind::Io},
                        {R"({"suggests":null})", 200, 0, ErrorKind::Io},
                        {R"({"suggests":[{"name":"X"},{"id":"7","name":"Y"}]})", 200, 2, ErrorKind::Io},
                        {"not json", 200, std::nullopt, ErrorKind::Io},
                        {R"({"suggests":[{"name":5}]})", 200, std::nullopt, ErrorKind::Io},
                        {"{}", 502, std::nullopt, ErrorKind::Http}};
  for (const auto& c : cases) {
    // Rules stay until cleared, so each case drops the one before it and only its own answer is in
    // force.
    sim_->clear_fail_rules();
    sim_->add_fail_rule(dxsim::FailRule{.path = "/api/suggest", .status = c.status, .body = c.body});
    auto found = handle().search_symbol("X");
    if (c.count) {
      ASSERT_TRUE(found.ok()) << c.body;
      EXPECT_EQ(found->size(), *c.count) << c.body;
    } else {
      ASSERT_FALSE(found.ok()) << c.body;
      EXPECT_EQ(found.error().kind(), c.kind) << c.body;
      if (c.kind == ErrorKind::Io) EXPECT_EQ(found.error().text().rfind("Failed to read JSON: ", 0), 0u);
    }
  }
  sim_->clear_fail_rules();
  sim_->add_fail_rule(dxsim::FailRule{.path = "/api/suggest", .status = 200,
                                      .body = R"({"suggests":[{"name":"X"},{"id":7,"name":"Y"}]})"});
  auto found = handle().search_symbol("X");
  ASSERT_TRUE(found.ok());
  // A missing id stays unset and does not become empty text. The number 7 becomes the text "7", so
  // callers see one type for both forms the platform may send.
  EXPECT_FALSE(found->at(0).id);
  EXPECT_FALSE(found->at(0).description);
  EXPECT_EQ(found->at(1).id, "7");
}

TEST_F(HandleTest, InstrumentInfo) {
  auto info = handle().get_instrument_info("AAPL");
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->symbol, "AAPL");
  EXPECT_EQ(info->id, "1001");
  RecordedRequest r = only_request("/api/instruments/info");
  EXPECT_EQ(r.target, "/api/instruments/info?symbol=AAPL&timezoneOffset=-300&withExDividends=true");
  expect_api_headers(r);

  // Comes after only_request(), since this second call goes to the same path.
  auto unknown = handle().get_instrument_info("NOPE");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().kind(), ErrorKind::Http);
  EXPECT_NE(unknown.error().text().find("HTTP 404 from "), std::string::npos);
}

TEST_F(HandleTest, SubscribeQuotesSendsBothRequests) {
  EXPECT_TRUE(handle().subscribe_quotes({"AAPL", "MSFT"}).ok());
  auto all = sim_->requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].method + " " + all[0].target, "PUT /api/instruments/subscribeInstrumentSymbols");
  EXPECT_EQ(all[0].body, R"({"instruments":["AAPL","MSFT"]})");
  EXPECT_EQ(all[1].method + " " + all[1].target, "PUT /api/marketdata");
  EXPECT_EQ(all[1].body, R"({"symbolsToAdd":["AAPL","MSFT"],"symbolsToRemove":[]})");
  expect_api_headers(all[0]);
  expect_api_headers(all[1]);

  sim_->clear_requests();
  EXPECT_TRUE(handle().subscribe_quotes({}).ok());
  all = sim_->requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].body, R"({"instruments":[]})");
  EXPECT_EQ(all[1].body, R"({"symbolsToAdd":[],"symbolsToRemove":[]})");

  // Letting go is one market-data request with the symbols to remove.
  sim_->clear_requests();
  EXPECT_TRUE(handle().unsubscribe_quotes({"AAPL", "MSFT"}).ok());
  all = sim_->requests();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].method + " " + all[0].target, "PUT /api/marketdata");
  EXPECT_EQ(all[0].body, R"({"symbolsToAdd":[],"symbolsToRemove":["AAPL","MSFT"]})");
  expect_api_headers(all[0]);
}

TEST_F(HandleTest, FailedInstrumentSubscriptionStillSubscribesMarketData) {
  sim_->add_fail_rule(dxsim::FailRule{.path = "/api/instruments/subscribeInstrumentSymbols", .status = 500});
  EXPECT_TRUE(handle().subscribe_quotes({"AAPL"}).ok());
  EXPECT_EQ(requests_to(*sim_, "/api/marketdata").size(), 1u);
  // The first rule is still in force, so now both requests fail, and the call reports success all
  // the same.
  sim_->add_fail_rule(dxsim::FailRule{.path = "/api/marketdata", .status = 500});
  EXPECT_TRUE(handle().subscribe_quotes({"AAPL"}).ok());
}

TEST_F(HandleTest, ShortLocateRequestsAndDecisions) {
  ASSERT_TRUE(handle().request_short_locate("GME", 500, "VELOCITY").ok());
  ASSERT_TRUE(handle().request_short_locate("GME", 500, "ELSEWHERE").ok());
  auto issued = requests_to(*sim_, "/api/shortlocate/issue");
  ASSERT_EQ(issued.size(), 2u);
  EXPECT_EQ(issued[0].target, "/api/shortlocate/issue?accountId=ACC-1001&symbol=GME&quantity=500");
  EXPECT_EQ(issued[0].target, issued[1].target);  // the destination is not sent
  EXPECT_EQ(issued[0].method, "POST");
  EXPECT_EQ(issued[0].body, "");
  expect_api_headers(issued[0]);

  // Sent as given, whatever the platform thinks of it.
  (void)handle().request_short_locate("AAPL", -100, "VELOCITY");
  EXPECT_EQ(requests_to(*sim_, "/api/shortlocate/issue").at(2).query("quantity"), "-100");

  // The quote is awaited by polling every 20 ms for at most 5 seconds. A steady clock keeps the
  // limit right if the system time changes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::optional<dxsim::LocateInfo> quoted;
  while (!quoted && std::chrono::steady_clock::now() < deadline) {
    for (const auto& l : sim_->locates()) {
      if (l.status == "QUOTED") quoted = l;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Stops the test if the deadline passed without a quote; the next line dereferences it.
  ASSERT_TRUE(quoted);
  std::string id = std::to_string(quoted->id);
  ASSERT_TRUE(handle().accept_short_locate(id).ok());
  EXPECT_EQ(only_request("/api/shortlocate/accept").target,
            "/api/shortlocate/accept?accountId=ACC-1001&shortLocateOrderId=" + id);
  (void)handle().decline_short_locate("x y");  // unknown to the platform; only the request matters
  // The id travels as locateId here but as shortLocateOrderId when accepting, and its space is
  // sent as %20, not "+".
  EXPECT_EQ(only_request("/api/shortlocate/decline").target, "/api/shortlocate/decline?accountId=ACC-1001&locateId=x%20y");
}

// These errors are worded differently from order errors: they name the step, call a 4xx a client
// error and a 5xx a server error, and give the full URL but not the answer's body.
TEST_F(HandleTest, ShortLocateFailuresQuoteTheClientsDescription) {
  sim_->add_fail_rule(dxsim::FailRule{.path = "/api/shortlocate/accept", .status = 404});
  auto accepted = handle().accept_short_locate("42");
  ASSERT_FALSE(accepted.ok());
  EXPECT_EQ(accepted.error().message(),
            "HTTP error: Short locate accept failed: HTTP status client error (404) for url (" + sim_->base_url() +
                "/api/shortlocate/accept?accountId=ACC-1001&shortLocateOrderId=42)");
  sim_->add_fail_rule(dxsim::FailRule{.path = "/api/shortlocate/issue", .status = 500});
  auto issued = handle().request_short_locate("GME", 1, "");
  ASSERT_FALSE(issued.ok());
  // text() lacks the "HTTP error: " that message() puts in front, so a search at position 0 works
  // only on text().
  EXPECT_EQ(issued.error().text().rfind("Short locate issue failed: HTTP status server error (500) for url (", 0), 0u);
  sim_->add_fail_rule(dxsim::FailRule{.path = "/api/shortlocate/decline", .status = 400});
  EXPECT_EQ(handle().decline_short_locate("1").error().text().rfind("Short locate decline failed: ", 0), 0u);
}

TEST_F(HandleTest, SwitchAccountMovesTheSessionAndTakesTheCookie) {
  dxsim::Options options;
  options.accounts = {dxsim::SimAccount{.id = "ACC-1"}, dxsim::SimAccount{.id = "ACC-2"}};
  // SetUp has already connected with the default account; this connects again with two, so there
  // is one to switch to.
  start(options);
  ASSERT_TRUE(handle().switch_account("ACC-2").ok());
  EXPECT_EQ(handle().account_id(), "ACC-2");
  // The cookie shows only on a request made after the switch, so a plain search is sent to look at
  // it.
  ASSERT_TRUE(handle().search_symbol("A").ok());
  auto cookie = only_request("/api/suggest").header("Cookie").value_or("");
  EXPECT_NE(cookie.find("dxtrade-account=ACC-2"), std::string::npos) << cookie;
  // The account of later orders follows.
  ASSERT_TRUE(handle().place_order({.symbol = "AAPL", .quantity = 1}).ok());
  EXPECT_EQ(parse_json(only_request("/api/orders/single").body).value()["accountId"], "ACC-2");
}

// A refused switch leaves the server session on the old account; the
// handle must stay with it, or later orders would name an account the
// session is not in.
TEST_F(HandleTest, RefusedSwitchFailsAndKeepsTheOldAccount) {
  StderrCapture err;
  auto switched = handle().switch_account("ACC-9");
  std::string log = err.finish();
  ASSERT_FALSE(switched.ok());
  // The prefix ends before the answer's body, whose wording is left open.
  const std::string prefix = "HTTP error: HTTP 400 from " + sim_->base_url() + "/api/accounts/switch?accountId=ACC-9: ";
  EXPECT_EQ(switched.error().message().rfind(prefix, 0), 0u) << switched.error().message();
  EXPECT_NE(log.find("[auth] switch_account got 400 for account ACC-9: "), std::string::npos) << log;
  EXPECT_EQ(handle().account_id(), "ACC-1001");
  // An order is sent as well, because account_id() alone would not show which account goes into a
  // request.
  ASSERT_TRUE(handle().place_order({.symbol = "AAPL", .quantity = 1}).ok());
  EXPECT_EQ(parse_json(only_request("/api/orders/single").body).value()["accountId"], "ACC-1001");
}

TEST_F(HandleTest, ConcurrentCallsKeepTheirOwnRequests) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // i is captured by value, as the loop goes on changing it while the threads run.
    threads.emplace_back([this, i] {
      for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(handle().search_symbol("S" + std::to_string(i)).ok());
      }
    });
  }
  // Switches to the account already in use, so session state is worked on during the searches
  // without changing what they should send.
  threads.emplace_back([this] { EXPECT_TRUE(handle().switch_account("ACC-1001").ok()); });
  // All threads must be done before the record is read: 4 threads with 5 searches each make the 20
  // expected below.
  for (auto& t : threads) t.join();
  EXPECT_EQ(requests_to(*sim_, "/api/suggest").size(), 20u);
  // Headers mixed up between threads would show here as a missing, doubled or misplaced name.
  for (const auto& r : requests_to(*sim_, "/api/suggest")) EXPECT_EQ(caller_header_names(r), kApiHeaders);
}

}  // namespace
}  // namespace orvane::dxtrade
