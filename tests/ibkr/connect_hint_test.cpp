// The advice appended to failed connections, and the gateway address.
#include <gtest/gtest.h>

#include "core/ibkr/connect.h"

namespace orvane::ibkr {
namespace {

// Feeds error texts and address strings through two functions, one choosing advice by the phrases
// it finds and the other splitting host from port, and compares the answers with fixed tables.
const std::string kRejected =
    " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). "
    "Check that TWS is running and API connections are enabled.";
const std::string kNotRunning = " \u2014 is TWS/Gateway running and accepting API connections?";

TEST(ConnectErrorHint, ChosenFromTheErrorText) {
  // The phrases are found anywhere in the text, as the address before "Connection refused" shows,
  // and a text with none of them gets no advice.
  const std::pair<const char*, std::string> cases[] = {
      {"failed to fill whole buffer", kRejected},
      {"connection reset by the gateway during the handshake", kRejected},
      {"connect to 127.0.0.1:4002 failed: Connection refused", kNotRunning},
      {"No connection to the gateway", kNotRunning},
      // A rejected handshake wins over a refusal named in the same text.
      {"Connection refused after failed to fill whole buffer", kRejected},
      {"Connection reset by peer", ""},  // the hint looks for the lower-case phrase only
      {"connection refused", ""},
      {"handshake failed: timed out waiting for the server version", ""},
      {"", ""},
  };
  for (const auto& [text, hint] : cases) EXPECT_EQ(connect_error_hint(text), hint) << text;
}

TEST(ParseGatewayAddress, HostAndPort) {
  struct Case {
    const char* text;
    const char* host;
    std::uint16_t port;
  };
  // Brackets mark an IPv6 host, whose own colons would otherwise hide where the port begins; they
  // are removed from the result.
  for (const Case& c : {Case{"127.0.0.1:4002", "127.0.0.1", 4002}, Case{"localhost:7497", "localhost", 7497},
                        Case{"[::1]:4001", "::1", 4001}, Case{"gw.example:1", "gw.example", 1}}) {
    auto r = parse_gateway_address(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r->host, c.host);
    EXPECT_EQ(r->port, c.port);
  }
  // The port has to be all digits and from 1 to 65535, and the host may not be empty, with or
  // without brackets.
  for (const char* bad : {"", "127.0.0.1", ":4002", "host:", "host:0", "host:65536", "host:40a2", "[]:1"}) {
    EXPECT_FALSE(parse_gateway_address(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace orvane::ibkr
