// The whole login against the simulator: the sequence of requests, their
// exact headers and bodies, the account switch, the live-account guard and
// the default stock route.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "core/dxtrade/handle.h"
#include "tests/dxtrade/sim_fixture.h"

namespace orvane::dxtrade {
namespace {

using namespace orvane::dxtrade::testing;
using dxsim::RecordedRequest;

// The cast is unchecked. It relies on these sessions holding a DxTradeHandle, and it needs a
// session that connected, so call it after the ok() check. The reference is valid only as long as
// the session's handle.
DxTradeHandle& dx(BrokerSession& s) { return static_cast<DxTradeHandle&>(*s.handle); }

// Lists the recorded requests in order as "METHOD path", with " (ws)" for a push connection. The
// query is left out, so tests that care about accountId look it up separately.
std::vector<std::string> paths(const dxsim::Simulator& sim) {
  std::vector<std::string> out;
  for (const auto& r : sim.requests()) out.push_back(r.method + " " + r.path() + (r.websocket ? " (ws)" : ""));
  return out;
}

// name -> value of a Cookie header (a repeated name keeps its count visible
// through `counts`).
std::map<std::string, std::string> cookies(const std::string& header, std::map<std::string, int>* counts = nullptr) {
  // Splits at "; " and then at the first "=", so a value may contain "=" itself. For "a=1; b=2"
  // the first pair ends at 3 and the scan goes on at 5; the last pair ends at the header's end, 8,
  // and pos becomes 10, which stops the loop.
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find("; ", pos);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(pos, end - pos);
    size_t eq = pair.find('=');
    // A piece without "=" is skipped. When a name comes twice, the later value replaces the
    // earlier one in the map, and only counts shows the repeat.
    if (eq != std::string::npos) {
      out[pair.substr(0, eq)] = pair.substr(eq + 1);
      if (counts) ++(*counts)[pair.substr(0, eq)];
    }
    pos = end + 2;
  }
  return out;
}

// The simulator starts with ACC-1 as the current account, so a test that asks for ACC-2 forces a
// real switch and one that asks for ACC-1 does not.
dxsim::Options two_accounts() {
  dxsim::Options o;
  o.accounts = {dxsim::SimAccount{.id = "ACC-1"}, dxsim::SimAccount{.id = "ACC-2"}};
  return o;
}

// With no account configured, the target is the account the platform reports as current. The
// switch request is still sent for it, but the stream opened after the login is kept, so there is
// one push connection in the list.
TEST(Connect, WithoutConfiguredAccountSwitchesToTheCurrentOneWithoutReconnecting) {
  auto sim = start_simulator();
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim));
  ASSERT_TRUE(session.ok()) << session.error().message();

  EXPECT_EQ(paths(*sim), (std::vector<std::string>{"GET /", "POST /api/auth/login", "GET /client/connector (ws)",
                                                    "POST /api/accounts/switch"}));
  EXPECT_EQ(requests_to(*sim, "/api/accounts/switch").at(0).query("accountId"), "ACC-1001");

  // The rest of the test shows that connect returns only after the pushed data has arrived:
  // account, metrics and instruments are already in the state, with no wait in between.
  const AppState& st = session->state;
  EXPECT_TRUE(st.connected());
  EXPECT_EQ(st.status(), "Connected");
  ASSERT_TRUE(st.current_account());
  EXPECT_EQ(st.current_account()->id, "ACC-1001");
  EXPECT_EQ(st.current_account()->paper_money, true);
  EXPECT_TRUE(st.metrics());
  EXPECT_FALSE(st.instruments().empty());
  EXPECT_EQ(st.short_locate_destinations(), std::vector<std::string>{"VELOCITY"});

  auto& h = dx(*session);
  EXPECT_EQ(h.broker_name(), "dxtrade");
  EXPECT_EQ(h.tracking_id().size(), 36u);
  EXPECT_EQ(h.default_stock_route(), "SMART");
  EXPECT_EQ(h.account_id(), "ACC-1001");
  EXPECT_EQ(h.base_url(), sim->base_url());
}

