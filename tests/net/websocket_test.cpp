// The WebSocket client against loopback servers that speak raw frames.
#include "core/net/websocket.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/net/loopback_server.h"
#include "tests/net/test_pki.h"
#include "tests/net/ws_test_frames.h"

namespace orvane::net {
namespace {

using namespace std::chrono_literals;
using testing::accept_upgrade;
using testing::ClientFrame;
using testing::LoopbackServer;
using testing::read_client_frame;
using testing::server_frame;
using testing::ServerConn;

// A broken test fails after this instead of hanging.
constexpr int kSafetyTimeout = 10;

// The seven headers the dxTrade connector sends, in its order.
HeaderList connector_headers(const std::string& host, const std::string& origin, const std::string& key) {
  return {{"Host", host},
          {"Cookie", "JSESSIONID=abc; DXTFID=def"},
          {"Origin", origin},
          {"Connection", "Upgrade"},
          {"Upgrade", "websocket"},
          {"Sec-WebSocket-Version", "13"},
          {"Sec-WebSocket-Key", key}};
}

// The query string is part of the URL so that the request-line test can check it is sent along
// with the path.
std::string ws_url(uint16_t port, const std::string& host = "127.0.0.1", const std::string& scheme = "ws") {
  return scheme + "://" + host + ":" + std::to_string(port) + "/client/connector?X-Atmosphere-tracking-id=0";
}

// Records a test failure and returns null if the connection fails, so callers check the pointer
// before using it. Tests that expect a refusal call WebSocket::connect directly instead.
std::unique_ptr<WebSocket> open_ws(uint16_t port, WsOptions options = {kSafetyTimeout},
                                   const std::string& host = "127.0.0.1", const std::string& scheme = "ws") {
  const std::string authority = host + ":" + std::to_string(port);
  auto ws = WebSocket::connect(ws_url(port, host, scheme),
                               connector_headers(authority, "http://" + authority, make_websocket_key()), options);
  EXPECT_TRUE(ws.ok()) << ws.error().message();
  return ws.ok() ? std::move(*ws) : nullptr;
}

// A failed read is recorded and replaced by a Timeout event, which lets the caller go on comparing
// fields without touching an error result. Tests that expect an error call read() themselves.
WsEvent read_ok(WebSocket& ws) {
  auto event = ws.read();
  EXPECT_TRUE(event.ok()) << event.error().message();
  return event.ok() ? *event : WsEvent{WsEventKind::Timeout, "read failed", std::nullopt};
}

// 0x81 is the FIN bit 0x80 plus the text opcode 1: a whole message in one frame.
std::string text_frame(const std::string& text) { return server_frame(0x81, text); }

// ---- Opening -------------------------------------------------------------

TEST(WebSocketOpen, SendsExactlyTheRequestLineAndTheSevenHeaders) {
  std::promise<std::string> head_seen;
  LoopbackServer server([&](ServerConn& conn) {
    auto head = accept_upgrade(conn);
    // The promise is fulfilled even when no upgrade arrives; otherwise the get() below would wait
    // on it.
    head_seen.set_value(head.value_or(""));
    conn.write(text_frame("hello"));
  });
  // The key is random per connection, so it is kept here to be spliced into the expected request.
  const std::string key = make_websocket_key();
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const HeaderList headers = connector_headers(host, "http://" + host, key);
  auto ws = WebSocket::connect(ws_url(server.port()), headers, {kSafetyTimeout});
  ASSERT_TRUE(ws.ok()) << ws.error().message();

  EXPECT_EQ(head_seen.get_future().get(),
            "GET /client/connector?X-Atmosphere-tracking-id=0 HTTP/1.1\r\n"
            "Host: " + host + "\r\n"
            "Cookie: JSESSIONID=abc; DXTFID=def\r\n"
            "Origin: http://" + host + "\r\n"
            "Connection: Upgrade\r\n"
            "Upgrade: websocket\r\n"
            "Sec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: " + key + "\r\n\r\n");
  auto event = read_ok(**ws);
  EXPECT_EQ(event.kind, WsEventKind::Text);
  EXPECT_EQ(event.data, "hello");
}

TEST(WebSocketOpen, FramesInTheSameWriteAsTheSwitchAreKept) {
  LoopbackServer server([](ServerConn& conn) {
    // Both frames go out together with the 101 response, so the client may receive them while it
    // is still reading the response head. Bytes past the blank line have to be kept for the first
    // read() and not dropped with the head.
    accept_upgrade(conn, text_frame("first") + text_frame("second"));
    conn.wait_for_eof();
  });
  auto ws = open_ws(server.port());
  ASSERT_TRUE(ws);
  EXPECT_EQ(read_ok(*ws).data, "first");
  EXPECT_EQ(read_ok(*ws).data, "second");
}

TEST(WebSocketOpen, FailsWhenTheServerRefusesTheUpgrade) {
  LoopbackServer server([](ServerConn& conn) {
    // The request head is consumed up to its blank line before the refusal is written.
    conn.read_until("\r\n\r\n");
    conn.write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  });
  // Host and Origin can be dummies here: the URL decides where the client connects, and this
  // server answers 403 whatever they say.
  auto ws = WebSocket::connect(ws_url(server.port()), connector_headers("h", "o", make_websocket_key()),
                               {kSafetyTimeout});
  ASSERT_FALSE(ws.ok());
  EXPECT_EQ(ws.error().kind(), ErrorKind::WebSocket);
  EXPECT_NE(ws.error().text().find("403"), std::string::npos) << ws.error().text();
}

TEST(WebSocketOpen, FailsWhenNothingListens) {
  uint16_t port;
  {
    // The inner scope destroys the server before the connect, which leaves a port number that was
    // just in use but no longer has a listener.
    LoopbackServer gone([](ServerConn&) {});
    port = gone.port();
  }
  auto ws = WebSocket::connect(ws_url(port), connector_headers("h", "o", make_websocket_key()));
  ASSERT_FALSE(ws.ok());
  EXPECT_EQ(ws.error().kind(), ErrorKind::WebSocket);
  EXPECT_NE(ws.error().text().find("refused"), std::string::npos) << ws.error().text();
}

TEST(WebSocketOpen, RefusesARequestWithoutKeyOrWithABrokenHeader) {
  // Three requests that must not succeed: one without Sec-WebSocket-Key, one whose Cookie value
  // contains CRLF and would start a header line of its own, and one with an http scheme.
  EXPECT_FALSE(WebSocket::connect("ws://127.0.0.1:9/", {{"Host", "h"}}).ok());
  EXPECT_FALSE(
      WebSocket::connect("ws://127.0.0.1:9/", {{"Sec-WebSocket-Key", "k"}, {"Cookie", "a\r\nInjected: 1"}}).ok());
  EXPECT_FALSE(WebSocket::connect("http://127.0.0.1:9/", {{"Sec-WebSocket-Key", "k"}}).ok());
}

// ---- Messages ----------------------------------------------------------------

TEST(WebSocketRead, JoinsFragmentsAndAnswersAPingInBetween) {
  std::promise<std::optional<ClientFrame>> pong;
  LoopbackServer server([&](ServerConn& conn) {
    accept_upgrade(conn);
    // The first bytes read as text without FIN, ping with FIN, continuation without FIN, and
    // continuation with FIN. Control frames may sit between fragments, so the ping must not
    // disturb the text collected so far: "Hel" + "lo, " + "world" still becomes one message.
    conn.write(server_frame(0x01, "Hel") + server_frame(0x89, "are you there") + server_frame(0x00, "lo, ") +
               server_frame(0x80, "world"));
    pong.set_value(read_client_frame(conn));
    conn.wait_for_eof();
  });
  auto ws = open_ws(server.port());
  ASSERT_TRUE(ws);

  // The ping comes out first because the text message is not complete until its last fragment has
  // been read.
  auto ping = read_ok(*ws);
  EXPECT_EQ(ping.kind, WsEventKind::Ping);
  EXPECT_EQ(ping.data, "are you there");
  auto message = read_ok(*ws);
  EXPECT_EQ(message.kind, WsEventKind::Text);
  EXPECT_EQ(message.data, "Hello, world");

  auto answer = pong.get_future().get();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->first_byte, 0x8A);  // FIN + pong
  EXPECT_TRUE(answer->masked);
  // A pong has to carry the same payload as the ping it answers.
  EXPECT_EQ(answer->payload, "are you there");
}

TEST(WebSocketRead, ReturnsBinaryAndLargeMessagesWhole) {
  // 3145745 bytes is well past 65535, so the frame needs the 64-bit length form and arrives over
  // many socket reads.
  const std::string big(3 * 1024 * 1024 + 17, 'b');
  LoopbackServer server([&](ServerConn& conn) {
    accept_upgrade(conn);
    // The explicit length 2 matters: built from the bare literal, the string would end at the
    // leading NUL and be empty.
    conn.write(server_frame(0x82, std::string("\x00\xFF", 2)) + text_frame(big));
    conn.wait_for_eof();
  });
  auto ws = open_ws(server.port());
  ASSERT_TRUE(ws);
  auto binary = read_ok(*ws);
  EXPECT_EQ(binary.kind, WsEventKind::Binary);
  EXPECT_EQ(binary.data, std::string("\x00\xFF", 2));
  auto text = read_ok(*ws);
  EXPECT_EQ(text.kind, WsEventKind::Text);
  EXPECT_EQ(text.data, big);
}

TEST(WebSocketRead, ReportsATimeoutAndStaysUsable) {
  std::promise<void> timed_out;
  LoopbackServer server([&](ServerConn& conn) {
    accept_upgrade(conn);
    // The server holds the message back until the client has reported its timeout, so the order
    // does not depend on timing. The wait is bounded so that a failed test can still shut the
    // server down.
    timed_out.get_future().wait_for(std::chrono::seconds(kSafetyTimeout));
    conn.write(text_frame("late"));
    conn.wait_for_eof();
  });
  auto ws = open_ws(server.port());
  ASSERT_TRUE(ws);
  ws->set_read_timeout(1);
  EXPECT_EQ(ws->read_timeout(), 1);

  auto idle = read_ok(*ws);
  EXPECT_EQ(idle.kind, WsEventKind::Timeout);
  timed_out.set_value();
  // The longer timeout is restored before the second read, since one second could run out on a
  // slow machine before the message arrives.
  ws->set_read_timeout(kSafetyTimeout);
  auto late = read_ok(*ws);
  EXPECT_EQ(late.kind, WsEventKind::Text);
  EXPECT_EQ(late.data, "late");
}

TEST(WebSocketRead, KeepsAPartialFrameAcrossATimeout) {
  const std::string frame = text_frame("split across a timeout");
  std::promise<void> timed_out;
  LoopbackServer server([&](ServerConn& conn) {
    // The text is 22 bytes, so the header takes two bytes and the first five bytes sent are that
    // header plus "spl". If the client threw them away on timeout, it would take the following "it
    // a..." for a new frame header.
    accept_upgrade(conn, frame.substr(0, 5));
    timed_out.get_future().wait_for(std::chrono::seconds(kSafetyTimeout));
    conn.write(frame.substr(5));
    conn.wait_for_eof();
  });
  // A one-second read timeout makes the first read give up while the frame is still incomplete.
  auto ws = open_ws(server.port(), {1});
  ASSERT_TRUE(ws);
  EXPECT_EQ(read_ok(*ws).kind, WsEventKind::Timeout);
  timed_out.set_value();
  ws->set_read_timeout(kSafetyTimeout);
  EXPECT_EQ(read_ok(*ws).data, "split across a timeout");
}

// ---- Closing -------------------------------------------------------------------

TEST(WebSocketClose, ServerCloseIsSeenAsCloseAndAnswered) {
  std::promise<std::optional<ClientFrame>> answer;
  LoopbackServer server([&](ServerConn& conn) {
    accept_upgrade(conn);
    // A close payload starts with a big-endian status code: 0x03E8 is 3 * 256 + 232 = 1000. The
    // rest is the reason text.
    conn.write(server_frame(0x88, std::string("\x03\xE8", 2) + "bye"));
    answer.set_value(read_client_frame(conn));
  });
  auto ws = open_ws(server.port());
  ASSERT_TRUE(ws);
  auto close = read_ok(*ws);
  EXPECT_EQ(close.kind, WsEventKind::Close);
  EXPECT_EQ(close.close_code, 1000);
  EXPECT_EQ(close.data, "bye");

  auto echoed = answer.get_future().get();
  ASSERT_TRUE(echoed.has_value());
  EXPECT_EQ(echoed->first_byte, 0x88);
  // The answer repeats the status code but leaves out the reason.
  EXPECT_EQ(echoed->payload, std::string("\x03\xE8", 2));

  // Once the close has been delivered the connection is finished: a further read is an error, not
  // another Close event, and sends are refused.
  auto after = ws->read();
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().kind(), ErrorKind::WebSocket);
  EXPECT_FALSE(ws->send_text("too late").ok());
}

