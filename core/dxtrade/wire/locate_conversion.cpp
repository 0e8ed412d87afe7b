/*
 * Turns two JSON shapes of short-locate news into the one ShortLocateRequest. Each shape is first
 * decoded into a plain struct, then mapped by its own to_locate_request overload, which translates
 * the status word and attaches a quote only when there is offer data. The two shapes mark absence
 * differently: the order struct falls back to 0 and "", which the mapping tests with ">= 1", while
 * the update struct keeps optionals, so there a 0 that was sent counts as present.
 */
#include "core/dxtrade/wire/locate_conversion.h"

#include <chrono>

#include "core/base/json_reader.h"

namespace orvane::dxtrade::wire {

// Reads every member first and checks the reader once at the end, so one failure rejects the whole
// order. Fill figures, account fields and the reject reason are decoded but not carried into the
// request.
Result<ShortLocateOrderWire> ShortLocateOrderWire::decode(const Json& j) {
  JsonReader r(j, "ShortLocateOrderWire");
  ShortLocateOrderWire w;
  w.order_id = r.integer("orderId").value_or(0);
  w.account_id = r.text("accountId").value_or("");
  w.account_code = r.text("accountCode").value_or("");
  w.created_time = r.integer("createdTime").value_or(0);
  w.state = r.text("state").value_or("");
  w.symbol = r.text("symbol").value_or("");
  w.requested_quantity = r.integer("requestedQuantity").value_or(0);
  w.offer_quantity = r.integer("offerQuantity").value_or(0);
  w.filled_quantity = r.integer("filledQuantity").value_or(0);
  w.offer_price = r.number("offerPrice").value_or(0);
  w.fill_price = r.number("fillPrice").value_or(0);
  w.total_price = r.number("totalPrice").value_or(0);
  w.provider = r.text("provider").value_or("");
  w.expires_in = r.integer("expiresIn").value_or(0);
  w.reject_reason = r.text("rejectReason");
  if (r.failed()) return r.error();
  return w;
}

Result<ShortLocateUpdateBody> ShortLocateUpdateBody::decode(const Json& j) {
  JsonReader r(j, "ShortLocateUpdateBody");
  ShortLocateUpdateBody b;
  b.id = r.text("id");
  b.request_id = r.text("requestId");
  b.symbol = r.text("symbol");
  b.requested_quantity = r.integer("requestedQuantity");
  b.quantity = r.integer("quantity");
  b.destination = r.text("destination");
  b.status = r.text("status");
  b.available_quantity = r.integer("availableQuantity");
  b.rate = r.number("rate");
  b.rate_per_share = r.number("ratePerShare");
  b.total_cost = r.number("totalCost");
  b.expires_at = r.text("expiresAt");
  b.expiration_time = r.integer("expirationTime");
  b.created_time = r.integer("createdTime");
  b.message = r.text("message");
  if (r.failed()) return r.error();
  return b;
}

// No word here leads to Declined; a REJECTED order counts as Failed.
ShortLocateStatus locate_order_state(std::string_view state) {
  if (state == "LOCATE_OFFER_RECEIVED") return ShortLocateStatus::Quoted;
  if (state == "LOCATE_OFFER_ACCEPTED" || state == "LOCATE_FILLED") return ShortLocateStatus::Accepted;
  if (state == "REJECTED") return ShortLocateStatus::Failed;
  if (state == "EXPIRED") return ShortLocateStatus::Expired;
  return ShortLocateStatus::Pending;  // PRICE_INQUIRED and anything unknown
}

// REJECTED_BY_USER is Declined, but plain REJECTED is Failed.
ShortLocateStatus locate_update_status(std::string_view s) {
  if (s == "QUOTED" || s == "OFFER" || s == "AVAILABLE") return ShortLocateStatus::Quoted;
  if (s == "ACCEPTED" || s == "FILLED" || s == "CONFIRMED") return ShortLocateStatus::Accepted;
  if (s == "DECLINED" || s == "REJECTED_BY_USER") return ShortLocateStatus::Declined;
  if (s == "EXPIRED" || s == "TIMEOUT") return ShortLocateStatus::Expired;
  if (s == "FAILED" || s == "REJECTED" || s == "ERROR") return ShortLocateStatus::Failed;
  return ShortLocateStatus::Pending;  // PENDING, SUBMITTED, PROCESSING and anything unknown
}

std::string now_iso() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return epoch_ms_to_iso(ms.count());
}

ShortLocateRequest to_locate_request(const ShortLocateOrderWire& wire) {
  ShortLocateRequest r;
  r.id = std::to_string(wire.order_id);
  r.symbol = wire.symbol;
  r.destination = wire.provider;
  r.requested_quantity = wire.requested_quantity;
  r.status = locate_order_state(wire.state);
  r.created_at = wire.created_time >= 1 ? epoch_ms_to_iso(wire.created_time) : now_iso();
  // An offer quantity of 0, sent or defaulted, means no offer yet, so the request goes out without
  // a quote.
  if (wire.offer_quantity >= 1) {
    ShortLocateQuote q;
    q.available_quantity = wire.offer_quantity;
    q.rate_per_share = wire.offer_price;
    q.total_cost = wire.total_price;
    // Without this test an absent expiry, held as 0, would show as a time in 1970.
    q.expires_at = wire.expires_in >= 1 ? epoch_ms_to_iso(wire.expires_in) : std::string();
    r.quote = q;
  }
  return r;
}

// "id" wins over "requestId" when both are present, even if it is empty text.
std::optional<ShortLocateRequest> to_locate_request(const ShortLocateUpdateBody& b) {
  const auto& id = b.id ? b.id : b.request_id;
  if (!id) return std::nullopt;
  ShortLocateRequest r;
  r.id = *id;
  r.symbol = b.symbol.value_or("");
  r.destination = b.destination.value_or("");
  r.requested_quantity = b.requested_quantity.value_or(b.quantity.value_or(0));
  r.status = b.status ? locate_update_status(*b.status) : ShortLocateStatus::Pending;
  r.created_at = b.created_time ? epoch_ms_to_iso(*b.created_time) : now_iso();
  // A total cost or an expiry alone does not make a quote.
  if (b.available_quantity || b.rate || b.rate_per_share) {
    ShortLocateQuote q;
    q.rate_per_share = b.rate_per_share.value_or(b.rate.value_or(0));
    q.available_quantity = b.available_quantity.value_or(r.requested_quantity);
    // A total that was sent wins over the product. With quantity 300, rate 0.05 and nothing else,
    // requested and available are both 300 and the cost is 0.05 * 300 = 15.
    q.total_cost = b.total_cost.value_or(q.rate_per_share * static_cast<double>(q.available_quantity));
    if (b.expires_at) {
      q.expires_at = *b.expires_at;
    } else if (b.expiration_time) {
      q.expires_at = epoch_ms_to_iso(*b.expiration_time);
    }
    r.quote = q;
  }
  return r;
}

}  // namespace orvane::dxtrade::wire
