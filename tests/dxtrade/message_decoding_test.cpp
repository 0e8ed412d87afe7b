// Envelope decoding per message type (defaults and failures) and the events
// each message becomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dxtrade/wire/messages.h"

namespace orvane::dxtrade::wire {
namespace {

// The body through the project's strict parser, so repeated members stay visible.
Json body_json(const std::string& body) {
  // An empty body stands for null, which differs from "{}": ACCOUNTS rejects the first and accepts
  // the second.
  if (body.empty()) return Json();
  auto parsed = parse_json(body);
  EXPECT_TRUE(parsed.ok()) << body;
  // EXPECT_TRUE does not stop the test, so a body that fails to parse goes on as null instead of
  // reading a value that isn't there.
  return parsed.ok() ? parsed.value() : Json();
}

// Without an account the envelope carries a JSON null, which ends up as the empty account id. The
// envelope is moved from because into_message consumes it.
DxTradeMessage message_of(const std::string& type, const std::string& body, Json account = nullptr) {
  WsEnvelope env{type, std::move(account), body_json(body)};
  return std::move(env).into_message();
}

// Runs the full path from envelope to typed message to events, so a body that fails to decode
// shows up here as an empty list.
std::vector<BrokerEvent> events_of(const std::string& type, const std::string& body, Json account = nullptr) {
  return message_of(type, body, std::move(account)).into_broker_events();
}

// The one event of the list, by value (the list is usually a temporary).
template <typename E>
E only(const std::vector<BrokerEvent>& events) {
  EXPECT_EQ(events.size(), 1u);
  // The size check above doesn't end the function, so an empty list must be caught before
  // events[0]. A wrong kind is caught here too, since std::get would throw on it. With several
  // events the failure is recorded and the first is returned.
  if (events.empty() || !std::holds_alternative<E>(events[0])) {
    ADD_FAILURE() << "expected exactly one event of the asked kind";
    return E{};
  }
  return std::get<E>(events[0]);
}

// Bodies that must not decode: each travels on as an UnhandledMessage and
// produces no event.
struct Rejected {
  std::string type;
  std::string body;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Rejected. Without it a failing row would be printed as raw bytes.
void PrintTo(const Rejected& c, std::ostream* os) { *os << c.type << " " << c.body; }

class RejectedBodies : public ::testing::TestWithParam<Rejected> {};

TEST_P(RejectedBodies, BecomeUnhandledWithoutEvents) {
  const auto& c = GetParam();
  auto msg = message_of(c.type, c.body);
  // The pointer looks into msg, so the type is compared before into_broker_events consumes the
  // message.
  auto* unhandled = std::get_if<UnhandledMessage>(&msg.kind);
  ASSERT_NE(unhandled, nullptr);
  EXPECT_EQ(unhandled->type, c.type);
  EXPECT_TRUE(std::move(msg).into_broker_events().empty());
}

// Each row breaks one rule. A single bad element sinks its whole list: in the second ORDERS row
// the valid order 1 is lost because its neighbour's version is a string. Wrong types are not
// converted ("100" is no number, 1.5 no integer), and a repeated member is refused even when both
// copies are equal.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RejectedBodies,
    ::testing::Values(Rejected{"ACCOUNTS", R"({"availableAccounts":[{"accountCode":"X"}]})"},  // no id
                      Rejected{"ACCOUNTS", R"({"currentAccount":{"id":1,"paperMoney":"yes"}})"},
                      Rejected{"ACCOUNTS", R"({"availableAccounts":[],"availableAccounts":[]})"},
                      Rejected{"ACCOUNTS", ""},
                      Rejected{"ACCOUNT_METRICS", R"({"allMetrics":null})"},
                      Rejected{"ACCOUNT_METRICS", R"({})"},
                      Rejected{"ACCOUNT_METRICS", R"({"allMetrics":{"equity":"100"}})"},
                      Rejected{"ORDERS", R"({"orderId":1})"},
                      Rejected{"ORDERS", R"([{"orderId":1},{"version":"x"}])"},
                      Rejected{"POSITIONS", R"([{"quantity":"10"}])"},
                      Rejected{"QUOTE", R"([{"symbol":"A","bid":"1.0"}])"},
                      Rejected{"QUOTE", R"({"symbol":"A"})"},
                      Rejected{"TRADE", R"([{"symbol":"A","time":1.5}])"},
                      Rejected{"SUMMARY", R"([{"symbol":"A","dayHigh":"x"}])"},
                      Rejected{"SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":[1]})"},
                      Rejected{"SHORT_LOCATE_ORDER", R"([{"orderId":"12"}])"},
                      Rejected{"SHORT_LOCATE_UPDATE", R"({"status":"QUOTED"})"},  // no id, no requestId
                      Rejected{"SHORT_LOCATE_QUOTE", R"({"id":"1","rate":"0.1"})"},
                      Rejected{"INSTRUMENTS", R"([{"precision":1.5}])"},
                      Rejected{"CMEG_DEFAULT_BROKERAGE_ROUTING", R"({})"},
                      Rejected{"CMEG_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A":{"STOCK":1}}})"},
                      Rejected{"orders", R"([])"},  // types compare case-sensitively
                      Rejected{"NEWS", R"({"x":1})"}));

