// Conversions from TWS records to the broker-neutral records.
#include "core/ibkr/conversions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/ibkr/handle.h"
#include "core/ibkr/snapshots.h"
#include "core/ibkr/streamer.h"

namespace orvane::ibkr {
namespace {

using namespace std::chrono_literals;

TEST(AccountFromIbkr, PaperExactlyForDuPrefix) {
  struct Case {
    const char* id;
    bool paper;
  };
  // The prefix is matched at the very start and with its case: du123 and XDU1 do not count, DFU12
  // does not either, and a bare DU does.
  for (const Case& c : {Case{"DU1234567", true}, Case{"U7654321", false}, Case{"du123", false},
                        Case{"DFU12", false}, Case{"XDU1", false}, Case{"DU", true}}) {
    SCOPED_TRACE(c.id);
    const Account a = account_from_ibkr(c.id);
    EXPECT_EQ(a.id, c.id);
    EXPECT_EQ(a.account_code, std::optional<std::string>(c.id));
    // The currency is USD for each id here, as the conversion gets nothing but the id.
    EXPECT_EQ(a.currency, std::optional<std::string>("USD"));
    EXPECT_EQ(a.paper_money, std::optional<bool>(c.paper));
    EXPECT_FALSE(a.cash_type.has_value());
    EXPECT_FALSE(a.trade_asset_types.has_value());
  }
}

TEST(NormalizeOrderStatus, MapsEveryTwsStatus) {
  // A status without a mapping is put in upper case and passed on: PendingCancel becomes
  // PENDINGCANCEL. The lookup minds case, so submitted ends as SUBMITTED and not as WORKING, and
  // an empty status stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"ApiPending", "PENDING"},   {"PendingSubmit", "PENDING"},      {"PreSubmitted", "PENDING"},
      {"Submitted", "WORKING"},    {"Filled", "FILLED"},              {"Cancelled", "CANCELLED"},
      {"ApiCancelled", "CANCELLED"}, {"Inactive", "REJECTED"},       {"PendingCancel", "PENDINGCANCEL"},
      {"submitted", "SUBMITTED"},  {"", ""},
  };
  for (const auto& [tws, expected] : cases) EXPECT_EQ(normalize_order_status(tws), expected) << tws;
}

TEST(OrderTypeAndTif, MappedLikeThePage) {
  EXPECT_EQ(order_type_from_ibkr("MKT"), "MARKET");
  EXPECT_EQ(order_type_from_ibkr("LMT"), "LIMIT");
  EXPECT_EQ(order_type_from_ibkr("STP"), "STOP");
  EXPECT_EQ(order_type_from_ibkr("STP LMT"), "STOP_LIMIT");
  // An order type without a mapping passes through unchanged, whereas an unknown time in force
  // below falls back to DAY.
  EXPECT_EQ(order_type_from_ibkr("TRAIL"), "TRAIL");
  // OPG, FOK and the empty string all become DAY, so the original value cannot be recovered from
  // the converted order.
  const std::pair<const char*, const char*> tifs[] = {{"GTC", "GTC"}, {"IOC", "IOC"}, {"GTD", "GTD"},
                                                      {"DAY", "DAY"}, {"OPG", "DAY"}, {"FOK", "DAY"},
                                                      {"", "DAY"}};
  for (const auto& [tws, expected] : tifs) EXPECT_EQ(tif_from_ibkr(tws), expected) << tws;
}

TEST(SecurityTypeName, KnownCodesAndOther) {
  // An unknown code is kept inside Other("..."), quotes included. Matching minds case, so stk
  // lands there as well, and so does an empty code.
  const std::pair<const char*, const char*> cases[] = {
      {"STK", "Stock"},       {"OPT", "Option"},        {"FUT", "Future"},         {"IND", "Index"},
      {"FOP", "FuturesOption"}, {"CASH", "ForexPair"},  {"BAG", "Spread"},         {"WAR", "Warrant"},
      {"CMDTY", "Commodity"}, {"FUND", "MutualFund"},   {"CRYPTO", "Crypto"},      {"CFD", "CFD"},
      {"BOND", "Bond"},       {"NEWS", "News"},         {"IOPT", "Other(\"IOPT\")"}, {"", "Other(\"\")"},
      {"stk", "Other(\"stk\")"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(security_type_name(code), name) << code;
}

// Builds a report for 100 AAPL in account DU1. The state argument is the order's own state, which
// a separate status report may override; perm_id is left for the test to set.
tws::OpenOrder open_order(std::int32_t id, const std::string& action, const std::string& type,
                          std::optional<double> limit, const std::string& tif, const std::string& state) {
  tws::OpenOrder r;
  r.contract.symbol = "AAPL";
  r.contract.con_id = 265598;
  r.order.order_id = id;
  r.order.account = "DU1";
  r.order.action = action;
  r.order.order_type = type;
  r.order.lmt_price = limit;
  r.order.tif = tif;
  r.order.total_quantity = 100;
  r.state.status = state;
  return r;
}

TEST(OrderFromIbkr, WithoutStatusReportUsesTheOrderState) {
  const Order o = order_from_ibkr(open_order(42, "BUY", "LMT", 150.25, "GTC", "PreSubmitted"), std::nullopt);
  EXPECT_EQ(o.account, std::optional<std::string>("DU1"));
  EXPECT_EQ(o.order_id, std::optional<std::string>("42"));
  // With a real order id the chain id is the same text as the order id.
  EXPECT_EQ(o.order_chain_id, std::optional<std::string>("42"));
  EXPECT_EQ(o.instrument, std::optional<std::string>("AAPL"));
  EXPECT_EQ(o.side, std::optional<std::string>("BUY"));
  EXPECT_EQ(o.order_type, std::optional<std::string>("LIMIT"));
  EXPECT_EQ(o.tif, std::optional<std::string>("GTC"));
  EXPECT_EQ(o.time_in_force, std::optional<std::string>("GTC"));
  EXPECT_EQ(o.status, std::optional<std::string>("PENDING"));
  EXPECT_EQ(o.quantity, std::optional<double>(100));
  EXPECT_EQ(o.limit_price, std::optional<double>(150.25));
  // Without a status report the fill figures are absent, not 0, so unknown cannot be mistaken for
  // nothing filled.
  EXPECT_FALSE(o.filled_quantity.has_value());
  EXPECT_FALSE(o.remaining_quantity.has_value());
  EXPECT_FALSE(o.average_price.has_value());
  EXPECT_FALSE(o.order_code.has_value());
  EXPECT_FALSE(o.final_status.has_value());
  EXPECT_FALSE(o.legs.has_value());
}

// Orders entered in TWS all carry order id 0: their key comes from permId,
// while orderId stays what the gateway reported.
TEST(OrderFromIbkr, OrdersEnteredOutsideTheApiAreKeyedByPermId) {
  struct Case {
    std::int32_t id;
    std::int64_t perm;
    const char* chain;
  } cases[] = {{0, 9001, "perm-9001"}, {0, 9002, "perm-9002"}, {42, 9003, "42"}, {0, 0, "0"}};
  for (const Case& c : cases) {
    auto report = open_order(c.id, "BUY", "LMT", 1.0, "DAY", "Submitted");
    report.order.perm_id = c.perm;
    const Order o = order_from_ibkr(report, std::nullopt);
    // The first two orders both report "0" here and can be told apart by the chain id alone:
    // perm-9001 and perm-9002.
    EXPECT_EQ(o.order_id, std::optional<std::string>(std::to_string(c.id))) << c.chain;
    EXPECT_EQ(o.order_chain_id, std::optional<std::string>(c.chain));
    // Only the key made from a permId counts as an outside order. An order with neither id keeps
    // the key "0" and does not.
    EXPECT_EQ(is_outside_order_key(c.chain), c.id == 0 && c.perm != 0) << c.chain;
  }
}

TEST(OrderFromIbkr, StatusReportWinsAndCarriesFills) {
  tws::OrderStatus s;
  s.order_id = 7;
  s.status = "Filled";
  s.filled = 60;
  s.remaining = 40;
  s.avg_fill_price = 10.5;
  // The order state says Submitted and the report says Filled; the report must win. SSHORT is
  // folded into SELL, so the short sale no longer shows in the converted side.
  const Order o = order_from_ibkr(open_order(7, "SSHORT", "MKT", std::nullopt, "OPG", "Submitted"), s);
  EXPECT_EQ(o.side, std::optional<std::string>("SELL"));
  EXPECT_EQ(o.order_type, std::optional<std::string>("MARKET"));
  EXPECT_EQ(o.tif, std::optional<std::string>("DAY"));
  EXPECT_EQ(o.status, std::optional<std::string>("FILLED"));
  EXPECT_FALSE(o.limit_price.has_value());
  // Fill figures are copied as reported: 60 filled and 40 remaining stand next to FILLED without
  // being reconciled.
  EXPECT_EQ(o.filled_quantity, std::optional<double>(60));
  EXPECT_EQ(o.remaining_quantity, std::optional<double>(40));
  EXPECT_EQ(o.average_price, std::optional<double>(10.5));

  // An average of 0 stands for no price yet and becomes absent, so it cannot be read as a fill at
  // 0.00.
  s.avg_fill_price = 0;  // nothing filled yet
  EXPECT_FALSE(order_from_ibkr(open_order(7, "BUY", "MKT", std::nullopt, "DAY", "Submitted"), s)
                   .average_price.has_value());
}

// The gateway reports a limit of 0 on orders without one; the page would
// show it as a 0.00 limit.
TEST(OrderFromIbkr, AFinalStatusMarksTheOrderFinal) {
  struct Case {
    const char* name;
    const char* order_state;
    std::optional<const char*> reported;  // the status report's status, when one is known
    std::optional<bool> final_status;
  } cases[] = {
      {"working", "Submitted", std::nullopt, std::nullopt},
      {"pending cancel", "Submitted", "PendingCancel", std::nullopt},
      {"filled by the report", "Submitted", "Filled", true},
      {"cancelled in the order state", "Cancelled", std::nullopt, true},
      {"cancelled by the API", "Submitted", "ApiCancelled", true},
      {"inactive is rejected", "Inactive", std::nullopt, true},
      {"a report of work wins over a final order state", "Filled", "Submitted", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<tws::OrderStatus> status;
    // Without a reported status the optional stays empty, which is how order_from_ibkr is told to
    // use the order state.
    if (c.reported) {
      status.emplace();
      status->order_id = 5;
      status->status = *c.reported;
    }
    const Order o = order_from_ibkr(open_order(5, "BUY", "LMT", 1.0, "DAY", c.order_state), status);
    // An order that is not final has no value here rather than false. In the last case Submitted
    // in the report beats Filled in the order state, so the order still counts as open.
    EXPECT_EQ(o.final_status, c.final_status) << c.name;
    // is_final must agree with the field in each case, so callers may use either one.
    EXPECT_EQ(is_final(o), c.final_status.has_value()) << c.name;
  }
}

TEST(OrderFromIbkr, OnlyTypesPricedByALimitHaveALimitPrice) {
  struct Case {
    const char* type;
    std::optional<double> reported;
    std::optional<double> limit;
  };
  // LMT, STP LMT and LOC keep their price; MKT, STP and MOC lose the 0 they report. MKT without a
  // reported price gives the same result as MKT with 0.
  for (const Case& c : {Case{"LMT", 150.25, 150.25}, Case{"STP LMT", 9.5, 9.5}, Case{"MKT", 0.0, std::nullopt},
                        Case{"MKT", std::nullopt, std::nullopt}, Case{"STP", 0.0, std::nullopt},
                        Case{"MOC", 0.0, std::nullopt}, Case{"LOC", 20.0, 20.0}}) {
    EXPECT_EQ(order_from_ibkr(open_order(1, "BUY", c.type, c.reported, "DAY", "Submitted"), std::nullopt).limit_price,
              c.limit)
        << c.type;
  }
}

TEST(OrderFromIbkr, TimesAreWhenTheOrderWasFirstSeenAndLastExecuted) {
  const auto report = open_order(3, "BUY", "LMT", 1.0, "DAY", "Submitted");
  // Without a sighting the times stay empty; the conversion does not fill in the current time by
  // itself.
  const Order unseen = order_from_ibkr(report, std::nullopt);
  EXPECT_FALSE(unseen.issue_time.has_value());
  EXPECT_FALSE(unseen.transaction_time.has_value());

  OrderSightings sightings;
  // Records the time on the first call for a key and returns what is known about that order.
  const OrderSeen first = sightings.seen("3", 1'709'303'400'000);  // 2024-03-01 14:30:00 UTC
  EXPECT_EQ(order_from_ibkr(report, std::nullopt, first).issue_time, std::optional<std::string>("2024-03-01T14:30:00Z"));
  EXPECT_FALSE(order_from_ibkr(report, std::nullopt, first).transaction_time.has_value());

  // 65.5 seconds after the first sighting. The half second is cut off, not rounded, so 14:30:00
  // becomes 14:31:05.
  sightings.executed("3", 1'709'303'465'500);
  // Seen again 599 seconds after the first time. The later time must not replace the first, while
  // the returned record now also carries the execution.
  const Order filled = order_from_ibkr(report, std::nullopt, sightings.seen("3", 1'709'303'999'000));
  EXPECT_EQ(filled.issue_time, std::optional<std::string>("2024-03-01T14:30:00Z")) << "the first sighting stays";
  EXPECT_EQ(filled.transaction_time, std::optional<std::string>("2024-03-01T14:31:05Z"));
}

// The refresh's snapshot and the order stream share one record: an order
// keeps the time it was first seen by either.
TEST(OrderFromIbkr, ASnapshotKeepsTheTimeTheStreamFirstSawAnOrderAt) {
  // The test fills this queue itself, so the stream body runs without a gateway or a client.
  auto queue = std::make_shared<tws::StreamQueue<tws::OrderUpdate>>();
  tws::Subscription<tws::OrderUpdate> updates(queue, nullptr, std::nullopt);
  auto shutdown = std::make_shared<std::atomic<bool>>(false);
  IbkrHandle handle(nullptr, "DU1", shutdown);
  auto [tx, rx] = make_channel<BrokerEvent>();
  auto report = open_order(8, "BUY", "MKT", 0.0, "DAY", "Submitted");
  tws::Execution execution;
  execution.order_id = 8;
  tws::OrderStatus status;
  status.order_id = 8;
  status.status = "Filled";
  status.filled = 100;
  queue->push(report);
  queue->push(execution);  // sends nothing: its time goes with the status after it
  queue->push(status);

  // The stream body keeps running until shutdown is set, polling every 10 ms, so it needs a thread
  // of its own.
  std::thread body([&] { stream_order_updates(updates, handle, tx, *shutdown, 10ms); });
  BrokerEvent e;
  // Three messages were queued but two events come out: one for the order and one for the status
  // that follows the execution.
  ASSERT_EQ(rx.recv_timeout(2000ms, e), RecvStatus::Value);
  const Order opened = std::get<event::Orders>(e).orders.at(0);
  ASSERT_EQ(rx.recv_timeout(2000ms, e), RecvStatus::Value);
  // The event for the status carries the whole order again, built from the report seen earlier,
  // which is why its issue time can be compared.
  const Order filled = std::get<event::Orders>(e).orders.at(0);
  // Must be set before the join, or the stream body would go on polling and the join would not
  // return.
  shutdown->store(true);
  body.join();

  ASSERT_TRUE(opened.issue_time.has_value());
  EXPECT_FALSE(opened.transaction_time.has_value());
  EXPECT_FALSE(opened.limit_price.has_value());
  EXPECT_EQ(filled.issue_time, opened.issue_time);
  EXPECT_TRUE(filled.transaction_time.has_value());

  // Uses the handle's own record of sightings, with a clock one hour ahead (3,600,000 ms). A
  // snapshot that stamped its own time would show up even though the texts are exact to the second
  // only.
  OpenOrderSnapshot later(handle.order_sightings(), now_epoch_ms() + 3'600'000);
  later.add(report);
  later.add(open_order(9, "SELL", "LMT", 2.0, "DAY", "Submitted"));
  const auto listed = later.take();
  EXPECT_EQ(listed.at(0).issue_time, opened.issue_time);
  // Order 9 was not in the stream, so it takes the snapshot's later time.
  EXPECT_NE(listed.at(1).issue_time, opened.issue_time) << "an order seen first now";
}

TEST(PositionFromIbkr, ShortPositionCostIsPositive) {
  tws::PositionReport r;
  r.account = "DU1";
  r.contract.con_id = 8314;
  r.contract.symbol = "IBM";
  r.position = -200;
  r.avg_cost = 10.50;
  const Position p = position_from_ibkr(r);
  EXPECT_EQ(p.uid, std::optional<std::string>("DU1-8314"));
  EXPECT_EQ(p.account_id, std::optional<std::string>("DU1"));
  ASSERT_TRUE(p.position_key.has_value());
  EXPECT_EQ(p.position_key->instrument_id, std::optional<std::string>("8314"));
  EXPECT_EQ(p.position_key->position_code, std::optional<std::string>("IBM"));
  EXPECT_EQ(p.symbol, std::optional<std::string>("IBM"));
  EXPECT_EQ(p.quantity, std::optional<double>(-200));
  // The size of the position times the average cost, 200 * 10.50; the sign stays in the quantity.
  EXPECT_EQ(p.cost, std::optional<double>(2100));
  EXPECT_EQ(p.cost_basis, std::optional<double>(10.50));
  // The position report has no figure for these, so they are left absent.
  EXPECT_FALSE(p.open_cost.has_value());
  EXPECT_FALSE(p.time.has_value());
}

TEST(MetricsFromSummary, FillsTheTaggedFieldsOnly) {
  // Each tag has a value of its own, so two fields filled from each other's tags would fail the
  // checks below.
  const std::map<std::string, double> values = {
      {"AvailableFunds", 1}, {"UnrealizedPnL", 2},  {"EquityWithLoanValue", 3}, {"InitMarginReq", 4},
      {"MaintMarginReq", 5}, {"NetLiquidation", 6}, {"TotalCashValue", 7},      {"BuyingPower", 8},
      {"RealizedPnL", 9},    {"SettledCash", 10},   {"Cushion", 11},
  };
  const AccountMetrics m = metrics_from_summary(values);
  EXPECT_EQ(m.available_funds, std::optional<double>(1));
  EXPECT_EQ(m.open_pl, std::optional<double>(2));
  EXPECT_EQ(m.equity, std::optional<double>(3));
  EXPECT_EQ(m.initial_margin, std::optional<double>(4));
  EXPECT_EQ(m.maintenance_margin, std::optional<double>(5));
  EXPECT_EQ(m.net_liquidation, std::optional<double>(6));
  EXPECT_EQ(m.cash_without_loan, std::optional<double>(7));
  EXPECT_EQ(m.stock_buying_power, std::optional<double>(8));
  EXPECT_EQ(m.day_closed_pl, std::optional<double>(9));
  // SettledCash was given as 10 and is still not used; the day figures have no tag in the summary
  // either.
  EXPECT_FALSE(m.settled_funds.has_value());
  EXPECT_FALSE(m.day_net_pl.has_value());
  EXPECT_FALSE(m.day_open_pl.has_value());
  // A tag that is not in the map leaves its field absent instead of 0.
  EXPECT_FALSE(metrics_from_summary({}).net_liquidation.has_value());
}

TEST(SymbolSuggestFromIbkr, EmptyDescriptionIsAbsent) {
  tws::ContractDescription d;
  d.contract.con_id = 265598;
  d.contract.symbol = "AAPL";
  d.contract.sec_type = "STK";
  d.contract.description = "APPLE INC";
  SymbolSuggest s = symbol_suggest_from_ibkr(d);
  EXPECT_EQ(s.id, std::optional<std::string>("265598"));
  EXPECT_EQ(s.symbol, std::optional<std::string>("AAPL"));
  EXPECT_EQ(s.description, std::optional<std::string>("APPLE INC"));
  EXPECT_EQ(s.instrument_type, std::optional<std::string>("Stock"));
  // The same record with its description cleared: an empty text must come out as absent, not as an
  // empty string.
  d.contract.description.clear();
  d.contract.sec_type = "WAR";
  s = symbol_suggest_from_ibkr(d);
  EXPECT_FALSE(s.description.has_value());
  EXPECT_EQ(s.instrument_type, std::optional<std::string>("Warrant"));
}

TEST(InstrumentFromIbkr, MultiplierTickHoursAndDescription) {
  struct Case {
    const char* multiplier;
    std::optional<double> expected;
  };
  // The multiplier arrives as text. Empty or unreadable text gives no value, and nan needs a check
  // of its own because number parsers commonly accept it as a double.
  for (const Case& c : {Case{"", std::nullopt}, Case{"100", 100.0}, Case{"0.5", 0.5}, Case{"abc", std::nullopt},
                        Case{"nan", std::nullopt}}) {
    SCOPED_TRACE(c.multiplier);
    tws::ContractDetails d;
    d.contract.multiplier = c.multiplier;
    EXPECT_EQ(instrument_from_ibkr(d).multiplier, c.expected);
  }

  tws::ContractDetails d;
  d.contract.con_id = 265598;
  d.contract.symbol = "AAPL";
  d.contract.sec_type = "STK";
  d.contract.currency = "USD";
  d.long_name = "APPLE INC";
  d.min_tick = 0.01;
  // Days are separated by a bare semicolon; the conversion adds a space after each one and leaves
  // the days themselves untouched, CLOSED included.
  d.trading_hours = "20250102:0400-20250102:2000;20250103:0400-20250103:2000;20250104:CLOSED";
  Instrument i = instrument_from_ibkr(d);
  EXPECT_EQ(i.id, std::optional<std::string>("265598"));
  EXPECT_EQ(i.symbol, std::optional<std::string>("AAPL"));
  EXPECT_EQ(i.description, std::optional<std::string>("APPLE INC"));  // the contract has none
  EXPECT_EQ(i.instrument_type, std::optional<std::string>("Stock"));
  EXPECT_EQ(i.currency, std::optional<std::string>("USD"));
  EXPECT_EQ(i.price_increment, std::optional<double>(0.01));
  EXPECT_EQ(i.trading_hours,
            std::optional<std::string>("20250102:0400-20250102:2000; 20250103:0400-20250103:2000; 20250104:CLOSED"));
  EXPECT_FALSE(i.lot_size.has_value());
  EXPECT_FALSE(i.open.has_value());
  EXPECT_FALSE(i.additional_fields.has_value());

  // long_name is still set, so the check below shows that the contract's own description takes
  // precedence over it.
  d.contract.description = "Apple";
  // A tick of 0 means that none is known and must come out as absent; a caller rounding to it
  // would divide by zero.
  d.min_tick = 0;
  d.trading_hours.clear();
  i = instrument_from_ibkr(d);
  EXPECT_EQ(i.description, std::optional<std::string>("Apple"));
  EXPECT_FALSE(i.price_increment.has_value());
  EXPECT_FALSE(i.trading_hours.has_value());
}

TEST(OpenOrderSnapshot, StatusBeforeItsOrderIsUsedStatusAfterIsNot) {
  tws::OrderStatus early;
  early.order_id = 1;
  early.status = "Submitted";
  early.filled = 10;
  early.remaining = 90;
  tws::OrderStatus late;
  late.order_id = 2;
  late.status = "Filled";
  late.filled = 100;

  OpenOrderSnapshot snapshot;
  // The order of these four calls is the point of the test. A status is held by order id until its
  // order is added, and the order is converted at that moment.
  snapshot.add(early);
  snapshot.add(open_order(1, "BUY", "LMT", 1.0, "DAY", "PreSubmitted"));
  snapshot.add(open_order(2, "SELL", "LMT", 2.0, "DAY", "PreSubmitted"));
  snapshot.add(late);
  const auto orders = snapshot.take();
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0].status, std::optional<std::string>("WORKING"));
  EXPECT_EQ(orders[0].filled_quantity, std::optional<double>(10));
  // The late Filled report changes nothing: order 2 keeps PENDING from its own PreSubmitted state
  // and has no fill figures.
  EXPECT_EQ(orders[1].status, std::optional<std::string>("PENDING"));
  EXPECT_FALSE(orders[1].filled_quantity.has_value());
}

TEST(OpenOrderSnapshot, RepeatedOrderIdsAreAllListed) {
  // Orders entered by hand in TWS all carry id 0.
  OpenOrderSnapshot snapshot;
  snapshot.add(open_order(0, "BUY", "LMT", 1.0, "DAY", "Submitted"));
  snapshot.add(open_order(0, "SELL", "LMT", 2.0, "DAY", "Submitted"));
  // Orders are kept as a list and not keyed by id, so the second order with id 0 does not replace
  // the first.
  EXPECT_EQ(snapshot.take().size(), 2u);
}

}  // namespace
}  // namespace orvane::ibkr
