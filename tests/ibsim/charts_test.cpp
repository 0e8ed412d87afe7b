// Bars and tick-by-tick data at the wire: the day's one-minute bars ending
// at the current price, the updates that follow and their cancel, the
// layouts by server version, tick-by-tick trades and quotes, the refusals
// (no history, no tick-by-tick, no data, bad parameters) and, under the
// pacing limit, the gateway's historical limits.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ibsim/raw_client.h"
#include "tools/ibgw-sim/intraday.h"
#include "tools/ibgw-sim/simulator.h"

namespace {

using ibsim_test::Fields;
using ibsim_test::RawClient;
using namespace std::chrono_literals;

// Bar length from server version 124 on. Older answers carry one field more per bar, so the code
// for them uses kBarFields + 1.
constexpr std::size_t kBarFields = 8;  // date, open, high, low, close, volume, WAP, count

// reqHistoricalData for a stock from server version 124 on.
Fields req_bars(int req_id, const std::string& symbol, bool keep = true, const std::string& rth = "0",
                const std::string& bar_size = "1 min", const std::string& end = "") {
  // Tests edit this layout by position: the request id is field 1, and the keepUpToDate flag
  // stands second to last, before one empty closing field.
  return {"20", std::to_string(req_id), "0", symbol, "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", end,
          bar_size, "1 D", rth, "TRADES", "2", keep ? "1" : "0", ""};
}
Fields cancel_bars(int req_id) { return {"25", "1", std::to_string(req_id)}; }
// reqTickByTickData from server version 140 on.
Fields req_prints(int req_id, const std::string& symbol, const std::string& type = "AllLast") {
  return {"97", std::to_string(req_id), "0", symbol, "STK", "", "", "", "", "SMART", "", "USD", "", "", type, "0", "0"};
}
Fields cancel_prints(int req_id) { return {"98", std::to_string(req_id)}; }

std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// std::stod throws when the text does not begin with a number, so an empty price field ends the
// test with an exception instead of comparing as zero.
double num(const std::string& text) { return std::stod(text); }
// Measures how far the price in cents lies from a whole number; the tolerance absorbs binary
// rounding. 190.55 passes, while 190.555 gives 19055.5, half a cent off, and fails.
bool in_cents(const std::string& price) { return std::fabs(num(price) * 100 - std::round(num(price) * 100)) < 1e-6; }

ibsim::Options quiet_options() {
  ibsim::Options o;
  o.accounts = {"DU111"};
  o.farm_notices = false;  // so every message read belongs to a request
  return o;
}

// Starts a simulator and connects one client. A fatal gtest assertion cannot be used in a
// constructor, so the outcome is kept in two flags that START checks in the test body.
struct Session {
  explicit Session(ibsim::Options o, const std::string& versions = "v100..176") : sim(std::move(o)) {
    started = sim.start().ok();
    if (started) {
      // The port is read only after a successful start. After a failed one the client stays empty
      // and must not be dereferenced, so START has to come first in a test.
      client.emplace(sim.port());
      connected = client->connect_as(2001, versions);
    }
  }
  // Declared before the client, so it is built first and destroyed last: the client's connection
  // goes away while the simulator still exists.
  ibsim::Simulator sim;
  std::optional<RawClient> client;
  bool started = false;
  bool connected = false;
};

// A macro because ASSERT_TRUE returns from the function it stands in; from a helper function it
// would leave only the helper, and the test would go on without a client.
#define START(session) ASSERT_TRUE((session).started && (session).connected)

// The bars of a historicalData message at `sv`, each as its fields.
std::vector<Fields> bars_of(const Fields& m, int sv) {
  // At 176 a message of 21 fields is 5 of header and two bars of 8, starting at fields 5 and 13.
  // Below 124 the header has 6 fields and a bar 9.
  const std::size_t per_bar = sv < 124 ? kBarFields + 1 : kBarFields;  // hasGaps below 124
  const std::size_t first = sv < 124 ? 6 : 5;
  std::vector<Fields> out;
  // A remainder too short for a bar is dropped silently, so a caller that cares must compare the
  // result with the message's own count.
  for (std::size_t i = first; i + per_bar <= m.size(); i += per_bar) {
    out.emplace_back(m.begin() + i, m.begin() + i + per_bar);
  }
  return out;
}

// The AAPL of the default contracts, quoted at 190.50.
constexpr double kAaplLast = 190.5;

TEST(Charts, ADayOfBarsEndsAtTheCurrentPriceThenUpdatesFormTheLiveBarUntilCancelled) {
  ibsim::Options o = quiet_options();
  o.price_walk = false;  // the price stays at 190.50, so every update closes there
  Session s(o);
  START(s);
  // Taken before the request, so it is a lower bound: if the minute turns before the answer, the
  // last bar may start later than the minute of this time, but not earlier.
  const std::int64_t asked = now_s();
  s.client->send_fields(req_bars(5, "AAPL"));
  auto answer = s.client->wait_for("17");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[1], "5");
  const auto bars = bars_of(*answer, 176);
  // The count field must agree with the bars actually found, which also catches a bar with a wrong
  // number of fields.
  ASSERT_EQ(std::to_string(bars.size()), (*answer)[4]);
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(std::stoll(bars.front()[0]), ibsim::session_start(asked));
  EXPECT_GE(std::stoll(bars.back()[0]), asked - asked % 60);  // the forming minute is the last bar
  EXPECT_DOUBLE_EQ(num(bars.back()[4]), kAaplLast);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const Fields& b = bars[i];
    SCOPED_TRACE("bar " + std::to_string(i) + " at " + b[0]);
    // A step of exactly 60 seconds rules out gaps, repeated minutes and bars out of order in one
    // check.
    if (i > 0) EXPECT_EQ(std::stoll(b[0]) - std::stoll(bars[i - 1][0]), 60);
    for (int k = 1; k <= 4; ++k) EXPECT_TRUE(in_cents(b[k])) << b[k];
    EXPECT_LE(num(b[3]), std::min(num(b[1]), num(b[4])));
    EXPECT_GE(num(b[2]), std::max(num(b[1]), num(b[4])));
    EXPECT_GT(num(b[5]), 0);
  }
  ASSERT_EQ(s.sim.active_subscriptions().size(), 1u);
  EXPECT_EQ(s.sim.active_subscriptions()[0].kind, "bars");

  // The stream's trades move the forming bar: id, count, date, open, close, high, low, WAP, volume.
  auto update = s.client->wait_for("90", 5s);
  ASSERT_TRUE(update);
  ASSERT_EQ(update->size(), 10u);
  EXPECT_EQ((*update)[1], "5");
  // The minute may have turned since the answer, so the update belongs to the last bar received or
  // to a newer one.
  EXPECT_GE(std::stoll((*update)[3]), std::stoll(bars.back()[0]));
  EXPECT_DOUBLE_EQ(num((*update)[5]), kAaplLast);
  // Updates put the close before the high and the low, unlike the bars above: the close is field
  // 5, the high 6 and the low 7.
  EXPECT_LE(num((*update)[7]), num((*update)[5]));
  EXPECT_GE(num((*update)[6]), num((*update)[5]));

  s.client->send_fields(cancel_bars(5));
  s.client->send_fields({"49", "1"});  // answered after the cancel took effect
  ASSERT_TRUE(s.client->wait_for("49"));
  EXPECT_FALSE(s.client->wait_for("90", 2500ms).has_value());
  EXPECT_TRUE(s.sim.active_subscriptions().empty());
  // The first cancel removed the subscription, so repeating it finds nothing under this id and is
  // answered with error 366.
  s.client->send_fields(cancel_bars(5));
  EXPECT_TRUE(s.client->wait_for_error(366));
}