TEST(Accounts, EmptyBodyGivesEmptyListAndNoCurrent) {
  // The returned event is a temporary; binding it to a const reference keeps it alive to the end
  // of the test.
  const auto& e = only<event::Accounts>(events_of("ACCOUNTS", "{}"));
  EXPECT_FALSE(e.current_account);
  EXPECT_TRUE(e.available_accounts.empty());
}

// A null id decodes to "" and its account stays in the list, whereas an account with no id member
// makes the body fail. The unknown member somethingElse is ignored.
TEST(Accounts, IdsAreNormalizedAndFieldsCopied) {
  const auto& e = only<event::Accounts>(events_of("ACCOUNTS", R"({
    "currentAccount": {"id": 12345, "accountCode": "D1", "paperMoney": true},
    "availableAccounts": [{"id": 12345}, {"id": "ACC-2", "cashType": "MARGIN", "tradeAssetTypes": ["STOCK"],
                           "currency": "USD", "paperMoney": false}, {"id": null}],
    "somethingElse": 1})"));
  ASSERT_TRUE(e.current_account);
  EXPECT_EQ(e.current_account->id, "12345");
  EXPECT_EQ(e.current_account->account_code, "D1");
  EXPECT_EQ(e.current_account->paper_money, true);
  ASSERT_EQ(e.available_accounts.size(), 3u);
  EXPECT_EQ(e.available_accounts[1].id, "ACC-2");
  EXPECT_EQ(e.available_accounts[1].cash_type, "MARGIN");
  EXPECT_EQ(e.available_accounts[1].trade_asset_types, std::vector<std::string>{"STOCK"});
  EXPECT_EQ(e.available_accounts[1].currency, "USD");
  EXPECT_EQ(e.available_accounts[1].paper_money, false);
  EXPECT_EQ(e.available_accounts[2].id, "");
  // Tests that the flag is unset, unlike the check on ACC-2, where it must be present and false.
  EXPECT_FALSE(e.available_accounts[0].paper_money);
}

// The envelope's account "A" is no fallback here, and the number 42 is not turned into text as ids
// elsewhere are. In both cases the event is still sent, with an empty id.
TEST(AccountSwitched, TakesOnlyAStringAccountIdOfTheBody) {
  EXPECT_EQ(only<event::AccountSwitched>(events_of("ACCOUNT_SWITCHED", R"({"accountId":"B"})", "A")).account_id, "B");
  EXPECT_EQ(only<event::AccountSwitched>(events_of("ACCOUNT_SWITCHED", R"({"accountId":42})", "A")).account_id, "");
  EXPECT_EQ(only<event::AccountSwitched>(events_of("ACCOUNT_SWITCHED", "", "A")).account_id, "");
}

