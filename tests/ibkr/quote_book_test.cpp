// What the market-data feed's messages mean as broker events: one table of
// messages against a book holding AAPL on ticker 7 and MSFT on ticker 8.
#include "core/ibkr/quote_book.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvane::ibkr {
namespace {

using tws::ErrorNotice;
using tws::MarketDataType;
using tws::MarketDataUpdate;
using tws::TickPrice;
using tws::TickSize;
using tws::TickString;

// One fixed receive time goes into every on_update and trade_print call, so a timestamp in a
// result can be compared exactly instead of within a tolerance.
constexpr std::int64_t kNow = 1'700'000'000'000;

// The callback passed to open supplies the ticker id, so the ids are chosen here. Rows in both
// tables address the lines by these numbers, and a changed id here would turn their messages into
// ones for unknown tickers.
void open_lines(QuoteBook& book) {
  EXPECT_TRUE(book.open("AAPL", [] { return Result<std::int32_t>(7); }));
  EXPECT_TRUE(book.open("MSFT", [] { return Result<std::int32_t>(8); }));
}

struct Case {
  const char* name;
  std::vector<MarketDataUpdate> before;  // fed first, their events ignored
  MarketDataUpdate update;
  // At most one of quote and ended is set in a row. The test looks at quote first, and a row with
  // both empty demands that the update yields no event.
  std::optional<PriceQuote> quote;  // the PriceUpdate expected, if any
  std::optional<std::string> ended;  // the symbol of the QuotesEnded expected
};

// The time defaults to kNow because a quote made from a tick carries the time given to on_update.
// The row for a bare MarketDataType passes std::nullopt, since that message brings no price and so
// no time.
PriceQuote quote(std::string symbol, std::optional<double> bid, std::optional<double> ask, std::optional<double> last,
                 std::optional<bool> delayed, std::optional<std::int64_t> ts = kNow) {
  return PriceQuote{std::move(symbol), bid, ask, last, ts, delayed};
}

// The second number of a TickPrice is its tick type. The rows expect 1 and 66 to fill the bid, 2
// the ask, 4 and 68 the last, while 66 and 68 also mark the quote as delayed without any
// MarketDataType before them.
const Case kCases[] = {
    {"BidOfItsOwnSymbol", {}, TickPrice{7, 1, 192.34, 100, 0}, quote("AAPL", 192.34, {}, {}, false), {}},
    {"AskOfTheOtherLine", {}, TickPrice{8, 2, 410.5, 3, 0}, quote("MSFT", {}, 410.5, {}, false), {}},
    {"Last", {}, TickPrice{7, 4, 252.50, 1, 0}, quote("AAPL", {}, {}, 252.50, false), {}},
    {"DelayedLastCountsAsLastAndIsMarked", {}, TickPrice{7, 68, 191.0, 1, 0}, quote("AAPL", {}, {}, 191.0, true), {}},
    {"MinusOneIsNoValue", {}, TickPrice{7, 1, -1, 0, 0}, {}, {}},
    {"ZeroIsNoValue", {}, TickPrice{7, 2, 0, 0, 0}, {}, {}},
    {"DayHighShowsNothing", {}, TickPrice{7, 6, 258.75, 0, 0}, {}, {}},
    {"SizesShowNothing", {}, TickSize{7, 8, 663944}, {}, {}},
    {"LastTradeTimeShowsNothing", {}, TickString{7, 45, "1744742860"}, {}, {}},
    {"DelayedTypeIsSentOnItsOwn", {}, MarketDataType{7, 3}, quote("AAPL", {}, {}, {}, true, std::nullopt), {}},
    {"DelayedTypeMarksLaterLiveTicks", {MarketDataType{7, 3}}, TickPrice{7, 1, 10.0, 1, 0},
     quote("AAPL", 10.0, {}, {}, true), {}},
    {"LiveTypeClearsTheMark", {MarketDataType{7, 3}, MarketDataType{7, 1}}, TickPrice{7, 1, 10.0, 1, 0},
     quote("AAPL", 10.0, {}, {}, false), {}},
    {"TickOfAnUnknownTickerIsSkipped", {}, TickPrice{99, 1, 5.0, 1, 0}, {}, {}},
    {"DelayedWarningKeepsTheLine",
     {ErrorNotice{7, 10167, "Requested market data is not subscribed. Displaying delayed market data.", ""}},
     TickPrice{7, 66, 190.0, 1, 0}, quote("AAPL", 190.0, {}, {}, true), {}},
    {"NotSubscribedEndsTheLine", {}, ErrorNotice{7, 10168, "Delayed market data is not enabled.", ""}, {}, "AAPL"},
    {"NoSecurityDefinitionEndsTheLine", {}, ErrorNotice{8, 200, "No security definition", ""}, {}, "MSFT"},
    {"TooManyLinesEndsTheLine", {}, ErrorNotice{8, 101, "Max number of tickers has been reached", ""}, {}, "MSFT"},
    {"AnEndedLineHearsNoMoreTicks", {ErrorNotice{7, 354, "Requested market data is not subscribed", ""}},
     TickPrice{7, 1, 5.0, 1, 0}, {}, {}},
    {"ErrorForAnIdNeverUsedIsSkipped", {}, ErrorNotice{12345, 354, "x", ""}, {}, {}},
    {"CancelAnswerIsHarmless", {}, ErrorNotice{9003, 300, "Can't find EId with tickerId:9003", ""}, {}, {}},
};

class QuoteBookTable : public ::testing::TestWithParam<Case> {};

TEST_P(QuoteBookTable, MeansWhatItSays) {
  const Case& c = GetParam();
  QuoteBook book;
  open_lines(book);
  // The same book takes these messages first, so what they leave behind, such as a delayed mark or
  // an ended line, is in force when the update under test arrives.
  for (const auto& u : c.before) book.on_update(u, kNow);
  std::optional<BrokerEvent> event = book.on_update(c.update, kNow);
  if (c.quote) {
    ASSERT_TRUE(event.has_value());
    // The pointer form of get_if gives null for another kind of event, so a wrong kind fails with
    // its text printed instead of throwing.
    const auto* price = std::get_if<event::PriceUpdate>(&*event);
    ASSERT_NE(price, nullptr) << debug_string(*event);
    EXPECT_EQ(debug_string(price->quote), debug_string(*c.quote));
  } else if (c.ended) {
    ASSERT_TRUE(event.has_value());
    const auto* ended = std::get_if<event::QuotesEnded>(&*event);
    ASSERT_NE(ended, nullptr) << debug_string(*event);
    EXPECT_EQ(ended->symbol, *c.ended);
    // The reason must be the gateway's text unchanged. std::get throws on another type, so a row
    // that sets ended needs an ErrorNotice as its update.
    EXPECT_EQ(ended->reason, std::get<ErrorNotice>(c.update).message);
    // close answers with the ticker id of an open line. An empty answer here shows that on_update
    // itself dropped the line and left nothing for the caller to close.
    EXPECT_FALSE(book.close(*c.ended).has_value()) << "the line is gone";
  } else {
    EXPECT_FALSE(event.has_value()) << debug_string(*event);
  }
}

// The row's name becomes part of the test's name, so it has to be unique within the table and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Messages, QuoteBookTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuoteBook, OneLinePerSymbolAndClosingForgetsIt) {
  QuoteBook book;
  int requests = 0;
  // Counts its calls and hands out 100, then 101. The second open of AAPL must succeed without
  // calling it, which leaves requests at 1 and makes close answer 100.
  auto request = [&] { return Result<std::int32_t>(100 + requests++); };
  ASSERT_TRUE(book.open("AAPL", request));
  ASSERT_TRUE(book.open("AAPL", request));
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(book.close("AAPL"), 100);
  EXPECT_FALSE(book.close("AAPL"));
  EXPECT_FALSE(book.on_update(TickPrice{100, 1, 5.0, 1, 0}, kNow)) << "a closed line's late tick";
  // A request that fails must leave nothing behind: open reports failure, and with AAPL already
  // closed the book is empty.
  EXPECT_FALSE(book.open("IBM", [] { return Result<std::int32_t>(Error::io("not connected")); }));
  EXPECT_EQ(book.size(), 0u);
}

