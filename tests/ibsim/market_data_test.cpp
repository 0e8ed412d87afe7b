// Market data at the wire: what a subscription answers first, the moving
// tick stream and its cancel, the entitlement modes (live, delayed, none),
// the gateway's limits (pacing, tickers, duplicate ids), and the logs a
// load run reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/ibsim/raw_client.h"
#include "tools/ibgw-sim/simulator.h"

namespace {

using ibsim_test::Fields;
using ibsim_test::RawClient;
using namespace std::chrono_literals;

// reqMktData for a stock at server version 114 and up.
Fields req_mkt_data(int ticker_id, const std::string& symbol, const std::string& generic_ticks = "",
                    const std::string& snapshot = "0") {
  // The ticker id is field 2, as in the cancel below. The regulatory snapshot flag is second to
  // last, where the version test removes it for servers before 114.
  return {"1", "11", std::to_string(ticker_id), "0", symbol, "STK", "", "", "", "", "SMART", "", "USD", "", "",
          "0", generic_ticks, snapshot, "0", ""};
}
Fields cancel_mkt_data(int ticker_id) { return {"2", "1", std::to_string(ticker_id)}; }
Fields req_market_data_type(int type) { return {"59", "1", std::to_string(type)}; }

// The ticker a market-data message (or an error) is about; -1 for others.
int ticker_of(const Fields& m) {
  // These messages have a version in field 1 and the ticker in field 2, while message 81 has no
  // version and its ticker comes first: {"58", "1", "7", "1"} and {"81", "7", ...} both give 7.
  static const std::set<std::string> at_two = {"1", "2", "4", "45", "46", "57", "58"};
  if (m.size() > 2 && at_two.count(m[0])) return std::stoi(m[2]);
  if (m.size() > 1 && m[0] == "81") return std::stoi(m[1]);
  return -1;
}

// Whole cents: the gateway's two decimals for a stock.
bool in_cents(const std::string& price) {
  // The tolerance covers binary rounding of the product; a third decimal does not fit in it:
  // 410.205 is half a cent away from a whole number of cents.
  double v = std::stod(price);
  return std::fabs(v * 100 - std::round(v * 100)) < 1e-6;
}

std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

ibsim::Options quiet_options() {
  ibsim::Options o;
  o.accounts = {"DU111"};
  o.farm_notices = false;  // so every message read belongs to a request
  return o;
}

// Runs a simulator with one connected client for the length of a test. Failures are recorded in
// the flags, since a constructor cannot use gtest's fatal assertions.
struct Session {
  explicit Session(ibsim::Options o, int client_id = 2001) : sim(std::move(o)) {
    started = sim.start().ok();
    if (started) {
      client.emplace(sim.port());
      connected = client->connect_as(client_id);
    }
  }
  // The order of these members matters: the client is destroyed before the simulator it is
  // connected to.
  ibsim::Simulator sim;
  std::optional<RawClient> client;
  bool started = false;
  bool connected = false;
};

// Has to be expanded in the test body itself, because ASSERT_TRUE returns from the enclosing
// function. Only after it may a test dereference the client.
#define START(session) ASSERT_TRUE((session).started && (session).connected)

// Messages until `stop` holds for one (that one included), or nullopt when
// the stream ends or goes quiet first.
std::optional<std::vector<Fields>> read_until(RawClient& client, const std::function<bool(const Fields&)>& stop,
                                              std::chrono::milliseconds timeout = 5s) {
  // Calls the predicate once for each message in order of arrival, so tests also count and check
  // inside it. Messages read here are consumed: a later read starts after the one that stopped it.
  std::vector<Fields> seen;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  Fields m;
  while (true) {
    // One deadline covers the whole call and each read gets what is left of it: after 2 of 5
    // seconds the next read may wait 3. A steady stream without a match therefore still ends.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || client.read(m, left) != RawClient::Read::Message) return std::nullopt;
    seen.push_back(m);
    if (stop(m)) return seen;
  }
}

std::vector<Fields> for_ticker(const std::vector<Fields>& messages, int ticker_id) {
  std::vector<Fields> out;
  for (const auto& m : messages) {
    if (ticker_of(m) == ticker_id) out.push_back(m);
  }
  return out;
}

// The messages of one ticker up to and including its string tick (the end
// of the first quote).
std::vector<Fields> first_quote(RawClient& client, int ticker_id) {
  // Messages of other tickers that arrive meanwhile are consumed and dropped. A timeout yields an
  // empty vector, so callers assert that the result is not empty before indexing it.
  auto seen = read_until(client, [&](const Fields& m) { return m[0] == "46" && ticker_of(m) == ticker_id; });
  return seen ? for_ticker(*seen, ticker_id) : std::vector<Fields>{};
}

std::vector<std::string> kinds_of(const std::vector<Fields>& messages) {
  std::vector<std::string> out;
  // Shortens a message to its id and field 3: a last-price tick becomes "1/4", message 81 becomes
  // "81/9c0001", and an error shows its code, as in "error 10167". A short message keeps an empty
  // part after the slash.
  for (const auto& m : messages) out.push_back(m[0] == "4" ? "error " + m[3] : m[0] + "/" + (m.size() > 3 ? m[3] : ""));
  return out;
}

TEST(MarketData, ASubscriptionAnswersTypeParamsAndTheWholeQuoteThenTicksThatWalk) {
  ibsim::Options o = quiet_options();
  o.price_walk = true;
  Session s(o);
  START(s);
  s.client->send_fields(req_mkt_data(7, "AAPL", "236"));
  auto first = first_quote(*s.client, 7);
  // Ten messages: the data type, the tick parameters, three pairs of price and size, the volume
  // and the last trade time. The fixed positions used below depend on this count.
  ASSERT_EQ(first.size(), 10u) << ::testing::PrintToString(kinds_of(first));
  EXPECT_EQ(first[0], (Fields{"58", "1", "7", "1"}));
  EXPECT_EQ(first[1], (Fields{"81", "7", "0.01", "9c0001", "3"}));
  // tickPrice (version 6) with its size and attribute mask, then the same size as tickSize.
  const std::pair<std::string, std::string> price_then_size[] = {{"1", "0"}, {"2", "3"}, {"4", "5"}};
  // Pairs begin at index 2: for i = 1 the ask price is first[4] and its size first[5].
  for (std::size_t i = 0; i < 3; ++i) {
    const Fields& price = first[2 + 2 * i];
    const Fields& size = first[3 + 2 * i];
    ASSERT_EQ(price.size(), 7u);
    EXPECT_EQ(price[0], "1");
    EXPECT_EQ(price[1], "6");
    EXPECT_EQ(price[3], price_then_size[i].first);
    EXPECT_TRUE(in_cents(price[4])) << price[4];
    EXPECT_EQ(price[6], "0");
    EXPECT_EQ(size, (Fields{"2", "6", "7", price_then_size[i].second, price[5]}));
  }
  double bid = std::stod(first[2][4]), ask = std::stod(first[4][4]), last = std::stod(first[6][4]);
  EXPECT_LT(bid, ask);
  EXPECT_LE(bid, last);
  EXPECT_LE(last, ask);
  // With the walk on, the price may have moved already, so the check allows 5 percent, which is
  // 9.525 either way: between 180.975 and 200.025.
  EXPECT_LT(std::fabs(last - 190.5), 190.5 * 0.05);  // walked from the contract's last price
  EXPECT_EQ(first[8][3], "8");      // volume
  EXPECT_GT(std::stod(first[8][4]), 0);
  EXPECT_EQ(first[9][3], "45");     // last trade time, Unix seconds
  EXPECT_LE(std::abs(std::stoll(first[9][4]) - now_s()), 60);

  // Generic tick 236 answers shortability; then the stream runs until the bid has moved.
  std::string first_bid = first[2][4];
  // Seeded from the first quote, because later ticks bring one side at a time and each has to be
  // compared with the latest value of the other.
  std::map<std::string, double> touch = {{"1", bid}, {"2", ask}};
  bool shortable = false;
  auto moved = read_until(*s.client, [&](const Fields& m) {
    // The read ends at the first moved bid, so the shortability tick must arrive before that for
    // the check below to pass.
    if (m[0] == "45" && m[3] == "46") shortable = m[4] == "3.0";
    if (m[0] != "1" || ticker_of(m) != 7) return false;
    EXPECT_TRUE(in_cents(m[4])) << m[4];
    if (m[3] == "1" || m[3] == "2") {
      touch[m[3]] = std::stod(m[4]);
      // Checked after each single tick, so the quote may not cross even between the bid and the
      // ask of one move.
      EXPECT_LT(touch["1"], touch["2"]);
    }
    return m[3] == "1" && m[4] != first_bid;
  }, 15s);
  EXPECT_TRUE(moved) << "the bid never moved";
  EXPECT_TRUE(shortable);
  ASSERT_EQ(s.sim.active_subscriptions().size(), 1u);
  EXPECT_EQ(s.sim.active_subscriptions()[0].kind, "mktData");
  EXPECT_EQ(s.sim.active_subscriptions()[0].detail, "AAPL");
}

TEST(MarketData, WithoutTheWalkTicksRepeatTheQuoteUntilTheMarketPriceIsSet) {
  Session s(quiet_options());
  START(s);
  s.client->send_fields(req_mkt_data(3, "MSFT"));
  auto first = first_quote(*s.client, 3);
  ASSERT_EQ(first.size(), 10u);
  // Prices are compared as text here, so a trailing zero would fail: 410.20 has to arrive as
  // 410.2.
  EXPECT_EQ(first[6][4], "410.2");  // the contract's last price
  std::map<std::string, std::string> quoted = {{"1", first[2][4]}, {"2", first[4][4]}, {"4", first[6][4]}};
  int repeated = 0;
  ASSERT_TRUE(read_until(*s.client, [&](const Fields& m) {
    if (m[0] != "1") return false;
    // A tick type outside the first quote finds an empty string in the map and fails the
    // comparison, so this also checks that no other price type appears.
    EXPECT_EQ(m[4], quoted[m[3]]) << "tick type " << m[3];
    return ++repeated == 6;
  }));
  // Set while the stream runs. Ticks with the old price may still be on their way, so the test
  // reads on until the new last price shows up.
  s.sim.set_market_price("MSFT", 420.25);
  auto last = read_until(*s.client, [](const Fields& m) { return m[0] == "1" && m[3] == "4" && m[4] == "420.25"; });
  EXPECT_TRUE(last);
}

TEST(MarketData, CancelStopsTheTickerAtOnceAndASecondCancelAnswers300) {
  Session s(quiet_options());
  START(s);
  s.client->send_fields(req_mkt_data(11, "AAPL"));
  s.client->send_fields(req_mkt_data(12, "MSFT"));
  ASSERT_FALSE(first_quote(*s.client, 11).empty());
  // A streamed tick of 11, so the cancel interrupts a running stream.
  ASSERT_TRUE(read_until(*s.client, [](const Fields& m) { return m[0] == "1" && ticker_of(m) == 11; }));
  s.client->send_fields(cancel_mkt_data(11));
  s.client->send_fields({"49", "1"});  // answered after the cancel took effect
  ASSERT_TRUE(s.client->wait_for("49"));
  // Ticker 12 keeps streaming; 11 sends nothing more meanwhile.
  int ticks_of_12 = 0;
  // The counter increases only for price ticks of 12, because && stops at the first false
  // condition. Four such ticks give the cancelled ticker enough time to show itself if it were
  // still streaming.
  auto after = read_until(*s.client, [&](const Fields& m) { return m[0] == "1" && ticker_of(m) == 12 && ++ticks_of_12 == 4; });
  ASSERT_TRUE(after);
  EXPECT_TRUE(for_ticker(*after, 11).empty()) << ::testing::PrintToString(kinds_of(for_ticker(*after, 11)));

  s.client->send_fields(cancel_mkt_data(11));
  auto e = s.client->wait_for_error(300);
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)[2], "11");
  EXPECT_EQ((*e)[4], "Can't find EId with tickerId:11");
  ASSERT_EQ(s.sim.active_subscriptions().size(), 1u);
  EXPECT_EQ(s.sim.active_subscriptions()[0].req_id, 12);
}

