/*
 * Checks the timing record of one order, the bounded book that holds such records, and the figures
 * computed over many of them. A timeline starts at the command's arrival, collects stage marks on
 * the monotonic clock, and its snapshot gives offsets from the earliest known stage. The key press
 * may come from another clock, so mark_key converts it and can refuse it. The snapshots then feed
 * span_figures, which measures the time between pairs of stages.
 */
#include "core/order_timeline.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/latency_figures.h"
#include "core/order_timeline_book.h"

namespace orvane {
namespace {

// Command arrival at monotonic 1 000 000 µs, wall 1 700 000 000 000 ms.
ClockPair arrival() { return ClockPair{1'000'000, 1'700'000'000'000'000}; }
// The same instant as the wall half of arrival(), but in milliseconds instead of microseconds. It
// is a double so that cases can shift it by fractions such as 2.5.
constexpr double kArrivalWallMs = 1'700'000'000'000.0;

TEST(OrderTimeline, KeyStampMapsOntoTheMonotonicClockAndOffsetsCountFromIt) {
  OrderTimeline t("dxtrade", "AAPL", "BUY", arrival());
  ASSERT_TRUE(t.mark_key(kArrivalWallMs - 2.5));  // 2.5 ms before arrival
  EXPECT_EQ(t.at(OrderStage::Key), 1'000'000 - 2'500);
  // With the key at 997500, this mark at 1000400 gives an offset of 2900, and the answer at
  // 1042000 gives 44500.
  t.mark(OrderStage::Wire, 1'000'400);
  t.mark(OrderStage::Answer, 1'042'000);
  OrderLatency s = t.snapshot();
  EXPECT_EQ(s.offsets_us[0], 0);
  EXPECT_EQ(s.offsets_us[1], 2'500);
  EXPECT_EQ(s.offsets_us[2], 2'900);
  EXPECT_EQ(s.offsets_us[3], 44'500);
  EXPECT_FALSE(s.offsets_us[4]);
  EXPECT_FALSE(s.offsets_us[5]);
  // The start is 2.5 ms before a whole millisecond and is rounded down, which makes it 3 ms
  // earlier and not 2.
  EXPECT_EQ(s.start_wall_ms, 1'700'000'000'000 - 3);  // 2.5 ms earlier, in whole ms
}

TEST(OrderTimeline, UntrustworthyKeyStampsAreIgnored) {
  struct Case {
    const char* name;
    double wall_ms;
  };
  for (const Case& c : {Case{"well after the arrival", kArrivalWallMs + 5},
                        Case{"over a minute before", kArrivalWallMs - 61'000},
                        Case{"not a number", std::numeric_limits<double>::quiet_NaN()}}) {
    OrderTimeline t("ibkr", "MSFT", "SELL", arrival());
    EXPECT_FALSE(t.mark_key(c.wall_ms)) << c.name;
    OrderLatency s = t.snapshot();
    // A refused stamp leaves the key stage empty instead of storing a guess, so offsets count from
    // the command and the start stays at the arrival.
    EXPECT_FALSE(s.offsets_us[0]) << c.name;
    EXPECT_EQ(s.offsets_us[1], 0) << c.name << ": the command is then the first stage";
    EXPECT_EQ(s.start_wall_ms, 1'700'000'000'000) << c.name;
  }
}

// The page's stamp and its own measure of the key's age together: the age
// is a lower bound, so a stamp that claims less comes from a clock that is
// off, and the age stands.
TEST(OrderTimeline, TheKeysAgeBoundsAStampFromAnOffClock) {
  struct Case {
    const char* name;
    std::optional<double> wall_ms, age_ms;
    int64_t key_before_arrival_us;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The accepted key time is the earlier of stamp and age. A stamp 3.0 ms before arrival with an
  // age of 1.2 gives 3000 µs, while a stamp only 0.5 ms before gives way to the age and yields
  // 1200 µs. An unusable stamp or a negative age drops out, and the other one decides alone.
  for (const Case& c : {Case{"stamp earlier than the age: the stamp (it counts the hand-off)", kArrivalWallMs - 3.0,
                             1.2, 3'000},
                        Case{"stamp later than the age: the age", kArrivalWallMs - 0.5, 1.2, 1'200},
                        Case{"stamp after the arrival (off clock): the age", kArrivalWallMs + 4.0, 0.9, 900},
                        Case{"no stamp: the age", std::nullopt, 2.0, 2'000},
                        Case{"stamp not a number: the age", nan, 2.0, 2'000},
                        Case{"age below zero: the stamp", kArrivalWallMs - 3.0, -1.0, 3'000}}) {
    OrderTimeline t("ibkr", "MSFT", "SELL", arrival());
    ASSERT_TRUE(t.mark_key(c.wall_ms, c.age_ms)) << c.name;
    EXPECT_EQ(t.at(OrderStage::Key), 1'000'000 - c.key_before_arrival_us) << c.name;
  }
  OrderTimeline none("ibkr", "MSFT", "SELL", arrival());
  EXPECT_FALSE(none.mark_key(kArrivalWallMs + 5, 61'000.0)) << "an off stamp and an age over a minute";
  EXPECT_FALSE(none.at(OrderStage::Key));
}

TEST(OrderTimeline, AStampCoarsenedPastTheArrivalIsTheArrival) {
  OrderTimeline t("dxtrade", "AAPL", "BUY", arrival());
  // 1.5 ms after the arrival is tolerated and pulled back to the arrival, so the key never lies
  // after the command. A stamp 5 ms after it is refused in the tests above.
  ASSERT_TRUE(t.mark_key(kArrivalWallMs + 1.5));
  OrderLatency s = t.snapshot();
  EXPECT_EQ(s.offsets_us[0], 0);
  EXPECT_EQ(s.offsets_us[1], 0);
}

TEST(OrderTimeline, FirstMarkWinsEvenUnderRacingThreads) {
  OrderTimeline t("dxtrade", "AAPL", "BUY", arrival());
  std::vector<std::thread> threads;
  std::atomic<int> winners{0};
  for (int i = 0; i < 8; ++i) {
    // Every thread offers its own time, and thread 0 alone offers the outcome "filled", so the
    // time kept by the final stage reveals which finish won. Thread 0 finishes at 3000000, which
    // is an offset of 2000000 from the arrival; the others land 1 to 7 µs later.
    threads.emplace_back([&, i] {
      if (t.mark(OrderStage::Fill, 2'000'000 + i)) ++winners;
      t.finish(i == 0 ? "filled" : "cancelled", 3'000'000 + i);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(winners.load(), 1);
  EXPECT_FALSE(t.mark(OrderStage::Command, 5)) << "the constructor set the command stage";
  OrderLatency s = t.snapshot();
  ASSERT_TRUE(s.offsets_us[5]);
  // The outcome belongs to whichever finish marked the final stage.
  EXPECT_EQ(s.outcome, *s.offsets_us[5] == 2'000'000 ? "filled" : "cancelled");
}

TEST(OrderTimelineBook, FindsByEitherIdKeepsOpenOnesAndDropsTheOldest) {
  // The capacity is 2, so adding c pushes out a. Age decides: a leaves although it is still open,
  // and the finished b stays.
  OrderTimelineBook book(2);
  auto a = std::make_shared<OrderTimeline>("dxtrade", "A", "BUY", arrival());
  auto b = std::make_shared<OrderTimeline>("dxtrade", "B", "BUY", arrival());
  auto c = std::make_shared<OrderTimeline>("dxtrade", "C", "BUY", arrival());
  a->set_order_ids("1", "11");
  b->set_order_ids("2", "22");
  c->set_order_ids("3", "33");
  book.add(a);
  book.add(b);
  EXPECT_EQ(book.find("11"), a);
  EXPECT_EQ(book.find("2"), b);
  EXPECT_EQ(book.find(""), nullptr) << "an order without ids matches nothing";
  b->finish("filled");
  // Finishing removes b from open() but not from the book itself, as the two snapshots at the end
  // show.
  ASSERT_EQ(book.open().size(), 1u);
  EXPECT_EQ(book.open()[0], a);
  book.add(c);
  EXPECT_EQ(book.find("1"), nullptr);
  EXPECT_EQ(book.snapshots().size(), 2u);
}

OrderLatency with_offsets(std::array<std::optional<int64_t>, kOrderStageCount> offsets) {
  OrderLatency l;
  l.offsets_us = offsets;
  return l;
}

TEST(LatencyFigures, MedianP99AndMaxPerSpanOverTheOrdersThatReachedBothStages) {
  std::vector<OrderLatency> orders;
  // key→wire 1..100 ms for 100 orders; only every other one answered 10 ms later.
  for (int i = 1; i <= 100; ++i) {
    std::optional<int64_t> answer;
    if (i % 2 == 0) answer = i * 1000 + 10'000;
    // Odd orders have no answer, so they count for key→wire but not for wire→answer, where the 50
    // even ones each give 10000 µs.
    orders.push_back(with_offsets({0, 100, i * 1000, answer, std::nullopt, std::nullopt}));
  }
  orders.push_back(with_offsets({std::nullopt, 0, 500, std::nullopt, std::nullopt, std::nullopt}));  // no key
  // The wire offset of 50 lies after the key at 0 but before the command at 100. The order
  // therefore adds a 50 µs sample to key→wire and nothing to command→wire.
  orders.push_back(with_offsets({0, 100, 50, std::nullopt, std::nullopt, std::nullopt}));  // wire before command
  auto figures = span_figures(orders);
  // A span gets an entry even when no order reached both of its stages; its count is then 0 and
  // its figures are empty.
  ASSERT_EQ(figures.size(), latency_spans().size());
  auto find = [&](const std::string& label) {
    for (auto& f : figures) {
      if (f.label == label) return f;
    }
    // An unknown label is recorded as a failure without ending the test, and the empty figures let
    // the remaining checks run.
    ADD_FAILURE() << label;
    return SpanFigures{};
  };
  SpanFigures key_wire = find("key→wire");
  // The 101 samples are 50 µs followed by 1 to 100 ms. In sorted order, counting from 0, position
  // 50 is 50 ms and position 99 is 99 ms, which are the median and the p99.
  EXPECT_EQ(key_wire.count, 101u);
  EXPECT_EQ(key_wire.median_us, 50'000);
  EXPECT_EQ(key_wire.p99_us, 99'000);
  EXPECT_EQ(key_wire.max_us, 100'000);
  SpanFigures command_wire = find("command→wire");
  EXPECT_EQ(command_wire.count, 101u) << "the backwards span is left out, the keyless order counts";
  SpanFigures wire_answer = find("wire→answer");
  EXPECT_EQ(wire_answer.count, 50u);
  EXPECT_EQ(wire_answer.median_us, 10'000);
  SpanFigures fill = find("answer→fill");
  EXPECT_EQ(fill.count, 0u);
  EXPECT_FALSE(fill.median_us);
  EXPECT_FALSE(fill.max_us);
}

TEST(LatencyFigures, DurationTexts) {
  struct Case {
    int64_t us;
    const char* text;
  };
  // Small millisecond values keep one decimal (1840 gives 1.8) and larger ones none (310400 gives
  // 310). 2.4 s is still written in milliseconds, while 12.3 s is written in seconds.
  for (const Case& c : {Case{85, "85 µs"}, Case{1'840, "1.8 ms"}, Case{42'000, "42 ms"}, Case{310'400, "310 ms"},
                        Case{2'400'000, "2400 ms"}, Case{12'300'000, "12.3 s"}}) {
    EXPECT_EQ(duration_text(c.us), c.text) << c.us;
  }
}

}  // namespace
}  // namespace orvane
