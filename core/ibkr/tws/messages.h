// The TWS API messages this client speaks: message ids, the server-version
// thresholds that change their layouts, and the decoded records of every
// message it reads. Field meanings follow Interactive Brokers' published
// API; numbers the gateway leaves unset are absent (std::nullopt) here.
//
// Plain value types; copy them freely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvane::ibkr::tws {

// The server versions this client can decode, offered in the greeting.
// The floor is reqPnL's: the connector cannot run without it. The ceiling
// is the last layout before the FA-profile field was dropped.
inline constexpr int kMinServerVersion = 127;
inline constexpr int kMaxServerVersion = 176;

// Thresholds inside the supported range where a layout changes.
namespace server_version {
inline constexpr int kPnl = 127;
inline constexpr int kUnrealizedPnl = 129;
inline constexpr int kMarketCapPrice = 131;
inline constexpr int kRealExpirationDate = 134;
inline constexpr int kRealizedPnl = 135;
inline constexpr int kLastLiquidity = 136;
inline constexpr int kTickByTick = 137;
inline constexpr int kDecisionMaker = 138;
inline constexpr int kMifidExecution = 139;
inline constexpr int kTickByTickIgnoreSize = 140;
inline constexpr int kAutoPriceForHedge = 141;
inline constexpr int kWhatIfExtFields = 142;
inline constexpr int kOrderContainer = 145;
inline constexpr int kDPegOrders = 148;
inline constexpr int kPriceMgmtAlgo = 151;
inline constexpr int kStockType = 152;
inline constexpr int kEncodeMsgAscii7 = 153;
inline constexpr int kDuration = 158;
inline constexpr int kPostToAts = 160;
inline constexpr int kAutoCancelParent = 162;
inline constexpr int kFractionalSizeSupport = 163;
inline constexpr int kSizeRules = 164;
inline constexpr int kAdvancedOrderReject = 166;
inline constexpr int kManualOrderTime = 169;
inline constexpr int kPegBestPegMidOffsets = 170;
inline constexpr int kBondIssuerId = 176;
}  // namespace server_version

namespace in_msg {
inline constexpr int kTickPrice = 1;
inline constexpr int kTickSize = 2;
inline constexpr int kOrderStatus = 3;
inline constexpr int kError = 4;
inline constexpr int kOpenOrder = 5;
inline constexpr int kNextValidId = 9;
inline constexpr int kContractData = 10;
inline constexpr int kExecutionData = 11;
inline constexpr int kManagedAccounts = 15;
inline constexpr int kHistoricalData = 17;
inline constexpr int kTickGeneric = 45;
inline constexpr int kTickString = 46;
inline constexpr int kCurrentTime = 49;
inline constexpr int kContractDataEnd = 52;
inline constexpr int kOpenOrderEnd = 53;
inline constexpr int kTickSnapshotEnd = 57;
inline constexpr int kMarketDataType = 58;
inline constexpr int kCommissionReport = 59;
inline constexpr int kPosition = 61;
inline constexpr int kPositionEnd = 62;
inline constexpr int kAccountSummary = 63;
inline constexpr int kAccountSummaryEnd = 64;
inline constexpr int kSymbolSamples = 79;
inline constexpr int kTickReqParams = 81;
inline constexpr int kHistoricalDataUpdate = 90;
inline constexpr int kPnl = 94;
inline constexpr int kTickByTick = 99;
}  // namespace in_msg

namespace out_msg {
inline constexpr int kReqMktData = 1;
inline constexpr int kCancelMktData = 2;
inline constexpr int kPlaceOrder = 3;
inline constexpr int kCancelOrder = 4;
inline constexpr int kReqContractData = 9;
inline constexpr int kReqAllOpenOrders = 16;
inline constexpr int kReqManagedAccts = 17;
inline constexpr int kReqHistoricalData = 20;
inline constexpr int kCancelHistoricalData = 25;
inline constexpr int kReqMarketDataType = 59;
inline constexpr int kReqPositions = 61;
inline constexpr int kReqAccountSummary = 62;
inline constexpr int kCancelAccountSummary = 63;
inline constexpr int kCancelPositions = 64;
inline constexpr int kStartApi = 71;
inline constexpr int kReqMatchingSymbols = 81;
inline constexpr int kReqPnl = 92;
inline constexpr int kCancelPnl = 93;
inline constexpr int kReqTickByTickData = 97;
inline constexpr int kCancelTickByTickData = 98;
}  // namespace out_msg

