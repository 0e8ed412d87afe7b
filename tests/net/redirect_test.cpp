// Origin comparison and Location resolution of the redirect handling.
#include "core/net/redirect.h"

#include <gtest/gtest.h>

namespace orvane::net {
namespace {

struct OriginCase {
  const char* a;
  const char* b;
  bool same;
};

// Covers the parts of a URL that decide the origin. Host case and a spelled-out default port make
// no difference, while the host has to match as a whole: dx.example.com.evil.test begins with the
// right name and is still another origin. Text that does not parse as a URL counts as a different
// origin, which is the answer that drops session headers.
TEST(SameOrigin, ComparesSchemeHostAndPort) {
  const OriginCase cases[] = {
      {"https://dx.example.com/a", "https://dx.example.com/b?c=1", true},
      {"https://dx.example.com/", "https://DX.Example.COM/", true},
      {"https://dx.example.com/", "https://dx.example.com:443/", true},  // default port spelled out
      {"http://dx.example.com/", "http://dx.example.com:80/x", true},
      {"https://dx.example.com/", "http://dx.example.com/", false},      // scheme
      {"https://dx.example.com/", "https://dx.example.com:8443/", false},  // port
      {"https://dx.example.com/", "https://evil.example.com/", false},    // host
      {"https://dx.example.com/", "https://dx.example.com.evil.test/", false},
      {"https://dx.example.com/", "not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
}

TEST(ResolveLocation, HandlesAbsoluteAndRelativeLocations) {
  // All are resolved against /app/page. "next?x=1" replaces the last segment and gives
  // /app/next?x=1, "../up" climbs out of /app, and "//other.example.com/p" takes over just the
  // scheme.
  const std::pair<const char*, const char*> cases[] = {
      {"/login", "https://dx.example.com/login"},
      {"next?x=1", "https://dx.example.com/app/next?x=1"},
      {"../up", "https://dx.example.com/up"},
      {"//other.example.com/p", "https://other.example.com/p"},
      {"http://other.example.com:8080/q", "http://other.example.com:8080/q"},
  };
  for (const auto& [location, expected] : cases) {
    auto next = resolve_location("https://dx.example.com/app/page", location);
    ASSERT_TRUE(next.ok()) << location;
    EXPECT_EQ(*next, expected) << location;
  }
}

TEST(ResolveLocation, RefusesOtherSchemes) {
  for (const char* location : {"file:///etc/passwd", "ftp://example.com/x", "gopher://example.com/"}) {
    auto next = resolve_location("https://dx.example.com/", location);
    ASSERT_FALSE(next.ok()) << location;
    EXPECT_EQ(next.error().kind(), ErrorKind::Http);
  }
}

// Content-Type goes because the body does; Cookie, the CSRF token, the tracking id and
// Authorization go because the host changes. The token is spelled in lower case here, so the match
// has to ignore case. Accept alone is left.
TEST(RedirectRequest, SeeOtherBecomesABodylessGetAndCrossOriginDropsTheSession) {
  HttpRequest request{"POST",
                      "https://dx.example.com/api",
                      {{"Content-Type", "application/json"},
                       {"Cookie", "a=1"},
                       {"x-csrf-token", "t"},
                       {"X-Atmosphere-Tracking-Id", "id"},
                       {"Authorization", "Basic x"},
                       {"Accept", "*/*"}},
                      "{}"};
  redirect_request(request, 303, "https://elsewhere.example.com/done");
  EXPECT_EQ(request.method, "GET");
  EXPECT_FALSE(request.body.has_value());
  EXPECT_EQ(request.url, "https://elsewhere.example.com/done");
  EXPECT_EQ(request.headers, (HeaderList{{"Accept", "*/*"}}));
}

TEST(RedirectRequest, TemporaryRedirectWithinTheOriginKeepsEverything) {
  const HttpRequest before{"PUT", "https://dx.example.com/a", {{"Cookie", "a=1"}, {"X-CSRF-Token", "t"}}, "{}"};
  // A copy, because redirect_request edits its argument in place and the original is needed for
  // the comparison.
  HttpRequest request = before;
  redirect_request(request, 307, "https://dx.example.com/b");
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.body, before.body);
  EXPECT_EQ(request.headers, before.headers);
}

}  // namespace
}  // namespace orvane::net
