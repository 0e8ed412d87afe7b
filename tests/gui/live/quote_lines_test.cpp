// Which symbols stream quotes: held, worked and order-bar symbols always,
// looked-at ones for a minute, never more lines than allowed.
#include "gui/live/quote_lines.h"

#include <gtest/gtest.h>

namespace orvane::testing {
namespace {

using gui::QuoteLines;
using gui::QuotePlan;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

const QuoteLines::Clock::time_point T0{std::chrono::hours(1000)};

void expect_plan(const QuotePlan& plan, const Strings& subscribe, const Strings& unsubscribe) {
  EXPECT_EQ(plan.subscribe, subscribe);
  EXPECT_EQ(plan.unsubscribe, unsubscribe);
}

TEST(QuoteLines, HeldAndWorkedSymbolsAreSubscribedOnceAndKept) {
  QuoteLines lines(100);
  expect_plan(lines.restart(100, {"AAPL", "MSFT"}, T0), {"AAPL", "MSFT"}, {});
  expect_plan(lines.set_held_or_worked({"AAPL", "MSFT"}, T0 + 1s), {}, {});
  expect_plan(lines.set_held_or_worked({"AAPL", "MSFT", "IBM"}, T0 + 2s), {"IBM"}, {});
  // Flat in IBM: it lingers for a minute, then goes.
  expect_plan(lines.set_held_or_worked({"AAPL", "MSFT"}, T0 + 3s), {}, {});
  expect_plan(lines.expire(T0 + 62s), {}, {});
  expect_plan(lines.expire(T0 + 63s), {}, {"IBM"});
  // Held symbols never expire.
  expect_plan(lines.expire(T0 + 1h), {}, {});
  EXPECT_EQ(lines.subscribed(), (Strings{"AAPL", "MSFT"}));
}

TEST(QuoteLines, TheOrderBarSymbolLingersAfterTheTraderMovesOn) {
  QuoteLines lines(100);
  lines.restart(100, {}, T0);
  expect_plan(lines.set_order_bar({"AAPL"}, T0), {"AAPL"}, {});
  expect_plan(lines.set_order_bar({"TSLA"}, T0 + 10s), {"TSLA"}, {});
  expect_plan(lines.expire(T0 + 69s), {}, {});
  expect_plan(lines.expire(T0 + 70s), {}, {"AAPL"});
  // Back to a symbol that still lingers: no second subscription.
  expect_plan(lines.set_order_bar({"AAPL"}, T0 + 71s), {"AAPL"}, {});
  expect_plan(lines.set_order_bar({"TSLA"}, T0 + 72s), {}, {});
}

TEST(QuoteLines, PastTheLimitTheLeastRecentlyWantedLingeringLineMakesRoom) {
  QuoteLines lines(3);
  lines.restart(3, {"HELD"}, T0);
  lines.set_order_bar({"A"}, T0 + 1s);
  lines.set_order_bar({"B"}, T0 + 2s);  // A lingers since 2 s
  EXPECT_EQ(lines.subscribed(), (Strings{"A", "B", "HELD"}));
  // C needs a line: A (wanted least recently) goes, not HELD, not B.
  expect_plan(lines.set_order_bar({"C"}, T0 + 3s), {"C"}, {"A"});
  // A new position needs a line: B (lingering since 3 s) goes.
  expect_plan(lines.set_held_or_worked({"HELD", "NEW"}, T0 + 4s), {"NEW"}, {"B"});
  // Every line is held, worked or in the order bar: the extra one waits.
  expect_plan(lines.set_held_or_worked({"HELD", "NEW", "MORE"}, T0 + 5s), {}, {});
  // ...until a line is free.
  expect_plan(lines.set_held_or_worked({"HELD", "MORE"}, T0 + 6s), {"MORE"}, {"NEW"});
  EXPECT_EQ(lines.subscribed().size(), 3u);
}

TEST(QuoteLines, TheOrderBarComesFirstWhenPinnedSymbolsExceedTheLines) {
  QuoteLines lines(2);
  lines.set_order_bar({"ZZZ"}, T0);
  expect_plan(lines.restart(2, {"AAA", "BBB", "CCC"}, T0), {"ZZZ", "AAA"}, {});
}

TEST(QuoteLines, AnEndedSymbolIsNotAskedAgainUntilLookedUpOrANewSession) {
  QuoteLines lines(100);
  lines.restart(100, {"TSLA", "AAPL"}, T0);
  lines.ended("TSLA");
  EXPECT_EQ(lines.subscribed(), Strings{"AAPL"});
  expect_plan(lines.set_held_or_worked({"TSLA", "AAPL", "IBM"}, T0 + 1s), {"IBM"}, {});
  expect_plan(lines.set_order_bar({"TSLA"}, T0 + 2s), {"TSLA"}, {});
  lines.ended("TSLA");
  expect_plan(lines.restart(100, {"TSLA", "AAPL", "IBM"}, T0 + 3s), {"TSLA", "AAPL", "IBM"}, {});
}

TEST(QuoteLines, ARestartAsksForEverySymbolStillWanted) {
  QuoteLines lines(100);
  lines.restart(100, {"HELD"}, T0);
  lines.set_order_bar({"LOOKED"}, T0);
  lines.set_order_bar({"BAR"}, T0 + 1s);
  // Reconnected: the held, the order bar's and the lingering one come back.
  QuotePlan plan = lines.restart(100, {"HELD"}, T0 + 2s);
  expect_plan(plan, {"BAR", "HELD", "LOOKED"}, {});
  // Lines that lingered past the minute are not asked for again.
  QuoteLines late(100);
  late.set_order_bar({"OLD"}, T0);
  late.set_order_bar({}, T0);
  late.expire(T0 + 61s);
  expect_plan(late.restart(100, {}, T0 + 62s), {}, {});
}

}  // namespace
}  // namespace orvane::testing
