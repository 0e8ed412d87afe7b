// URL parsing, the upgrade request bytes and the check of the upgrade answer.
#include "core/net/ws_handshake.h"

#include <gtest/gtest.h>

#include "core/net/websocket.h"

namespace orvane::net {
namespace {

// Each row pairs a URL with the four parts it must split into, and every check prints the URL so
// that a failing row can be told from the others.
TEST(WsUrl, ParsesSchemesHostsPortsAndTargets) {
  struct Case {
    const char* url;
    bool tls;
    const char* host;
    uint16_t port;
    const char* target;
  };
  // The rows pin the defaults and the clean-up: port 443 for wss and 80 for ws, "/" when the path
  // is missing, the fragment dropped, the brackets taken off an IPv6 host. The scheme matches in
  // any case, while the host keeps the case it was written in.
  const Case cases[] = {
      {"wss://dx.example.com/client/connector?X-Atmosphere-tracking-id=0&a=b", true, "dx.example.com", 443,
       "/client/connector?X-Atmosphere-tracking-id=0&a=b"},
      {"ws://127.0.0.1:8080/client/connector", false, "127.0.0.1", 8080, "/client/connector"},
      {"WSS://Host.Example:9443", true, "Host.Example", 9443, "/"},
      {"ws://host?q=1#frag", false, "host", 80, "/?q=1"},
      {"ws://[::1]:9000/x", false, "::1", 9000, "/x"},
  };
  for (const auto& c : cases) {
    auto url = parse_ws_url(c.url);
    // ASSERT ends the test here, because the checks below read through `url` and need it to hold a
    // value.
    ASSERT_TRUE(url.ok()) << c.url << ": " << url.error().message();
    EXPECT_EQ(url->tls, c.tls) << c.url;
    EXPECT_EQ(url->host, c.host) << c.url;
    EXPECT_EQ(url->port, c.port) << c.url;
    EXPECT_EQ(url->target, c.target) << c.url;
  }
}

TEST(WsUrl, RefusesWhatCannotBecomeARequest) {
  // Port 0 and 70000 lie outside 1 to 65535. A space or a line break in the target would end the
  // request line early, so such a URL is refused rather than sent.
  for (const char* bad : {"https://dx.example.com/", "dx.example.com/x", "ws://", "ws://:80/", "ws://host:0/",
                          "ws://host:70000/", "ws://host:12ab/", "ws://host:/", "ws://[::1/", "ws://user:pw@host/",
                          "ws://host/a b", "ws://host/a\r\nX-Evil: 1"}) {
    auto url = parse_ws_url(bad);
    ASSERT_FALSE(url.ok()) << bad;
    EXPECT_EQ(url.error().kind(), ErrorKind::WebSocket) << bad;
  }
}

// A fixed pair pins the hash and the encoding together; the response test below relies on the same
// pair.
TEST(WsKey, AcceptValueFollowsTheStandardExample) {
  EXPECT_EQ(websocket_accept_for("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WsKey, IsSixteenRandomBytesInBase64) {
  const std::string a = make_websocket_key();
  const std::string b = make_websocket_key();
  // 16 bytes are five groups of three, giving 20 characters, plus one left-over byte, giving two
  // characters and "==": 24 in all.
  EXPECT_EQ(a.size(), 24u);
  EXPECT_TRUE(a.ends_with("=="));
  EXPECT_NE(a, b);
}

TEST(UpgradeRequest, IsTheRequestLineAndTheGivenHeadersOnly) {
  auto request = build_upgrade_request("/p?q=1", {{"Host", "h:1"}, {"Cookie", ""}, {"Upgrade", "websocket"}});
  ASSERT_TRUE(request.ok());
  // Headers keep their given order, and an empty value still gets its line.
  EXPECT_EQ(*request, "GET /p?q=1 HTTP/1.1\r\nHost: h:1\r\nCookie: \r\nUpgrade: websocket\r\n\r\n");
  // A line break in a value would start a header of its own, and a colon in a name would move the
  // point where the value begins.
  EXPECT_FALSE(build_upgrade_request("/", {{"Cookie", "a=1\r\nX: y"}}).ok());
  EXPECT_FALSE(build_upgrade_request("/", {{"Bad:Name", "v"}}).ok());
}

TEST(UpgradeResponse, AcceptsOnlyAMatchingSwitch) {
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  const std::string good_accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
  const std::string upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
  struct Case {
    const char* name;
    std::string head;
    bool ok;
  };
  // Most refused rows change one thing in the valid head, so a failure names the check that broke.
  // The heads end after the last header's line break, without the closing blank line.
  const Case cases[] = {
      {"valid", "HTTP/1.1 101 Switching Protocols\r\n" + upgrade + good_accept, true},
      {"header case and lists", "HTTP/1.1 101 OK\r\nupgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\n" + good_accept,
       true},
      {"status 403", "HTTP/1.1 403 Forbidden\r\n" + upgrade + good_accept, false},
      {"status 200", "HTTP/1.1 200 OK\r\n" + upgrade + good_accept, false},
      {"not http", "SSH-2.0-OpenSSH\r\n", false},
      {"wrong accept", "HTTP/1.1 101 Switching Protocols\r\n" + upgrade + "Sec-WebSocket-Accept: AAAA\r\n", false},
      {"no accept", "HTTP/1.1 101 Switching Protocols\r\n" + upgrade, false},
      {"no upgrade", "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n" + good_accept, false},
      {"no connection", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n" + good_accept, false},
      {"extension not offered",
       "HTTP/1.1 101 Switching Protocols\r\n" + upgrade + good_accept + "Sec-WebSocket-Extensions: permessage-deflate\r\n",
       false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    auto checked = check_upgrade_response(c.head, key);
    EXPECT_EQ(checked.ok(), c.ok) << c.name;
    if (!checked.ok()) {
      EXPECT_EQ(checked.error().kind(), ErrorKind::WebSocket) << c.name;
    }
  }
}

}  // namespace
}  // namespace orvane::net