// A different account needs a second push connection after the switch, and the state must then
// show the new account and not the one from the first stream.
TEST(Connect, ToAnotherAccountSwitchesAndOpensTheStreamAgain) {
  auto sim = start_simulator(two_accounts());
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim, "ACC-2"));
  ASSERT_TRUE(session.ok()) << session.error().message();

  EXPECT_EQ(paths(*sim), (std::vector<std::string>{"GET /", "POST /api/auth/login", "GET /client/connector (ws)",
                                                    "POST /api/accounts/switch", "GET /client/connector (ws)"}));
  EXPECT_EQ(requests_to(*sim, "/api/accounts/switch").at(0).query("accountId"), "ACC-2");
  ASSERT_TRUE(session->state.current_account());
  EXPECT_EQ(session->state.current_account()->id, "ACC-2");
  EXPECT_EQ(dx(*session).account_id(), "ACC-2");
  // The first push connection was closed by the client.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The simulator notices the closed connection in its own time, so the count is polled every 20
  // ms for up to 5 seconds instead of being read once.
  while (sim->counters().push_sessions_open > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Exactly one must be left: two would mean the old stream leaked, and zero that the new one was
  // lost as well.
  EXPECT_EQ(sim->counters().push_sessions_open, 1);
}

// Naming the account that is already current behaves like naming none: one switch request and no
// second stream.
TEST(Connect, ToTheCurrentAccountSendsTheSwitchButKeepsTheStream) {
  auto sim = start_simulator(two_accounts());
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim, "ACC-1"));
  ASSERT_TRUE(session.ok()) << session.error().message();
  EXPECT_EQ(requests_to(*sim, "/client/connector").size(), 1u);
  EXPECT_EQ(requests_to(*sim, "/api/accounts/switch").size(), 1u);
}

// When the platform names no current account, the client can't know that ACC-1 is already active,
// so it switches and opens the stream again even though ACC-1 is the first account.
TEST(Connect, WithoutCurrentAccountSwitchesToTheConfiguredOneAndReconnects) {
  auto options = two_accounts();
  options.faults.no_current_account = true;
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim, "ACC-1"));
  ASSERT_TRUE(session.ok()) << session.error().message();
  EXPECT_EQ(requests_to(*sim, "/client/connector").size(), 2u);
  ASSERT_TRUE(session->state.current_account());
  EXPECT_EQ(session->state.current_account()->id, "ACC-1");
}

// Header names are compared as ordered lists, so an added, missing or moved header fails just like
// a wrong value. Each kind of request has its own list: the page, the login, the push connection
// and the switch.
TEST(Connect, RequestsCarryTheBrowsersHeadersInOrder) {
  auto sim = start_simulator();
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim));
  ASSERT_TRUE(session.ok()) << session.error().message();
  const std::string base = sim->base_url();
  const std::string csrf = sim->last_csrf_token();
  // Without this check, an empty token in the simulator and an empty header would compare as equal
  // further down.
  ASSERT_FALSE(csrf.empty());

  RecordedRequest page = requests_to(*sim, "/").at(0);
  EXPECT_EQ(page.method, "GET");
  EXPECT_EQ(header_names(page),
            (std::vector<std::string>{"Host", "Accept", "Accept-Language", "Accept-Encoding", "Sec-CH-UA",
                                      "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode",
                                      "Sec-Fetch-Site", "Sec-Fetch-User", "Upgrade-Insecure-Requests",
                                      "User-Agent"}));
  EXPECT_EQ(page.header("Accept"),
            "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8");
  EXPECT_EQ(page.header("Sec-Fetch-Dest"), "document");
  EXPECT_EQ(page.header("User-Agent"),
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36");

  RecordedRequest login = requests_to(*sim, "/api/auth/login").at(0);
  EXPECT_EQ(caller_header_names(login),
            (std::vector<std::string>{"Content-Type", "Accept", "Accept-Language", "Accept-Encoding",
                                      "X-Requested-With", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform",
                                      "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin", "Referer",
                                      "Cookie"}));
  // The body is compared as text, so the order of the members, password before username, is part
  // of what is fixed.
  EXPECT_EQ(login.body, R"({"password":"demo-pass","username":"demo"})");
  EXPECT_EQ(login.header("Origin"), base);
  EXPECT_EQ(login.header("Referer"), base + "/");
  EXPECT_EQ(login.header("Sec-CH-UA"), R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")");
  EXPECT_EQ(login.header("Sec-CH-UA-Platform"), R"("Linux")");

  // The push handshake carries far fewer headers than the other requests. What identifies the
  // client to Atmosphere, the tracking id and transport, goes in the query instead.
  RecordedRequest ws = requests_to(*sim, "/client/connector").at(0);
  EXPECT_EQ(header_names(ws), (std::vector<std::string>{"Host", "Cookie", "Origin", "Connection", "Upgrade",
                                                        "Sec-WebSocket-Version", "Sec-WebSocket-Key"}));
  EXPECT_EQ(ws.header("Host"), "127.0.0.1:" + std::to_string(sim->port()));
  EXPECT_EQ(ws.header("Origin"), base);
  EXPECT_EQ(ws.query("X-Atmosphere-tracking-id"), "0");
  EXPECT_EQ(ws.query("X-Atmosphere-Transport"), "websocket");
  EXPECT_EQ(ws.query("Content-Type"), "text/x-gwt-rpc; charset=UTF-8");

  // Compared with the login, the switch adds X-CSRF-Token right after X-Requested-With. The
  // account is named in the query, so the body stays empty.
  RecordedRequest sw = requests_to(*sim, "/api/accounts/switch").at(0);
  EXPECT_EQ(caller_header_names(sw),
            (std::vector<std::string>{"Content-Type", "Accept", "Accept-Language", "Accept-Encoding",
                                      "X-Requested-With", "X-CSRF-Token", "Sec-CH-UA", "Sec-CH-UA-Mobile",
                                      "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site",
                                      "Origin", "Referer", "Cookie"}));
  EXPECT_EQ(sw.header("X-CSRF-Token"), csrf);
  EXPECT_EQ(sw.body, "");
}

