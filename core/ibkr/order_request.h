// What the connector sends for the trader's order requests: the stock
// contract every order uses, the TWS order built from the shell's terms,
// and the order id of a cancel. Interactive Brokers sessions here trade
// stocks only, routed SMART in USD.
//
// Pure functions; safe from any thread. Refusals are Configuration errors
// (the request never reaches the gateway).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/ibkr/tws/messages.h"
#include "core/order_terms.h"

namespace orvane::ibkr {

tws::Contract stock_contract(const std::string& symbol);

// Action BUY or SELL from the side. MARKET -> MKT (a price is ignored);
// LIMIT -> LMT with the price, which is required ("Limit price required
// for LIMIT orders"); any other type fails with "Unsupported order type:
// {type}". GTC and IOC as they are; every other time in force is a day
// order. The symbol, position effect and instrument id are not read here.
Result<tws::Order> build_order(const OrderTerms& terms, const std::string& account);

// An entry with the exits its terms attach, for the gateway's linked
// orders (TwsClient::place_linked): the entry as build_order makes it, then
// the take-profit (LMT at the target price) when one is asked, then the
// stop (STP, trigger in auxPrice, no limit) when one is asked. Both exits
// sell a bought entry (buy a sold one) for its whole quantity with its time
// in force; they work once the entry has filled and cancel each other.
// Besides build_order's refusals: an exit price that is not positive and
// finite ("Stop price must be a positive number", "Target price ..."),
// and, for a limit entry, an exit on the wrong side of its limit ("Stop
// 101.5 is not below the entry's limit 100" for a buy, above for a sell;
// "Target ... is not above ..." likewise).
struct LinkedOrders {
  tws::Order entry;
  std::vector<tws::Order> children;
};
Result<LinkedOrders> build_bracket(const OrderTerms& terms, const std::string& account);

// A signed 32-bit decimal: optional "+" or "-", then digits only. Anything
// else fails with "Invalid order ID: {text}".
Result<std::int32_t> parse_order_id(std::string_view text);

}  // namespace orvane::ibkr
