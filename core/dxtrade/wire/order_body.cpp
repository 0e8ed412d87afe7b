/*
 * Builds the JSON objects for opening an order and closing a position, and makes the ids that go
 * with them. A value the caller lacks leaves its member out: an absent or unparsable instrument
 * id, an absent route and an absent price never appear as null. Numbers pass through
 * signed_quantity or number_or_null, so a non-finite double becomes null. Both kinds of id start
 * from the same 16 random bytes, which are either written out as text or reduced to a four-digit
 * number.
 */
#include "core/dxtrade/wire/order_body.h"

#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace orvane::dxtrade::wire {

namespace {

using UuidBytes = std::array<unsigned char, 16>;

UuidBytes random_uuid_bytes() {
  UuidBytes b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    // The CSPRNG failing is near impossible; an id only has to be unlikely
    // to repeat within a session, so a seeded engine will do.
    thread_local std::mt19937_64 fallback{std::random_device{}()};
    for (auto& byte : b) byte = static_cast<unsigned char>(fallback());
  }
  // Only the high half of the byte is replaced and the low half stays random: 0xAB becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  // The top two bits become 10 and six stay random, so 0xFF turns into 0xBF and 0x00 into 0x80.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return b;
}

std::string uuid_text(const UuidBytes& b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes give groups of 8-4-4-4-12 digits: 32 digits and 4 hyphens, the 36
    // characters reserved above.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

// The UUID read as a 128-bit big-endian number, modulo 9000.
unsigned uuid_mod_9000(const UuidBytes& b) {
  unsigned rem = 0;
  // Reducing after each byte keeps rem below 9000, so the intermediate value is at most 8999 * 256
  // + 255 = 2303999 and cannot overflow.
  for (unsigned char byte : b) rem = (rem * 256 + byte) % 9000;
  return rem;
}

Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace

std::string random_uuid() { return uuid_text(random_uuid_bytes()); }

std::string order_request_id(const std::string& suffix) {
  return "gwt-uid-" + std::to_string(uuid_mod_9000(random_uuid_bytes()) + 1000) + "-" + suffix;
}

std::optional<int64_t> parse_instrument_id(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  // std::from_chars takes a leading '-' but not a '+', so the sign is stripped here and only a
  // minus is put back. A second sign, as in "+-5", fails the digit check.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse with the sign attached so that the most negative value fits.
  std::string signed_text = (negative ? "-" : "") + std::string(digits);
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  // Overflow is reported through ec: "9223372036854775808" gives nothing, while
  // "-9223372036854775808" parses.
  if (ec != std::errc() || ptr != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

Json signed_quantity(OrderSide side, double quantity) {
  // The side alone decides the sign: a sell of 5 and a sell of -5 both give -5.
  double magnitude = std::fabs(quantity);
  double value = side == OrderSide::Sell ? -magnitude : magnitude;
  bool whole = std::isfinite(value) && std::trunc(value) == value;
  // Fractions, zero and non-finite values leave here; a buy of zero goes out as the float 0.0, not
  // the integer 0.
  if (!whole || quantity == 0) return number_or_null(value);
  constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, exactly representable
  // Both limits must be tested before the cast, because converting an out-of-range double to
  // int64_t is undefined. The lower test is strict since -2^63 itself fits.
  if (value >= kTwo63) return Json(std::numeric_limits<int64_t>::max());
  if (value < -kTwo63) return Json(std::numeric_limits<int64_t>::min());
  return Json(static_cast<int64_t>(value));
}

namespace {
bool carries_limit_price(const OrderType& type) {
  return type.kind == OrderType::Kind::Limit || (type.kind == OrderType::Kind::Other && type.other == "STOP_LIMIT");
}
}  // namespace

Json build_order_body(const OrderRequest& r) {
  const OrderTerms& t = r.terms;
  Json leg = Json::object();
  if (t.instrument_id) {
    // An id that does not parse is dropped without an error, and the leg is then identified by its
    // symbol alone.
    if (auto id = parse_instrument_id(*t.instrument_id)) leg["instrumentId"] = *id;
  }
  leg["positionEffect"] = t.position_effect.value_or("OPENING");
  leg["ratioQuantity"] = 1;
  leg["symbol"] = t.symbol;

  Json body = Json::object();
  body["accountId"] = r.account_id;
  body["directExchange"] = false;
  body["legs"] = Json::array({std::move(leg)});
  // A price given with an order type that carries none is ignored rather than sent.
  if (carries_limit_price(t.order_type) && t.price) body["limitPrice"] = number_or_null(*t.price);
  body["orderSide"] = side_text(t.side);
  body["orderType"] = t.order_type.text();
  body["quantity"] = signed_quantity(t.side, t.quantity);
  body["requestId"] = r.request_id;
  if (r.route) body["route"] = *r.route;
  body["timeInForce"] = t.tif.text();
  return body;
}

Json build_close_body(const std::optional<std::string>& account_id, const std::string& position_code,
                      const std::string& symbol, const std::string& request_id) {
  Json key = Json::object();
  // Unlike build_order_body, which writes accountId even when it is empty, this leaves the member
  // out when there is no account.
  if (account_id) key["accountId"] = *account_id;
  key["positionCode"] = position_code;
  key["symbol"] = symbol;
  Json body = Json::object();
  body["positionKey"] = std::move(key);
  body["requestId"] = request_id;
  return body;
}

}  // namespace orvane::dxtrade::wire
