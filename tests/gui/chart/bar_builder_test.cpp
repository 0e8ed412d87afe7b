// One-minute bars from prints, and the New York day around them.
#include "gui/chart/bar_builder.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "gui/chart/trading_day.h"

namespace orvane::gui {
namespace {

using std::chrono::system_clock;

constexpr int64_t kOpen = 1'721'050'200;  // 2024-07-15 09:30 New York (EDT)

TradePrint at(int64_t epoch_s, int64_t extra_ms, double price, double size) {
  return TradePrint{"AAPL", price, size, epoch_s * 1000 + extra_ms};
}

bool same(const Bar& a, const Bar& b) {
  return a.start_s == b.start_s && a.open == b.open && a.high == b.high && a.low == b.low && a.close == b.close &&
         a.volume == b.volume;
}

std::string text(const Bar& b) {
  return std::to_string(b.start_s) + " o" + std::to_string(b.open) + " h" + std::to_string(b.high) + " l" +
         std::to_string(b.low) + " c" + std::to_string(b.close) + " v" + std::to_string(b.volume);
}

struct BuildCase {
  const char* name;
  std::vector<TradePrint> prints;  // in arrival order
  std::vector<Bar> bars;           // expected, oldest first
  std::size_t counted;             // prints that changed a bar
};

class BarBuilding : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BarBuilding, GivesTheBarsOfThePrints) {
  const BuildCase& c = GetParam();
  BarBuilder builder;
  std::size_t counted = 0;
  for (const TradePrint& p : c.prints) {
    std::optional<RecordedBar> changed = builder.add(p);
    if (!changed) continue;
    ++counted;
    EXPECT_EQ(changed->bar.start_s, minute_start_s(p.time_ms)) << "the changed bar is the print's own minute";
  }
  EXPECT_EQ(counted, c.counted);
  std::vector<Bar> bars = builder.bars_since(0);
  ASSERT_EQ(bars.size(), c.bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    EXPECT_TRUE(same(bars[i], c.bars[i])) << "bar " << i << ": " << text(bars[i]) << " expected " << text(c.bars[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Prints, BarBuilding,
    ::testing::Values(
        BuildCase{"OneMinuteFromItsPrints",
                  {at(kOpen, 0, 10.0, 100), at(kOpen + 10, 0, 10.5, 50), at(kOpen + 20, 0, 9.5, 25),
                   at(kOpen + 59, 999, 10.2, 10)},
                  {{kOpen, 10.0, 10.5, 9.5, 10.2, 185}},
                  4},
        // 09:30:59.999 and 09:31:00.000 are different minutes.
        BuildCase{"MinuteBoundary",
                  {at(kOpen + 59, 999, 10.0, 1), at(kOpen + 60, 0, 11.0, 2)},
                  {{kOpen, 10.0, 10.0, 10.0, 10.0, 1}, {kOpen + 60, 11.0, 11.0, 11.0, 11.0, 2}},
                  2},
        // Nothing traded 09:31 to 09:33: no bars for them.
        BuildCase{"GapHasNoBars",
                  {at(kOpen, 0, 10.0, 1), at(kOpen + 240, 5, 12.0, 3)},
                  {{kOpen, 10.0, 10.0, 10.0, 10.0, 1}, {kOpen + 240, 12.0, 12.0, 12.0, 12.0, 3}},
                  2},
        // A late print of 09:30 after 09:31 began folds into 09:30; being
        // the earliest of its minute, it becomes the open.
        BuildCase{"OutOfOrderFoldsIntoItsMinute",
                  {at(kOpen, 30'000, 10.0, 1), at(kOpen + 60, 0, 11.0, 1), at(kOpen, 1'000, 9.0, 4)},
                  {{kOpen, 9.0, 10.0, 9.0, 10.0, 5}, {kOpen + 60, 11.0, 11.0, 11.0, 11.0, 1}},
                  3},
        // A late print of a minute that had none makes that minute's bar,
        // in its place.
        BuildCase{"OutOfOrderFillsAGap",
                  {at(kOpen, 0, 10.0, 1), at(kOpen + 120, 0, 12.0, 1), at(kOpen + 61, 0, 11.0, 7)},
                  {{kOpen, 10.0, 10.0, 10.0, 10.0, 1},
                   {kOpen + 60, 11.0, 11.0, 11.0, 11.0, 7},
                   {kOpen + 120, 12.0, 12.0, 12.0, 12.0, 1}},
                  3},
        // A late print that is not the latest of its minute leaves the close.
        BuildCase{"LatePrintKeepsTheClose",
                  {at(kOpen, 10'000, 10.0, 1), at(kOpen, 50'000, 10.4, 1), at(kOpen, 30'000, 10.9, 1)},
                  {{kOpen, 10.0, 10.9, 10.0, 10.4, 3}},
                  3},
        // The same print sent again (a new subscription's snapshot)
        // counts once; the same price and size at another time is a trade.
        BuildCase{"DuplicateCountsOnce",
                  {at(kOpen, 0, 10.0, 100), at(kOpen, 0, 10.0, 100), at(kOpen, 1, 10.0, 100),
                   at(kOpen, 0, 10.0, 100)},
                  {{kOpen, 10.0, 10.0, 10.0, 10.0, 200}},
                  2},
        BuildCase{"InvalidPrintsAreDropped",
                  {at(kOpen, 0, 0.0, 1), at(kOpen, 0, -1.0, 1), at(kOpen, 0, 10.0, -5),
                   at(kOpen, 0, std::numeric_limits<double>::quiet_NaN(), 1),
                   at(kOpen, 0, 10.0, std::numeric_limits<double>::infinity()), at(kOpen, 0, 10.0, 0)},
                  {{kOpen, 10.0, 10.0, 10.0, 10.0, 0}},
                  1},
        // 2024-03-10, 01:59:30 EST then 03:00:10 EDT: adjacent minutes,
        // the clocks' hour in between has none.
        BuildCase{"SpringForward",
                  {at(1'710'053'970, 0, 5.0, 1), at(1'710'054'010, 0, 6.0, 1)},
                  {{1'710'053'940, 5.0, 5.0, 5.0, 5.0, 1}, {1'710'054'000, 6.0, 6.0, 6.0, 6.0, 1}},
                  2},
        // 2024-11-03, 01:30 EDT and 01:30 EST: the same wall-clock minute
        // twice, an hour apart, two bars.
        BuildCase{"FallBack",
                  {at(1'730'611'800, 0, 5.0, 1), at(1'730'615'400, 0, 6.0, 1)},
                  {{1'730'611'800, 5.0, 5.0, 5.0, 5.0, 1}, {1'730'615'400, 6.0, 6.0, 6.0, 6.0, 1}},
                  2}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

TEST(BarBuilder, ForgetsOldBarsAndDropsPrintsBeforeItsFloor) {
  BarBuilder builder(kOpen);
  EXPECT_FALSE(builder.add(at(kOpen - 1, 0, 10.0, 1)));
  ASSERT_TRUE(builder.add(at(kOpen, 0, 10.0, 1)));
  ASSERT_TRUE(builder.add(at(kOpen + 60, 0, 11.0, 1)));
  builder.forget_before(kOpen + 60);
  EXPECT_EQ(builder.bars().size(), 1u);
  EXPECT_FALSE(builder.add(at(kOpen, 5, 10.0, 1)));
}

// Seeded from stored bars and prints (a restart): a snapshot of the last
// trade is not counted again, a late print still becomes the open.
TEST(BarBuilder, ContinuesFromStoredBars) {
  BarBuilder builder;
  builder.seed({{{kOpen, 10.0, 10.5, 10.0, 10.5, 300}, kOpen * 1000 + 5'000, kOpen * 1000 + 40'000}},
               {at(kOpen, 40'000, 10.5, 100)});
  EXPECT_FALSE(builder.add(at(kOpen, 40'000, 10.5, 100)));
  std::optional<RecordedBar> changed = builder.add(at(kOpen, 1'000, 9.9, 10));
  ASSERT_TRUE(changed);
  EXPECT_TRUE(same(changed->bar, Bar{kOpen, 9.9, 10.5, 9.9, 10.5, 310})) << text(changed->bar);
  EXPECT_EQ(builder.bars().size(), 1u);
}

TEST(UpsertBar, ReplacesItsMinuteOrTakesItsPlace) {
  std::vector<Bar> bars;
  upsert_bar(bars, {kOpen + 60, 2, 2, 2, 2, 1});
  upsert_bar(bars, {kOpen, 1, 1, 1, 1, 1});
  upsert_bar(bars, {kOpen + 60, 2, 3, 2, 3, 2});
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].start_s, kOpen);
  EXPECT_TRUE(same(bars[1], Bar{kOpen + 60, 2, 3, 2, 3, 2}));
}

system_clock::time_point at_s(int64_t s) { return system_clock::time_point(std::chrono::seconds(s)); }

struct DayCase {
  const char* name;
  int64_t now_s;
  int64_t day_start_s;
  int64_t session_open_s;
};

class NewYorkDay : public ::testing::TestWithParam<DayCase> {};

TEST_P(NewYorkDay, StartsAtMidnightAndOpensAtHalfPastNine) {
  const DayCase& c = GetParam();
  EXPECT_EQ(new_york_day_start_s(at_s(c.now_s)), c.day_start_s);
  EXPECT_EQ(session_open_s(at_s(c.now_s)), c.session_open_s);
}

INSTANTIATE_TEST_SUITE_P(
    Days, NewYorkDay,
    ::testing::Values(
        // 00:30 EDT on Monday 2024-07-15, just after the day began.
        DayCase{"Summer", 1'721'017'800, 1'721'016'000, 1'721'050'200},
        // 23:30 EST on Friday 2024-03-08 is Saturday in UTC; the day is Friday's.
        DayCase{"LateEveningIsTheSameDay", 1'709'958'600, 1'709'874'000, 1'709'908'200},
        // The Monday after the clocks went forward opens at 13:30 UTC, the
        // Friday before at 14:30.
        DayCase{"MondayAfterSpringForward", 1'710'163'800, 1'710'129'600, 1'710'163'800},
        // The 25-hour Sunday of fall back: midnight was EDT, 09:30 is EST.
        DayCase{"FallBackDay", 1'730'650'000, 1'730'606'400, 1'730'644'200}),
    [](const ::testing::TestParamInfo<DayCase>& info) { return std::string(info.param.name); });

TEST(NewYorkDay, ClockTextIsNewYorkTime) {
  EXPECT_EQ(new_york_clock_text(1'721'054'520), "10:42");  // 14:42 UTC in summer
  EXPECT_EQ(new_york_clock_text(1'730'734'920), "10:42");  // 15:42 UTC in winter
}

struct KeepCase {
  const char* name;
  int64_t now_s;
  int64_t keep_from_s;
};

class JournalDays : public ::testing::TestWithParam<KeepCase> {};

TEST_P(JournalDays, KeepTheLastFiveWeekdays) {
  EXPECT_EQ(journal_keep_from_s(at_s(GetParam().now_s)), GetParam().keep_from_s);
}

INSTANTIATE_TEST_SUITE_P(
    Days, JournalDays,
    ::testing::Values(
        // Monday 2024-07-15: Tuesday the 9th to today.
        KeepCase{"Monday", 1'721'050'200, 1'720'497'600},
        // Saturday 2024-07-13: Monday the 8th to Friday.
        KeepCase{"Saturday", 1'720'886'400, 1'720'411'200},
        // Monday 2024-03-11 (EDT): from Tuesday the 5th, still EST.
        KeepCase{"AcrossSpringForward", 1'710'163'800, 1'709'614'800}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::gui
