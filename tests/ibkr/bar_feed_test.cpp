// What the market-data feed's bar and tick-by-tick messages mean for the
// charts: one table of messages against a feed holding AAPL's bars on
// request 11, AAPL's tick-by-tick prints on 12 and MSFT's bars on 13.
#include "core/ibkr/bar_feed.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvane::ibkr {
namespace {

using tws::ErrorNotice;
using tws::HistoricalBar;
using tws::HistoricalData;
using tws::HistoricalDataUpdate;
using tws::MarketDataUpdate;
using tws::TickByTick;
using tws::TickPrice;

// Lies on a whole minute, so a bar stamped kMinute + 5 belongs to the minute that starts here.
constexpr std::int64_t kMinute = 1744704000;  // 2025-04-15 08:00 UTC

// The time travels as text holding epoch seconds. Volume is 100 unless a row says otherwise, and
// nullopt stands for a bar without one.
HistoricalBar raw(std::int64_t time, double o, double h, double l, double c, std::optional<double> v = 100) {
  return HistoricalBar{std::to_string(time), o, h, l, c, v, {}, 1};
}

HistoricalData day(std::int32_t id, std::vector<HistoricalBar> bars) { return HistoricalData{id, "", "", std::move(bars)}; }

// The time is fixed in seconds; the rows expect it in milliseconds, so 1744742860 shows up as
// 1744742860000.
TickByTick trade(std::int32_t id, int type, double price, std::optional<double> size) {
  TickByTick t;
  t.req_id = id;
  t.tick_type = type;
  t.time = 1744742860;
  t.price = price;
  t.size = size;
  return t;
}

// Start times are printed as seconds after kMinute, which keeps the rows short: the second bar of
// kTwoBars reads "60 10.5/12/10/11 v100".
std::string bar_text(const Bar& b) {
  std::ostringstream out;
  out << b.start_s - kMinute << " " << b.open << "/" << b.high << "/" << b.low << "/" << b.close << " v" << b.volume;
  return out.str();
}

// The events and asks of one outcome, so a row states them all.
std::string outcome_text(const BarFeed::Outcome& o) {
  std::ostringstream out;
  for (const auto& e : o.events) {
    if (const auto* l = std::get_if<event::BarsLoaded>(&e)) {
      out << "loaded " << l->symbol << ":";
      for (const Bar& b : l->bars) out << " [" << bar_text(b) << "]";
    } else if (const auto* u = std::get_if<event::BarUpdated>(&e)) {
      out << "updated " << u->symbol << ": [" << bar_text(u->bar) << "]";
    } else if (const auto* x = std::get_if<event::BarsEnded>(&e)) {
      out << "ended " << x->symbol << ": " << x->message;
    } else if (const auto* p = std::get_if<event::TradePrinted>(&e)) {
      out << "print " << p->print.symbol << " " << p->print.price << " x " << p->print.size << " at "
          << p->print.time_ms;
    } else {
      // An event kind the charts should not get is still printed, so it fails the row visibly
      // instead of vanishing.
      out << debug_string(e);
    }
    out << "; ";
  }
  // The asks follow the events in a fixed order, whatever order the feed set them in, so expected
  // strings must use the same order.
  if (o.ended_bars) out << "cancel bars " << *o.ended_bars << "; ";
  if (o.refused_prints) out << "cancel prints " << *o.refused_prints << "; ";
  if (o.prints_from_quote_line) out << "prints of " << *o.prints_from_quote_line << " from its quote line; ";
  // Printed for every outcome. A bare "claimed" therefore means the message was the charts' own
  // but led to no event and no ask.
  out << (o.claimed ? "claimed" : "not the charts'");
  return out.str();
}

// One row of the table: the messages that set the scene, the one under test and the full text of
// its outcome.
struct Case {
  const char* name;
  std::vector<MarketDataUpdate> before;  // fed first, their outcomes ignored
  MarketDataUpdate update;
  std::string expected;
};

// The newest bar starts at 60, which the update rows rely on: 60 changes that bar, 120 starts the
// next and 0 is too old. It must stay above kCases, which copies it during initialization.
const HistoricalData kTwoBars = day(11, {raw(kMinute, 10, 11, 9, 10.5), raw(kMinute + 60, 10.5, 12, 10, 11)});

// In the first row the bar at 5 falls to minute 0, and of two bars for minute 60 the later one
// wins, so high and close become 12.5 and 12. In the nonsense row the bars fail in turn because
// the high 10.2 is under the close 10.5, the time is not epoch seconds, open and low are zero, and
// the low 10.2 is above the open 10; only the bar at 180 is left. Among the notices, 2174 leaves
// the request open while 162 ends it.
const Case kCases[] = {
    {"TheDaysBarsOldestFirstOnePerMinute", {},
     day(11, {raw(kMinute + 60, 10.5, 12, 10, 11), raw(kMinute + 5, 10, 11, 9, 10.5),
              raw(kMinute + 60, 10.5, 12.5, 10, 12)}),
     "loaded AAPL: [0 10/11/9/10.5 v100] [60 10.5/12.5/10/12 v100]; claimed"},
    {"BarsThatMakeNoSenseAreSkipped", {},
     day(11, {raw(kMinute, 10, 10.2, 9, 10.5), HistoricalBar{"20250415 09:30:00", 1, 1, 1, 1, 1, {}, 1},
              raw(kMinute + 60, 0, 1, 0, 1), raw(kMinute + 120, 10, 11, 10.2, 10.5), raw(kMinute + 180, 1, 2, 1, 2)}),
     "loaded AAPL: [180 1/2/1/2 v100]; claimed"},
    {"NoVolumeIsZero", {}, day(11, {raw(kMinute, 1, 1, 1, 1, std::nullopt)}), "loaded AAPL: [0 1/1/1/1 v0]; claimed"},
    {"NoBarsYet", {}, day(11, {}), "loaded AAPL:; claimed"},
    {"TheOtherSymbolsBarsAreItsOwn", {}, day(13, {raw(kMinute, 400, 401, 399, 400.5)}),
     "loaded MSFT: [0 400/401/399/400.5 v100]; claimed"},
    {"AnUpdateOfTheFormingBar", {kTwoBars}, HistoricalDataUpdate{11, raw(kMinute + 60, 10.5, 12, 10, 11.5, 300)},
     "updated AAPL: [60 10.5/12/10/11.5 v300]; claimed"},
    {"AnUpdateStartingTheNextBar", {kTwoBars}, HistoricalDataUpdate{11, raw(kMinute + 120, 11, 11, 11, 11, 5)},
     "updated AAPL: [120 11/11/11/11 v5]; claimed"},
    {"AnUpdateOlderThanTheNewestBarIsSkipped", {kTwoBars}, HistoricalDataUpdate{11, raw(kMinute, 10, 11, 9, 10)},
     "claimed"},
    {"AnUpdateBeforeTheDaysBarsIsSkipped", {}, HistoricalDataUpdate{11, raw(kMinute, 10, 11, 9, 10)}, "claimed"},
    {"AnUpdateThatMakesNoSenseIsSkipped", {kTwoBars}, HistoricalDataUpdate{11, raw(kMinute + 60, 10.5, 12, 11, 10.8)},
     "claimed"},
    {"ATradePrint", {}, trade(12, 2, 252.5, 100), "print AAPL 252.5 x 100 at 1744742860000; claimed"},
    {"ALastTradePrintToo", {}, trade(12, 1, 252.5, 0.5), "print AAPL 252.5 x 0.5 at 1744742860000; claimed"},
    {"ATradeWithoutASizePrintsNothing", {}, trade(12, 2, 252.5, std::nullopt), "claimed"},
    {"AQuotePrintsNothing", {}, trade(12, 3, 0, std::nullopt), "claimed"},
    {"ARefusalEndsTheBarsWithTheGatewaysText", {},
     ErrorNotice{11, 162, "Historical Market Data Service error message:No market data permissions for NASDAQ STK", ""},
     "ended AAPL: Historical Market Data Service error message:No market data permissions for NASDAQ STK; "
     "cancel bars 11; claimed"},
    {"AWarningKeepsTheBars", {}, ErrorNotice{11, 2174, "Warning: You submitted request with date-time attributes", ""},
     "claimed"},
    {"BarsGoOnAfterAWarning", {ErrorNotice{11, 2174, "Warning", ""}, kTwoBars},
     HistoricalDataUpdate{11, raw(kMinute + 60, 10.5, 12, 10, 11.5, 300)},
     "updated AAPL: [60 10.5/12/10/11.5 v300]; claimed"},
    {"TickByTickRefusedPrintsFromTheQuoteLine", {},
     ErrorNotice{12, 10190, "Max number of tick-by-tick requests has been reached.", ""},
     "cancel prints 12; prints of AAPL from its quote line; claimed"},
    {"AnyOtherErrorForThePrintsToo", {}, ErrorNotice{12, 10089, "Requested market data requires additional", ""},
     "cancel prints 12; prints of AAPL from its quote line; claimed"},
    {"LateBarsOfAnEndedRequestAreDropped", {ErrorNotice{11, 162, "x", ""}},
     HistoricalDataUpdate{11, raw(kMinute, 1, 1, 1, 1)}, "claimed"},
    {"ANoticeForAnEndedRequestIsDropped", {ErrorNotice{11, 162, "x", ""}},
     ErrorNotice{11, 366, "No historical data query found for ticker id:11", ""}, "claimed"},
    {"LateTradesOfARefusedRequestAreDropped", {ErrorNotice{12, 10190, "x", ""}}, trade(12, 2, 1, 1), "claimed"},
    {"BarsForAnIdNeverOpenedAreSkipped", {}, day(99, {raw(kMinute, 1, 1, 1, 1)}), "claimed"},
    {"AQuoteLinesTickIsNotTheCharts", {}, TickPrice{7, 4, 252.5, 1, 0}, "not the charts'"},
    {"AQuoteLinesNoticeIsNotTheCharts", {}, ErrorNotice{7, 354, "Requested market data is not subscribed", ""},
     "not the charts'"},
};

// Each callback plays the part of sending a request and returns the id it was given, so the rows
// can address 11, 12 and 13.
std::unique_ptr<BarFeed> open_feed() {
  auto feed = std::make_unique<BarFeed>();
  EXPECT_TRUE(feed->open_bars("AAPL", [] { return Result<std::int32_t>(11); }));
  // False is the good answer here: open_prints() returns true when the prints have to come from
  // the quote line instead of a tick-by-tick request.
  EXPECT_FALSE(feed->open_prints("AAPL", [] { return Result<std::int32_t>(12); }));
  EXPECT_TRUE(feed->open_bars("MSFT", [] { return Result<std::int32_t>(13); }));
  return feed;
}

class BarFeedTable : public ::testing::TestWithParam<Case> {};

// Every row gets a fresh feed, so an ended request or a newest bar cannot leak into the next one.
TEST_P(BarFeedTable, MeansWhatItSays) {
  const Case& c = GetParam();
  auto feed = open_feed();
  for (const auto& u : c.before) feed->on_update(u);
  EXPECT_EQ(outcome_text(feed->on_update(c.update)), c.expected);
}

// The row names become test names, so they must be unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Messages, BarFeedTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BarFeed, OneRequestPerSymbolAndClosingDropsWhatFollows) {
  BarFeed feed;
  int requests = 0;
  // Hands out 100, 101 and so on, and counts how often the feed really asks.
  auto request = [&] { return Result<std::int32_t>(100 + requests++); };
  ASSERT_TRUE(feed.open_bars("AAPL", request));
  // Opening the same symbol again reports success but sends nothing, which the count of 1
  // confirms.
  ASSERT_TRUE(feed.open_bars("AAPL", request));
  EXPECT_EQ(requests, 1);
  // Closing returns the id to cancel, once; a second close has nothing left to return.
  EXPECT_EQ(feed.close_bars("AAPL"), 100);
  EXPECT_FALSE(feed.close_bars("AAPL"));
  // Bars already under way when the request was closed are still claimed, so they are not passed
  // on as somebody else's, but they yield no event.
  EXPECT_EQ(outcome_text(feed.on_update(day(100, {raw(kMinute, 1, 1, 1, 1)}))), "claimed");
  // A failed request leaves nothing open, so the close after it finds no id.
  EXPECT_FALSE(feed.open_bars("IBM", [] { return Result<std::int32_t>(Error::io("not connected")); }));
  EXPECT_FALSE(feed.close_bars("IBM"));
}