TEST(WebSocketClose, ClientCloseSendsAnEmptyMaskedCloseOnceAndSeesTheAnswer) {
  std::promise<std::optional<ClientFrame>> seen;
  LoopbackServer server([&](ServerConn& conn) {
    accept_upgrade(conn);
    auto frame = read_client_frame(conn);
    seen.set_value(frame);
    // The server answers only after it has read the client's frame, so the Close event seen below
    // is a reply to close() and not a close the server began.
    conn.write(server_frame(0x88, ""));
    conn.wait_for_eof();
  });
  auto ws = open_ws(server.port());
  ASSERT_TRUE(ws);
  ASSERT_TRUE(ws->close().ok());
  ASSERT_TRUE(ws->close().ok());  // a second close sends nothing more

  auto frame = seen.get_future().get();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->first_byte, 0x88);
  EXPECT_TRUE(frame->masked);
  EXPECT_EQ(frame->payload, "");
  auto answer = read_ok(*ws);
  EXPECT_EQ(answer.kind, WsEventKind::Close);
  // An empty close payload has no status code, and that shows up as nullopt rather than as some
  // default number.
  EXPECT_EQ(answer.close_code, std::nullopt);
}

TEST(WebSocketClose, ConnectionDroppedWithoutCloseIsAnError) {
  LoopbackServer server([](ServerConn& conn) {
    // The message sent before the drop must still be delivered. Only the next read fails, and with
    // an error, so a caller can tell a lost connection from an orderly Close.
    accept_upgrade(conn, text_frame("last words"));
    conn.close();
  });
  auto ws = open_ws(server.port());
  ASSERT_TRUE(ws);
  EXPECT_EQ(read_ok(*ws).data, "last words");
  auto gone = ws->read();
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind(), ErrorKind::WebSocket);
}

