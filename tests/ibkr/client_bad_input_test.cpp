// What the simulator never sends: garbage, corrupt frames, a gateway that
// goes silent or closes at an awkward moment. The client skips what it
// cannot decode, never crashes, and ends its waits with errors.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/ibkr/tws/client.h"
#include "core/ibkr/tws/framing.h"
#include "scripted_gateway.h"

namespace orvane::ibkr::tws {
namespace {

using orvane::ibkr::testing::ScriptedGateway;
using orvane::ibkr::testing::ScriptOptions;
using namespace std::chrono_literals;

// The short request timeout sets how long the silent-gateway test takes, as it waits it out for
// two requests.
ClientOptions quick() {
  ClientOptions o;
  o.connect_timeout = 2000ms;
  o.request_timeout = 500ms;
  return o;
}

// The gateway starts first, since its port is needed to connect. The result is returned unchecked
// because HandshakeFailures wants the error itself.
Result<std::shared_ptr<TwsClient>> connect_scripted(ScriptedGateway& gw, ScriptOptions options = {}) {
  gw.start(options);
  auto client = TwsClient::connect("127.0.0.1", gw.port(), 5, quick());
  gw.wait_handshake();
  return client;
}

// Subscribes to P&L and answers the request id the client used.
std::int32_t subscribe_pnl(ScriptedGateway& gw, TwsClient& client, std::optional<Subscription<PnlUpdate>>& out) {
  auto sub = client.pnl("DU1", "");
  EXPECT_TRUE(sub.ok());
  // Handed to the caller, who reads the updates from it after this helper has returned.
  out.emplace(std::move(*sub));
  // Reading the request also takes it off the gateway's input, so a later read_message sees what
  // follows it.
  auto request = gw.read_message();
  EXPECT_TRUE(request.has_value());
  EXPECT_EQ((*request)[0], "92");
  // Field 0 is the message id and field 1 the request id, which scripted replies must repeat to
  // reach this subscription.
  return std::stoi((*request)[1]);
}

TEST(TwsClientBadInput, UndecodableMessagesAreSkipped) {
  ScriptedGateway gw;
  auto client = connect_scripted(gw);
  ASSERT_TRUE(client.ok()) << client.error().text();
  std::optional<Subscription<PnlUpdate>> pnl;
  const std::string id = std::to_string(subscribe_pnl(gw, **client, pnl));

  gw.send_fields({"94", id, "not a number"});                    // bad value
  gw.send_fields({"xyz", "1"});                                   // bad message id
  gw.send_fields({"5", "42", "265598"});                          // openOrder cut short
  gw.send_fields({"79", id, "99999"});                            // impossible count
  gw.send_fields({"1", "6", "1", "1", "150.0", "100", "0"});      // a tick for no ticker of ours
  // Assembled in pieces because a std::string made from a plain literal would stop at the first
  // NUL.
  std::string unterminated = "94";
  unterminated.push_back('\0');
  unterminated += id;
  unterminated.push_back('\0');
  unterminated += "7";
  gw.send_raw(encode_raw_frame(unterminated));                    // no final NUL
  gw.send_raw(encode_raw_frame(""));                              // empty frame
  gw.send_fields({"94", id, "7.5", "1", "2"});                    // finally a good one

  // The first update to come out must be the last message sent. Had the unterminated one been
  // decoded, the value would be 7; had any of them ended the subscription, there would be no
  // value.
  auto update = pnl->next();
  ASSERT_TRUE(update.has_value()) << pnl->error().value_or("");
  EXPECT_EQ(update->daily_pnl, 7.5);
  EXPECT_TRUE((*client)->is_connected());
}

TEST(TwsClientBadInput, OversizedFrameClosesTheConnection) {
  ScriptedGateway gw;
  auto client = connect_scripted(gw);
  ASSERT_TRUE(client.ok());
  std::optional<Subscription<PnlUpdate>> pnl;
  subscribe_pnl(gw, **client, pnl);
  // The four bytes announce a frame of 2,147,483,647 bytes. Only "junk" follows, so the client has
  // to give up on the length alone instead of waiting for the rest.
  gw.send_raw(std::string("\x7f\xff\xff\xff", 4) + "junk");
  EXPECT_FALSE(pnl->next().has_value());
  EXPECT_NE(pnl->error().value_or("").find("corrupt"), std::string::npos) << pnl->error().value_or("");
  EXPECT_FALSE((*client)->is_connected());
}

TEST(TwsClientBadInput, TruncatedMessageThenCloseEndsTheWait) {
  ScriptedGateway gw;
  auto client = connect_scripted(gw);
  ASSERT_TRUE(client.ok());
  std::optional<Subscription<PnlUpdate>> pnl;
  subscribe_pnl(gw, **client, pnl);
  // The literal is split because \x40 would otherwise take the digits 94 into the escape. The
  // explicit length of 7, four for the prefix and three for the body, keeps the NULs.
  gw.send_raw(std::string("\0\0\0\x40" "94\0", 7));  // 64 bytes announced, 3 sent
  gw.close_connection();
  EXPECT_FALSE(pnl->next().has_value());
  EXPECT_EQ(pnl->error(), std::optional<std::string>("the gateway closed the connection"));
}

TEST(TwsClientBadInput, SilentGatewayTimesRequestsOut) {
  ScriptedGateway gw;
  auto client = connect_scripted(gw);
  ASSERT_TRUE(client.ok());
  // This call blocks for its answer and returns the timeout itself. positions() below succeeds
  // even with a silent gateway, and its timeout shows up in next().
  auto symbols = (*client)->matching_symbols("AAPL");
  ASSERT_FALSE(symbols.ok());
  EXPECT_NE(symbols.error().text().find("timed out"), std::string::npos);
  auto positions = (*client)->positions();
  ASSERT_TRUE(positions.ok());
  EXPECT_FALSE(positions->next().has_value());
  EXPECT_NE(positions->error().value_or("").find("timed out"), std::string::npos);
}

TEST(TwsClientBadInput, RequestErrorsEndTheirRequest) {
  ScriptedGateway gw;
  auto client = connect_scripted(gw);
  ASSERT_TRUE(client.ok());
  // matching_symbols blocks until it is answered, so it runs on its own thread while this one
  // plays the gateway.
  auto pending = std::async(std::launch::async, [&] { return (*client)->matching_symbols("AAPL"); });
  auto request = gw.read_message();
  ASSERT_TRUE(request.has_value());
  ASSERT_EQ((*request)[0], "81");
  gw.send_fields({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""});  // not for us
  gw.send_fields({"4", "2", (*request)[1], "2105", "a farm notice for this request", ""});   // informational
  // The third field carries the request id, the fourth the code. The two notices go first, so a
  // client that ended the request on either would return their text instead of this one.
  gw.send_fields({"4", "2", (*request)[1], "321", "Error validating request", ""});
  auto result = pending.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "TWS error 321: Error validating request");
}

TEST(TwsClientBadInput, HandshakeFailures) {
  {
    ScriptedGateway gw;
    auto client = connect_scripted(gw, ScriptOptions{.close_after_start_api = true});
    ASSERT_FALSE(client.ok());
    EXPECT_NE(client.error().text().find("fill whole buffer"), std::string::npos) << client.error().text();
  }
  // A version below the accepted range, one just above the 176 the simulator agrees on, and one
  // that is no number. Each reply gets a new gateway.
  for (const char* reply : {"99", "177", "abc"}) {
    ScriptedGateway gw;
    auto client = connect_scripted(gw, ScriptOptions{.version_reply = reply});
    ASSERT_FALSE(client.ok()) << reply;
    EXPECT_NE(client.error().text().find("handshake failed"), std::string::npos) << client.error().text();
  }
  {
    ScriptedGateway gw;  // never sends nextValidId
    auto client = connect_scripted(gw, ScriptOptions{.send_session_start = false});
    ASSERT_FALSE(client.ok());
    EXPECT_NE(client.error().text().find("nextValidId"), std::string::npos) << client.error().text();
  }
}

TEST(TwsClientBadInput, ManagedAccountsAskedForWhenNotSentAtStart) {
  ScriptedGateway gw;
  gw.start(ScriptOptions{.send_session_start = false});
  // connect does not return before the gateway has sent its session start, so the gateway's side
  // needs a thread of its own.
  std::thread feeder([&] {
    gw.wait_handshake();
    // Sends the next valid id without the account list, which is enough for connect to succeed but
    // leaves the client to ask for the accounts.
    gw.send_fields({"9", "1", "1"});
    auto request = gw.read_message();
    if (request && (*request)[0] == "17") gw.send_fields({"15", "1", "DU9"});
  });
  auto client = TwsClient::connect("127.0.0.1", gw.port(), 5, quick());
  ASSERT_TRUE(client.ok()) << client.error().text();
  auto accounts = (*client)->managed_accounts();
  // Joined after managed_accounts, because the feeder may still be waiting for the request that
  // this call sends.
  feeder.join();
  ASSERT_TRUE(accounts.ok()) << accounts.error().text();
  EXPECT_EQ(*accounts, std::vector<std::string>{"DU9"});
}

}  // namespace
}  // namespace orvane::ibkr::tws
