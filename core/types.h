// The broker-neutral records that both connectors produce and the
// application state keeps, with their JSON forms.
//
// Encoding writes every field, in a fixed order, with null for absent
// values and for non-finite numbers. Decoding (records with an input form)
// ignores unknown members, treats null as absent, fails on a member given
// twice or of the wrong JSON kind (except nan_as_none fields), and checks
// integer widths. Records are plain values: copy them freely.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/json_writer.h"

namespace orvane {

struct Account {
  std::string id;
  std::optional<std::string> account_code;
  std::optional<bool> paper_money;
  std::optional<std::string> cash_type;
  std::optional<std::vector<std::string>> trade_asset_types;
  std::optional<std::string> currency;
};

struct AccountMetrics {
  std::optional<double> available_funds;
  std::optional<double> open_pl;
  std::optional<double> equity;
  std::optional<double> initial_margin;
  std::optional<double> maintenance_margin;
  std::optional<double> net_liquidation;
  std::optional<double> cash_without_loan;
  std::optional<double> stock_buying_power;
  std::optional<double> settled_funds;
  std::optional<double> day_closed_pl;
  std::optional<double> day_net_pl;
  std::optional<double> day_open_pl;
};

struct PositionKey {
  std::optional<std::string> instrument_id;   // string_or_number
  std::optional<std::string> position_code;
};

struct Position {
  std::optional<std::string> uid;
  std::optional<std::string> account_id;
  std::optional<PositionKey> position_key;
  std::optional<double> quantity;             // signed; negative is short
  std::optional<double> cost;
  std::optional<double> cost_basis;
  std::optional<double> open_cost;
  std::optional<double> margin_rate;
  std::optional<int64_t> time;                // epoch ms
  std::optional<int64_t> modified_time;       // epoch ms
  std::optional<std::string> user_login;
  std::optional<Json> take_profit;            // kept exactly as received
  std::optional<Json> stop_loss;              // kept exactly as received
  std::optional<std::string> symbol;
};

struct OrderLeg {
  std::optional<std::string> instrument;
  std::optional<std::string> position_effect;
  std::optional<double> price;                // nan_as_none (all numbers below too)
  std::optional<double> leg_ratio;
  std::optional<double> quantity;
  std::optional<double> filled_quantity;
  std::optional<double> remaining_quantity;
  std::optional<double> average_price;
};

struct Order {
  std::optional<std::string> account;
  std::optional<std::string> order_id;        // string_or_number
  std::optional<std::string> order_code;
  std::optional<int64_t> version;
  std::optional<std::string> client_order_id;
  std::optional<std::string> action_code;
  std::optional<int64_t> leg_count;
  std::optional<std::string> order_type;      // JSON "type"
  std::optional<std::string> instrument;
  std::optional<std::string> status;
  std::optional<bool> final_status;
  std::optional<std::string> side;
  std::optional<std::string> tif;
  std::optional<std::vector<OrderLeg>> legs;
  std::optional<std::string> issue_time;
  std::optional<std::string> transaction_time;
  std::optional<std::string> order_chain_id;  // string_or_number
  std::optional<double> quantity;             // nan_as_none (the five numbers)
  std::optional<double> limit_price;
  std::optional<double> average_price;
  std::optional<double> filled_quantity;
  std::optional<double> remaining_quantity;
  std::optional<std::string> time_in_force;
  // The broker's words for refusing the order, where it gave them (the
  // gateway's error text for an order it took and then refused).
  std::optional<std::string> reject_reason;
  // A linked order's parent (its orderChainId): an Interactive Brokers
  // bracket's take-profit and stop name their entry. Absent otherwise.
  std::optional<std::string> parent_id;       // string_or_number
  std::optional<double> stop_price;           // a stop order's trigger; nan_as_none
  // Input only: read from the platform, never written to the page.
  std::optional<Json> instruments;
  std::optional<int64_t> created_time;
  std::optional<int64_t> modified_time;
  std::optional<int64_t> last_fill_time;
};

struct Instrument {
  std::optional<std::string> id;              // string_or_number
  std::optional<std::string> symbol;
  std::optional<std::string> description;
  std::optional<std::string> instrument_type; // JSON "type"
  std::optional<std::string> subtype;
  std::optional<std::string> currency;
  std::optional<int32_t> currency_precision;
  std::optional<int32_t> precision;
  std::optional<double> pips_size;
  std::optional<double> quantity_increment;
  std::optional<int32_t> quantity_precision;
  std::optional<double> price_increment;
  std::optional<double> lot_size;
  std::optional<double> multiplier;
  std::optional<bool> open;
  std::optional<std::string> trading_hours;
  std::optional<std::map<std::string, std::string>> additional_fields;
};

struct PriceQuote {
  std::string symbol;
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> last;
  std::optional<int64_t> timestamp;
  // True for a delayed (10-15 minutes old) quote, false for a live one;
  // absent when the broker does not say (dxTrade's quotes are live).
  std::optional<bool> delayed;
};

// A symbol-search result; it has no JSON form of its own.
struct SymbolSuggest {
  std::optional<std::string> id;
  std::optional<std::string> symbol;
  std::optional<std::string> description;
  std::optional<std::string> instrument_type;
};

enum class ShortLocateStatus { Pending, Quoted, Accepted, Declined, Expired, Failed };

struct ShortLocateQuote {
  int64_t available_quantity = 0;
  double rate_per_share = 0;
  double total_cost = 0;
  std::string expires_at;
};

struct ShortLocateRequest {
  std::string id;
  std::string symbol;
  int64_t requested_quantity = 0;
  std::string destination;
  ShortLocateStatus status = ShortLocateStatus::Pending;
  std::optional<ShortLocateQuote> quote;
  std::string created_at;
};

// "PENDING", "QUOTED", ... and the debug names "Pending", "Quoted", ...
const char* to_string(ShortLocateStatus status);
const char* debug_name(ShortLocateStatus status);

// --- encoding (to the page) -------------------------------------------------
// Whether the order is finished: the broker's final flag, else a status of
// FILLED, COMPLETED, CANCELLED, CANCELED, REJECTED or EXPIRED in any case
// (the IBKR conversion sets the flag by this rule, so every broker's orders
// reach the page with it).
bool is_final(const Order& order);

Json to_json(const Account& v);
Json to_json(const AccountMetrics& v);
Json to_json(const PositionKey& v);
Json to_json(const Position& v);
Json to_json(const OrderLeg& v);
Json to_json(const Order& v);
Json to_json(const Instrument& v);
Json to_json(const PriceQuote& v);
Json to_json(const ShortLocateQuote& v);
Json to_json(const ShortLocateRequest& v);

// The same text as dump_json(to_json(v)), written straight into `w` (the
// snapshot's hot path).
void write_json(JsonWriter& w, const Account& v);
void write_json(JsonWriter& w, const AccountMetrics& v);
void write_json(JsonWriter& w, const PositionKey& v);
void write_json(JsonWriter& w, const Position& v);
void write_json(JsonWriter& w, const OrderLeg& v);
void write_json(JsonWriter& w, const Order& v);
void write_json(JsonWriter& w, const Instrument& v);
void write_json(JsonWriter& w, const PriceQuote& v);
void write_json(JsonWriter& w, const ShortLocateQuote& v);
void write_json(JsonWriter& w, const ShortLocateRequest& v);

// --- decoding (from the platform) -------------------------------------------
// The input must be a JSON object (parse it with parse_json so that repeated
// members are seen). Each fails with a Json error naming the record and the
// offending member, e.g. "Order.version: expected an integer". Pure; safe
// from any thread.
Result<AccountMetrics> decode_account_metrics(const Json& j);
Result<PositionKey> decode_position_key(const Json& j);
Result<Position> decode_position(const Json& j);
Result<OrderLeg> decode_order_leg(const Json& j);
Result<Order> decode_order(const Json& j);
Result<Instrument> decode_instrument(const Json& j);

// --- shared conversion rules --------------------------------------------------
// Identifiers sent sometimes as numbers: text as is, a number as its decimal
// text, other kinds as compact JSON; missing or null is absent.
std::optional<std::string> string_or_number(const Json* value);
// Any JSON number as a double; everything else (text "NaN" included) absent.
std::optional<double> nan_as_none(const Json* value);
// Absent or non-finite gives null.
Json optional_number_json(const std::optional<double>& v);
// "%Y-%m-%dT%H:%M:%SZ" in UTC, milliseconds dropped toward the earlier
// second; empty text outside the four-digit-year range
// (0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z).
std::string epoch_ms_to_iso(int64_t ms);

// --- debug rendering (debug log lines only) -------------------------------------
std::string debug_string(const Account& v);
std::string debug_string(const AccountMetrics& v);
std::string debug_string(const PositionKey& v);
std::string debug_string(const Position& v);
std::string debug_string(const OrderLeg& v);
std::string debug_string(const Order& v);
std::string debug_string(const Instrument& v);
std::string debug_string(const PriceQuote& v);
std::string debug_string(const SymbolSuggest& v);
std::string debug_string(const ShortLocateQuote& v);
std::string debug_string(const ShortLocateRequest& v);

}  // namespace orvane