// Follows the cookie jar from request to request, through a login that replaces a cookie and a
// switch that adds one. It uses ACC-2 so that there is a second push connection to look at.
TEST(Connect, CookieHeaderFollowsEveryMerge) {
  auto sim = start_simulator(two_accounts());
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim, "ACC-2"));
  ASSERT_TRUE(session.ok()) << session.error().message();

  // The very first request has nothing to send, and the header must then be missing altogether,
  // not present and empty.
  EXPECT_FALSE(requests_to(*sim, "/").at(0).header("Cookie"));
  auto at_login = cookies(requests_to(*sim, "/api/auth/login").at(0).header("Cookie").value_or(""));
  ASSERT_TRUE(at_login.count("JSESSIONID"));
  EXPECT_EQ(at_login.at("dxtrade-locale"), "en-US");

  // The login replaced the page's session cookie and added its own.
  auto first_push = cookies(requests_to(*sim, "/client/connector").at(0).header("Cookie").value_or(""));
  EXPECT_NE(first_push.at("JSESSIONID"), at_login.at("JSESSIONID"));
  EXPECT_TRUE(first_push.count("DXTFID"));
  EXPECT_FALSE(first_push.count("dxtrade-account"));

  // The switch added the account cookie before the stream was reopened.
  auto second_push = cookies(requests_to(*sim, "/client/connector").at(1).header("Cookie").value_or(""));
  EXPECT_EQ(second_push.at("dxtrade-account"), "ACC-2");
  // The switch must add its cookie without touching the session cookie, or the reopened stream
  // would belong to another session.
  EXPECT_EQ(second_push.at("JSESSIONID"), first_push.at("JSESSIONID"));

  // Later calls send the same jar, one value per name.
  auto found = session->handle->search_symbol("AA");
  ASSERT_TRUE(found.ok()) << found.error().message();
  std::map<std::string, int> counts;
  auto api = cookies(requests_to(*sim, "/api/suggest").at(0).header("Cookie").value_or(""), &counts);
  // The whole map is compared, so the API call must send the same names and values as the second
  // push connection, no more and no less.
  EXPECT_EQ(api, second_push);
  // The map alone would hide a name sent twice, so the counts are checked too.
  for (const auto& [name, n] : counts) EXPECT_EQ(n, 1) << name;
}

// With "///" at the end, plain joining would give a target such as "////api/auth/login". The test
// checks the Referer, the request target and the handle's own base URL, since each is built from
// the configured value.
TEST(Connect, TrailingSlashesOfTheBaseUrlAreDropped) {
  auto sim = start_simulator();
  ASSERT_TRUE(sim);
  Config config = config_for(*sim);
  config.broker.base_url += "///";
  auto session = connect_quickly(config);
  ASSERT_TRUE(session.ok()) << session.error().message();
  EXPECT_EQ(requests_to(*sim, "/api/auth/login").at(0).header("Referer"), sim->base_url() + "/");
  EXPECT_EQ(requests_to(*sim, "/api/auth/login").at(0).target, "/api/auth/login");
  EXPECT_EQ(dx(*session).base_url(), sim->base_url());
}