struct Contract {
  std::int64_t con_id = 0;
  std::string symbol;
  std::string sec_type;  // "STK", "OPT", ...
  std::string last_trade_date_or_contract_month;
  std::optional<double> strike;
  std::string right;  // "P", "C" or empty; other placeholders read as empty
  std::string multiplier;
  std::string exchange;
  std::string primary_exchange;
  std::string currency;
  std::string local_symbol;
  std::string trading_class;
  std::string sec_id_type;
  std::string sec_id;
  bool include_expired = false;
  std::string description;  // symbol search results only
  std::string issuer_id;
};

// The order fields this client sends or reads back. Everything a plain
// stock order leaves at the gateway's defaults is not modelled.
struct Order {
  std::int32_t order_id = 0;
  std::int32_t client_id = 0;
  std::int64_t perm_id = 0;  // 64-bit on newer gateways
  std::int32_t parent_id = 0;
  std::string action;        // "BUY", "SELL", "SSHORT"
  double total_quantity = 0;  // may be fractional
  std::string order_type;    // "LMT", "MKT", "STP", ...
  std::optional<double> lmt_price;
  std::optional<double> aux_price;
  std::string tif;           // "DAY", "GTC", "IOC", "GTD", "OPG", "FOK", ...
  std::string oca_group;
  std::string account;
  std::string open_close;
  std::int32_t origin = 0;
  std::string order_ref;
  bool transmit = true;
  bool outside_rth = false;
  bool hidden = false;
  std::string good_after_time;
  std::string good_till_date;
  std::string model_code;
  std::string algo_strategy;
  bool what_if = false;
  std::optional<double> cash_qty;
};

struct OrderState {
  std::string status;
  std::optional<double> commission;
  std::optional<double> min_commission;
  std::optional<double> max_commission;
  std::string commission_currency;
  std::string warning_text;
};

// ---- messages read from the gateway ------------------------------------------

struct OpenOrder {
  Contract contract;
  Order order;
  OrderState state;
};

struct OrderStatus {
  std::int32_t order_id = 0;
  std::string status;
  double filled = 0;
  double remaining = 0;
  double avg_fill_price = 0;
  std::int64_t perm_id = 0;
  std::int32_t parent_id = 0;
  double last_fill_price = 0;
  std::int32_t client_id = 0;
  std::string why_held;
  std::optional<double> mkt_cap_price;
};

struct Execution {
  std::int32_t req_id = -1;  // -1 when unsolicited
  std::int32_t order_id = 0;
  Contract contract;
  std::string exec_id;
  std::string time;
  std::string account;
  std::string exchange;
  std::string side;  // "BOT" / "SLD"
  double shares = 0;
  double price = 0;
  std::int64_t perm_id = 0;
  std::int32_t client_id = 0;
  std::int32_t liquidation = 0;
  double cum_qty = 0;
  double avg_price = 0;
  std::string order_ref;
  std::string ev_rule;
  std::optional<double> ev_multiplier;
  std::string model_code;
  std::optional<std::int32_t> last_liquidity;
};

struct CommissionReport {
  std::string exec_id;
  std::optional<double> commission;
  std::string currency;
  std::optional<double> realized_pnl;
  std::optional<double> yield;
  std::int32_t yield_redemption_date = 0;
};

// error (4): per-request or per-order failures and notices; id -1 is the
// connection itself.
struct ErrorNotice {
  std::int32_t id = -1;
  std::int32_t code = 0;
  std::string message;
  std::string advanced_order_reject_json;
};

struct ManagedAccounts {
  std::vector<std::string> accounts;
};

struct NextValidId {
  std::int32_t order_id = 0;
};

