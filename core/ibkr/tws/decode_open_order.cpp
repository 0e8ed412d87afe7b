// The openOrder message: about 120 fields whose presence depends on the
// server version and on values read earlier in the same message. A
// conditional group read or skipped wrongly shifts every later field, so
// each condition follows the gateway's own test: a text is "set" when not
// empty, a number when it is not the unset sentinel.
#include "core/ibkr/tws/decode.h"

namespace orvane::ibkr::tws {

namespace {

namespace sv = server_version;


void read_contract(FieldReader& r, Contract& c) {
  read_contract_fields(r, c);
  c.trading_class = r.str();
}

void read_main_fields(FieldReader& r, Order& o) {
  o.action = r.str();
  o.total_quantity = r.number();
  o.order_type = r.str();
  o.lmt_price = r.optional_number();
  o.aux_price = r.optional_number();
  o.tif = r.str();
  o.oca_group = r.str();
  o.account = r.str();
  o.open_close = r.str();
  o.origin = r.int32();
  o.order_ref = r.str();
  o.client_id = r.int32();
  o.perm_id = r.int64();
  o.outside_rth = r.flag();
  o.hidden = r.flag();
  r.optional_number();  // discretionaryAmt
  o.good_after_time = r.str();
  r.skip(1);  // sharesAllocation, deprecated
}

void read_fa_and_limits(FieldReader& r, Order& o, int server_version) {
  r.skip(3);  // faGroup, faMethod, faPercentage
  if (server_version < 177) r.skip(1);  // faProfile
  o.model_code = r.str();
  o.good_till_date = r.str();
  r.str();              // rule80A
  r.optional_number();  // percentOffset
  r.str();              // settlingFirm
  r.int32();            // shortSaleSlot
  r.str();              // designatedLocation
  r.int32();            // exemptCode
  r.int32();            // auctionStrategy
  for (int i = 0; i < 5; ++i) r.optional_number();  // startingPrice .. stockRangeUpper
  r.optional_int32();   // displaySize
  r.flag();             // blockOrder
  r.flag();             // sweepToFill
  r.flag();             // allOrNone
  r.optional_int32();   // minQty
  r.int32();            // ocaType
  r.flag();             // eTradeOnly
  r.flag();             // firmQuoteOnly
  r.optional_number();  // nbboPriceCap
  o.parent_id = r.int32();
  r.int32();            // triggerMethod
}

void read_volatility(FieldReader& r) {
  r.optional_number();  // volatility
  r.optional_int32();   // volatilityType
  const std::string delta_neutral_type = r.str();
  r.optional_number();  // deltaNeutralAuxPrice
  // conId, settlingFirm, clearingAccount, clearingIntent, openClose,
  // shortSale, shortSaleSlot, designatedLocation
  if (!delta_neutral_type.empty()) r.skip(8);
  r.int32();           // continuousUpdate
  r.optional_int32();  // referencePriceType
}

void read_trail_and_combo(FieldReader& r) {
  r.optional_number();  // trailStopPrice
  r.optional_number();  // trailingPercent
  r.optional_number();  // basisPoints
  r.optional_int32();   // basisPointsType
  r.str();              // comboLegsDescription
  const std::size_t legs = r.count();
  for (std::size_t i = 0; i < legs && r.ok(); ++i) r.skip(8);
  const std::size_t leg_prices = r.count();
  r.skip(leg_prices);
  const std::size_t routing_params = r.count();
  for (std::size_t i = 0; i < routing_params && r.ok(); ++i) r.skip(2);
}

void read_scale(FieldReader& r) {
  r.optional_int32();  // scaleInitLevelSize
  r.optional_int32();  // scaleSubsLevelSize
  const auto increment = r.optional_number();
  // priceAdjustValue, priceAdjustInterval, profitOffset, autoReset,
  // initPosition, initFillQty, randomPercent
  if (increment && *increment > 0) r.skip(7);
}

void read_hedge_to_solicited(FieldReader& r, Order& o) {
  const std::string hedge_type = r.str();
  if (!hedge_type.empty()) r.skip(1);  // hedgeParam
  r.flag();  // optOutSmartRouting
  r.str();   // clearingAccount
  r.str();   // clearingIntent
  r.flag();  // notHeld
  if (r.flag()) {  // delta-neutral contract: conId, delta, price
    r.int64();
    r.number();
    r.number();
  }
  o.algo_strategy = r.str();
  if (!o.algo_strategy.empty()) {
    const std::size_t params = r.count();
    for (std::size_t i = 0; i < params && r.ok(); ++i) r.skip(2);
  }
  r.flag();  // solicited
}

void read_order_state(FieldReader& r, Order& o, OrderState& s, int server_version) {
  o.what_if = r.flag();
  s.status = r.str();
  if (server_version >= sv::kWhatIfExtFields) r.skip(6);  // margin before / change
  r.skip(3);  // initMarginAfter, maintMarginAfter, equityWithLoanAfter
  s.commission = r.optional_number();
  s.min_commission = r.optional_number();
  s.max_commission = r.optional_number();
  s.commission_currency = r.str();
  s.warning_text = r.str();
}

void read_condition(FieldReader& r) {
  const std::int32_t type = r.int32();
  r.str();  // conjunction
  switch (type) {
    case 1: r.skip(5); break;  // price: isMore, value, conId, exchange, triggerMethod
    case 3: r.skip(2); break;  // time: isMore, value
    case 4: r.skip(2); break;  // margin: isMore, value
    case 5: r.skip(3); break;  // execution: secType, exchange, symbol
    case 6: r.skip(4); break;  // volume: isMore, value, conId, exchange
    case 7: r.skip(4); break;  // percent change: isMore, value, conId, exchange
    default: r.fail("unknown order condition type " + std::to_string(type));
  }
}

void read_conditions_and_adjustments(FieldReader& r, const Order& o) {
  if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH") {
    r.int32();   // referenceContractId
    r.flag();    // isPeggedChangeAmountDecrease
    r.number();  // peggedChangeAmount
    r.number();  // referenceChangeAmount
    r.str();     // referenceExchangeId
  }
  const std::size_t conditions = r.count();
  for (std::size_t i = 0; i < conditions && r.ok(); ++i) read_condition(r);
  if (conditions > 0) r.skip(2);  // conditionsIgnoreRth, conditionsCancelOrder
  r.str();  // adjustedOrderType
  for (int i = 0; i < 6; ++i) r.optional_number();  // triggerPrice .. adjustedTrailingAmount
  r.int32();  // adjustableTrailingUnit
}

void read_tail(FieldReader& r, Order& o, int server_version) {
  r.skip(3);  // softDollarTier name, value, displayName
  o.cash_qty = r.optional_number();
  if (server_version >= sv::kAutoPriceForHedge) r.flag();  // dontUseAutoPriceForHedge
  if (server_version >= sv::kOrderContainer) r.flag();     // isOmsContainer
  if (server_version >= sv::kDPegOrders) r.flag();         // discretionaryUpToLimitPrice
  if (server_version >= sv::kPriceMgmtAlgo) r.flag();      // usePriceMgmtAlgo
  if (server_version >= sv::kDuration) r.optional_int32(); // duration
  if (server_version >= sv::kPostToAts) r.optional_int32();  // postToAts
  if (server_version >= sv::kAutoCancelParent) r.flag();     // autoCancelParent
  if (server_version >= sv::kPegBestPegMidOffsets) {
    r.optional_int32();  // minTradeQty
    r.optional_int32();  // minCompeteSize
    for (int i = 0; i < 3; ++i) r.optional_number();  // competeAgainstBestOffset, midOffsets
  }
}

}  // namespace

OpenOrder read_open_order(FieldReader& r, int server_version) {
  OpenOrder m;
  if (server_version < sv::kOrderContainer) r.int32();  // message version
  m.order.order_id = r.int32();
  read_contract(r, m.contract);
  read_main_fields(r, m.order);
  read_fa_and_limits(r, m.order, server_version);
  read_volatility(r);
  read_trail_and_combo(r);
  read_scale(r);
  read_hedge_to_solicited(r, m.order);
  read_order_state(r, m.order, m.state, server_version);
  r.flag();  // randomizeSize
  r.flag();  // randomizePrice
  read_conditions_and_adjustments(r, m.order);
  read_tail(r, m.order, server_version);
  return m;
}

}  // namespace orvane::ibkr::tws