// A request answered by one error and nothing else for that ticker. The
// cancel after it must find no ticker (error 300), which also proves no
// subscription was kept.
struct Refusal {
  const char* name;
  // May be empty, which leaves the quiet options unchanged; the test checks before calling it.
  std::function<void(ibsim::Options&)> configure;
  int market_data_type;  // 0: never asked
  Fields request;
  int code;
  // A fragment to be found in the error text, not the whole of it.
  const char* text;
};

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, AnswersOneErrorForTheTickerAndNothingMore) {
  const Refusal& r = GetParam();
  ibsim::Options o = quiet_options();
  if (r.configure) r.configure(o);
  Session s(o);
  START(s);
  // Sent before the subscription, because the type asked for decides how the request after it is
  // answered.
  if (r.market_data_type) s.client->send_fields(req_market_data_type(r.market_data_type));
  s.client->send_fields(r.request);
  s.client->send_fields(cancel_mkt_data(5));
  auto seen = read_until(*s.client, [](const Fields& m) { return m[0] == "4" && m[3] == "300"; });
  ASSERT_TRUE(seen);
  auto mine = for_ticker(*seen, 5);
  // Exactly two messages: the refusal, then the 300 for the cancel. Any tick or type message for
  // the ticker in between would raise the count.
  ASSERT_EQ(mine.size(), 2u) << ::testing::PrintToString(kinds_of(mine));
  EXPECT_EQ(mine[0][0], "4");
  EXPECT_EQ(mine[0][3], std::to_string(r.code));
  EXPECT_NE(mine[0][4].find(r.text), std::string::npos) << mine[0][4];
  EXPECT_TRUE(s.sim.active_subscriptions().empty());
}

