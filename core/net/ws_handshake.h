// The WebSocket opening handshake (RFC 6455 section 4) from the client side:
// the request bytes and the check of the server's answer. Pure; any thread.
// parse_ws_url, make_websocket_key and websocket_accept_for (websocket.h)
// live in the same unit.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/net/http_client.h"

namespace orvane::net {

// "GET {target} HTTP/1.1\r\n", each header as "Name: value\r\n" in the given
// order, then "\r\n". Fails (WebSocket error) for a header name that is not a
// token or a value with CR, LF or NUL.
Result<std::string> build_upgrade_request(const std::string& target, const HeaderList& headers);

// The value of the first header named `name` (case-insensitive), if any.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

// Checks the answer's head (status line and headers, up to the blank line):
// status 101, Upgrade "websocket", Connection with the token "upgrade",
// Sec-WebSocket-Accept matching `key`, no extension. Fails with a WebSocket
// error naming the first mismatch.
Status check_upgrade_response(std::string_view head, const std::string& key);

}  // namespace orvane::net