struct CurrentTime {
  std::int64_t epoch_seconds = 0;
};

struct AccountSummaryItem {
  std::int32_t req_id = 0;
  std::string account;
  std::string tag;
  std::string value;  // text: "N/A", "INDIVIDUAL" occur
  std::string currency;
};

struct AccountSummaryEnd {
  std::int32_t req_id = 0;
};

struct PositionReport {
  std::string account;
  Contract contract;
  double position = 0;  // signed, may be fractional
  double avg_cost = 0;
};

struct PositionEnd {};
struct OpenOrderEnd {};

struct PnlUpdate {
  std::int32_t req_id = 0;
  std::optional<double> daily_pnl;
  std::optional<double> unrealized_pnl;  // only from server version 129
  std::optional<double> realized_pnl;    // only from server version 135
};

struct ContractDescription {
  Contract contract;
  std::vector<std::string> derivative_sec_types;
};

struct SymbolSamples {
  std::int32_t req_id = 0;
  std::vector<ContractDescription> descriptions;
};

struct ContractDetails {
  Contract contract;
  std::string market_name;
  double min_tick = 0;
  std::string order_types;
  std::string valid_exchanges;
  std::int32_t price_magnifier = 0;
  std::int32_t under_con_id = 0;
  std::string long_name;
  std::string contract_month;
  std::string industry;
  std::string category;
  std::string subcategory;
  std::string time_zone_id;
  std::string trading_hours;  // ";"-separated sessions
  std::string liquid_hours;
  std::string ev_rule;
  std::optional<double> ev_multiplier;
  std::vector<std::pair<std::string, std::string>> sec_id_list;
  std::int32_t agg_group = 0;
  std::string under_symbol;
  std::string under_sec_type;
  std::string market_rule_ids;
  std::string real_expiration_date;
  std::string stock_type;
  std::optional<double> min_size;
  std::optional<double> size_increment;
  std::optional<double> suggested_size_increment;
};

struct ContractData {
  std::int32_t req_id = 0;
  ContractDetails details;
};

struct ContractDataEnd {
  std::int32_t req_id = 0;
};

// ---- top-of-book market data (tick types: tick_types.h) --------------------------
//
// Sizes are decimal text and may be fractional. A size is absent when the
// gateway sent none (an empty field) or one no real quote can have
// (negative, not finite, above kMaxTickSize): the rest of the tick still
// counts. Prices are kept as sent: -1 (and 0 for some types) is the
// gateway's "no value now", for the consumer to show as no price. A field
// missing, or text where a number belongs (a size included), or a price or
// value that is not finite, makes the whole tick malformed (decode error).

// Larger sizes (shares, or a day's volume) come from a corrupt message.
inline constexpr double kMaxTickSize = 1e12;

// tickPrice (1).
struct TickPrice {
  std::int32_t ticker_id = 0;
  std::int32_t tick_type = 0;
  double price = 0;
  std::optional<double> size;  // of the same side: size_tick_type_for(tick_type)
  std::int32_t attr_mask = 0;  // tick_attr bits
};

// tickSize (2).
struct TickSize {
  std::int32_t ticker_id = 0;
  std::int32_t tick_type = 0;
  std::optional<double> size;
};

// tickString (46), e.g. the last trade time in Unix seconds.
struct TickString {
  std::int32_t ticker_id = 0;
  std::int32_t tick_type = 0;
  std::string value;
};

// tickGeneric (45), e.g. halted or shortable.
struct TickGeneric {
  std::int32_t ticker_id = 0;
  std::int32_t tick_type = 0;
  double value = 0;
};

// tickReqParams (81): the price increment and the exchange of the quote.
struct TickReqParams {
  std::int32_t ticker_id = 0;
  double min_tick = 0;
  std::string bbo_exchange;
  std::int32_t snapshot_permissions = 0;
};

// marketDataType (58): the kind of data the ticker carries from now on.
struct MarketDataType {
  std::int32_t ticker_id = 0;
  std::int32_t type = 0;  // 1 live, 2 frozen, 3 delayed, 4 delayed-frozen
};

