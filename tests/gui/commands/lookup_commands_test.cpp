// search_symbol with its local lookup and REST fallbacks, the borrow
// status, subscribe_quotes and the short-locate commands.
#include "gui/commands/symbol_info.h"
#include "tests/gui/shell_fixture.h"

namespace orvane::testing {
namespace {

using Fields = std::map<std::string, std::string>;

// Builds one suggest row with just the two fields the search tests compare; the others keep their
// defaults.
SymbolSuggest suggest(std::string symbol, std::string description) {
  SymbolSuggest s;
  s.symbol = std::move(symbol);
  s.description = std::move(description);
  return s;
}

class LookupCommands : public ShellTest {
 protected:
  // The instruments have to be in the scripted state before the connect, since that state is what
  // the session starts from. An empty list makes the local lookup miss, so the query goes on to
  // the broker.
  void connect_with_instruments(std::vector<Instrument> instruments) {
    AppState s = connected_state();
    s.apply(event::Instruments{std::move(instruments)});
    script_->initial = s;
    connect_ok();
  }
  // The fake records a call as its name followed by the arguments in brackets, so a match at
  // position 0 is enough, whatever the query was. The local tests use this to show that neither
  // REST lookup ran.
  bool asked_broker() {
    for (const std::string& c : broker().calls()) {
      if (c.rfind("search_symbol", 0) == 0 || c.rfind("get_instrument_info", 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(LookupCommands, LocalExactMatchComesBeforePrefix) {
  // AAPL is listed first and also starts with "aa", so taking the first prefix hit would answer
  // Apple. The exact symbol wins regardless of list order, and the lower-case query still matches.
  connect_with_instruments({instrument("1", "AAPL", "Apple"), instrument("2", "AA", "Alcoa")});
  EXPECT_EQ(result_of("search_symbol", {{"query", "aa"}}), (Json{{"symbol", "AA"}, {"description", "Alcoa"}}));
  EXPECT_FALSE(asked_broker());
}

TEST_F(LookupCommands, LocalPrefixMatch) {
  // No instrument is called AA here, so the prefix hit is the answer. The field on the instrument
  // adds the borrow_status key, which the Alcoa answer in the exact-match test lacks because that
  // instrument has no such field.
  connect_with_instruments({instrument("1", "AAPL", "Apple", Fields{{"IS_EASY_TO_BORROW", "true"}})});
  EXPECT_EQ(result_of("search_symbol", {{"query", "aa"}}),
            (Json{{"symbol", "AAPL"}, {"description", "Apple"}, {"borrow_status", "ETB"}}));
  EXPECT_FALSE(asked_broker());
}

TEST_F(LookupCommands, SuggestPrefersTheExactSymbolElseTheFirst) {
  connect_with_instruments({});
  // The exact symbol stands second on purpose: simply taking the first row would answer MSFTX.
  broker().suggest_result = std::vector<SymbolSuggest>{suggest("MSFTX", "Other"), suggest("MSFT", "Microsoft")};
  EXPECT_EQ(result_of("search_symbol", {{"query", "msft"}}),
            (Json{{"symbol", "MSFT"}, {"description", "Microsoft"}}));
  // The query reaches the broker in upper case, though it was typed as "msft".
  EXPECT_EQ(broker().calls().back(), "search_symbol(MSFT)");

  // Neither row equals MSFT now, so the first one is taken in the order the broker gave.
  broker().suggest_result = std::vector<SymbolSuggest>{suggest("MSFTX", "Other"), suggest("MSFTY", "Third")};
  EXPECT_EQ(result_of("search_symbol", {{"query", "msft"}}), (Json{{"symbol", "MSFTX"}, {"description", "Other"}}));
}

TEST_F(LookupCommands, EmptyOrFailedSuggestFallsBackToInstrumentInfo) {
  connect_with_instruments({});
  // Set once for both passes of the loop. The first pass runs with the fake's untouched suggest
  // result, the second with an error in its place; the error is not shown to the caller, because
  // the instrument lookup still answers.
  broker().info_result = instrument("7", "GME", "GameStop", Fields{{"EASY_TO_BORROW", "false"}});
  for (bool suggest_fails : {false, true}) {
    SCOPED_TRACE(suggest_fails ? "suggest failed" : "suggest empty");
    if (suggest_fails) broker().suggest_result = Error::http("HTTP 500 from /api/suggest: ");
    EXPECT_EQ(result_of("search_symbol", {{"query", "gme"}}),
              (Json{{"symbol", "GME"}, {"description", "GameStop"}, {"borrow_status", "HTB"}}));
    EXPECT_EQ(broker().calls().back(), "get_instrument_info(GME)");
  }
}

TEST_F(LookupCommands, NothingFoundAnywhereAnswersNull) {
  connect_with_instruments({});
  // A symbol unknown to the local list and to both broker lookups is a successful answer of null,
  // not an error.
  EXPECT_TRUE(result_of("search_symbol", {{"query", "zzzz"}}).is_null());
}

TEST_F(LookupCommands, SearchWithoutBrokerAfterLocalMissIsNotConnected) {
  // The shell is made but not connected, so there is no broker to ask after the local miss. The
  // answer is an error here, because null would say that the symbol had been looked for and not
  // found.
  make(test_config());
  EXPECT_EQ(error_of("search_symbol", {{"query", "aapl"}}), "Not connected");
}

TEST(BorrowStatus, FromAdditionalFields) {
  using gui::commands::borrow_status_from;
  EXPECT_EQ(borrow_status_from(Fields{{"IS_EASY_TO_BORROW", "false"}}), "HTB");
  EXPECT_EQ(borrow_status_from(Fields{{"EASY_TO_BORROW", "true"}}), "ETB");
  EXPECT_EQ(borrow_status_from(Fields{{"EASY_TO_BORROW", "TRUE"}}), "HTB");  // only exactly "true"
  // One provider that lends is enough, whichever sorts first.
  EXPECT_EQ(borrow_status_from(Fields{{"VELOCITY_EASY_TO_BORROW", "false"}, {"VISION_EASY_TO_BORROW", "true"}}), "ETB");
  // HTB needs at least one borrow field and none of them "true".
  EXPECT_EQ(borrow_status_from(Fields{{"VELOCITY_EASY_TO_BORROW", "false"}, {"VISION_EASY_TO_BORROW", "false"}}), "HTB");
  // Fields that say nothing about borrowing give no status, which is different from hard to
  // borrow.
  EXPECT_EQ(borrow_status_from(Fields{{"SECTOR", "tech"}}), std::nullopt);
  EXPECT_EQ(borrow_status_from(Fields{}), std::nullopt);
  EXPECT_EQ(borrow_status_from(std::nullopt), std::nullopt);
  // Without a status the key is left out, not null.
  EXPECT_FALSE(gui::commands::to_json(gui::commands::SymbolInfo{"A", "B", std::nullopt}).contains("borrow_status"));
}

// Polls, because subscribe_quotes answers before the broker call has to be on record. The list is
// fetched once per try, so that begin and end belong to the same container.
bool broker_saw(FakeBroker& broker, const std::string& call) {
  return eventually([&] {
    auto calls = broker.calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  });
}

// The order bar's symbols stream quotes, as do the held and worked ones from
// the connect on; the command answers at once, whatever the broker says.
TEST_F(LookupCommands, SubscribeQuotes) {
  make(test_config());
  EXPECT_EQ(error_of("subscribe_quotes", {{"symbols", {"AAPL"}}}), "Not connected");
  AppState s = connected_state();
  Position held;
  held.symbol = "IBM";
  held.quantity = 10;
  s.apply(event::Positions{"", {held}});
  Order worked = order("O1", 1);
  worked.instrument = "MSFT";
  worked.status = "WORKING";
  s.apply(event::Orders{"", {worked}});
  script_->initial = s;
  script_->broker->pulls = false;  // the lists stay as the session began
  ASSERT_TRUE(call("connect").ok);
  // IBM comes from the position and MSFT from the working order; both go out in a single call.
  EXPECT_TRUE(broker_saw(broker(), "subscribe_quotes(IBM,MSFT)"));

  // The refusal is set before the command, which still answers null; the call itself is recorded
  // all the same.
  broker().subscribe_result = Error::websocket("closed");
  EXPECT_TRUE(result_of("subscribe_quotes", {{"symbols", {"AAPL", "TSLA"}}}).is_null());
  EXPECT_TRUE(broker_saw(broker(), "subscribe_quotes(AAPL,TSLA)"));
}

TEST_F(LookupCommands, ShortLocateCommands) {
  make(test_config());
  // Without a session the destinations are an empty list, while acting on a locate is an error.
  EXPECT_EQ(result_of("get_short_locate_destinations"), Json::array());
  EXPECT_EQ(error_of("accept_short_locate", {{"locateId", "L1"}}), "Not connected");

  AppState s = connected_state();
  s.apply(event::ShortLocateDestinations{{"LOCA", "LOCB"}});
  script_->initial = s;
  ASSERT_TRUE(call("connect").ok);
  EXPECT_EQ(result_of("get_short_locate_destinations"), (Json{"LOCA", "LOCB"}));

  EXPECT_TRUE(
      result_of("request_short_locate", {{"symbol", "gme"}, {"quantity", 300}, {"destination", "LOCA"}}).is_null());
  // The symbol is sent in upper case. Unlike the quote subscription, the call is already on record
  // when the command returns, so no polling is needed.
  EXPECT_EQ(broker().calls().back(), "request_short_locate(GME/300/LOCA)");
  EXPECT_TRUE(result_of("accept_short_locate", {{"locateId", "L1"}}).is_null());
  EXPECT_EQ(broker().calls().back(), "accept_short_locate(L1)");
  EXPECT_TRUE(result_of("decline_short_locate", {{"locateId", "L2"}}).is_null());
  EXPECT_EQ(broker().calls().back(), "decline_short_locate(L2)");

  // A locate command does pass the broker's refusal on to the caller, with the error kind put in
  // front of the text.
  broker().locate_result = Error::http("Short locate not supported");
  EXPECT_EQ(error_of("decline_short_locate", {{"locateId", "L2"}}), "HTTP error: Short locate not supported");
}

}  // namespace
}  // namespace orvane::testing
