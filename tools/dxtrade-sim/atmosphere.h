// Atmosphere framing of the push stream, server side: every envelope goes out
// as its length, "|", and its JSON text; several envelopes share one
// WebSocket text frame. The first frame of a connection carries the tracking
// id the way Atmosphere's handshake does ("{len}|{uuid}|0|X|").
#pragma once

#include <string>
#include <vector>

#include "tools/dxtrade-sim/market.h"
#include "tools/dxtrade-sim/simulator.h"

namespace dxsim {

// Compact JSON text; invalid UTF-8 from a client is replaced, never thrown.
std::string to_text(const Json& value);

// {"type": ..., "accountId": ..., "body": ...} as compact text.
std::string envelope_text(const Envelope& envelope);

// One text frame holding the envelopes in order.
std::string atmosphere_frame(const std::vector<std::string>& envelopes, Framing framing);

// The first frame of a connection, carrying `tracking_id`.
std::string handshake_frame(const std::string& tracking_id);

// Malformed frames a client must survive: cut-off envelopes, a lone
// heartbeat letter, non-JSON parts, an envelope without "type", a UUID-shaped
// second part, unknown types and bodies of the wrong shape.
std::vector<std::string> garbage_frames();

// A random version-4 UUID in lower case.
std::string random_uuid();
// `bytes` random bytes as lower-case hex.
std::string random_hex(std::size_t bytes);

}  // namespace dxsim
