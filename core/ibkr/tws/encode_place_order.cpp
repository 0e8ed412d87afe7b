// placeOrder: over a hundred positional fields whose count changes with
// the server version. A miscount shifts every later field and the gateway
// then rejects or misreads the order, so the groups below mirror the
// gateway's reading order one to one.
#include "core/ibkr/tws/encode.h"
#include "core/ibkr/tws/fields.h"

namespace orvane::ibkr::tws {

namespace {

namespace sv = server_version;

void add_contract(FieldWriter& w, const Contract& c) {
  w.add(c.con_id).add(c.symbol).add(c.sec_type).add(c.last_trade_date_or_contract_month);
  w.add(c.strike.value_or(0.0)).add(c.right).add(c.multiplier).add(c.exchange).add(c.primary_exchange);
  w.add(c.currency).add(c.local_symbol).add(c.trading_class).add(c.sec_id_type).add(c.sec_id);
}

void add_main(FieldWriter& w, const Order& o) {
  w.add(o.action).add(o.total_quantity).add(o.order_type).add_optional(o.lmt_price).add_optional(o.aux_price);
  w.add(o.tif).add(o.oca_group).add(o.account).add(o.open_close).add(o.origin).add(o.order_ref);
  w.add(o.transmit).add(o.parent_id);
  w.add(false);      // blockOrder
  w.add(false);      // sweepToFill
  w.add_empty();     // displaySize
  w.add(0);          // triggerMethod
  w.add(o.outside_rth).add(o.hidden);
}

void add_extended(FieldWriter& w, const Order& o) {
  w.add_empty();  // sharesAllocation, deprecated
  w.add(0.0);     // discretionaryAmt
  w.add(o.good_after_time).add(o.good_till_date);
  w.add_empty(3);  // faGroup, faMethod, faPercentage
  w.add_empty();   // faProfile (dropped only from 177, above the supported range)
  w.add(o.model_code);
  w.add(0);        // shortSaleSlot
  w.add_empty();   // designatedLocation
  w.add(-1);       // exemptCode
  w.add(0);        // ocaType
  w.add_empty(2);  // rule80A, settlingFirm
  w.add(false);    // allOrNone
  w.add_empty(2);  // minQty, percentOffset
  w.add(false).add(false);  // eTradeOnly, firmQuoteOnly
  w.add_empty();   // nbboPriceCap
  w.add(0);        // auctionStrategy
  w.add_empty(5);  // startingPrice, stockRefPrice, delta, stockRangeLower, stockRangeUpper
  w.add(false);    // overridePercentageConstraints
}

void add_volatility_scale_hedge(FieldWriter& w) {
  w.add_empty(4);  // volatility, volatilityType, deltaNeutralOrderType, deltaNeutralAuxPrice
  w.add(0);        // continuousUpdate
  w.add_empty();   // referencePriceType
  w.add_empty(2);  // trailStopPrice, trailingPercent
  w.add_empty(3);  // scaleInitLevelSize, scaleSubsLevelSize, scalePriceIncrement (unset: no scale block)
  w.add_empty(3);  // scaleTable, activeStartTime, activeStopTime
  w.add_empty();   // hedgeType (empty: no hedgeParam)
  w.add(false);    // optOutSmartRouting
  w.add_empty(2);  // clearingAccount, clearingIntent
  w.add(false);    // notHeld
  w.add(false);    // no delta-neutral contract
}

void add_algo_to_adjustments(FieldWriter& w, const Order& o) {
  w.add(o.algo_strategy);  // must stay empty: algo parameters are not modelled
  w.add_empty();           // algoId
  w.add(o.what_if);
  w.add_empty();           // orderMiscOptions
  w.add(false);            // solicited
  w.add(false).add(false); // randomizeSize, randomizePrice
  w.add(0);                // no conditions
  w.add_empty(6);          // adjustedOrderType, triggerPrice, lmtPriceOffset, adjustedStop/StopLimit/Trailing
  w.add(0);                // adjustableTrailingUnit
}

void add_tail(FieldWriter& w, const Order& o, int server_version) {
  w.add_empty();     // extOperator
  w.add_empty(2);    // softDollarTier name, value
  w.add_optional(o.cash_qty);
  if (server_version >= sv::kDecisionMaker) w.add_empty(2);   // mifid2DecisionMaker, mifid2DecisionAlgo
  if (server_version >= sv::kMifidExecution) w.add_empty(2);  // mifid2ExecutionTrader, mifid2ExecutionAlgo
  if (server_version >= sv::kAutoPriceForHedge) w.add(false);   // dontUseAutoPriceForHedge
  if (server_version >= sv::kOrderContainer) w.add(false);      // isOmsContainer
  if (server_version >= sv::kDPegOrders) w.add(false);          // discretionaryUpToLimitPrice
  if (server_version >= sv::kPriceMgmtAlgo) w.add_empty();      // usePriceMgmtAlgo (gateway default)
  if (server_version >= sv::kDuration) w.add_empty();           // duration
  if (server_version >= sv::kPostToAts) w.add_empty();          // postToAts
  if (server_version >= sv::kAutoCancelParent) w.add(false);    // autoCancelParent
  if (server_version >= sv::kAdvancedOrderReject) w.add_empty();  // advancedErrorOverride
  if (server_version >= sv::kManualOrderTime) w.add_empty();      // manualOrderTime
  // The PEG BEST / PEG MID fields (170+) are sent only for those order
  // types and for IBKRATS, none of which a plain order is.
}

}  // namespace

Fields encode_place_order(std::int32_t order_id, const Contract& contract, const Order& order, int server_version) {
  FieldWriter w;
  w.add(out_msg::kPlaceOrder);
  if (server_version < sv::kOrderContainer) w.add("45");  // message version
  w.add(order_id);
  add_contract(w, contract);
  add_main(w, order);
  add_extended(w, order);
  add_volatility_scale_hedge(w);
  add_algo_to_adjustments(w, order);
  add_tail(w, order, server_version);
  return w.take();
}

}  // namespace orvane::ibkr::tws