TEST(Charts, RegularHoursBarsAndAnAnswerWithoutUpdates) {
  Session s(quiet_options());
  START(s);
  s.client->send_fields(req_bars(6, "MSFT", /*keep=*/false, /*rth=*/"1"));
  auto answer = s.client->wait_for("17");
  ASSERT_TRUE(answer);
  for (const Fields& b : bars_of(*answer, 176)) EXPECT_TRUE(ibsim::regular_hours(std::stoll(b[0]))) << b[0];
  // Without keepUpToDate the answer completes the request: no subscription remains, and no update
  // may follow.
  EXPECT_TRUE(s.sim.active_subscriptions().empty());
  EXPECT_FALSE(s.client->wait_for("90", 1500ms).has_value());
}

struct LayoutCase {
  int version;
  std::size_t fields_per_bar;
  bool updates;  // keepUpToDate and historicalDataUpdate exist
};

class BarLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Sends the request in the layout of the given version and measures the answer against that
// version's header and bar length. A misread request would show up in the malformed count at the
// end.
TEST_P(BarLayoutTest, TheRequestAndTheAnswerFollowTheVersion) {
  const LayoutCase& c = GetParam();
  ibsim::Options o = quiet_options();
  o.server_version = c.version;
  Session s(o, "v100.." + std::to_string(c.version));
  START(s);
  Fields request = req_bars(7, "TSLA");
  if (!c.updates) {
    // Erasing from the end comes first, then the insert near the front. The request has 23 fields
    // before and after: one flag goes, and one version field comes in after the message id.
    request.erase(request.end() - 2);             // no keepUpToDate
    request.insert(request.begin() + 1, "6");     // a version field
  }
  s.client->send_fields(request);
  auto answer = s.client->wait_for("17");
  ASSERT_TRUE(answer);
  const std::size_t head = c.updates ? 5 : 6;  // id, [version,] reqId, start, end, count
  const auto count = static_cast<std::size_t>(std::stoll((*answer)[head - 1]));
  // The exact size leaves no room for stray fields: at version 123 an answer with 2 bars must have
  // 6 + 2 * 9 = 24 fields.
  EXPECT_EQ(answer->size(), head + count * c.fields_per_bar);
  EXPECT_EQ(s.client->wait_for("90", 2500ms).has_value(), c.updates);
  EXPECT_EQ(s.sim.received().malformed_messages, 0);
}

