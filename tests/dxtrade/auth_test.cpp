// The pieces of the login that need no server: CSRF token, cookie jar,
// header lists and derived addresses.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/dxtrade/auth/cookie_jar.h"
#include "core/dxtrade/auth/csrf.h"
#include "core/dxtrade/browser_headers.h"
#include "core/dxtrade/urls.h"

namespace orvane::dxtrade {
namespace {

// Each pair is a page and the token expected from it. The search for the content marker starts at
// the csrf marker, not at the start of the page, so in the third case "early" is passed over and
// "late" is returned. A missing token is no error: the result is an empty string, the same as for
// content="".
TEST(Csrf, ExtractionCases) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(<meta name="csrf" content="tok-123">)", "tok-123"},
      {R"(<html><meta name="csrf" content=""></html>)", ""},
      {R"(<meta content="early"><meta name="csrf" content="late">)", "late"},
      // The content marker may belong to a later tag.
      {R"(<meta name="csrf"><meta name="other" content="next">)", "next"},
      {R"(<meta name="csrf">)", ""},                     // no content marker
      {R"(<meta name="csrf" content="unterminated)", ""},  // no closing quote
      {R"(<meta name="CSRF" content="x">)", ""},         // markers are case-sensitive
      {"", ""},
  };
  // The page is streamed so that a failure shows which input broke.
  for (const auto& [page, token] : cases) EXPECT_EQ(extract_csrf_token(page), token) << page;
}

// The pair ends at the first ';' and what follows is dropped. It splits at its first '=', both
// sides are trimmed, and a repeated name replaces the value. So "EQ=a=b; x=y" stores "a=b" under
// EQ and nothing under x.
TEST(CookieJar, MergeRules) {
  CookieJar jar;
  jar.merge_set_cookie("  SESSION  =  abc123  ; Path=/; HttpOnly");
  jar.merge_set_cookie("noequals; Path=/");
  jar.merge_set_cookie("DXT=first");
  jar.merge_set_cookie("DXT=second; Secure");
  jar.merge_set_cookie("EMPTY=");
  jar.merge_set_cookie("EQ=a=b; x=y");
  // SESSION, DXT, EMPTY and EQ remain: the second DXT adds no entry, and the text without '='
  // stores nothing.
  EXPECT_EQ(jar.size(), 4u);
  EXPECT_EQ(jar.get("SESSION"), "abc123");
  EXPECT_EQ(jar.get("DXT"), "second");
  EXPECT_EQ(jar.get("EMPTY"), "");
  EXPECT_EQ(jar.get("EQ"), "a=b");
  // An absent cookie yields no value, which differs from EMPTY above, whose value is an empty
  // string.
  EXPECT_FALSE(jar.get("noequals"));
  EXPECT_FALSE(jar.get("x"));
}

TEST(CookieJar, MergesEverySetCookieHeaderOfAResponse) {
  net::HttpResponse response;
  response.headers = {{"Set-Cookie", "A=1"}, {"Content-Type", "text/html"}, {"set-cookie", "B=2; Path=/"},
                      {"SET-COOKIE", "A=3"}};
  CookieJar jar;
  jar.merge_from_response(response);
  // Header names match whatever their case and are merged in list order, so the later A=3 wins
  // over A=1.
  EXPECT_EQ(jar.get("A"), "3");
  EXPECT_EQ(jar.get("B"), "2");
}

TEST(CookieJar, HeaderStringJoinsEveryPair) {
  CookieJar jar;
  EXPECT_EQ(jar.to_header_string(), "");
  jar.merge_set_cookie("A=1");
  EXPECT_EQ(jar.to_header_string(), "A=1");
  jar.merge_set_cookie("B=2");
  std::string both = jar.to_header_string();
  // Either order of the two cookies is accepted; what counts is the "; " between them and none at
  // the ends.
  EXPECT_TRUE(both == "A=1; B=2" || both == "B=2; A=1") << both;
}

