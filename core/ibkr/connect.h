// Opening an Interactive Brokers session: connect to IB Gateway or TWS,
// choose the account, refuse live accounts unless allowed, load the first
// positions, open orders and figures, and open the order-update and P&L
// subscriptions the streamer keeps.
//
// connect() blocks for the handshake and the three snapshots; call it off
// the user-interface thread. Concurrent calls are safe and get distinct
// client ids.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/base/error.h"
#include "core/broker.h"
#include "core/config/config.h"
#include "core/ibkr/streamer.h"
#include "core/ibkr/tws/client.h"

namespace orvane::ibkr {

inline constexpr const char* kDefaultGatewayAddress = "127.0.0.1:4002";
inline constexpr std::int32_t kDefaultClientId = 2001;

// Counts connect() calls in this process (successful or not); each one
// adds the count so far to the configured client id, so a reconnect never
// collides with a connection the gateway has not dropped yet.
inline std::atomic<std::int32_t> CLIENT_ID_OFFSET{0};

// Knobs for tests; the defaults are the product's.
struct ConnectOptions {
  tws::ClientOptions client;
  StreamTiming timing;
};

// The session, or a Configuration error (LiveAccountGuard for a live
// account without allow_live). Writes "[ibkr] connecting to ..." and, on
// success of the handshake, "[ibkr] connected successfully ..." to
// standard error.
Result<BrokerSession> connect(const Config& config);
Result<BrokerSession> connect(const Config& config, const ConnectOptions& options);

// The advice appended to a failed connection's text: a rejected handshake
// ("fill whole buffer", "connection reset"), a gateway that is not there
// ("Connection refused", "No connection"), or nothing.
std::string connect_error_hint(const std::string& error_text);

struct GatewayAddress {
  std::string host;
  std::uint16_t port = 0;
};

// "host:port", "[v6 address]:port"; the port must be 1..65535.
Result<GatewayAddress> parse_gateway_address(const std::string& address);

}  // namespace orvane::ibkr