// ---- live-account guard ----------------------------------------------------------

struct GuardCase {
  // Also used as the suffix of the test's name, where GoogleTest allows only letters, digits and
  // underscores.
  std::string name;
  // nullopt means the account doesn't say whether it is a paper account.
  std::optional<bool> paper;
  bool allow_live;
  const char* expected;  // nullptr: the connect succeeds
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class LiveGuard : public ::testing::TestWithParam<GuardCase> {};

// The guard lets an account through only when paperMoney is true or live trading is allowed. An
// account that doesn't say is refused like a live one.
TEST_P(LiveGuard, RefusesLiveAccountsUnlessAllowed) {
  const auto& c = GetParam();
  dxsim::Options options;
  options.accounts = {dxsim::SimAccount{.id = "LIVE-1", .paper_money = c.paper}};
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim, std::nullopt, c.allow_live));
  // Rows that expect success end here; everything below needs an error to look at.
  if (c.expected == nullptr) {
    EXPECT_TRUE(session.ok()) << session.error().message();
    return;
  }
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().kind(), ErrorKind::LiveAccountGuard);
  EXPECT_EQ(session.error().message(), c.expected);
  // The guard comes before the route is looked after.
  EXPECT_TRUE(requests_to(*sim, "/api/userSettings").empty());
}

// The full message is fixed, including how the flag is spelled: a known value as Some(false), a
// missing one as None. The last two rows show the two ways past the guard: a paper account, or
// allow_live on a live account.
INSTANTIATE_TEST_SUITE_P(
    Accounts, LiveGuard,
    ::testing::Values(
        GuardCase{"PaperFalse", false, false,
                  "live account guard: account LIVE-1 is not a paper account (paperMoney=Some(false)). "
                  "Set allow_live = true to trade on live accounts."},
        GuardCase{"PaperAbsent", std::nullopt, false,
                  "live account guard: account LIVE-1 is not a paper account (paperMoney=None). "
                  "Set allow_live = true to trade on live accounts."},
        GuardCase{"PaperTrue", true, false, nullptr}, GuardCase{"LiveAllowed", false, true, nullptr}),
    [](const auto& info) { return info.param.name; });

// When no account ever arrives, there is nothing to prove it is a paper account, so the guard
// refuses and calls it "unknown". With none configured either, there is no target, and no switch
// is sent.
TEST(Connect, WithoutAnyCurrentAccountTheGuardNamesUnknown) {
  dxsim::Options options;
  options.faults.never_send_accounts = true;
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim));
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().message(),
            "live account guard: account unknown is not a paper account (paperMoney=None). "
            "Set allow_live = true to trade on live accounts.");
  EXPECT_TRUE(requests_to(*sim, "/api/accounts/switch").empty());
}

// With allow_live, missing accounts don't stop the connect, but code that uses the handle has to
// cope with an empty account id and no current account.
TEST(Connect, NeverSentAccountsStillConnectWhenLiveIsAllowed) {
  dxsim::Options options;
  options.faults.never_send_accounts = true;
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim, std::nullopt, true));
  ASSERT_TRUE(session.ok()) << session.error().message();
  EXPECT_FALSE(session->state.current_account());
  EXPECT_TRUE(session->state.connected());
  EXPECT_FALSE(dx(*session).account_id());
}

// ---- default stock route -----------------------------------------------------------

dxsim::Options without_route() {
  // The id is the same ACC-1001 that kSettingsBody contains; change both together.
  dxsim::Options o;
  o.accounts = {dxsim::SimAccount{.id = "ACC-1001", .stock_route = std::nullopt}};
  return o;
}

// The setting's name is put together from a fixed prefix, the account id and " STOCK", with a
// space in between. The whole body is compared as text.
const char* kSettingsBody = R"({"settings":{"DEFAULT_ORDER_ROUTE_ACC-1001 STOCK":"SMART"}})";