// ---- trades read from the quote line -----------------------------------------------

struct TradeCase {
  const char* name;
  std::vector<MarketDataUpdate> before;  // fed first, their trades ignored
  MarketDataUpdate update;
  std::string trade;  // "SYMBOL PRICE x SIZE", or "" for none
};

// A line that already reported its first last price (the trade before it opened).
const MarketDataUpdate kFirstLast = TickPrice{7, 4, 252.5, 100, 0};
// The size equals the one inside kFirstLast, so this tick only repeats what the price tick already
// said.
const MarketDataUpdate kFirstLastSize = TickSize{7, 5, 100};

// A size tick that repeats the size of the last price is swallowed once. After 252.5 with size 100
// and its echo, a further size of 100 is a new trade at 252.5, and so is a size of 300.
const TradeCase kTradeCases[] = {
    {"TheFirstLastPriceIsTheTradeBeforeTheLineOpened", {}, kFirstLast, ""},
    {"ItsSizeTickIsNoTradeEither", {kFirstLast}, kFirstLastSize, ""},
    {"ALaterLastPriceWithItsSizeIsATrade", {kFirstLast, kFirstLastSize}, TickPrice{7, 4, 252.6, 200, 0},
     "AAPL 252.6 x 200"},
    {"TheSizeTickRepeatingItIsNoSecondTrade", {kFirstLast, TickPrice{7, 4, 252.6, 200, 0}}, TickSize{7, 5, 200}, ""},
    {"ASizeTickAloneIsATradeAtTheLastPrice", {kFirstLast, kFirstLastSize}, TickSize{7, 5, 300}, "AAPL 252.5 x 300"},
    {"TheSameSizeAgainAfterItsEchoIsATrade", {kFirstLast, kFirstLastSize}, TickSize{7, 5, 100}, "AAPL 252.5 x 100"},
    {"ALastPriceWithoutASizeWaitsForItsSizeTick", {kFirstLast, kFirstLastSize, TickPrice{7, 4, 252.7, {}, 0}},
     TickSize{7, 5, 50}, "AAPL 252.7 x 50"},
    {"DelayedLastTicksCountTheSame", {TickPrice{7, 68, 191.0, 1, 0}}, TickPrice{7, 68, 191.1, 100, 0},
     "AAPL 191.1 x 100"},
    {"NoPriceNowIsNoTrade", {kFirstLast}, TickPrice{7, 4, -1, 0, 0}, ""},
    {"ABidIsNoTrade", {kFirstLast}, TickPrice{7, 1, 252.4, 300, 0}, ""},
    {"ASizeBeforeAnyLastPriceIsNoTrade", {}, TickSize{7, 5, 100}, ""},
    {"AnUnknownTickerTradesNothing", {}, TickPrice{99, 4, 5.0, 1, 0}, ""},
    {"TheOtherLinesTradeIsItsOwn", {TickPrice{8, 4, 410.0, 1, 0}}, TickPrice{8, 4, 411.0, 5, 0}, "MSFT 411 x 5"},
};

class TradePrintTable : public ::testing::TestWithParam<TradeCase> {};

TEST_P(TradePrintTable, ReadsTheLinesLastTrade) {
  const TradeCase& c = GetParam();
  QuoteBook book;
  open_lines(book);
  for (const auto& u : c.before) book.trade_print(u, kNow);
  const auto trade = book.trade_print(c.update, kNow);
  std::string text;
  if (trade) {
    std::ostringstream out;
    // Default stream formatting drops trailing zeros, so a price of 411.0 is written as 411, which
    // is how the table spells it.
    out << trade->symbol << " " << trade->price << " x " << trade->size;
    text = out.str();
    EXPECT_EQ(trade->time_ms, kNow);
  }
  // The text stays empty when there was no trade, so this one comparison covers both kinds of row.
  EXPECT_EQ(text, c.trade);
}

INSTANTIATE_TEST_SUITE_P(Messages, TradePrintTable, ::testing::ValuesIn(kTradeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::ibkr