TEST(WebSocketThreads, SendAndCloseFromAnotherThreadWhileReading) {
  std::promise<std::string> text_seen;
  LoopbackServer server([&](ServerConn& conn) {
    accept_upgrade(conn);
    auto text = read_client_frame(conn);
    // An empty string stands for a missing frame, so the test fails on the comparison instead of
    // waiting for the promise.
    text_seen.set_value(text ? text->payload : "");
    auto close = read_client_frame(conn);
    if (close && close->first_byte == 0x88) conn.write(server_frame(0x88, ""));
    conn.wait_for_eof();
  });
  auto ws = open_ws(server.port());
  ASSERT_TRUE(ws);
  auto reader = std::async(std::launch::async, [&] { return ws->read(); });  // blocks: nothing sent yet
  // Gives the reader time to enter its blocking read, so that the send below really overlaps with
  // it.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(ws->send_text("from the side").ok());
  EXPECT_EQ(text_seen.get_future().get(), "from the side");
  // The server answers this close frame with its own, and that is what wakes the blocked reader
  // with a Close event. If sending had to wait for the read to finish, the server would have
  // nothing to answer.
  ASSERT_TRUE(ws->close().ok());
  auto event = reader.get();
  ASSERT_TRUE(event.ok()) << event.error().message();
  EXPECT_EQ(event->kind, WsEventKind::Close);
}

