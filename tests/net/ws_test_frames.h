// The server's side of WebSocket frames, for test servers: frames written by
// hand (including broken ones) and client frames read back and unmasked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tests/net/loopback_server.h"

namespace orvane::net::testing {

// An unmasked frame whose first byte is `first_byte` (FIN, RSV and opcode
// bits as given) with the shortest length encoding of `payload`.
std::string server_frame(uint8_t first_byte, const std::string& payload);

struct ClientFrame {
  uint8_t first_byte = 0;
  bool masked = false;
  std::string payload;  // unmasked
};

std::optional<ClientFrame> read_client_frame(ServerConn& conn);

// Reads the upgrade request head and answers it with a valid 101 (plus
// `extra` bytes in the same write). Returns the request head.
std::optional<std::string> accept_upgrade(ServerConn& conn, const std::string& extra = {});

}  // namespace orvane::net::testing