// NoLive gives 354 when delayed data was not asked for, while a symbol without any data gives
// 10168 even with type 3 asked. The request with a missing field has 17 fields instead of 20, but
// its ticker id can still be read and comes back in the error.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        Refusal{"UnknownSymbol", nullptr, 0, req_mkt_data(5, "ZZZZ"), 200,
                "No security definition has been found for the request"},
        Refusal{"WrongCurrency", nullptr, 0,
                Fields{"1", "11", "5", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "EUR", "", "", "0", "", "0",
                       "0", ""},
                200, "No security definition"},
        Refusal{"NoDataAtAll", [](ibsim::Options& o) { o.market_data.access = ibsim::MarketDataAccess::None; }, 3,
                req_mkt_data(5, "AAPL"), 10168,
                "Requested market data is not subscribed. Delayed market data is not enabled."},
        Refusal{"NoDataForThatSymbol", [](ibsim::Options& o) { o.market_data.no_data_symbols = {"TSLA"}; }, 0,
                req_mkt_data(5, "TSLA"), 10168, "Delayed market data is not enabled."},
        Refusal{"NoLiveAndDelayedNeverAsked",
                [](ibsim::Options& o) { o.market_data.access = ibsim::MarketDataAccess::NoLive; }, 0,
                req_mkt_data(5, "AAPL"), 354, "Requested market data is not subscribed"},
        Refusal{"NoLiveAndLiveAsked",
                [](ibsim::Options& o) { o.market_data.access = ibsim::MarketDataAccess::NoLive; }, 1,
                req_mkt_data(5, "AAPL"), 354, "Requested market data is not subscribed"},
        Refusal{"FieldMissing", nullptr, 0,
                Fields{"1", "11", "5", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", ""}, 320,
                "Error reading request"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ways to end up with delayed data. Here configure is called without a check, so each case must
// supply one.
struct DelayedCase {
  const char* name;
  int asked_type;
  std::function<void(ibsim::Options&)> configure;
};

class DelayedTest : public ::testing::TestWithParam<DelayedCase> {};

// Error 10167 is a notice and not a refusal: the quote follows it, under delayed tick types.
// Asking for type 4 is expected to give the same sequence as type 3, including the 3 in the type
// message.
TEST_P(DelayedTest, NoLiveDataAnswers10167ThenDelayedTypesOnly) {
  ibsim::Options o = quiet_options();
  GetParam().configure(o);
  Session s(o);
  START(s);
  s.client->send_fields(req_market_data_type(GetParam().asked_type));
  s.client->send_fields(req_mkt_data(9, "AAPL"));
  auto seen = read_until(*s.client, [](const Fields& m) { return m[0] == "46" && ticker_of(m) == 9; });
  ASSERT_TRUE(seen);
  auto first = for_ticker(*seen, 9);
  EXPECT_EQ(kinds_of(first), (std::vector<std::string>{"error 10167", "58/3", "81/9c0001", "1/66", "2/69", "1/67",
                                                       "2/70", "1/68", "2/71", "2/74", "46/88"}));
  // The notice shifts the first quote by one place compared with live data, so the last price is
  // at index 7 instead of 6.
  EXPECT_EQ(first[0][4], "Requested market data is not subscribed. Displaying delayed market data.");
  EXPECT_EQ(first[7][4], "190.5");
  // The stream keeps to the delayed types.
  std::set<std::string> price_types;
  // Ends when three types were seen or at the first price tick of another type. Such a type is
  // already in the set by then, so the comparison below reports it without waiting for the
  // timeout.
  ASSERT_TRUE(read_until(*s.client, [&](const Fields& m) {
    if (m[0] == "1" && ticker_of(m) == 9) price_types.insert(m[3]);
    return price_types.size() >= 3 || (m[0] == "1" && !std::set<std::string>{"66", "67", "68"}.count(m[3]));
  }));
  EXPECT_EQ(price_types, (std::set<std::string>{"66", "67", "68"}));
  ASSERT_EQ(s.sim.active_subscriptions().size(), 1u);
  EXPECT_EQ(s.sim.active_subscriptions()[0].detail, "AAPL delayed");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DelayedTest,
    ::testing::Values(
        DelayedCase{"DelayedAsked", 3, [](ibsim::Options& o) { o.market_data.access = ibsim::MarketDataAccess::NoLive; }},
        DelayedCase{"DelayedFrozenAsked", 4,
                    [](ibsim::Options& o) { o.market_data.access = ibsim::MarketDataAccess::NoLive; }},
        DelayedCase{"OnlyThatSymbolNotLive", 3, [](ibsim::Options& o) { o.market_data.delayed_only_symbols = {"AAPL"}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// One type request covers three symbols with different rights: AAPL streams live, MSFT delayed,
// and TSLA gets a single error that must not disturb the other two.
TEST(MarketData, OneSymbolWithoutDataEndsWhileTheOthersFlow) {
  ibsim::Options o = quiet_options();
  o.market_data.no_data_symbols = {"TSLA"};
  o.market_data.delayed_only_symbols = {"MSFT"};
  Session s(o);
  START(s);
  s.client->send_fields(req_market_data_type(3));  // delayed where live is missing, live where it is there
  s.client->send_fields(req_mkt_data(1, "AAPL"));
  s.client->send_fields(req_mkt_data(2, "TSLA"));
  s.client->send_fields(req_mkt_data(3, "MSFT"));
  std::map<int, std::set<std::string>> types;
  std::map<int, int> price_ticks;
  // Past the first quotes (three price ticks each) into the stream.
  auto seen = read_until(*s.client, [&](const Fields& m) {
    if (m[0] == "1") {
      types[ticker_of(m)].insert(m[3]);
      ++price_ticks[ticker_of(m)];
    }
    // Indexing the map creates a zero for a ticker not seen yet, so the condition holds only when
    // both have ticked. Six price ticks are the three of the first quote and three from the
    // stream.
    return price_ticks[1] >= 6 && price_ticks[3] >= 6;
  });
  ASSERT_TRUE(seen);
  EXPECT_EQ(types[1], (std::set<std::string>{"1", "2", "4"}));
  EXPECT_EQ(types[3], (std::set<std::string>{"66", "67", "68"}));
  EXPECT_EQ(kinds_of(for_ticker(*seen, 2)), (std::vector<std::string>{"error 10168"}));
}

TEST(MarketData, AReusedLiveTickerIdAnswers322AndTheFirstSubscriptionKeepsStreaming) {
  Session s(quiet_options());
  START(s);
  s.client->send_fields(req_mkt_data(4, "AAPL"));
  ASSERT_FALSE(first_quote(*s.client, 4).empty());
  // The same id with another symbol: if the new request replaced the old one, the price check
  // below would see MSFT's 410.2.
  s.client->send_fields(req_mkt_data(4, "MSFT"));
  auto e = s.client->wait_for_error(322);
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)[2], "4");
  EXPECT_NE((*e)[4].find("Duplicate ticker id"), std::string::npos);
  auto tick = s.client->wait_for("1");
  ASSERT_TRUE(tick);
  EXPECT_EQ(ticker_of(*tick), 4);
  EXPECT_NE((*tick)[4], "410.2");  // still AAPL's quote, not MSFT's
  // After a cancel the id may be used again.
  s.client->send_fields(cancel_mkt_data(4));
  s.client->send_fields(req_mkt_data(4, "MSFT"));
  // Message 58 opens an accepted subscription, so reaching it shows that the id was free again;
  // the loop then looks for a 322 that came before it.
  auto again = read_until(*s.client, [](const Fields& m) { return m[0] == "58" && ticker_of(m) == 4; });
  ASSERT_TRUE(again);
  for (const auto& m : *again) EXPECT_FALSE(m[0] == "4" && m[3] == "322");
}

TEST(MarketData, TickersPastTheMaximumAnswer101UntilOneIsCancelled) {
  ibsim::Options o = quiet_options();
  o.market_data.max_tickers = 2;
  Session s(o);
  START(s);
  // Both ids ask for the same symbol and still fill the limit of 2: it counts tickers, not
  // symbols.
  for (int id : {1, 2}) s.client->send_fields(req_mkt_data(id, "AAPL"));
  s.client->send_fields(req_mkt_data(3, "SPY"));
  auto refused = s.client->wait_for_error(101);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)[2], "3");
  EXPECT_EQ((*refused)[4], "Max number of tickers has been reached");
  s.client->send_fields(cancel_mkt_data(1));
  s.client->send_fields(req_mkt_data(3, "SPY"));
  auto served = read_until(*s.client, [](const Fields& m) { return m[0] == "58" && ticker_of(m) == 3; });
  ASSERT_TRUE(served);
  EXPECT_EQ(s.sim.active_subscriptions().size(), 2u);
}

// A snapshot is the first quote followed by message 57. Nothing stays subscribed, so the cancel at
// the end must find no ticker.
TEST(MarketData, ASnapshotSendsTheQuoteThenTheEndAndKeepsNoTicker) {
  Session s(quiet_options());
  START(s);
  s.client->send_fields(req_mkt_data(6, "SPY", "", "1"));
  auto seen = read_until(*s.client, [](const Fields& m) { return m[0] == "57"; });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->back(), (Fields{"57", "1", "6"}));
  // The ten messages of a first quote and the end message make 11.
  EXPECT_EQ(for_ticker(*seen, 6).size(), 11u);
  s.client->send_fields(cancel_mkt_data(6));
  EXPECT_TRUE(s.client->wait_for_error(300));
}

struct VersionCase {
  int version;
  bool tick_req_params;  // from 114, as is regulatorySnapshot in the request
};

class MarketDataVersionTest : public ::testing::TestWithParam<VersionCase> {};

// Sends the layout that belongs to the version and checks whether message 81 comes second. With a
// layout the server does not expect the malformed count would no longer be zero.
TEST_P(MarketDataVersionTest, TheRequestLayoutAndTheFirstAnswersFollowTheVersion) {
  ibsim::Options o = quiet_options();
  o.server_version = GetParam().version;
  ibsim::Simulator sim(o);
  ASSERT_TRUE(sim.start().ok());
  RawClient client(sim.port());
  ASSERT_TRUE(client.connect_as(1));
  Fields request = req_mkt_data(8, "AAPL");
  if (!GetParam().tick_req_params) request.erase(request.end() - 2);  // no regulatorySnapshot
  client.send_fields(request);
  auto first = first_quote(client, 8);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0][0], "58");
  EXPECT_EQ(first[1][0] == "81", GetParam().tick_req_params);
  EXPECT_EQ(sim.received().malformed_messages, 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, MarketDataVersionTest,
                         ::testing::Values(VersionCase{113, false}, VersionCase{114, true}, VersionCase{176, true}));