TEST(AccountMetrics, CarriesFiguresAndEnvelopeAccount) {
  // The envelope account is the number 7 and comes out as "7", by the same rule that
  // value_to_string follows. A figure the body leaves out, such as open_pl, stays unset instead of
  // becoming 0.
  const auto& e = only<event::AccountMetrics>(
      events_of("ACCOUNT_METRICS", R"({"allMetrics":{"equity":1000.5,"stockBuyingPower":4000}})", 7));
  EXPECT_EQ(e.account_id, "7");
  EXPECT_EQ(e.metrics.equity, 1000.5);
  EXPECT_EQ(e.metrics.stock_buying_power, 4000.0);
  EXPECT_FALSE(e.metrics.open_pl);
}

// Strings come out without JSON quotes and null as empty text; everything else is its compact JSON
// text.
TEST(ValueToString, FollowsTheIdRule) {
  EXPECT_EQ(value_to_string(Json()), "");
  EXPECT_EQ(value_to_string(Json("abc")), "abc");
  EXPECT_EQ(value_to_string(Json(12345)), "12345");
  EXPECT_EQ(value_to_string(Json(true)), "true");
  EXPECT_EQ(value_to_string(Json::parse(R"({"a":[1,2]})")), R"({"a":[1,2]})");
}

TEST(Orders, AreCompletedWithTheEnvelopeAccount) {
  const auto& e = only<event::Orders>(events_of("ORDERS", R"([
    {"orderId": 987654321, "quantity": -100, "instruments": {"MSFT": 1, "AAPL": 2}, "createdTime": 0,
     "timeInForce": "GTC", "modifiedTime": 1700000000123},
    {"orderId": "2", "account": "OWN", "quantity": 0, "side": "SELL", "lastFillTime": 1700000000999,
     "modifiedTime": 5}])", "ACC"));
  EXPECT_EQ(e.account_id, "ACC");
  ASSERT_EQ(e.orders.size(), 2u);
  // The instrument is a key of the map: AAPL is taken although MSFT is written first, as the keys
  // are read in sorted order. Quantity -100 gives SELL. A createdTime of 0 is a real time, not a
  // missing one, and 1700000000123 ms loses its fraction of a second.
  const Order& a = e.orders[0];
  EXPECT_EQ(a.order_id, "987654321");
  EXPECT_EQ(a.account, "ACC");
  EXPECT_EQ(a.instrument, "AAPL");
  EXPECT_EQ(a.side, "SELL");
  EXPECT_EQ(a.tif, "GTC");
  EXPECT_EQ(a.issue_time, "1970-01-01T00:00:00Z");
  EXPECT_EQ(a.transaction_time, "2023-11-14T22:13:20Z");
  // Values the order brings itself win over derived ones, so OWN is not replaced by ACC. The 999
  // ms of lastFillTime are cut, not rounded up to second 21; modifiedTime 5 would have given a
  // time in 1970.
  const Order& b = e.orders[1];
  EXPECT_EQ(b.account, "OWN");
  EXPECT_EQ(b.side, "SELL");  // kept, not derived from the quantity
  EXPECT_EQ(b.transaction_time, "2023-11-14T22:13:20Z");  // lastFillTime wins over modifiedTime
  EXPECT_FALSE(b.issue_time);
}

// With an empty envelope account the order's account stays unset rather than set to "". The side
// is still derived, 5 giving BUY.
TEST(Orders, EmptyEnvelopeAccountFillsNothing) {
  const auto& e = only<event::Orders>(events_of("ORDERS", R"([{"quantity":5}])"));
  EXPECT_EQ(e.account_id, "");
  EXPECT_FALSE(e.orders[0].account);
  EXPECT_EQ(e.orders[0].side, "BUY");
}