// Keeps order and repeats, so comparing two results also compares the position of each header.
std::vector<std::string> names(const net::HeaderList& list) {
  std::vector<std::string> out;
  for (const auto& h : list) out.push_back(h.first);
  return out;
}

TEST(Headers, ApiHeadersInOrderWithValues) {
  auto list = api_headers("https://dx.example", "csrf-tok", "track-id", "A=1");
  const net::HeaderList expected = {
      {"Content-Type", "application/json; charset=UTF-8"},
      {"Accept", "*/*"},
      {"Accept-Language", "en-US,en;q=0.9"},
      {"Accept-Encoding", "gzip, deflate, br, zstd"},
      {"X-Requested-With", "XMLHttpRequest"},
      {"X-CSRF-Token", "csrf-tok"},
      {"X-Atmosphere-tracking-id", "track-id"},
      {"Sec-CH-UA", R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")"},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", R"("Linux")"},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-origin"},
      {"Origin", "https://dx.example"},
      {"Referer", "https://dx.example/"},
      {"Cookie", "A=1"},
  };
  EXPECT_EQ(list, expected);
}

TEST(Headers, OtherListsDifferOnlyWhereTheFrontEndDoes) {
  auto api = names(api_headers("u", "c", "t", "k"));
  auto login = names(login_headers("u", "k"));
  auto switching = names(switch_headers("u", "c", "k"));
  // Takes the list by value, so api stays whole for the next comparison. The calls can be nested
  // to drop two names, and the order of the rest is kept.
  auto without = [](std::vector<std::string> v, const std::string& name) {
    v.erase(std::remove(v.begin(), v.end(), name), v.end());
    return v;
  };
  EXPECT_EQ(login, without(without(api, "X-CSRF-Token"), "X-Atmosphere-tracking-id"));
  EXPECT_EQ(switching, without(api, "X-Atmosphere-tracking-id"));
  // The page load comes before any session exists, and its list has no Cookie, Origin or Referer.
  EXPECT_EQ(names(page_load_headers()),
            (std::vector<std::string>{"Accept", "Accept-Language", "Accept-Encoding", "Sec-CH-UA", "Sec-CH-UA-Mobile",
                                      "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site",
                                      "Sec-Fetch-User", "Upgrade-Insecure-Requests"}));
  EXPECT_EQ(user_settings_headers("c", "k"),
            (net::HeaderList{{"Content-Type", "application/json; charset=UTF-8"}, {"X-CSRF-Token", "c"}, {"Cookie", "k"}}));
}

TEST(Urls, BaseUrlAndPushAddress) {
  EXPECT_EQ(trim_trailing_slashes("https://dx.example///"), "https://dx.example");
  EXPECT_EQ(trim_trailing_slashes("https://dx.example"), "https://dx.example");
  // https becomes wss, and http becomes ws as in the next check; the path and query are fixed
  // text.
  EXPECT_EQ(push_url("https://dx.example"),
            "wss://dx.example/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
            "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
            "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new"
            "&guest-mode=false");
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(push_url("http://127.0.0.1:8080").rfind("ws://127.0.0.1:8080/client/connector?", 0), 0u);
  // The scheme and the path are dropped, while an explicit port stays.
  EXPECT_EQ(push_host("https://dx.example:8443/app"), "dx.example:8443");
  EXPECT_EQ(push_host("http://127.0.0.1:9000"), "127.0.0.1:9000");
}

TEST(Urls, QueryValuesStayOneValue) {
  // A space becomes %20 and a literal '+' becomes %2B, so a decoder that reads '+' as a space
  // still gets the same text back.
  EXPECT_EQ(encode_query_value("AB&C D=E+F#G"), "AB%26C%20D%3DE%2BF%23G");
  EXPECT_EQ(encode_query_value("a-b_c.d~e"), "a-b_c.d~e");
  // Encoding works byte by byte: one character of two UTF-8 bytes gives two escapes.
  EXPECT_EQ(encode_query_value("\xC3\xA9"), "%C3%A9");
}

}  // namespace
}  // namespace orvane::dxtrade