// A route that is already stored is left alone: the client must not overwrite the user's setting
// on each connect.
TEST(DefaultRoute, PresentRouteSendsNoSettings) {
  auto sim = start_simulator();
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim));
  ASSERT_TRUE(session.ok());
  EXPECT_TRUE(requests_to(*sim, "/api/userSettings").empty());
}

// One PUT is enough when it succeeds. It carries a much shorter list of headers than the switch:
// the content type, the CSRF token and the cookies.
TEST(DefaultRoute, MissingRouteIsStoredWithPut) {
  auto sim = start_simulator(without_route());
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim));
  ASSERT_TRUE(session.ok()) << session.error().message();
  auto settings = requests_to(*sim, "/api/userSettings");
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].method, "PUT");
  EXPECT_EQ(settings[0].body, kSettingsBody);
  EXPECT_EQ(caller_header_names(settings[0]), (std::vector<std::string>{"Content-Type", "X-CSRF-Token", "Cookie"}));
  EXPECT_EQ(settings[0].header("X-CSRF-Token"), sim->last_csrf_token());
  EXPECT_EQ(dx(*session).default_stock_route(), "SMART");
}

// Only PUT is made to fail, so the POST that follows with the same body succeeds, and its route
// counts as the default one.
TEST(DefaultRoute, FailedPutIsRetriedWithPost) {
  auto options = without_route();
  options.faults.fail_rules = {dxsim::FailRule{.method = "PUT", .path = "/api/userSettings", .status = 500}};
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim));
  ASSERT_TRUE(session.ok()) << session.error().message();
  auto settings = requests_to(*sim, "/api/userSettings");
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0].method, "PUT");
  EXPECT_EQ(settings[1].method, "POST");
  EXPECT_EQ(settings[1].body, kSettingsBody);
  EXPECT_EQ(dx(*session).default_stock_route(), "SMART");
}

// Storing the route is a convenience, so when both attempts fail the connect still succeeds. The
// handle then reports no route instead of pretending SMART was stored.
TEST(DefaultRoute, BothFailingLeaveItUnknownWithTwoWarnings) {
  auto options = without_route();
  // The empty method matches both PUT and POST, so the retry fails as well.
  options.faults.fail_rules = {dxsim::FailRule{.method = "", .path = "/api/userSettings", .status = 503}};
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  // Has to start before the connect, because the warnings are written to stderr while it runs;
  // finish() hands back the text for the searches below.
  StderrCapture err;
  auto session = connect_quickly(config_for(*sim));
  std::string log = err.finish();
  ASSERT_TRUE(session.ok()) << session.error().message();
  EXPECT_EQ(requests_to(*sim, "/api/userSettings").size(), 2u);
  EXPECT_FALSE(dx(*session).default_stock_route());
  EXPECT_NE(log.find("[connect] WARNING: Could not set default stock route: HTTP error: HTTP 503 from " +
                     sim->base_url() + "/api/userSettings"),
            std::string::npos)
      << log;
  // The search text runs across the line break, which proves that the second warning follows
  // directly after the first. Whatever stands between the URL and ". Orders" is left open.
  EXPECT_NE(log.find(". Orders may be rejected.\n[connect] Set the default STOCK route to SMART in the Capitall web "
                     "UI to fix this.\n"),
            std::string::npos)
      << log;
}

// Without a current account the route is stored for the configured target:
// its own route from the pushed routes, else SMART.
TEST(DefaultRoute, WithoutCurrentAccountTheTargetsRouteIsStored) {
  // Runs once with ARCA as the account's own route and once with none, where the body must fall
  // back to SMART.
  for (std::optional<std::string> own : {std::optional<std::string>("ARCA"), std::optional<std::string>()}) {
    dxsim::Options options;
    options.accounts = {dxsim::SimAccount{.id = "ACC-1", .stock_route = own}};
    options.faults.never_send_accounts = true;
    auto sim = start_simulator(options);
    ASSERT_TRUE(sim);
    // Live trading has to be allowed here: without a current account the guard would refuse the
    // connect before any route is stored.
    auto session = connect_quickly(config_for(*sim, "ACC-1", /*allow_live=*/true));
    ASSERT_TRUE(session.ok()) << session.error().message();
    std::string expected = own.value_or("SMART");
    auto settings = requests_to(*sim, "/api/userSettings");
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].body, R"({"settings":{"DEFAULT_ORDER_ROUTE_ACC-1 STOCK":")" + expected + R"("}})");
    EXPECT_EQ(dx(*session).default_stock_route(), expected);
    // The handle takes the configured id as its account, although the platform never sent an
    // account.
    EXPECT_EQ(dx(*session).account_id(), "ACC-1");
  }
}