// Unlike orders, positions get nothing derived: the negative quantity keeps its sign and the
// missing symbol stays unset. Only the numeric instrumentId becomes text.
TEST(Positions, AreKeptAsReceived) {
  const auto& e = only<event::Positions>(events_of(
      "POSITIONS", R"([{"uid":"p1","quantity":-5,"positionKey":{"instrumentId":77,"positionCode":"C"}}])", "ACC"));
  EXPECT_EQ(e.account_id, "ACC");
  ASSERT_EQ(e.positions.size(), 1u);
  EXPECT_EQ(e.positions[0].quantity, -5.0);
  EXPECT_EQ(e.positions[0].position_key->instrument_id, "77");
  EXPECT_FALSE(e.positions[0].symbol);
}

TEST(Quotes, DropElementsWithoutSymbolAndMapFields) {
  auto events = events_of("QUOTE", R"([{"symbol":"AAPL","bid":1.5,"ask":1.6,"markPrice":1.55,"date":1700},
                                       {"bid":2},
                                       {"symbol":"MSFT","ask":3}])");
  // Three elements give two events: the one without a symbol is skipped and its neighbours
  // survive, whereas a field of the wrong type rejects the whole list.
  ASSERT_EQ(events.size(), 2u);
  const auto& a = std::get<event::PriceUpdate>(events[0]).quote;
  EXPECT_EQ(a.symbol, "AAPL");
  EXPECT_EQ(a.bid, 1.5);
  EXPECT_EQ(a.ask, 1.6);
  // The last price is filled from markPrice and the timestamp from date; MSFT, which has no
  // markPrice, keeps last unset.
  EXPECT_EQ(a.last, 1.55);
  EXPECT_EQ(a.timestamp, 1700);
  const auto& m = std::get<event::PriceUpdate>(events[1]).quote;
  EXPECT_EQ(m.symbol, "MSFT");
  EXPECT_FALSE(m.bid);
  EXPECT_FALSE(m.last);
}

TEST(Trades, CarryOnlyLastAndTime) {
  auto events = events_of("TRADE", R"([{"symbol":"AAPL","last":10.5,"time":99,"volume":5,"quantity":1,
                                        "lastDirection":"UP"},{"last":1}])");
  // The element without a symbol yields neither a quote nor a print; otherwise there would be more
  // than two events.
  ASSERT_EQ(events.size(), 2u);  // the quote, then the print
  const auto& q = std::get<event::PriceUpdate>(events[0]).quote;
  EXPECT_EQ(q.last, 10.5);
  EXPECT_EQ(q.timestamp, 99);
  EXPECT_FALSE(q.bid);
  EXPECT_FALSE(q.ask);
  ASSERT_TRUE(std::holds_alternative<event::TradePrinted>(events[1]));
}

// A print needs a price and a time; its size is "quantity" (the day's
// "volume" is not a trade's size), 0 when absent.
TEST(Trades, BecomePrintsAfterTheirQuotes) {
  // All four elements give a quote, but TSLA has no price and AMD no time, so only AAPL and MSFT
  // also give a print. AAPL's size must be 200, not the 900 of volume.
  auto events = events_of("TRADE", R"([{"symbol":"AAPL","last":10.5,"time":99,"volume":900,"quantity":200},
                                       {"symbol":"MSFT","last":20.25,"time":100},
                                       {"symbol":"TSLA","time":101,"quantity":5},
                                       {"symbol":"AMD","last":3,"quantity":5}])");
  std::vector<TradePrint> prints;
  std::size_t quotes = 0;
  for (const auto& e : events) {
    // Once a print has been collected, a further quote is a failure: the quotes of the whole
    // message come first, not quote and print by turns.
    if (const auto* p = std::get_if<event::TradePrinted>(&e)) prints.push_back(p->print);
    else if (std::holds_alternative<event::PriceUpdate>(e)) EXPECT_TRUE(prints.empty()) << "a quote after a print";
    quotes += std::holds_alternative<event::PriceUpdate>(e) ? 1 : 0;
  }
  EXPECT_EQ(quotes, 4u);
  ASSERT_EQ(prints.size(), 2u);
  EXPECT_EQ(prints[0].symbol, "AAPL");
  EXPECT_EQ(prints[0].price, 10.5);
  EXPECT_EQ(prints[0].size, 200);
  EXPECT_EQ(prints[0].time_ms, 99);
  EXPECT_EQ(prints[1].symbol, "MSFT");
  EXPECT_EQ(prints[1].size, 0);
  EXPECT_EQ(prints[1].time_ms, 100);
}

