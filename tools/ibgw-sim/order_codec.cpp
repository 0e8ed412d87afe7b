/*
 * Decodes the fields of placeOrder and cancelOrder messages by walking one Cursor from the first
 * field after the message id to the last. The fields carry no names, so position is everything:
 * the read_* helpers have to run in wire order, and each must consume exactly its own stretch,
 * including fields whose value nobody keeps. How long a stretch is depends on the server version
 * and on values read earlier, such as the order type. Problems are recorded in the cursor and
 * turned into one layout error at the end.
 */
#include "tools/ibgw-sim/order_codec.h"

#include <cmath>

#include "tools/ibgw-sim/versions.h"

namespace ibsim {

namespace {

using wire::Cursor;

bool is_set_positive(std::optional<double> v) { return v && *v > 0; }

void read_contract(Cursor& c, PlacedOrder& o) {
  o.con_id = c.integer();
  o.symbol = c.str();
  o.sec_type = c.str();
  c.skip(4);  // lastTradeDateOrContractMonth, strike, right, multiplier
  o.exchange = c.str();
  c.skip(1);  // primaryExch
  o.currency = c.str();
  c.skip(4);  // localSymbol, tradingClass, secIdType, secId
}

void read_main_fields(Cursor& c, PlacedOrder& o) {
  o.action = c.str();
  o.quantity = c.number().value_or(0);
  o.order_type = c.str();
  o.limit_price = c.number();
  o.aux_price = c.number();
  o.tif = c.str();
  c.skip(1);  // ocaGroup
  o.account = c.str();
  o.open_close = c.str();
  o.origin = static_cast<int>(c.integer());
  o.order_ref = c.str();
  o.transmit = c.boolean();
  o.parent_id = static_cast<int>(c.integer());
  c.boolean();  // blockOrder
  c.boolean();  // sweepToFill
  c.skip(2);    // displaySize, triggerMethod
  o.outside_rth = c.boolean();
  c.boolean();  // hidden
}

void read_allocation_and_short_sale(Cursor& c, PlacedOrder& o, int sv) {
  c.skip(4);  // sharesAllocation, discretionaryAmt, goodAfterTime, goodTillDate
  c.skip(3);  // faGroup, faMethod, faPercentage
  // This and the next test are separate version gates: one field goes away at one version, another
  // appears at a different one.
  if (sv < ver::kFaProfileDesupport) c.skip(1);
  if (sv >= ver::kModelsSupport) c.skip(1);  // modelCode
  c.skip(2);  // shortSaleSlot, designatedLocation
  o.exempt_code = static_cast<int>(c.integer());
  // ocaType, rule80A, settlingFirm, allOrNone, minQty, percentOffset,
  // eTradeOnly, firmQuoteOnly, nbboPriceCap, auctionStrategy,
  // startingPrice, stockRefPrice, delta, stockRangeLower, stockRangeUpper,
  // overridePercentageConstraints
  c.skip(16);
}

// Several groups here exist only when the field before them is set, so that field has to be read,
// not skipped. An empty delta-neutral type goes straight on to continuousUpdate; a non-empty one
// puts 8 more fields in between.
void read_volatility_scale_hedge(Cursor& c) {
  c.skip(2);  // volatility, volatilityType
  std::string delta_neutral_type = c.str();
  c.skip(1);  // deltaNeutralAuxPrice
  if (!delta_neutral_type.empty()) c.skip(8);
  c.skip(2);  // continuousUpdate, referencePriceType
  c.skip(4);  // trailStopPrice, trailingPercent, scaleInitLevelSize, scaleSubsLevelSize
  if (is_set_positive(c.number())) c.skip(7);  // scalePriceIncrement and its 7 companions
  c.skip(3);  // scaleTable, activeStartTime, activeStopTime
  if (!c.str().empty()) c.skip(1);  // hedgeType, hedgeParam
  c.skip(4);  // optOutSmartRouting, clearingAccount, clearingIntent, notHeld
  if (c.boolean()) c.skip(3);  // delta-neutral contract: conId, delta, price
}

void read_algo_and_flags(Cursor& c, PlacedOrder& o) {
  if (!c.str().empty()) {  // algoStrategy
    auto params = c.integer();
    // The bound comes before the cast, because a negative count would become an enormous size_t.
    // Each parameter takes two fields, so a count of 3 skips 6.
    if (params < 0 || params > 1000) c.fail("implausible algo parameter count");
    else c.skip(static_cast<std::size_t>(params) * 2);
  }
  c.skip(1);  // algoId
  o.what_if = c.boolean();
  c.skip(4);  // orderMiscOptions, solicited, randomizeSize, randomizePrice
}

// Per condition type, the fields after the type and the conjunction.
std::optional<std::size_t> condition_width(std::int64_t type) {
  switch (type) {
    case 1: return 5;  // price: isMore, value, conId, exchange, triggerMethod
    case 3: return 2;  // time
    case 4: return 2;  // margin
    case 5: return 3;  // execution: secType, exchange, symbol
    case 6: return 4;  // volume
    case 7: return 4;  // percent change
    // Without a known width there is no telling where the next field starts, so the caller has to
    // give up on the message.
    default: return std::nullopt;
  }
}

void read_conditions_and_adjustments(Cursor& c, const PlacedOrder& o) {
  // The pegged-to-benchmark fields stand before the condition count, so the order type decides
  // which field is read as the count.
  if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH") c.skip(5);
  auto conditions = c.integer();
  if (conditions < 0 || conditions > 100) {
    c.fail("implausible condition count");
    return;
  }
  // The ok() test ends the loop once the message has run out of fields. A price condition takes 7
  // fields in all: type, conjunction and a width of 5.
  for (std::int64_t i = 0; i < conditions && c.ok(); ++i) {
    auto type = c.integer();
    c.skip(1);  // conjunction
    auto width = condition_width(type);
    if (!width) {
      c.fail("unknown order condition type " + std::to_string(type));
      return;
    }
    c.skip(*width);
  }
  if (conditions > 0) c.skip(2);  // conditionsIgnoreRth, conditionsCancelOrder
  // adjustedOrderType, triggerPrice, lmtPriceOffset, adjustedStopPrice,
  // adjustedStopLimitPrice, adjustedTrailingAmount, adjustableTrailingUnit
  c.skip(7);
}

// The order of these tests is the order of the fields on the wire, so a new gate belongs at its
// wire position, not simply at the end.
void read_versioned_tail(Cursor& c, const PlacedOrder& o, int sv) {
  if (sv >= ver::kExtOperator) c.skip(1);
  if (sv >= ver::kSoftDollarTier) c.skip(2);
  if (sv >= ver::kCashQty) c.skip(1);
  if (sv >= ver::kDecisionMaker) c.skip(2);
  if (sv >= ver::kMifidExecution) c.skip(2);
  if (sv >= ver::kAutoPriceForHedge) c.skip(1);
  if (sv >= ver::kOrderContainer) c.skip(1);
  if (sv >= ver::kDPegOrders) c.skip(1);
  if (sv >= ver::kPriceMgmtAlgo) c.skip(1);
  if (sv >= ver::kDuration) c.skip(1);
  if (sv >= ver::kPostToAts) c.skip(1);
  if (sv >= ver::kAutoCancelParent) c.skip(1);
  if (sv >= ver::kAdvancedOrderReject) c.skip(1);
  if (sv >= ver::kManualOrderTime) c.skip(1);
  if (sv >= ver::kPegBestPegMidOffsets) {
    if (o.exchange == "IBKRATS") c.skip(1);  // minTradeQty
    bool mid_offsets = o.order_type == "PEG MID" || o.order_type == "PEGMID";
    if (o.order_type == "PEG BEST" || o.order_type == "PEGBEST") {
      c.skip(1);  // minCompeteSize
      auto compete = c.number();
      // Replaces the order-type answer above: a PEG BEST order carries the two mid offsets only
      // when its compete offset is infinite. With a finite or absent offset it adds 2 fields here,
      // with an infinite one 4, plus one more if the exchange is IBKRATS.
      mid_offsets = compete && std::isinf(*compete);  // "up to mid"
    }
    if (mid_offsets) c.skip(2);
  }
  if (sv >= ver::kCustomerAccount) c.skip(1);
  if (sv >= ver::kProfessionalCustomer) c.skip(1);
  // These two fields exist only in a window of versions, the upper bound excluded.
  if (sv >= ver::kRfqFields && sv < ver::kUndoRfqFields) c.skip(2);
  if (sv >= ver::kIncludeOvernight) c.skip(1);
  if (sv >= ver::kCmeTaggingFields) c.skip(1);
}

orvane::Error layout_error(const char* what, const Cursor& c, std::size_t field_count, int sv) {
  return orvane::Error::io(std::string(what) + " at server version " + std::to_string(sv) + " with " +
                           std::to_string(field_count) + " fields after the message id: " + c.error());
}

}  // namespace

orvane::Result<PlacedOrder> decode_place_order(const wire::Message& fields, int sv) {
  Cursor c(fields);
  // Older layouts put a message version before the order id. place_order_id makes the same
  // distinction and must change together with this line.
  if (sv < ver::kOrderContainer) c.skip(1);  // message version
  PlacedOrder o;
  o.server_version = sv;
  o.field_count = fields.empty() ? 0 : fields.size() - 1;
  o.order_id = static_cast<int>(c.integer());
  read_contract(c, o);
  read_main_fields(c, o);
  // Returns before the rest of the layout is read or the cursor is checked, so a BAG order gets
  // this answer and not a layout error.
  if (o.sec_type == "BAG") return orvane::Error::io("combination (BAG) orders are not supported by the simulator");
  read_allocation_and_short_sale(c, o, sv);
  read_volatility_scale_hedge(c);
  read_algo_and_flags(c, o);
  if (sv >= ver::kPeggedToBenchmark) read_conditions_and_adjustments(c, o);
  read_versioned_tail(c, o, sv);
  // Leftover fields count as a failure too, which catches a gate above that skipped too few.
  c.expect_end();
  if (!c.ok()) return layout_error("placeOrder does not decode", c, o.field_count, sv);
  return o;
}

orvane::Result<CancelRequest> decode_cancel_order(const wire::Message& fields, int sv) {
  Cursor c(fields);
  // cancelOrder loses its message version at a different server version than placeOrder does.
  if (sv < ver::kCmeTaggingFields) c.skip(1);  // message version
  CancelRequest r;
  r.order_id = static_cast<int>(c.integer());
  if (sv >= ver::kManualOrderTime) r.manual_cancel_time = c.str();
  if (sv >= ver::kRfqFields && sv < ver::kUndoRfqFields) c.skip(3);
  if (sv >= ver::kCmeTaggingFields) c.skip(2);  // extOperator, manualOrderIndicator
  c.expect_end();
  std::size_t count = fields.empty() ? 0 : fields.size() - 1;
  if (!c.ok()) return layout_error("cancelOrder does not decode", c, count, sv);
  return r;
}

int place_order_id(const wire::Message& fields, int sv) {
  // Works on the raw fields without a cursor, so an id can be found even when the full decode
  // fails. Index 0 is the message id, and a message version may stand before the order id.
  std::size_t index = sv < ver::kOrderContainer ? 2 : 1;
  if (fields.size() <= index) return -1;
  auto id = wire::parse_int(fields[index]);
  // The range is checked before narrowing to int, so a negative or too large id gives -1 and not
  // some other order's number.
  return id && *id >= 0 && *id <= 2147483647 ? static_cast<int>(*id) : -1;
}

}  // namespace ibsim