// ---- failures ----------------------------------------------------------------------

TEST(ConnectFailure, WrongPasswordIsALoginErrorWithThePlatformsMessage) {
  // The client sends the usual demo password while the simulator now expects another one, so the
  // platform itself refuses the login.
  dxsim::Options options;
  options.password = "another";
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim));
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().kind(), ErrorKind::Login);
  // text() is the bare message; message() puts the kind in front, such as "login failed: " in the
  // table further down.
  EXPECT_EQ(session.error().text(), "Login failed: Invalid username or password (INVALID_CREDENTIALS)");
  EXPECT_TRUE(requests_to(*sim, "/client/connector").empty());
}

// The status is 200, so only the unreadable body can make this fail. That is reported as a read
// error, since the platform never said that the login was refused.
TEST(ConnectFailure, LoginAnswerThatIsNotJsonIsAnIoError) {
  dxsim::Options options;
  options.faults.fail_rules = {dxsim::FailRule{.method = "POST", .path = "/api/auth/login", .status = 200,
                                               .body = "<html>maintenance</html>"}};
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim));
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().kind(), ErrorKind::Io);
  // rfind with position 0 tests whether the text starts this way. What follows comes from the JSON
  // parser and isn't fixed.
  EXPECT_EQ(session.error().text().rfind("Failed to read JSON: ", 0), 0u);
}

// Only a real JSON true counts as success. The text "true" must not be taken for it, and the
// failure is a refused login, not a JSON error.
TEST(ConnectFailure, SuccessfulAsTextIsAFailedLogin) {
  dxsim::Options options;
  options.faults.fail_rules = {dxsim::FailRule{.method = "POST", .path = "/api/auth/login", .status = 200,
                                               .body = R"({"loginInfoTO":{"successful":"true"}})"}};
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim));
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().kind(), ErrorKind::Login);
}

// The same status 500 means different things by step. On the start page it is an HTTP error that
// quotes the body. On the login it is a refusal: the reason is the platform's description and code
// if the body has them, else the status line, and the body "down" is then not shown.
TEST(ConnectFailure, PageErrorStatusIsHttpLoginErrorStatusIsARefusal) {
  struct Case {
    const char* name;
    // message may contain {base}, because the simulator's port is known only once it runs.
    std::string path, body, message;
  };
  const Case cases[] = {
      {"start page", "/", "down", "HTTP error: HTTP 500 from {base}: down"},
      {"login without a reason", "/api/auth/login", "down", "login failed: Login failed: HTTP 500 Internal Server Error"},
      {"login with the platform's reason", "/api/auth/login",
       R"({"errorCode":"INTERNAL_ERROR","description":"Internal server error"})",
       "login failed: Login failed: Internal server error (INTERNAL_ERROR)"},
  };
  for (const Case& c : cases) {
    dxsim::Options options;
    options.faults.fail_rules = {dxsim::FailRule{.path = c.path, .status = 500, .body = c.body}};
    auto sim = start_simulator(options);
    ASSERT_TRUE(sim);
    auto session = connect_quickly(config_for(*sim));
    ASSERT_FALSE(session.ok()) << c.name;
    std::string expected = c.message;
    // Replaces the 6 characters of "{base}"; rows without it are compared as they are.
    if (auto at = expected.find("{base}"); at != std::string::npos) expected.replace(at, 6, sim->base_url());
    EXPECT_EQ(session.error().message(), expected) << c.name;
  }
}

// The page and the login succeed here, so the error kind must come from the push connection and
// not be reported as a login or HTTP failure.
TEST(ConnectFailure, RefusedPushConnectionIsAWebSocketError) {
  dxsim::Options options;
  options.faults.refuse_websocket = true;
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim));
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().kind(), ErrorKind::WebSocket);
}