// 123 and 124 are the two sides of the layout change; 176 is the version the other tests of bars
// read.
INSTANTIATE_TEST_SUITE_P(Versions, BarLayoutTest,
                         ::testing::Values(LayoutCase{123, kBarFields + 1, false}, LayoutCase{124, kBarFields, true},
                                           LayoutCase{176, kBarFields, true}),
                         [](const auto& info) { return "v" + std::to_string(info.param.version); });

TEST(Charts, TickByTickTradesAndQuotesFollowTheStreamUntilCancelled) {
  ibsim::Options o = quiet_options();
  o.price_walk = true;
  Session s(o);
  START(s);
  s.client->send_fields(req_prints(8, "AAPL"));
  s.client->send_fields(req_prints(9, "AAPL", "BidAsk"));
  std::vector<Fields> trades;
  std::vector<Fields> quotes;
  Fields m;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Trades and quotes arrive interleaved on one connection, so they are sorted by request id until
  // there are three of each or the time is up.
  while ((trades.size() < 3 || quotes.size() < 3) && std::chrono::steady_clock::now() < deadline) {
    if (s.client->read(m, 1s) != RawClient::Read::Message) continue;
    ASSERT_EQ(m[0], "99") << ::testing::PrintToString(m);
    (m[1] == "8" ? trades : quotes).push_back(m);
  }
  ASSERT_GE(trades.size(), 3u);
  ASSERT_GE(quotes.size(), 3u);
  for (const Fields& t : trades) {
    // reqId, AllLast, time, price, size, mask, exchange, conditions
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(t[2], "2");
    // The print's time is compared with the time of this check, not of its arrival, hence the few
    // seconds of tolerance.
    EXPECT_LE(std::abs(std::stoll(t[3]) - now_s()), 5);
    EXPECT_TRUE(in_cents(t[4]));
    EXPECT_GT(num(t[5]), 0);
    EXPECT_EQ(t[7], "NASDAQ");
  }
  for (const Fields& q : quotes) {
    ASSERT_EQ(q.size(), 9u);  // reqId, BidAsk, time, bid, ask, bid size, ask size, mask
    EXPECT_EQ(q[2], "3");
    EXPECT_LT(num(q[4]), num(q[5]));
  }
  s.client->send_fields(cancel_prints(8));
  s.client->send_fields(cancel_prints(9));
  s.client->send_fields({"49", "1"});
  ASSERT_TRUE(s.client->wait_for("49"));
  EXPECT_FALSE(s.client->wait_for("99", 1500ms).has_value());
  EXPECT_TRUE(s.sim.active_subscriptions().empty());
}

// One refused request with the error code it must get. A null setup leaves the quiet options as
// they are.
struct RefusalCase {
  const char* name;
  Fields request;
  int code;
  void (*setup)(ibsim::Options&);
};

class ChartRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ChartRefusalTest, AnswersOneErrorForTheRequestAndKeepsNothing) {
  ibsim::Options o = quiet_options();
  if (GetParam().setup) GetParam().setup(o);
  Session s(o);
  START(s);
  s.client->send_fields(GetParam().request);
  auto error = s.client->wait_for("4");
  ASSERT_TRUE(error);
  // Both request layouts used in the cases carry the request id in field 1, so the error can be
  // matched without knowing which kind was sent.
  EXPECT_EQ((*error)[2], GetParam().request[1]);
  EXPECT_EQ((*error)[3], std::to_string(GetParam().code)) << (*error)[4];
  EXPECT_TRUE(s.sim.active_subscriptions().empty());
  EXPECT_FALSE(s.client->wait_for("17", 500ms).has_value());
}

