/*
 * Turns the simulator's records into flat lists of text fields. Clients read these fields by
 * position, so a field that is added, dropped or moved shifts the meaning of what follows it. The
 * comparisons with sv decide which fields a connection gets, and values the simulator does not
 * model are filled with empty text, zeros or the unset sentinels to hold their places. An open
 * order is assembled from several helpers that append to the same message; the other messages are
 * built in a single function.
 */
#include "tools/ibgw-sim/messages.h"

#include <cmath>

#include "tools/ibgw-sim/versions.h"

namespace ibsim::msg {

namespace {

using wire::format_decimal;
using wire::format_double;
using wire::format_optional;
using wire::kUnsetDouble;
using wire::kUnsetInt;
using wire::Message;

std::string num(std::int64_t v) { return std::to_string(v); }

// Free text the gateway escapes from version 153 on.
std::string text_for(int sv, const std::string& s) {
  return sv >= ver::kEncodeMsgAscii7 ? wire::escape_non_ascii(s) : s;
}

// Appends in the order written; the helpers below depend on that, since each continues where the
// one before it stopped.
void add(Message& m, std::initializer_list<std::string> fields) { m.insert(m.end(), fields); }

// Writes eleven fields. Expiry is empty and strike is zero, the symbol appears again as the local
// symbol, and the trading class is filled for stocks alone.
void add_order_contract(Message& m, const ContractSpec& c) {
  // The gateway fills right with "?" for stocks; clients must treat anything
  // but P/C as no right.
  add(m, {num(c.con_id), c.symbol, c.sec_type, "", "0.0", "?", c.multiplier, c.exchange, c.currency, c.symbol,
          c.sec_type == "STK" ? "NMS" : ""});
}

// Writes eighteen fields that do not depend on the server version. The empty field after the time
// in force is the OCA group, and the four after the outside-hours flag are hidden, discretionary
// amount, good-after time and an obsolete allocation field.
void add_order_main(Message& m, const SimOrder& o) {
  add(m, {o.action, format_decimal(o.quantity), o.order_type, format_optional(o.limit_price),
          format_optional(o.aux_price), o.tif, "", o.account, o.open_close, num(o.origin), o.order_ref,
          num(o.client_id), num(o.perm_id), o.outside_rth ? "1" : "0", "0", "0.0", "", ""});
}

// The two version tests are independent: one field disappears from a certain version on and
// another appears from its own version on. Of the remaining values just the parent id comes from
// the order; the rest are fixed placeholders.
void add_order_fa_and_short_sale(Message& m, int sv, const SimOrder& o) {
  add(m, {"", "", ""});                               // faGroup, faMethod, faPercentage
  if (sv < ver::kFaProfileDesupport) m.push_back("");  // faProfile
  if (sv >= ver::kModelsSupport) m.push_back("");      // modelCode
  // goodTillDate, rule80A, percentOffset, settlingFirm, shortSaleSlot,
  // designatedLocation, exemptCode, auctionStrategy, startingPrice,
  // stockRefPrice, delta, stockRangeLower, stockRangeUpper, displaySize,
  // blockOrder, sweepToFill, allOrNone, minQty, ocaType, eTradeOnly,
  // firmQuoteOnly, nbboPriceCap, parentId, triggerMethod
  add(m, {"", "", kUnsetDouble, "", "0", "", "-1", "0", kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble,
          kUnsetDouble, kUnsetInt, "0", "0", "0", kUnsetInt, "3", "0", "0", kUnsetDouble, num(o.parent_id), "0"});
}

// Takes no version because these fields are the same for all clients. Several of them announce a
// block: the empty delta-neutral order type, the zero leg and parameter counts, the empty hedge
// type and the empty algo strategy all tell the client that nothing extra follows. Giving one of
// them a real value means adding its block right behind it, or the client misreads the rest of the
// order.
void add_order_volatility_to_algo(Message& m) {
  // volatility, volatilityType, deltaNeutralOrderType (empty: no
  // delta-neutral block), deltaNeutralAuxPrice, continuousUpdate,
  // referencePriceType
  add(m, {kUnsetDouble, "0", "", kUnsetDouble, "0", "0"});
  // trailStopPrice, trailingPercent, basisPoints, basisPointsType,
  // comboLegsDescription, combo legs, order combo legs, smart routing params
  add(m, {kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetInt, "", "0", "0", "0"});
  // scaleInitLevelSize, scaleSubsLevelSize, scalePriceIncrement: the
  // sentinel, so a client that tests "> 0" before "set" reads 7 extra fields.
  add(m, {kUnsetInt, kUnsetInt, kUnsetDouble});
  // hedgeType, optOutSmartRouting, clearingAccount, clearingIntent, notHeld,
  // delta-neutral contract flag, algoStrategy, solicited
  add(m, {"", "0", "", "", "0", "0", "", "0"});
}

void add_order_state(Message& m, int sv, const SimOrder& o) {
  add(m, {"0", o.status});  // whatIf, status
  // The six extra values are the margin and equity figures before the order and their changes.
  // They go ahead of the "After" values, not at the end, so this test has to stay between the two
  // groups.
  if (sv >= ver::kWhatIfExtFields) {
    add(m, {kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble});
  }
  // initMarginAfter, maintMarginAfter, equityWithLoanAfter, commission,
  // minCommission, maxCommission, commissionCurrency, warningText
  add(m, {kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, "", ""});
  add(m, {"0", "0"});  // randomizeSize, randomizePrice
}

// Each test adds the fields one server version brought in, and the sequence of the tests is the
// sequence on the wire. A client reads them in the same sequence, so a test must not be moved,
// even though each one stands alone.
void add_order_tail(Message& m, int sv) {
  if (sv >= ver::kPeggedToBenchmark) {
    // no PEG BENCH block; 0 conditions; adjustedOrderType, triggerPrice,
    // trailStopPrice, lmtPriceOffset, adjustedStopPrice,
    // adjustedStopLimitPrice, adjustedTrailingAmount, adjustableTrailingUnit
    add(m, {"0", "None", kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, kUnsetDouble, "0"});
  }
  // The tier's name, value and display name, all empty.
  if (sv >= ver::kSoftDollarTier) add(m, {"", "", ""});
  if (sv >= ver::kCashQty) m.push_back(kUnsetDouble);
  if (sv >= ver::kAutoPriceForHedge) m.push_back("0");
  if (sv >= ver::kOrderContainer) m.push_back("0");
  if (sv >= ver::kDPegOrders) m.push_back("0");
  if (sv >= ver::kPriceMgmtAlgo) m.push_back("0");
  if (sv >= ver::kDuration) m.push_back(kUnsetInt);
  if (sv >= ver::kPostToAts) m.push_back(kUnsetInt);
  if (sv >= ver::kAutoCancelParent) m.push_back("0");
  // Five fields under a single test: two integer sizes, then three prices or offsets, each sent as
  // unset with the sentinel of its own type.
  if (sv >= ver::kPegBestPegMidOffsets) add(m, {kUnsetInt, kUnsetInt, kUnsetDouble, kUnsetDouble, kUnsetDouble});
  if (sv >= ver::kCustomerAccount) m.push_back("");
  if (sv >= ver::kProfessionalCustomer) m.push_back("0");
  if (sv >= ver::kBondAccruedInterest) m.push_back("");
  if (sv >= ver::kIncludeOvernight) m.push_back("0");
  if (sv >= ver::kCmeTaggingFieldsInOpenOrder) add(m, {"", kUnsetInt});
}

}  // namespace

// Joins the names with commas and no trailing one: DU1 and DU2 give "DU1,DU2". The separator
// depends on what is already in the list, so a single name stands alone and no accounts give an
// empty field.
Message managed_accounts(const std::vector<std::string>& accounts) {
  std::string list;
  for (const auto& a : accounts) list += (list.empty() ? "" : ",") + a;
  return {"15", "1", list};
}

// The "1" after the message id is the message's own version number, not the server version; many
// of the older messages below carry one in the same place.
Message next_valid_id(int order_id) { return {"9", "1", num(order_id)}; }

// The extra field at the end is the advanced order reject text, which is sent empty. The client
// expects it from that version on, so it is present for all errors and not just for those about
// orders.
Message error(int sv, int id, int code, const std::string& text) {
  Message m{"4", "2", num(id), num(code), text_for(sv, text)};
  if (sv >= ver::kAdvancedOrderReject) m.push_back("");
  return m;
}

Message current_time(std::int64_t epoch_seconds) { return {"49", "1", num(epoch_seconds)}; }

Message account_summary(int req_id, const SummaryValue& row) {
  return {"63", "1", num(req_id), row.account, row.tag, row.value, row.currency};
}

Message account_summary_end(int req_id) { return {"64", "1", num(req_id)}; }

// Right and exchange are empty here, unlike in an open order, where right is "?". The quantity is
// written as a decimal and the average cost as a double.
Message position(const std::string& account, const ContractSpec& c, double quantity, double avg_cost) {
  return {"61", "3", account, num(c.con_id), c.symbol, c.sec_type, "", "0.0", "", c.multiplier, "", c.currency,
          c.symbol, c.sec_type == "STK" ? "NMS" : "", format_decimal(quantity), format_double(avg_cost)};
}

Message position_end() { return {"62", "1"}; }

// Calls the helpers in wire order, so these calls cannot be rearranged. Clients older than
// kOrderContainer expect a message version between the id and the order id; newer ones would take
// it for the order id.
Message open_order(int sv, const SimOrder& o) {
  Message m{"5"};
  if (sv < ver::kOrderContainer) m.push_back("34");
  m.push_back(num(o.order_id));
  add_order_contract(m, o.contract);
  add_order_main(m, o);
  add_order_fa_and_short_sale(m, sv, o);
  add_order_volatility_to_algo(m);
  add_order_state(m, sv, o);
  add_order_tail(m, sv);
  return m;
}

// One threshold both drops the message version at the front and adds the market cap price at the
// end. The message therefore has twelve fields either way, and a count of fields cannot tell the
// two layouts apart.
Message order_status(int sv, const SimOrder& o) {
  Message m{"3"};
  if (sv < ver::kMarketCapPrice) m.push_back("6");
  add(m, {num(o.order_id), o.status, format_decimal(o.filled), format_decimal(o.remaining()),
          format_double(o.avg_fill_price), num(o.perm_id), num(o.parent_id), format_double(o.last_fill_price),
          num(o.client_id),
          ""});
  if (sv >= ver::kMarketCapPrice) m.push_back("0.0");
  return m;
}

Message open_order_end() { return {"53", "1"}; }

// Combines the order, which supplies contract, account and ids, with one execution, which supplies
// shares, price and the running totals. The side is written as BOT or SLD, not as the order's
// action. The message version is dropped at the same threshold that adds the liquidity field
// further down.
Message exec_details(int sv, int req_id, const SimOrder& o, const SimExecution& e) {
  Message m{"11"};
  if (sv < ver::kLastLiquidity) m.push_back("10");
  const ContractSpec& c = o.contract;
  add(m, {num(req_id), num(o.order_id), num(c.con_id), c.symbol, c.sec_type, "", "0.0", "", c.multiplier,
          c.primary_exchange, c.currency, c.symbol, "NMS", e.exec_id, e.time, o.account, c.primary_exchange,
          o.buys() ? "BOT" : "SLD", format_decimal(e.shares), format_double(e.price), num(o.perm_id),
          num(o.client_id), "0", format_decimal(e.cum_qty), format_double(e.avg_price), o.order_ref, "",
          kUnsetDouble});
  if (sv >= ver::kModelsSupport) m.push_back("");
  if (sv >= ver::kLastLiquidity) m.push_back("2");
  if (sv >= ver::kPendingPriceRevision) m.push_back("0");
  return m;
}

Message exec_details_end(int req_id) { return {"55", "1", num(req_id)}; }

// Carries neither an order id nor a request id, so the execution id is what ties it to its
// exec_details message; both must be built from the same execution.
Message commission_report(const SimExecution& e) {
  return {"59", "1", e.exec_id, format_double(e.commission), "USD", format_optional(e.realized_pnl), kUnsetDouble,
          "0"};
}

// Has no message version. Clients below both thresholds get the daily figure alone, and the
// unrealized and realized figures follow as the version allows.
Message pnl(int sv, int req_id, const PnlValues& v) {
  Message m{"94", num(req_id), format_optional(v.daily)};
  if (sv >= ver::kUnrealizedPnl) m.push_back(format_optional(v.unrealized));
  if (sv >= ver::kRealizedPnl) m.push_back(format_optional(v.realized));
  return m;
}

// The number of matches comes first, then the matches one after another without separators, so
// each must have exactly the length the client works out.
Message symbol_samples(int sv, int req_id, const std::vector<ContractSpec>& matches) {
  Message m{"79", num(req_id), num(static_cast<std::int64_t>(matches.size()))};
  for (const auto& c : matches) {
    add(m, {num(c.con_id), c.symbol, c.sec_type, c.primary_exchange, c.currency});
    // A count followed by that many derivative types: 2 with OPT and WAR for a stock, 0 for
    // anything else. With the description and issuer fields a stock takes ten fields and another
    // type eight.
    if (c.sec_type == "STK") add(m, {"2", "OPT", "WAR"});
    else m.push_back("0");
    if (sv >= ver::kBondIssuerId) add(m, {text_for(sv, c.description), ""});
  }
  return m;
}

// Several version tests sit in the middle of the message, because later versions put fields
// between older ones; each must keep its place. Contract details not taken from the specification,
// such as industry, time zone and order types, are the same for all contracts.
Message contract_data(int sv, int req_id, const ContractSpec& c) {
  Message m{"10"};
  if (sv < ver::kSizeRules) m.push_back("8");
  add(m, {num(req_id), c.symbol, c.sec_type, ""});
  if (sv >= ver::kLastTradeDate) m.push_back("");
  add(m, {"0.0", "", c.exchange, c.currency, c.symbol, "NMS", "NMS", num(c.con_id), format_double(c.min_tick)});
  // This field has a beginning and an end: it exists from kMdSizeMultiplier up to, but not
  // including, kSizeRules, where the three size fields further down are sent.
  if (sv >= ver::kMdSizeMultiplier && sv < ver::kSizeRules) m.push_back("1");
  add(m, {c.multiplier, "ACTIVETIM,AD,ADJUST,ALERT,ALGO,ALLOC,AVGCOST,DAY,GTC,IOC,LMT,MKT,STP,STPLMT,TRAIL",
          "SMART,AMEX,NYSE,CBOE,ISE,ARCA,NASDAQ,BATS,IEX", "1", "0", text_for(sv, c.long_name), c.primary_exchange,
          "", "Technology", "Computers", "Computers", "US/Eastern", c.trading_hours, c.liquid_hours, "",
          kUnsetDouble, "0"});
  if (sv >= ver::kAggGroup) m.push_back("1");
  if (sv >= ver::kUnderlyingInfo) add(m, {"", ""});
  // One rule id for each of the nine exchanges named above, in the same order, so the two lists
  // must stay equally long.
  if (sv >= ver::kMarketRules) m.push_back("26,26,26,26,26,26,26,26,26");
  if (sv >= ver::kRealExpirationDate) m.push_back("");
  if (sv >= ver::kStockType) m.push_back("COMMON");
  // Tests for equality on purpose of the layout: that one version has a single minimum size field,
  // while versions from kSizeRules on get minimum size, size increment and suggested increment.
  if (sv == ver::kFractionalSizeSupport) m.push_back("0.0001");
  if (sv >= ver::kSizeRules) add(m, {"0.0001", "0.0001", "100"});
  // Seventeen fields that depend on the security type as well as the version. A client reads them
  // for funds alone, so sending them for a stock would push the fields after them out of place.
  if (sv >= ver::kFundDataFields && c.sec_type == "FUND") {
    // fund name .. asset type; the three flags in the middle are booleans
    add(m, {"", "", "", "", "", "", "", "0", "0", "0", "", "", "", "", "", "", ""});
  }
  if (sv >= ver::kIneligibilityReasons) m.push_back("0");
  return m;
}

Message contract_data_end(int req_id) { return {"52", "1", num(req_id)}; }

Message market_data_type(int req_id, int type) { return {"58", "1", num(req_id), num(type)}; }

// No message version here: the ticker id directly follows the message id.
Message tick_req_params(int ticker_id, double min_tick, const std::string& bbo_exchange, int snapshot_permissions) {
  return {"81", num(ticker_id), format_double(min_tick), bbo_exchange, num(snapshot_permissions)};
}

// The size travels with the price in one message, and the attribute mask is written as one integer
// whose bits are the flags.
Message tick_price(int ticker_id, int tick_type, double price, double size, int attr_mask) {
  return {"1", "6", num(ticker_id), num(tick_type), format_double(price), format_decimal(size), num(attr_mask)};
}

Message tick_size(int ticker_id, int tick_type, double size) {
  return {"2", "6", num(ticker_id), num(tick_type), format_decimal(size)};
}

Message tick_string(int ticker_id, int tick_type, const std::string& value) {
  return {"46", "6", num(ticker_id), num(tick_type), value};
}

Message tick_generic(int ticker_id, int tick_type, double value) {
  return {"45", "6", num(ticker_id), num(tick_type), format_double(value)};
}

Message tick_snapshot_end(int req_id) { return {"57", "1", num(req_id)}; }

namespace {
// Format 1 gives New York text; any other value gives epoch seconds.
std::string bar_time(std::int64_t start_s, int format_date) {
  return format_date == 1 ? new_york::text(start_s) : num(start_s);
}
// Converts back to dollars at the last moment: 12345 becomes 123.45.
std::string cents(std::int64_t c) { return format_double(static_cast<double>(c) / 100.0); }
// The average price to four decimals, as the gateway's Decimal prints it.
std::string wap_of(const SimBar& b) { return format_decimal(std::round(b.wap() * 10000.0) / 10000.0); }
}  // namespace

// The bar count precedes the bars, so an empty list gives a valid message that ends with 0. Below
// kSyntRealtimeBars a bar takes nine fields, from that version on eight, and the message version
// follows the same threshold; the two tests must change together.
Message historical_data(int sv, int req_id, const std::string& start, const std::string& end,
                        const std::vector<SimBar>& bars, int format_date) {
  Message m{"17"};
  if (sv < ver::kSyntRealtimeBars) m.push_back("3");
  add(m, {num(req_id), start, end, num(static_cast<std::int64_t>(bars.size()))});
  for (const SimBar& b : bars) {
    add(m, {bar_time(b.start_s, format_date), cents(b.open), cents(b.high), cents(b.low), cents(b.close),
            format_decimal(b.volume), wap_of(b)});
    if (sv < ver::kSyntRealtimeBars) m.push_back("0");  // hasGaps
    m.push_back(num(b.count));
  }
  return m;
}

// Holds exactly one bar, so there is no number of bars; the bar's own count comes first, ahead of
// its time, whereas in historical_data it comes last.
Message historical_data_update(int req_id, const SimBar& b, int format_date) {
  // Close before high and low, the average price before the volume.
  return {"90", num(req_id), num(b.count), bar_time(b.start_s, format_date), cents(b.open), cents(b.close),
          cents(b.high), cents(b.low), wap_of(b), format_decimal(b.volume)};
}

// The three tick-by-tick messages share one id, and the type after the request id tells the client
// which layout follows. Here the caller passes it in, since both trade types have the same fields.
Message tick_by_tick_trade(int req_id, int tick_type, std::int64_t time_s, double price, double size,
                           const std::string& exchange) {
  return {"99", num(req_id), num(tick_type), num(time_s), format_double(price), format_decimal(size), "0", exchange,
          ""};
}

// The type is fixed at 3. Both prices come first and then both sizes, not price and size in pairs,
// and the closing "0" is the attribute mask.
Message tick_by_tick_bid_ask(int req_id, std::int64_t time_s, double bid, double ask, double bid_size,
                             double ask_size) {
  return {"99", num(req_id), "3", num(time_s), format_double(bid), format_double(ask), format_decimal(bid_size),
          format_decimal(ask_size), "0"};
}

// The type is fixed at 4, and the message ends with the price: a midpoint has no size and no
// attributes.
Message tick_by_tick_mid_point(int req_id, std::int64_t time_s, double mid) {
  return {"99", num(req_id), "4", num(time_s), format_double(mid)};
}

}  // namespace ibsim::msg
