// Opening of the platform's push connection and collection of the first
// pushed messages into the session's initial state.
#pragma once

#include <memory>
#include <string>

#include "core/base/error.h"
#include "core/dxtrade/push_timings.h"
#include "core/dxtrade/wire/messages.h"
#include "core/net/http_client.h"
#include "core/net/websocket.h"
#include "core/state.h"

namespace orvane::dxtrade {

struct HandshakeResult {
  std::unique_ptr<net::WebSocket> connection;
  std::string tracking_id;  // possibly empty
  AppState state;           // marked connected, status "Connected"
};

// The seven headers of the upgrade request, in order: Host, Cookie, Origin,
// Connection, Upgrade, Sec-WebSocket-Version, Sec-WebSocket-Key.
net::HeaderList push_request_headers(const std::string& base_url, const std::string& cookie_header,
                                     const std::string& websocket_key);

// Connects to {base_url}/client/connector (ws or wss after the base URL's
// scheme), then reads pushes until the collection window ends or, once a
// frame brought ACCOUNTS, until the settling window ends. Failures to open
// the connection are WebSocket errors ("Failed to build WS request: ..."
// for an address that cannot be requested); failures while collecting only
// end the collection. Blocking, for up to the window plus one read timeout.
Result<HandshakeResult> handshake(const std::string& base_url, const std::string& cookie_header,
                                  const PushTimings& timings = {});

// Turns the message into events and applies each, in order, to the state.
void apply_message(AppState& state, wire::DxTradeMessage message);

// The read timeout of the connection's socket, whole seconds.
void set_read_timeout(net::WebSocket& connection, int seconds);

}  // namespace orvane::dxtrade
