// The JSON bodies of the order requests: a new single-leg order and the
// close of a position, and the request id the platform wants on each.
// Pure apart from the random source of the request ids; any thread.
#pragma once

#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/order_terms.h"

namespace orvane::dxtrade::wire {

// Everything place_order sends, as the caller gave it plus the session's
// account, route and tracking id.
struct OrderRequest {
  std::string account_id;  // empty when the session has none
  OrderTerms terms;        // order type and time in force are sent by their text
  std::optional<std::string> route;  // the session's default stock route
  std::string request_id;
};

// Members in ascending name order: accountId, directExchange, legs,
// limitPrice (LIMIT and the Other type STOP_LIMIT, with a price only), orderSide, orderType,
// quantity (signed), requestId, route (when known), timeInForce.
Json build_order_body(const OrderRequest& request);

// {"positionKey": {"accountId" (left out when absent), "positionCode",
// "symbol"}, "requestId"}.
Json build_close_body(const std::optional<std::string>& account_id, const std::string& position_code,
                      const std::string& symbol, const std::string& request_id);

// |quantity|, negative for a sell: a JSON integer when
// whole and the given quantity is not zero (clamped to the 64-bit range),
// else a JSON float (null when not finite).
Json signed_quantity(OrderSide side, double quantity);

// A decimal integer (optional sign, digits only, fits 64 bits), else nothing.
std::optional<int64_t> parse_instrument_id(const std::string& text);

// "gwt-uid-{n}-{suffix}" with n in 1000..9999 from a fresh random UUID.
std::string order_request_id(const std::string& suffix);

// A fresh random (version 4) UUID in lower-case hyphenated form.
std::string random_uuid();

}  // namespace orvane::dxtrade::wire