TEST(Summaries, DecodeButGiveNoEvent) {
  // The kind is checked before the message is consumed. A rejected body gives no event either, so
  // the empty list alone would not prove that the summary was decoded.
  auto msg = message_of("SUMMARY", R"([{"symbol":"AAPL","dayHigh":10,"prevDayClose":9}])");
  EXPECT_TRUE(std::holds_alternative<SummariesMessage>(msg.kind));
  EXPECT_TRUE(std::move(msg).into_broker_events().empty());
}

TEST(Destinations, DefaultToEmpty) {
  // A missing list counts as empty, while a list holding a non-string is rejected. The codes keep
  // the order they arrived in, B before A.
  EXPECT_TRUE(only<event::ShortLocateDestinations>(events_of("SHORT_LOCATE_DESTINATIONS", "{}")).destinations.empty());
  EXPECT_EQ(only<event::ShortLocateDestinations>(
                events_of("SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":["B","A"]})"))
                .destinations,
            (std::vector<std::string>{"B", "A"}));
}

TEST(LocateOrders, GiveOneUpdatePerElement) {
  // The second element has no state and still becomes an update. Numeric order ids turn into text
  // with their sign, -2 giving "-2".
  auto events = events_of("SHORT_LOCATE_ORDER", R"([{"orderId":1,"state":"LOCATE_FILLED"},{"orderId":-2}])");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<event::ShortLocateUpdate>(events[0]).request.status, ShortLocateStatus::Accepted);
  EXPECT_EQ(std::get<event::ShortLocateUpdate>(events[1]).request.id, "-2");
}

TEST(LocateUpdates, AllFourTypesDecodeAlike) {
  // The bodies have no id, so requestId takes its place; a body with neither is rejected. The word
  // OFFER is read as Quoted under each of the four types.
  for (std::string type : {"SHORT_LOCATE_UPDATE", "SHORT_LOCATE_QUOTE", "SHORT_LOCATE_STATUS", "SHORT_LOCATE_REQUEST"}) {
    const auto& e = only<event::ShortLocateUpdate>(events_of(type, R"({"requestId":"r1","status":"OFFER"})"));
    EXPECT_EQ(e.request.id, "r1") << type;
    EXPECT_EQ(e.request.status, ShortLocateStatus::Quoted) << type;
  }
}

TEST(Instruments, AreKeptAsReceived) {
  // The numeric id 5 becomes "5", and the nested additionalFields object does not hinder decoding.
  const auto& e = only<event::Instruments>(events_of(
      "INSTRUMENTS", R"([{"id":5,"symbol":"AAPL","additionalFields":{"borrow":"EASY"}}])"));
  ASSERT_EQ(e.instruments.size(), 1u);
  EXPECT_EQ(e.instruments[0].id, "5");
  EXPECT_EQ(e.instruments[0].symbol, "AAPL");
}

TEST(DefaultRoutes, AreTheNestedMap) {
  const auto& e = only<event::DefaultRoutes>(events_of(
      "CMEG_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A1":{"STOCK":"SMART","OPTION":"CBOE"},"A2":{}}})"));
  // Reading with at() makes a missing account or asset type throw and fail the test. A2 has no
  // routes but must keep its entry in the map.
  EXPECT_EQ(e.routes.at("A1").at("STOCK"), "SMART");
  EXPECT_EQ(e.routes.at("A1").at("OPTION"), "CBOE");
  EXPECT_TRUE(e.routes.at("A2").empty());
}

}  // namespace
}  // namespace orvane::dxtrade::wire