// ---- Bad frames -------------------------------------------------------------------

struct BadFrameCase {
  const char* name;
  // Sent together with the upgrade response, so the client meets these bytes on its first read.
  std::string bytes;
  // Carries the size limits for the case; the test overwrites the read timeout.
  WsOptions options;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of a dump of
// the struct's bytes.
void PrintTo(const BadFrameCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds no state and exists to carry the parameter type.
class WebSocketBadFrame : public ::testing::TestWithParam<BadFrameCase> {};

TEST_P(WebSocketBadFrame, IsAnErrorThatEndsTheConnection) {
  std::promise<std::optional<ClientFrame>> goodbye;
  LoopbackServer server([&](ServerConn& conn) {
    accept_upgrade(conn, GetParam().bytes);
    // After sending the bad bytes the server waits for one client frame, which should be the close
    // that explains the failure.
    goodbye.set_value(read_client_frame(conn));
  });
  WsOptions options = GetParam().options;
  // The cases that set limits leave zero in this first field, so the timeout is filled in here for
  // each case.
  options.read_timeout_seconds = kSafetyTimeout;
  auto ws = open_ws(server.port(), options);
  ASSERT_TRUE(ws);

  auto event = ws->read();
  ASSERT_FALSE(event.ok()) << "got a message of kind " << static_cast<int>(event->kind);
  EXPECT_EQ(event.error().kind(), ErrorKind::WebSocket);
  EXPECT_FALSE(ws->read().ok());  // finished for good

  auto close = goodbye.get_future().get();  // the peer is told why
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(close->first_byte, 0x88);
  // Two bytes are a bare status code without reason text. The test does not pin down which code it
  // is.
  EXPECT_EQ(close->payload.size(), 2u);
}

// 0xC1 is a final text frame with reserved bit 0x40 set, and 0x85 uses the undefined opcode 5. In
// masked_by_server the second byte 0x81 has the mask bit on, which only clients may set. The
// options are timeout, frame limit and message limit: 2000 bytes break the 1024-byte frame limit,
// while two fragments of 600 pass it but add up to 1200, over the message limit of 1000. The huge
// length is declared in a ten-byte header with no payload behind it, so it has to be refused from
// the header alone.
INSTANTIATE_TEST_SUITE_P(
    Frames, WebSocketBadFrame,
    ::testing::Values(
        BadFrameCase{"reserved_bit", server_frame(0xC1, "x"), {}},
        BadFrameCase{"unknown_opcode", server_frame(0x85, "x"), {}},
        BadFrameCase{"masked_by_server", std::string("\x81\x81\x01\x02\x03\x04y", 7), {}},
        BadFrameCase{"long_ping", server_frame(0x89, std::string(200, 'p')), {}},
        BadFrameCase{"continuation_first", server_frame(0x80, "x"), {}},
        BadFrameCase{"message_inside_message", server_frame(0x01, "a") + server_frame(0x81, "b"), {}},
        BadFrameCase{"text_not_utf8", text_frame("\xC3\x28"), {}},
        BadFrameCase{"close_of_one_byte", server_frame(0x88, "x"), {}},
        BadFrameCase{"frame_over_limit", text_frame(std::string(2000, 'x')), {0, 1024, 64u << 20}},
        BadFrameCase{"huge_declared_length", std::string("\x82\x7F\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10), {}},
        BadFrameCase{"message_over_limit", server_frame(0x01, std::string(600, 'a')) + server_frame(0x80, std::string(600, 'b')),
                     {0, 1024, 1000}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- TLS ------------------------------------------------------------------------

class SecureWebSocket : public ::testing::Test {
 protected:
  // The three authorities separate the reasons for a refusal. The stranger's certificate covers
  // the same names as the first, so trusting its CA instead leaves only trust to fail; the last
  // one lacks the IP address, so only the name check can fail.
  testing::TestPki pki_{"orvane test CA", {"DNS:localhost", "IP:127.0.0.1"}};
  testing::TestPki stranger_{"some other CA", {"DNS:localhost", "IP:127.0.0.1"}};
  testing::TestPki name_only_{"name-only CA", {"DNS:localhost"}};

  // The server keeps a pointer into the given TestPki, which must therefore outlive it; here the
  // fixture owns the PKI and the server is a local of the test. A promise can be set only once, so
  // a test that passes `sni` should connect only once, while null allows several connections.
  static std::unique_ptr<LoopbackServer> echo_server(const testing::TestPki& pki, std::promise<std::string>* sni,
                                                     int max_version = 0) {
    return std::make_unique<LoopbackServer>(
        [sni](ServerConn& conn) {
          if (sni != nullptr) sni->set_value(conn.sni());
          if (!accept_upgrade(conn)) return;
          // Echoes frames until the client closes or no further frame can be read.
          while (auto frame = read_client_frame(conn)) {
            if (frame->first_byte == 0x88) {
              conn.write(server_frame(0x88, ""));
              return;
            }
            conn.write(text_frame("echo:" + frame->payload));
          }
        },
        testing::TlsServerOptions{&pki.server(), max_version});
  }

  // Returns the result unchecked, unlike open_ws, because several tests here expect the connection
  // to be refused.
  static Result<std::unique_ptr<WebSocket>> connect(uint16_t port, const std::string& host) {
    const std::string authority = host + ":" + std::to_string(port);
    return WebSocket::connect(ws_url(port, host, "wss"),
                              connector_headers(authority, "https://" + authority, make_websocket_key()),
                              {kSafetyTimeout});
  }
};

TEST_F(SecureWebSocket, TalksOverTlsWithTheServerNameSet) {
  // Declared before the server so that it is destroyed after it, since the handler holds a pointer
  // to it.
  std::promise<std::string> sni;
  auto server = echo_server(pki_, &sni);
  // The trust file has to be in place before connect, where the server's certificate is verified.
  testing::ScopedCertFile roots(pki_.ca_file());
  auto ws = connect(server->port(), "localhost");
  ASSERT_TRUE(ws.ok()) << ws.error().message();
  EXPECT_EQ(sni.get_future().get(), "localhost");

  // A TLS record holds at most 16384 bytes of plaintext, so this message spans at least seven
  // records in each direction.
  const std::string big(100000, 'z');
  ASSERT_TRUE((*ws)->send_text(big).ok());
  auto echoed = read_ok(**ws);
  EXPECT_EQ(echoed.data, "echo:" + big);
  ASSERT_TRUE((*ws)->close().ok());
  EXPECT_EQ(read_ok(**ws).kind, WsEventKind::Close);
}

TEST_F(SecureWebSocket, ReportsATimeoutOverTls) {
  auto server = echo_server(pki_, nullptr);
  testing::ScopedCertFile roots(pki_.ca_file());
  // Connecting by address also exercises the IP entry among the certificate's names.
  auto ws = connect(server->port(), "127.0.0.1");
  ASSERT_TRUE(ws.ok()) << ws.error().message();
  (*ws)->set_read_timeout(1);
  // The server speaks only in reply, so nothing arrives until the client sends. The exchange that
  // follows shows the TLS session survives the timeout.
  EXPECT_EQ(read_ok(**ws).kind, WsEventKind::Timeout);
  ASSERT_TRUE((*ws)->send_text("still here").ok());
  EXPECT_EQ(read_ok(**ws).data, "echo:still here");
}

TEST_F(SecureWebSocket, RefusesAnUntrustedCertificate) {
  auto server = echo_server(pki_, nullptr);
  // The certificate does cover localhost, so the refusal comes from the unknown CA and not from
  // the name.
  testing::ScopedCertFile roots(stranger_.ca_file());
  auto ws = connect(server->port(), "localhost");
  ASSERT_FALSE(ws.ok());
  EXPECT_EQ(ws.error().kind(), ErrorKind::WebSocket);
  EXPECT_NE(ws.error().text().find("TLS"), std::string::npos) << ws.error().text();
}

TEST_F(SecureWebSocket, RefusesACertificateForAnotherName) {
  auto server = echo_server(name_only_, nullptr);
  testing::ScopedCertFile roots(name_only_.ca_file());
  // A control: the same server and roots work for localhost, so the failure below is down to the
  // address missing from the certificate.
  EXPECT_TRUE(connect(server->port(), "localhost").ok());
  auto ws = connect(server->port(), "127.0.0.1");
  ASSERT_FALSE(ws.ok());
  EXPECT_EQ(ws.error().kind(), ErrorKind::WebSocket);
}

TEST_F(SecureWebSocket, RefusesAServerLimitedToTls11) {
  // The CA is trusted and the name matches, which leaves the protocol version as the reason to
  // refuse.
  auto server = echo_server(pki_, nullptr, TLS1_1_VERSION);
  testing::ScopedCertFile roots(pki_.ca_file());
  auto ws = connect(server->port(), "localhost");
  ASSERT_FALSE(ws.ok());
  EXPECT_EQ(ws.error().kind(), ErrorKind::WebSocket);
}

}  // namespace
}  // namespace orvane::net
