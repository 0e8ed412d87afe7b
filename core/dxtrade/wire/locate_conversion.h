// The platform's two shapes of short-locate news and how each becomes a
// ShortLocateRequest: the order list element of SHORT_LOCATE_ORDER and the
// body shared by SHORT_LOCATE_UPDATE, _QUOTE, _STATUS and _REQUEST.
//
// Pure except that a request without a creation time is stamped with the
// current time; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/types.h"

namespace orvane::dxtrade::wire {

struct ShortLocateOrderWire {
  int64_t order_id = 0;
  std::string account_id;
  std::string account_code;
  int64_t created_time = 0;  // epoch ms
  std::string state;
  std::string symbol;
  int64_t requested_quantity = 0;
  int64_t offer_quantity = 0;
  int64_t filled_quantity = 0;
  double offer_price = 0;
  double fill_price = 0;
  double total_price = 0;
  std::string provider;
  int64_t expires_in = 0;  // epoch ms, despite the name
  std::optional<std::string> reject_reason;

  static Result<ShortLocateOrderWire> decode(const Json& j);
};

struct ShortLocateUpdateBody {
  std::optional<std::string> id;
  std::optional<std::string> request_id;
  std::optional<std::string> symbol;
  std::optional<int64_t> requested_quantity;
  std::optional<int64_t> quantity;
  std::optional<std::string> destination;
  std::optional<std::string> status;
  std::optional<int64_t> available_quantity;
  std::optional<double> rate;
  std::optional<double> rate_per_share;
  std::optional<double> total_cost;
  std::optional<std::string> expires_at;
  std::optional<int64_t> expiration_time;  // epoch ms
  std::optional<int64_t> created_time;     // epoch ms
  std::optional<std::string> message;

  static Result<ShortLocateUpdateBody> decode(const Json& j);
};

// "state" of SHORT_LOCATE_ORDER; unknown words are Pending.
ShortLocateStatus locate_order_state(std::string_view state);
// "status" of the update family; unknown words are Pending.
ShortLocateStatus locate_update_status(std::string_view status);

ShortLocateRequest to_locate_request(const ShortLocateOrderWire& wire);
// Nothing when the body has neither "id" nor "requestId".
std::optional<ShortLocateRequest> to_locate_request(const ShortLocateUpdateBody& body);

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
std::string now_iso();

}  // namespace orvane::dxtrade::wire
