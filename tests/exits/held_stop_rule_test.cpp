// The held stop's rule (gui/held_stops.h) as a table of looks, and its
// journal's round trip.
#include "gui/held_stops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/held_stop_keeper.h"
#include "gui/journal/held_stop_journal.h"
#include "tests/support/temp_dir.h"

namespace orvane::gui {
namespace {

// An entry of 10 shares whose version has filled `filled` at `average`.
Order entry(double filled, std::optional<double> average, const std::string& status) {
  Order o;
  // The same chain id that held() gives its stop, which ties the order to it.
  o.order_chain_id = "E1";
  o.quantity = 10;
  o.filled_quantity = filled;
  o.average_price = average;
  o.status = status;
  return o;
}

PriceQuote quote(std::optional<double> bid, std::optional<double> ask) {
  PriceQuote q;
  q.symbol = "AAPL";
  q.bid = bid;
  q.ask = ask;
  return q;
}

// An empty order means the entry is not listed, an empty position that none is reported, and an
// empty quote that no price has come. The position is signed, negative for a short.
StopLook look(std::optional<Order> e, std::optional<double> position, std::optional<PriceQuote> q = std::nullopt) {
  return {std::move(e), position, std::move(q)};
}

// With these offsets a buy filled at 100.00 has its stop at 99.50 and its take-profit at 101.00,
// and a sell filled at 50.00 has them at 50.50 and 49.00. The ids in targets_sent stand for
// take-profits already placed.
HeldStop held(OrderSide side, std::vector<std::string> targets_sent = {}) {
  HeldStop s;
  s.id = "hs-1";
  s.symbol = "AAPL";
  s.entry_side = side;
  s.entry_chain_id = "E1";
  s.stop_offset = 0.5;
  s.target_offset = 1.0;
  s.target_chain_ids = std::move(targets_sent);
  return s;
}

TEST(HeldStopRule, LooksInTurn) {
  // The entry is for 10 shares, so anything less is still WORKING.
  const auto filled = [](double q, double px = 100.0) { return entry(q, px, q >= 10 ? "FILLED" : "WORKING"); };
  // The looks go one after another to the same stop. Phase and stop price are what is left after
  // the last look, while the sizes gather over all of them.
  struct Case {
    const char* name;
    HeldStop stop;
    std::vector<StopLook> looks;
    HeldStopPhase phase;
    // Empty as long as no fill with a price has been seen, since the stop is measured from the
    // fill.
    std::optional<double> stop_price;
    std::vector<double> targets;  // take-profit sizes asked for, look by look
    std::vector<double> closes;   // closing market sizes asked for
    // The loop does not record the take-profits asked for, so this is true just in the cases that
    // begin with T1 already sent.
    bool cancel_targets;
  };
  // In the first case a fill at 100.00 puts the stop at 99.50: a bid of 99.60 leaves it armed,
  // 99.50 fires it because touching is enough, and 99.00 asks for no second close. In the partial
  // fill, 4 and then 10 filled ask for take-profits of 4 and 6, and one close of 10. A missing
  // position cancels the stop only if a position was seen before; if none ever was, the stop still
  // fires.
  const Case cases[] = {
      {"a long's fill arms it below the fill, the bid through the stop closes once",
       held(OrderSide::Buy),
       {look(filled(10), 10.0, quote(99.60, 99.62)), look(filled(10), 10.0, quote(99.50, 99.52)),
        look(filled(10), 10.0, quote(99.00, 99.02))},
       HeldStopPhase::Fired, 99.50, {10}, {10}, false},
      {"a short's ask at the stop closes it", held(OrderSide::Sell),
       {look(entry(5, 50.0, "FILLED"), -5.0, quote(50.40, 50.50))}, HeldStopPhase::Fired, 50.50, {}, {5}, false},
      {"a short ignores the bid crossing", held(OrderSide::Sell),
       {look(entry(5, 50.0, "FILLED"), -5.0, quote(51.00, 50.40))}, HeldStopPhase::Armed, 50.50, {5}, {}, false},
      {"a partial fill is covered as it grows, each part with its take-profit", held(OrderSide::Buy),
       {look(filled(4), 4.0, quote(100.1, 100.2)), look(filled(10), 10.0, quote(100.1, 100.2)),
        look(filled(10), 10.0, quote(99.4, 99.5))},
       HeldStopPhase::Fired, 99.50, {4, 6}, {10}, false},
      {"the close is no more than the position still held", held(OrderSide::Buy, {"T1"}),
       {look(filled(10), 10.0), look(filled(10), 6.0, quote(99.0, 99.1))}, HeldStopPhase::Fired, 99.50, {10}, {6},
       true},
      {"a position gone flat by other means cancels the stop and its take-profits", held(OrderSide::Buy, {"T1"}),
       {look(filled(10), 10.0), look(filled(10), std::nullopt, quote(99.0, 99.1))}, HeldStopPhase::Cancelled, 99.50,
       {10}, {}, true},
      {"a reversed position cancels it too", held(OrderSide::Buy),
       {look(filled(10), 10.0), look(filled(10), -3.0, quote(99.0, 99.1))}, HeldStopPhase::Cancelled, 99.50, {10}, {},
       false},
      {"a fill reported before its position still fires", held(OrderSide::Buy),
       {look(filled(10), std::nullopt), look(filled(10), std::nullopt, quote(99.2, 99.3))}, HeldStopPhase::Fired,
       99.50, {10}, {10}, false},
      {"an entry cancelled unfilled ends the stop", held(OrderSide::Buy),
       {look(entry(0, std::nullopt, "CANCELLED"), std::nullopt, quote(1.0, 1.1))}, HeldStopPhase::Cancelled,
       std::nullopt, {}, {}, false},
      {"an unfilled entry's stop ignores the quotes", held(OrderSide::Buy),
       {look(entry(0, std::nullopt, "WORKING"), std::nullopt, quote(1.0, 1.1))}, HeldStopPhase::Waiting, std::nullopt,
       {}, {}, false},
      {"a fill without a price waits for one", held(OrderSide::Buy),
       {look(entry(10, std::nullopt, "FILLED"), 10.0, quote(1.0, 1.1))}, HeldStopPhase::Waiting, std::nullopt, {}, {},
       false},
      {"crossed at the first fill: closed at once, no take-profit for it", held(OrderSide::Buy),
       {look(filled(10), 10.0, quote(99.40, 99.45))}, HeldStopPhase::Fired, 99.50, {}, {10}, false},
      {"an entry not listed changes nothing", held(OrderSide::Buy), {look(std::nullopt, 10.0, quote(1.0, 1.1))},
       HeldStopPhase::Waiting, std::nullopt, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because step changes the stop it is given and the table is const.
    HeldStop stop = c.stop;
    std::vector<double> targets;
    std::vector<double> closes;
    bool cancel = false;
    for (const StopLook& l : c.looks) {
      StopSteps steps = step(stop, l);
      // No take-profit is told by a size of zero, no close by an empty optional.
      if (steps.target_quantity > 0) targets.push_back(steps.target_quantity);
      if (steps.close_quantity) closes.push_back(*steps.close_quantity);
      // One look asking for the cancel is enough, whatever later looks say.
      cancel = cancel || steps.cancel_targets;
    }
    EXPECT_EQ(stop.phase, c.phase);
    EXPECT_EQ(stop.stop_price, c.stop_price);
    EXPECT_EQ(targets, c.targets);
    EXPECT_EQ(closes, c.closes);
    EXPECT_EQ(cancel, c.cancel_targets);
  }
}

TEST(HeldStopRule, PricesInWholeCentsFromTheAverageFill) {
  HeldStop stop = held(OrderSide::Sell);
  stop.stop_offset = 0.333;
  stop.target_offset = 0.125;
  // The short's stop is 191.537 + 0.333 = 191.870, kept as 191.87, and its take-profit is 191.537
  // - 0.125 = 191.412, kept as 191.41.
  step(stop, look(entry(10, 191.537, "FILLED"), -10.0));
  EXPECT_EQ(stop.stop_price, 191.87);
  EXPECT_EQ(stop.target_price, 191.41);
  EXPECT_EQ(held_stop_json(stop)["text"], "stop 191.87 held by this window");
  // Before a fill there is no price to name, so the text gives the distance instead.
  EXPECT_EQ(held_stop_json(held(OrderSide::Buy))["text"], "stop 0.50 below the fill, held by this window");
  // The side shown is that of the closing order, so a sell entry reads BUY.
  EXPECT_EQ(held_stop_json(held(OrderSide::Sell))["side"], "BUY");
}

TEST(HeldStopJournal, ActiveStopsOfTheBrokerComeBackWhole) {
  orvane::testing::TempDir dir;
  // The folder sub does not exist yet, so opening the journal has to create it.
  const auto path = dir.path() / "sub" / "orders.db";
  HeldStop armed = held(OrderSide::Sell, {"T1", "T2"});
  armed.broker = "dxtrade";
  armed.account = "ACC-1";
  armed.phase = HeldStopPhase::Armed;
  armed.filled = 7;
  armed.stop_price = 50.5;
  armed.target_price = 49.0;
  armed.position_seen = true;
  // Copied once armed is complete, so apart from its id this stop differs only in its phase, and
  // the next one only in its broker. Each therefore tests one filter of load_active.
  HeldStop fired = armed;
  fired.id = "hs-2";
  fired.phase = HeldStopPhase::Fired;
  HeldStop other_broker = armed;
  other_broker.id = "hs-3";
  other_broker.broker = "ibkr";
  {
    // This journal goes out of scope before the second one opens, so what is loaded was read from
    // the file.
    auto journal = HeldStopJournal::open(path);
    ASSERT_TRUE(journal.ok()) << journal.error().text();
    for (const HeldStop& s : {armed, fired, other_broker}) ASSERT_TRUE((*journal)->save(s).ok());
  }
  auto journal = HeldStopJournal::open(path);
  ASSERT_TRUE(journal.ok());
  auto loaded = (*journal)->load_active("dxtrade");
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  // The fired stop is finished and the third belongs to ibkr, which leaves one.
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ(loaded->front(), armed);
}

TEST(HeldStopKeeper, ACancelOrAnEndIsWrittenSoItNeverComesBack) {
  orvane::testing::TempDir dir;
  const auto path = dir.path() / "orders.db";
  HeldStopKeeper keeper;
  ASSERT_TRUE(keeper.open(path, "dxtrade").ok());
  for (const char* id : {"hs-a", "hs-b", "hs-c"}) {
    HeldStop s = held(OrderSide::Buy);
    s.id = id;
    s.broker = "dxtrade";
    // The std::string makes this compare the text; two char pointers would compare addresses.
    s.account = id == std::string("hs-c") ? "OTHER" : "ACC-1";
    keeper.add(s);
  }
  EXPECT_TRUE(keeper.cancel("hs-a").ok());
  // A cancelled stop is no longer active, so its id is unknown the second time.
  EXPECT_EQ(keeper.cancel("hs-a").error().text(), "No held stop hs-a");
  bool changed = false;
  // hs-b's entry ended unfilled; hs-c belongs to an account not current.
  auto work = keeper.step_all(
      [](const std::vector<HeldStop>& active) {
        StateView view{"ACC-1", {}};
        // hs-c gets the same look, one that would end it, and has to survive only because its
        // account is not the view's ACC-1.
        for (const HeldStop& s : active) view.looks[s.id] = look(entry(0, std::nullopt, "CANCELLED"), {});
        return std::optional<StateView>(view);
      },
      changed);
  EXPECT_TRUE(changed);
  // An entry that filled nothing leaves no shares to close and no take-profit to cancel.
  EXPECT_TRUE(work.empty());
  ASSERT_EQ(keeper.active().size(), 1u);
  EXPECT_EQ(keeper.active().front().id, "hs-c");

  // The first keeper is still alive here, so the cancel and the end must have been written when
  // they happened, not when it is destroyed.
  HeldStopKeeper restarted;
  ASSERT_TRUE(restarted.open(path, "dxtrade").ok());
  ASSERT_EQ(restarted.active().size(), 1u);
  EXPECT_EQ(restarted.active().front().id, "hs-c");
}

}  // namespace
}  // namespace orvane::gui