struct PacingCase {
  const char* name;
  bool limit;
  int burst;         // reqCurrentTime messages sent at once after start-API
  bool cut;          // error 100, then the connection closes
};

class PacingTest : public ::testing::TestWithParam<PacingCase> {};

// Start-API counts towards the limit of 50 a second. A burst of 49 therefore reaches 50 and
// passes, while 51 makes 52 and is cut off.
TEST_P(PacingTest, PastFiftyMessagesInASecondTheGatewayAnswers100AndCloses) {
  const PacingCase& p = GetParam();
  ibsim::Options o = quiet_options();
  o.pacing_limit = p.limit;
  Session s(o);
  START(s);
  std::string burst;
  // The frame is 5 bytes: 4, 9, NUL, 1, NUL. The literal is split because "\01" would be read as
  // one octal escape, and the length is given because the text contains NULs.
  for (int i = 0; i < p.burst; ++i) burst += RawClient::length_prefix(5) + std::string("49\0" "1\0", 5);
  // Sent in one call, so that the whole burst reaches the simulator well within one second.
  s.client->send_bytes(burst);
  int answers = 0;
  std::optional<Fields> error;
  Fields m;
  // Ends when the answers are complete, when error 100 arrives, or when reading yields no message,
  // so a closed connection cannot make the loop hang.
  while (answers < p.burst && !error && s.client->read(m) == RawClient::Read::Message) {
    if (m[0] == "49") ++answers;
    if (m[0] == "4" && m[3] == "100") error = m;
  }
  if (!p.cut) {
    EXPECT_EQ(answers, p.burst);
    EXPECT_FALSE(error);
    EXPECT_EQ(s.sim.connection_count(), 1);
    return;
  }
  ASSERT_TRUE(error);
  // The error concerns the connection and no single request, hence the id -1.
  EXPECT_EQ((*error)[2], "-1");
  EXPECT_EQ((*error)[4].rfind("Max rate of messages per second has been exceeded", 0), 0u) << (*error)[4];
  EXPECT_LE(answers, 50);  // the 51st within the second (start-API counted) is the one refused
  EXPECT_TRUE(s.client->closed_within(3s));
  // The client can see the close before the simulator has updated its count, so the count is
  // polled.
  EXPECT_TRUE(ibsim_test::eventually([&] { return s.sim.connection_count() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, PacingTest,
                         ::testing::Values(PacingCase{"FiftyWithStartApiPass", true, 49, false},
                                           PacingCase{"FiftyOneAreCut", true, 51, true},
                                           PacingCase{"NoLimitWithoutTheMode", false, 120, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Splits each line at white space. A file that cannot be opened yields no lines, which the size
// checks of the callers turn into a failure.
std::vector<std::vector<std::string>> read_lines(const std::string& path) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    std::string word;
    while (words >> word) w.push_back(word);
    out.push_back(w);
  }
  return out;
}

TEST(MarketData, TheMessageAndTickLogsRecordArrivalsAndSentTicksAsTheyHappen) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // logs.
  auto dir = std::filesystem::temp_directory_path() / ("ibsim-logs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ibsim::Options o = quiet_options();
  o.message_log = (dir / "messages.log").string();
  o.tick_log = (dir / "ticks.log").string();
  // Taken before the simulator starts, as a lower bound for each logged time.
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  Session s(o, 2002);
  START(s);
  s.client->send_fields(req_mkt_data(21, "AAPL"));
  ASSERT_FALSE(first_quote(*s.client, 21).empty());
  s.client->send_fields(cancel_mkt_data(21));
  s.client->send_fields({"4", "1", "77", ""});  // cancelOrder of an unknown order
  // The error answers the last message sent, so by now the earlier ones have been handled too. The
  // files are read while the simulator still runs, so log lines must reach the file without
  // waiting for the stop.
  ASSERT_TRUE(s.client->wait_for_error(10147));

  // In process and in the file: the same arrivals, in order, with their ids.
  const std::vector<std::pair<int, int>> expected = {{71, -1}, {1, 21}, {2, 21}, {4, 77}};
  // The first entry, message 71, comes from connecting and not from a request of this test; it has
  // no id of its own and is logged with -1.
  auto messages = s.sim.received().messages;
  ASSERT_EQ(messages.size(), expected.size());
  auto lines = read_lines(o.message_log);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(messages[i].client_id, 2002);
    EXPECT_EQ(messages[i].message_id, expected[i].first);
    EXPECT_EQ(messages[i].id, expected[i].second);
    EXPECT_GE(messages[i].epoch_ms, before);
    if (i > 0) {
      EXPECT_GE(messages[i].epoch_ms, messages[i - 1].epoch_ms);
    }
    EXPECT_EQ(lines[i], (std::vector<std::string>{std::to_string(messages[i].epoch_ms), "msg", "2002",
                                                  std::to_string(expected[i].first), std::to_string(expected[i].second)}));
  }
  // The first quote's three price ticks at least, each "EPOCH_MS tick CLIENT TICKER TYPE PRICE".
  auto ticks = read_lines(o.tick_log);
  ASSERT_GE(ticks.size(), 3u);
  // The subscription was cancelled before this point, so no new ticks change the file or the
  // counter between the two readings.
  EXPECT_EQ(ticks.size(), static_cast<std::size_t>(s.sim.received().price_ticks_sent));
  // Skips the time, which is not predictable. The third line is the last price, since a first
  // quote sends bid, ask and last in this order.
  EXPECT_EQ(std::vector<std::string>(ticks[2].begin() + 1, ticks[2].end()),
            (std::vector<std::string>{"tick", "2002", "21", "4", "190.5"}));
  EXPECT_GE(std::stoll(ticks[0][0]), before);
  // Stops the simulator before the directory holding its open logs is removed.
  s.sim.stop();
  std::filesystem::remove_all(dir);
}

// A requested log is a condition for starting: the simulator must refuse to run without it, and
// name the path in the error.
TEST(MarketData, ALogThatCannotBeCreatedFailsTheStart) {
  ibsim::Options o = quiet_options();
  o.message_log = "/nonexistent-dir/messages.log";
  ibsim::Simulator sim(o);
  auto started = sim.start();
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().message().find("/nonexistent-dir/messages.log"), std::string::npos);
}

// Checks a generated load of 2000 orders and 50 symbols in three steps on one connection: open
// orders, positions, then the streams. Each list is read up to its end message before the next
// request goes out.
TEST(LoadScenario, HoldsTheOrdersAndPositionsAndQuotesEveryGeneratedSymbol) {
  ibsim::Options o = ibsim::load_scenario(2000, 50);
  o.farm_notices = false;
  Session s(o);
  START(s);
  s.client->send_fields({"16", "1"});
  int open_orders = 0, filled = 0;
  ASSERT_TRUE(read_until(*s.client, [&](const Fields& m) {
    // Adds the comparison as 0 or 1. Message 3 is an order's status and 5 an open order, so one
    // pass counts both until the end message 53.
    if (m[0] == "3") filled += m[2] == "Filled";
    open_orders += m[0] == "5";
    return m[0] == "53";
  }, 30s));
  EXPECT_EQ(open_orders, 2000);
  EXPECT_EQ(filled, 200);

  s.client->send_fields({"61", "1"});
  std::vector<Fields> positions;
  // The third argument collects the messages read before the end message, here the positions,
  // which must come in the order of the symbol numbers.
  ASSERT_TRUE(s.client->wait_for("62", 10s, &positions));
  ASSERT_EQ(positions.size(), 50u);
  EXPECT_EQ(positions.front()[4], "S001");
  EXPECT_EQ(positions.back()[4], "S050");

  // Every generated symbol streams, the 1,000 ticks a second shared among them.
  for (int i = 1; i <= 50; ++i) {
    char symbol[8];
    // Pads the number to three digits, so 7 becomes S007, matching the generated names S001 to
    // S050. The buffer of 8 holds these four characters and the NUL.
    std::snprintf(symbol, sizeof symbol, "S%03d", i);
    s.client->send_fields(req_mkt_data(1000 + i, symbol));
  }
  std::map<int, int> streamed;
  ASSERT_TRUE(read_until(*s.client, [&](const Fields& m) {
    if (m[0] == "1" && ticker_of(m) > 1000) ++streamed[ticker_of(m)];
    // The size is checked first, since all_of would accept a map with only some of the tickers.
    // More than 6 price ticks means at least 4 from the stream after the 3 of the first quote.
    return streamed.size() == 50 && std::all_of(streamed.begin(), streamed.end(), [](auto& kv) { return kv.second > 6; });
  }, 30s));
  EXPECT_EQ(s.sim.received().malformed_messages, 0);
}

}  // namespace
