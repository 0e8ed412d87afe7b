// Decoding of the two order messages a client sends, placeOrder (3) and
// cancelOrder (4), with the field layout of the negotiated server version.
// The layout is checked exactly: a missing field, one too many, or a field
// that does not parse is an error naming the place, because a real gateway
// would misread every later field of such a message.
//
// Pure functions; safe from any thread.
#pragma once

#include "core/base/error.h"
#include "tools/ibgw-sim/simulator.h"
#include "tools/ibgw-sim/wire.h"

namespace ibsim {

// `fields` includes the message id. The answer's client_id is left 0 and
// `modification` false: the caller knows the connection and its orders.
// Combination (BAG) orders are refused as unsupported.
orvane::Result<PlacedOrder> decode_place_order(const wire::Message& fields, int server_version);

orvane::Result<CancelRequest> decode_cancel_order(const wire::Message& fields, int server_version);

// The order id of a placeOrder message when it can be read at all, so that
// a refusal can be addressed to it; -1 otherwise.
int place_order_id(const wire::Message& fields, int server_version);

}  // namespace ibsim