TEST(BarFeed, PrintsWithoutTickByTickComeFromTheQuoteLineUntilClosed) {
  BarFeed feed;
  // When the request itself fails the symbol is still opened, with the quote line as its source.
  EXPECT_TRUE(feed.open_prints("AAPL", [] {
    return Result<std::int32_t>(Error::configuration("the gateway's server version 136 has no tick-by-tick data"));
  }));
  EXPECT_TRUE(feed.prints_from_quotes("AAPL"));
  // False because no new switch to the quote line is needed. The id 5 is not kept either, as the
  // close below returns nothing.
  EXPECT_FALSE(feed.open_prints("AAPL", [] { return Result<std::int32_t>(5); })) << "already open";
  EXPECT_FALSE(feed.close_prints("AAPL")) << "no tick-by-tick request to cancel";
  EXPECT_FALSE(feed.prints_from_quotes("AAPL"));

  EXPECT_FALSE(feed.open_prints("MSFT", [] { return Result<std::int32_t>(21); }));
  EXPECT_FALSE(feed.prints_from_quotes("MSFT"));
  // A refusal arriving after a successful open switches the source in the same way as a request
  // that failed at once.
  feed.on_update(ErrorNotice{21, 10190, "Max number of tick-by-tick requests has been reached.", ""});
  EXPECT_TRUE(feed.prints_from_quotes("MSFT"));
  // The outcome of the refusal already asked for the cancel, so returning 21 again would cancel it
  // twice.
  EXPECT_FALSE(feed.close_prints("MSFT")) << "the refused request was cancelled already";
}

}  // namespace
}  // namespace orvane::ibkr