// The 321 cases are complete requests asking for something refused, the 320 cases stop after a few
// fields. Case names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChartRefusalTest,
    ::testing::Values(
        RefusalCase{"NoHistory", req_bars(1, "AAPL"), 162, [](ibsim::Options& o) { o.market_data.no_history = true; }},
        RefusalCase{"BarsWithoutAnyData", req_bars(1, "AAPL"), 162,
                    [](ibsim::Options& o) { o.market_data.access = ibsim::MarketDataAccess::None; }},
        RefusalCase{"BarsOfAnUnknownSymbol", req_bars(1, "ZZZZ"), 200, nullptr},
        RefusalCase{"AnotherBarSize", req_bars(1, "AAPL", true, "0", "5 mins"), 321, nullptr},
        RefusalCase{"AnEndDateWithUpdates", req_bars(1, "AAPL", true, "0", "1 min", "20250102 16:00:00"), 321, nullptr},
        RefusalCase{"NoTickByTick", req_prints(1, "AAPL"), 10190,
                    [](ibsim::Options& o) { o.market_data.no_tick_by_tick = true; }},
        RefusalCase{"TickByTickWithoutLiveData", req_prints(1, "AAPL"), 10089,
                    [](ibsim::Options& o) { o.market_data.delayed_only_symbols = {"AAPL"}; }},
        RefusalCase{"AnUnknownTickByTickType", req_prints(1, "AAPL", "Trades"), 10189, nullptr},
        RefusalCase{"MalformedBars", Fields{"20", "1", "0", "AAPL", "STK"}, 320, nullptr},
        RefusalCase{"MalformedPrints", Fields{"97", "1", "0", "AAPL"}, 320, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Bars and tick-by-tick requests share one set of ids: id 3 still belongs to the live AAPL bars,
// so a request of another kind for another symbol is refused, and the bars stay subscribed.
TEST(Charts, AnIdInUseIsADuplicateWhateverItCarries) {
  Session s(quiet_options());
  START(s);
  s.client->send_fields(req_bars(3, "AAPL"));
  ASSERT_TRUE(s.client->wait_for("17"));
  s.client->send_fields(req_prints(3, "MSFT"));
  EXPECT_TRUE(s.client->wait_for_error(322));
  ASSERT_EQ(s.sim.active_subscriptions().size(), 1u);
}

TEST(Charts, UnderThePacingLimitHistoricalRequestsPastTheGatewaysLimitsAreRefused) {
  ibsim::Options o = quiet_options();
  o.pacing_limit = true;
  Session s(o);
  START(s);
  // An identical request (the id aside) within 15 seconds.
  s.client->send_fields(req_bars(1, "AAPL", false));
  ASSERT_TRUE(s.client->wait_for("17"));
  s.client->send_fields(req_bars(2, "AAPL", false));
  auto identical = s.client->wait_for("4");
  ASSERT_TRUE(identical);
  EXPECT_EQ((*identical)[3], "162");
  EXPECT_NE((*identical)[4].find("pacing violation"), std::string::npos);
  // Five different requests for one contract pass within 2 seconds (the
  // first one above among them), the sixth does not.
  const std::vector<std::string> ends = {"20250102 10:00:00", "20250102 11:00:00", "20250102 12:00:00",
                                         "20250102 13:00:00"};
  // Different end times keep these four from counting as identical. With request 1 they make five;
  // the refused request 2 must not count, or the last of them would fail.
  for (std::size_t i = 0; i < ends.size(); ++i) {
    s.client->send_fields(req_bars(10 + static_cast<int>(i), "AAPL", false, "0", "1 min", ends[i]));
    ASSERT_TRUE(s.client->wait_for("17")) << i;
  }
  // Asks for regular hours only, so it differs from request 1 and can be refused only for the
  // number of requests. Both limits answer with code 162.
  s.client->send_fields(req_bars(20, "AAPL", false, "1"));
  auto sixth = s.client->wait_for_error(162);
  ASSERT_TRUE(sixth);
  EXPECT_EQ((*sixth)[2], "20");
  // Another contract is not held back.
  s.client->send_fields(req_bars(21, "MSFT", false));
  EXPECT_TRUE(s.client->wait_for("17"));
}

}  // namespace
