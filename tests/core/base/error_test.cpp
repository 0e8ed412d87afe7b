/*
 * Checks that an Error carries a kind, a text and a message that puts the kind's prefix before the
 * text, and that Result and Status hold either a success or such an Error. A table runs through
 * the factory functions, one test compares text() with message() for an HTTP status, and the last
 * builds Results and Statuses straight from values and errors.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base/error.h"

namespace orvane {
namespace {

TEST(Error, EveryKindShowsItsMessage) {
  // Opens with the bracket that closes "(paperMoney=...", so the guard rows below end their
  // expected text at the flag's value: true gives Some(true), false gives Some(false) and nullopt
  // gives None.
  const std::string guard_tail = "). Set allow_live = true to trade on live accounts.";
  struct Case {
    Error error;
    ErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {Error::configuration("no base_url"), ErrorKind::Configuration, "config error: no base_url"},
      {Error::login("bad password"), ErrorKind::Login, "login failed: bad password"},
      {Error::http("timeout"), ErrorKind::Http, "HTTP error: timeout"},
      {Error::websocket("closed"), ErrorKind::WebSocket, "WebSocket error: closed"},
      {Error::json("unexpected end"), ErrorKind::Json, "JSON error: unexpected end"},
      {Error::io("No such file"), ErrorKind::Io, "IO error: No such file"},
      {Error::live_account_guard("U123", true), ErrorKind::LiveAccountGuard,
       "live account guard: account U123 is not a paper account (paperMoney=Some(true)" + guard_tail},
      {Error::live_account_guard("U123", false), ErrorKind::LiveAccountGuard,
       "live account guard: account U123 is not a paper account (paperMoney=Some(false)" + guard_tail},
      {Error::live_account_guard("U9", std::nullopt), ErrorKind::LiveAccountGuard,
       "live account guard: account U9 is not a paper account (paperMoney=None" + guard_tail},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.message);
  }
}

TEST(Error, HttpStatusNamesStatusUrlAndBody) {
  Error e = Error::http_status(401, "https://demo.example/api/orders", "{\"error\":\"unauthorized\"}");
  EXPECT_EQ(e.kind(), ErrorKind::Http);
  // text() already starts with "HTTP 401 from"; message() adds its own "HTTP error: " in front, so
  // "HTTP" appears twice there.
  EXPECT_EQ(e.text(), "HTTP 401 from https://demo.example/api/orders: {\"error\":\"unauthorized\"}");
  EXPECT_EQ(e.message(), "HTTP error: HTTP 401 from https://demo.example/api/orders: {\"error\":\"unauthorized\"}");
  // An empty body still leaves the colon and the space, so the text ends in ": ".
  EXPECT_EQ(Error::http_status(500, "u", "").text(), "HTTP 500 from u: ");
}

TEST(Result, CarriesEitherValueOrError) {
  Result<int> good = 5;
  // ASSERT rather than EXPECT, because going on to dereference a Result without a value makes no
  // sense.
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 5);
  Result<int> bad = Error::io("x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "IO error: x");
  // A Status has no value to hold, so building it without arguments means success.
  Status fine;
  EXPECT_TRUE(fine.ok());
  Status failed = Error::login("no");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), ErrorKind::Login);
}

}  // namespace
}  // namespace orvane