// tickSnapshotEnd (57): ends a snapshot request; this client asks for none.
struct TickSnapshotEnd {
  std::int32_t ticker_id = 0;
};

// ---- intraday bars and tick-by-tick trades -----------------------------------------
//
// The same rules as for ticks: a size or volume that is empty, negative
// (the gateway's -1 for "none"), not finite or above kMaxTickSize is
// absent; a missing field, text where a number belongs, or a price that is
// not finite makes the message malformed. Whether a bar's prices make sense
// (positive, high above low) is the consumer's to judge.

// The parameters of reqHistoricalData. The defaults ask for the last day of
// one-minute trade bars, outside regular hours included, dated in epoch
// seconds and kept up to date (endDateTime must then be empty).
struct HistoricalRequest {
  std::string end_date_time;          // "" = now
  std::string bar_size = "1 min";     // "1 min", "5 mins", "1 secs": the gateway's spellings
  std::string duration = "1 D";       // "1 D", "3600 S"
  bool use_rth = false;               // regular trading hours only
  std::string what_to_show = "TRADES";
  int format_date = 2;                // 1 text, 2 epoch seconds
  bool keep_up_to_date = true;
};

// One bar of historicalData or historicalDataUpdate.
struct HistoricalBar {
  std::string time;  // epoch seconds of the bar's start (format 2), else the gateway's date text
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  std::optional<double> volume;
  std::optional<double> wap;
  std::int32_t bar_count = 0;  // trades in the bar; -1 when the gateway does not say
};

// historicalData (17): the whole answer, oldest bar first.
struct HistoricalData {
  std::int32_t req_id = 0;
  std::string start;
  std::string end;
  std::vector<HistoricalBar> bars;
};

// historicalDataUpdate (90): the forming bar again (same time) or the next.
struct HistoricalDataUpdate {
  std::int32_t req_id = 0;
  HistoricalBar bar;
};

// tickByTick (99). Which fields carry values follows tick_type: Last and
// AllLast a trade, BidAsk a quote, MidPoint a midpoint; None nothing.
namespace tick_by_tick {
inline constexpr std::int32_t kNone = 0;
inline constexpr std::int32_t kLast = 1;
inline constexpr std::int32_t kAllLast = 2;
inline constexpr std::int32_t kBidAsk = 3;
inline constexpr std::int32_t kMidPoint = 4;
// Bits of TickByTick::mask: for trades past limit and unreported, for
// quotes bid past low and ask past high.
inline constexpr std::int32_t kPastLimit = 1 << 0;
inline constexpr std::int32_t kUnreported = 1 << 1;
inline constexpr std::int32_t kBidPastLow = 1 << 0;
inline constexpr std::int32_t kAskPastHigh = 1 << 1;
}  // namespace tick_by_tick

struct TickByTick {
  std::int32_t req_id = 0;
  std::int32_t tick_type = 0;
  std::int64_t time = 0;  // epoch seconds
  // Last / AllLast
  double price = 0;
  std::optional<double> size;
  std::string exchange;
  std::string special_conditions;
  // BidAsk
  double bid_price = 0;
  double ask_price = 0;
  std::optional<double> bid_size;
  std::optional<double> ask_size;
  // MidPoint
  double mid_point = 0;
  std::int32_t mask = 0;  // trades and quotes: tick_by_tick bits
};

// A well-formed message of a kind this client does not use (news, depth,
// ...). Skipped by the reader.
struct Unhandled {
  std::int32_t message_id = 0;
};

using InMessage =
    std::variant<OrderStatus, ErrorNotice, OpenOrder, NextValidId, ContractData, Execution, ManagedAccounts,
                 CurrentTime, ContractDataEnd, OpenOrderEnd, CommissionReport, PositionReport, PositionEnd,
                 AccountSummaryItem, AccountSummaryEnd, SymbolSamples, PnlUpdate, TickPrice, TickSize, TickString,
                 TickGeneric, TickReqParams, MarketDataType, TickSnapshotEnd, HistoricalData, HistoricalDataUpdate,
                 TickByTick, Unhandled>;

}  // namespace orvane::ibkr::tws