TEST(ConnectFailure, NoServerIsAnHttpError) {
  // Taken from a simulator that has run and stopped, which gives a port that was free to use and
  // now has no listener. A fixed number could belong to another program.
  uint16_t port;
  {
    auto sim = start_simulator();
    ASSERT_TRUE(sim);
    port = sim->port();
  }  // stopped: nothing listens there now
  // Only the address is set. The connect fails on its first request, before any other setting
  // matters.
  Config config;
  config.broker.base_url = "http://127.0.0.1:" + std::to_string(port);
  auto session = connect_quickly(config);
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().kind(), ErrorKind::Http);
}

// A refused switch is logged with its status, account and body, and the connect goes on with the
// account that is already current.
TEST(ConnectFailure, SwitchErrorStatusIsReportedButNotFatal) {
  dxsim::Options options;
  options.faults.fail_rules = {dxsim::FailRule{.path = "/api/accounts/switch", .status = 409, .body = "busy"}};
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  StderrCapture err;
  auto session = connect_quickly(config_for(*sim));
  std::string log = err.finish();
  ASSERT_TRUE(session.ok()) << session.error().message();
  EXPECT_NE(log.find("[auth] switch_account got 409 for account ACC-1001: busy\n"), std::string::npos) << log;
}

// All three frame faults are on at once. The account and the single order must still come out
// complete, so one unreadable piece may not cost the messages around it.
TEST(ConnectFailure, GarbageFramesAreSkipped) {
  dxsim::Options options;
  options.faults.garbage_frames = true;
  options.faults.pipe_in_strings = true;
  options.faults.framing = dxsim::Framing::Concatenated;
  options.orders = {dxsim::SimOrder{.account_id = "ACC-1001", .symbol = "AAPL", .quantity = 5, .limit_price = 1.0}};
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  auto session = connect_quickly(config_for(*sim));
  ASSERT_TRUE(session.ok()) << session.error().message();
  ASSERT_TRUE(session->state.current_account());
  ASSERT_EQ(session->state.orders().size(), 1u);
  EXPECT_EQ(session->state.orders()[0].instrument, "AAPL");
}

// ---- TLS ------------------------------------------------------------------------------

class ScopedEnv {
 public:
  // The old value is copied into a string before setenv runs, since the pointer from getenv may
  // not survive the change. The environment belongs to the whole process, so the object must exist
  // before the connect that should see it.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was set to an empty text is restored as such; only one that was not set at
    // all is removed again.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object. The string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

// The trust comes entirely from the environment variable, which points to the simulator's own
// certificate. The flag is checked on the login and on the push connection, because both have to
// use TLS.
TEST(ConnectTls, TrustsTheSimulatorThroughSslCertFile) {
  dxsim::Options options;
  options.tls = true;
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  // Makes sure the simulator really offers https; otherwise the test could pass over a plain
  // connection.
  ASSERT_EQ(sim->base_url().rfind("https://", 0), 0u);
  ScopedEnv trust("SSL_CERT_FILE", sim->cert_path());
  auto session = connect_quickly(config_for(*sim));
  ASSERT_TRUE(session.ok()) << session.error().message();
  auto ws = requests_to(*sim, "/client/connector");
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_TRUE(ws[0].tls);
  EXPECT_TRUE(requests_to(*sim, "/api/auth/login").at(0).tls);
}

// The trusted root file is empty, so no certificate can be verified and the connection must fail
// in the handshake.
TEST(ConnectTls, UntrustedCertificateIsRefused) {
  dxsim::Options options;
  options.tls = true;
  auto sim = start_simulator(options);
  ASSERT_TRUE(sim);
  // A writable array and not a pointer to a literal, because mkstemp replaces the XXXXXX in place
  // with the name it picked.
  char empty_roots[] = "/tmp/orvane-dxtrade-empty-roots-XXXXXX";
  int fd = mkstemp(empty_roots);
  ASSERT_GE(fd, 0);
  // Only the empty file itself is needed, not the open descriptor.
  close(fd);
  ScopedEnv trust("SSL_CERT_FILE", empty_roots);
  auto session = connect_quickly(config_for(*sim));
  // Comes after the connect, which may read the file, and before the ASSERT, which would leave the
  // test early and keep the file in /tmp.
  std::remove(empty_roots);
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().kind(), ErrorKind::Http);
  // The user name and password must not have been sent to a server whose certificate was refused.
  EXPECT_TRUE(requests_to(*sim, "/api/auth/login").empty());
}

}  // namespace
}  // namespace orvane::dxtrade
