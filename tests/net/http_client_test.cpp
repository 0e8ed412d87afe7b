// The HTTP client against loopback servers that record the raw request bytes.
#include "core/net/http_client.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

#include "tests/net/loopback_server.h"
#include "tests/net/test_pki.h"

namespace orvane::net {
namespace {

using testing::LoopbackServer;
using testing::RawRequest;
using testing::ServerConn;
using testing::http_response;
using testing::read_request;

// Holds no User-Agent entry, so a request sent with this list gets the client's default one
// appended after it. The list is also the source of the expected bytes in the page_load case,
// through head_of, so an edit here changes both sides of that comparison together.
const HeaderList kPageLoadHeaders = {
    {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8"},
    {"Accept-Language", "en-US,en;q=0.9"},
    {"Accept-Encoding", "gzip, deflate, br, zstd"},
    {"Sec-CH-UA", R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")"},
    {"Sec-CH-UA-Mobile", "?0"},
    {"Sec-CH-UA-Platform", R"("Linux")"},
    {"Sec-Fetch-Dest", "document"},
    {"Sec-Fetch-Mode", "navigate"},
    {"Sec-Fetch-Site", "none"},
    {"Sec-Fetch-User", "?1"},
    {"Upgrade-Insecure-Requests", "1"},
};

// Every request a server saw, in arrival order, across connections.
class Recorder {
 public:
  // Runs on the server's connection threads, so several connections can add at the same moment;
  // the lock keeps the vector intact and defines the arrival order.
  void add(RawRequest r) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
  }
  // Hands out a copy made under the lock. A reference would let a test walk the vector while a
  // handler thread is still appending to it.
  std::vector<RawRequest> all() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Mutable so that the const all() can lock it.
  mutable std::mutex mutex_;
  std::vector<RawRequest> requests_;
};

// A keep-alive server that records each request and answers it with
// `respond(request)`.
LoopbackServer::Handler serve(Recorder& recorder, std::function<std::string(const RawRequest&)> respond) {
  // The recorder is captured by reference and the responder by value. A test therefore has to
  // declare its Recorder, and whatever its responder refers to, before the LoopbackServer: locals
  // are destroyed in reverse order, and the server's destructor joins the handler threads that
  // still use them.
  return [&recorder, respond](ServerConn& conn) {
    // The loop keeps one connection open for many requests. It ends when read_request returns
    // nullopt, that is when the client hangs up or stays silent until the receive timeout.
    while (auto req = read_request(conn)) {
      // Recording comes before answering, so once a caller holds a response its request is already
      // in the recorder and the test can check it without waiting.
      recorder.add(*req);
      if (!conn.write(respond(*req))) return;
    }
  };
}

std::string ok_response(const RawRequest&) { return http_response("200 OK", {}, "fine"); }

std::string base(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// The port is part of the expected value because a Host header has to name any port other than the
// scheme's default, and the test server listens on one picked by the kernel.
std::string host_line(uint16_t port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// Gives the expected wire form for headers with non-empty values. An empty value would come out
// here as "Name: " with a trailing space, while the client sends "Name:", so the case for empty
// values spells out its lines by hand.
std::string head_of(const HeaderList& headers) {
  std::string out;
  for (const auto& [n, v] : headers) out += n + ": " + v + "\r\n";
  return out;
}

std::shared_ptr<HttpClient> make_client(HttpClientOptions options = {}) {
  auto client = HttpClient::create(std::move(options));
  EXPECT_TRUE(client.ok());
  return *client;
}

bool has_header(const RawRequest& r, std::string_view name) {
  return std::any_of(r.headers.begin(), r.headers.end(), [&](const auto& h) { return header_name_equals(h.first, name); });
}

std::string gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);  // 31: gzip wrapper
  // Room for the worst case, so that the single Z_FINISH call below can write the whole stream
  // without a loop that grows the buffer.
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  // zlib declares its input pointer as non-const by default, but deflate does not write through
  // it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the buffer down to the bytes produced. Otherwise the unused zero bytes would follow the
  // gzip stream in the response body.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// ---- What goes on the wire -------------------------------------------------

struct WireCase {
  // Becomes the suffix of the test's name, so it has to be unique in the suite and use just
  // letters, digits and underscores.
  const char* name;
  HttpRequest request;  // url is a path here; the test puts the server in front
  std::string expected_after_host;  // every header line after Host, through the blank line
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WireCase. Without it a failing case would be printed as a dump of the object's raw bytes.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class WireTest : public ::testing::TestWithParam<WireCase> {};

// Sends one request and compares the complete head as a single string, so an added, missing,
// reordered or respelled header fails the case. The order it pins is Host, the caller's headers,
// the default User-Agent unless the caller gave one, and then Content-Length where there is one.
TEST_P(WireTest, SendsExactlyTheCallersHeadersInOrder) {
  Recorder recorder;
  LoopbackServer server(serve(recorder, ok_response));
  auto client = make_client();
  HttpRequest request = GetParam().request;
  // Saved before the url is overwritten, because the request line must show the path exactly as
  // the case wrote it, query and percent escapes included.
  const std::string path = request.url;
  request.url = base(server.port()) + path;

  auto response = client->send(request);
  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response->status, 200);

  auto seen = recorder.all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].head, request.method + " " + path + " HTTP/1.1\r\n" + host_line(server.port()) +
                              GetParam().expected_after_host);
  // An absent body and an empty one look the same to the server, hence the empty default.
  EXPECT_EQ(seen[0].body, request.body.value_or(""));
}

const std::string kUa = "User-Agent: " + std::string(kDefaultUserAgent) + "\r\n";
// 2,097,152 bytes, a size at which an HTTP client may first ask for permission with "Expect:
// 100-continue". The big_body_without_expect case checks that no such header goes out and that the
// full body arrives.
const std::string kBigBody(2 * 1024 * 1024, 'x');
const HeaderList kLoginHeaders = {
    {"Content-Type", "application/json; charset=UTF-8"}, {"Accept", "*/*"}, {"Accept-Language", "en-US,en;q=0.9"},
    {"Accept-Encoding", "gzip, deflate, br, zstd"},     {"X-Requested-With", "XMLHttpRequest"},
    {"Origin", "https://example.test"},                 {"Referer", "https://example.test/"},
    {"Cookie", "a=1; b=2"}};

// In json_post the body is 31 bytes long, hence "Content-Length: 31". A POST without a body still
// announces length 0, while the GET cases carry no length at all. Empty values go out as "Cookie:"
// with nothing after the colon, and a caller's User-Agent stays at its own position with no second
// one added. The last argument turns the name field into the test suffix.
INSTANTIATE_TEST_SUITE_P(
    Requests, WireTest,
    ::testing::Values(
        WireCase{"page_load", {"GET", "/", kPageLoadHeaders, std::nullopt}, head_of(kPageLoadHeaders) + kUa + "\r\n"},
        WireCase{"no_headers_means_no_accept", {"GET", "/x?y=1", {}, std::nullopt}, kUa + "\r\n"},
        WireCase{"json_post",
                 {"POST", "/api/auth/login", kLoginHeaders, R"({"password":"p","username":"u"})"},
                 head_of(kLoginHeaders) + kUa + "Content-Length: 31\r\n\r\n"},
        WireCase{"post_without_body_or_content_type",
                 {"POST", "/api/accounts/switch?accountId=A%201", {{"Accept", "*/*"}}, std::nullopt},
                 "Accept: */*\r\n" + kUa + "Content-Length: 0\r\n\r\n"},
        WireCase{"put_with_three_headers",
                 {"PUT", "/api/userSettings",
                  {{"Content-Type", "application/json; charset=UTF-8"}, {"X-CSRF-Token", "tok"}, {"Cookie", "s=1"}},
                  "{}"},
                 "Content-Type: application/json; charset=UTF-8\r\nX-CSRF-Token: tok\r\nCookie: s=1\r\n" + kUa +
                     "Content-Length: 2\r\n\r\n"},
        WireCase{"empty_values_are_sent_empty",
                 {"GET", "/", {{"X-CSRF-Token", ""}, {"Cookie", ""}, {"Accept", "*/*"}}, std::nullopt},
                 "X-CSRF-Token:\r\nCookie:\r\nAccept: */*\r\n" + kUa + "\r\n"},
        WireCase{"callers_user_agent_replaces_ours",
                 {"GET", "/", {{"User-Agent", "probe/1"}, {"Accept", "*/*"}}, std::nullopt},
                 "User-Agent: probe/1\r\nAccept: */*\r\n\r\n"},
        WireCase{"big_body_without_expect",
                 {"POST", "/upload", {{"Content-Type", "text/plain"}}, kBigBody},
                 "Content-Type: text/plain\r\n" + kUa + "Content-Length: " + std::to_string(kBigBody.size()) +
                     "\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers a value that would start a new header line, a bare line feed, a space inside a name and
// an empty name. The first of them, sent as it stands, would reach the server as two headers.
TEST(HttpClientWire, HeaderThatWouldBreakFramingIsRefusedBeforeSending) {
  Recorder recorder;
  LoopbackServer server(serve(recorder, ok_response));
  auto client = make_client();
  for (const Header& bad : {Header{"Cookie", "a=1\r\nX-Injected: 1"}, Header{"Cookie", "a=1\nb"},
                            Header{"Bad Name", "v"}, Header{"", "v"}}) {
    auto response = client->get(base(server.port()) + "/", {bad});
    ASSERT_FALSE(response.ok()) << bad.first;
    EXPECT_EQ(response.error().kind(), ErrorKind::Http);
  }
  // The server is up and would have answered, so an empty recorder shows that the refusal happened
  // on the client's side and not through a failed exchange.
  EXPECT_TRUE(recorder.all().empty());
}

// ---- What comes back ------------------------------------------------------

TEST(HttpClientResponse, KeepsEveryHeaderInOrderIncludingRepeatedSetCookie) {
  Recorder recorder;
  LoopbackServer server(serve(recorder, [](const RawRequest&) {
    return http_response("200 OK",
                         {"Set-Cookie: JSESSIONID=abc; Path=/; HttpOnly", "X-Other: 1",
                          "set-cookie: DXTFID=def; Secure", "Set-Cookie:   spaced = v ;Path=/"},
                         "<html></html>");
  }));
  auto response = make_client()->get(base(server.port()) + "/", {});
  ASSERT_TRUE(response.ok()) << response.error().message();
  // The lookup ignores case, so the lower-case "set-cookie" line is included, and values keep
  // their arrival order. Whitespace between colon and value is removed, but the spaces inside
  // "spaced = v ;Path=/" survive.
  EXPECT_EQ(response->header_values("Set-Cookie"),
            (std::vector<std::string>{"JSESSIONID=abc; Path=/; HttpOnly", "DXTFID=def; Secure", "spaced = v ;Path=/"}));
  // A lower bound, because http_response appends a Content-Length line after the four headers
  // given here.
  ASSERT_GE(response->headers.size(), 4u);
  EXPECT_EQ(response->headers[0], (Header{"Set-Cookie", "JSESSIONID=abc; Path=/; HttpOnly"}));
  EXPECT_EQ(response->headers[1], (Header{"X-Other", "1"}));
  // The stored name keeps the spelling the server used; just the lookups ignore case.
  EXPECT_EQ(response->headers[2].first, "set-cookie");
  EXPECT_EQ(response->header("x-other"), "1");
  // A missing header is told apart from one that is present with an empty value.
  EXPECT_EQ(response->header("Missing"), std::nullopt);
  EXPECT_EQ(response->body, "<html></html>");
}

TEST(HttpClientResponse, DecodesGzipBodies) {
  // The long run of one letter compresses to far less than its decoded size, so a client that cut
  // the decoded body at Content-Length would lose the tag at the end.
  const std::string page = std::string(5000, 'a') + "<meta name=\"csrf\" content=\"t0k\">";
  Recorder recorder;
  LoopbackServer server(serve(recorder, [&](const RawRequest&) {
    return http_response("200 OK", {"Content-Encoding: gzip", "Content-Type: text/html"}, gzip(page));
  }));
  auto response = make_client()->get(base(server.port()) + "/", kPageLoadHeaders);
  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response->body, page);
}

// The status is 200 and the body arrives complete, yet the call has to fail: handing the undecoded
// bytes to the caller would pass them off as the page. The request carries no Accept-Encoding, so
// the response header alone triggers the decoding.
TEST(HttpClientResponse, CorruptGzipIsATransportError) {
  Recorder recorder;
  LoopbackServer server(serve(recorder, [](const RawRequest&) {
    return http_response("200 OK", {"Content-Encoding: gzip"}, "this is not gzip at all");
  }));
  auto response = make_client()->get(base(server.port()) + "/", {});
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind(), ErrorKind::Http);
}

// Two layers are checked. The client reports a 401 as a successful exchange, so callers can still
// read its status and body, and error_for_status is the separate step that turns it into an error
// quoting status, URL and body.
TEST(HttpClientResponse, ErrorStatusIsAResponseThatTheHelperTurnsIntoAnError) {
  Recorder recorder;
  LoopbackServer server(serve(recorder, [](const RawRequest&) {
    return http_response("401 Unauthorized", {}, R"({"error":"no session"})");
  }));
  const std::string url = base(server.port()) + "/api/orders";
  auto response = make_client()->get(url, {});
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response->status, 401);
  EXPECT_TRUE(response->is_error_status());
  auto checked = error_for_status(*response);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message(), "HTTP error: HTTP 401 from " + url + R"(: {"error":"no session"})");

  // 399 lies just below the 4xx range, so the helper has to let it through as a normal response.
  auto fine = error_for_status(HttpResponse{399, url, url, {}, "x"});
  EXPECT_TRUE(fine.ok());
}

// Three requests in a row have to share one connection. This relies on the server side too:
// serve() keeps reading after each answer, and http_response sends a Content-Length, so the client
// knows where a body ends without waiting for a close.
TEST(HttpClientResponse, ConnectionsAreReused) {
  Recorder recorder;
  LoopbackServer server(serve(recorder, ok_response));
  auto client = make_client();
  for (int i = 0; i < 3; ++i) {
    auto response = client->get(base(server.port()) + "/" + std::to_string(i), {});
    ASSERT_TRUE(response.ok()) << response.error().message();
  }
  EXPECT_EQ(recorder.all().size(), 3u);
  // Counts accepted connections, not requests; a client that reconnected for each call would make
  // it 3.
  EXPECT_EQ(server.accepted(), 1);
}

TEST(HttpClientResponse, ServesConcurrentCallersFromOneClient) {
  Recorder recorder;
  LoopbackServer server(serve(recorder, [](const RawRequest& r) {
    return http_response("200 OK", {}, r.request_line);  // echo, to match answers to requests
  }));
  // One client is shared by all the threads on purpose. A client for each thread would not show
  // whether concurrent calls mix up their answers.
  auto client = make_client();
  std::vector<std::thread> threads;
  // The threads count matches instead of asserting, which leaves one comparison after the join: 4
  // threads with 10 requests each give 40. A failed call and an answer meant for another thread
  // both lower the count.
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run. The
    // rest is captured by reference, which holds because the threads are joined before those
    // locals go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        auto r = client->get(base(server.port()) + path, {{"Accept", "*/*"}});
        if (r.ok() && r->body == "GET " + path + " HTTP/1.1") ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 40);
}

// ---- Redirects -------------------------------------------------------------

const HeaderList kSessionHeaders = {{"Accept", "*/*"},
                                    {"X-CSRF-Token", "csrf-123"},
                                    {"X-Atmosphere-tracking-id", "0f0e0d0c-0b0a-0908-0706-050403020100"},
                                    {"Cookie", "JSESSIONID=abc"},
                                    {"Content-Type", "application/json; charset=UTF-8"}};

// Keeps wire order, so comparing the result checks which headers were sent and in what sequence.
std::vector<std::string> header_names(const RawRequest& r) {
  std::vector<std::string> out;
  for (const auto& h : r.headers) out.push_back(h.first);
  return out;
}

TEST(HttpClientRedirect, WithinTheOriginKeepsSessionHeaders) {
  Recorder recorder;
  LoopbackServer server(serve(recorder, [](const RawRequest& r) {
    // The space after the path makes the prefix match that exact path and not a longer one such as
    // /started.
    if (r.request_line.starts_with("POST /start ")) return http_response("302 Found", {"Location: /next?x=1"}, "");
    return http_response("200 OK", {}, "landed");
  }));
  const std::string url = base(server.port()) + "/start";
  auto response = make_client()->post(url, kSessionHeaders, "{}");
  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "landed");
  // After a redirect, url names the page that answered, while request_url keeps the address the
  // caller asked for.
  EXPECT_EQ(response->url, base(server.port()) + "/next?x=1");
  EXPECT_EQ(response->request_url, url);

  auto seen = recorder.all();
  ASSERT_EQ(seen.size(), 2u);
  // A 302 turns the POST into a GET without its body, like a browser.
  EXPECT_EQ(seen[1].request_line, "GET /next?x=1 HTTP/1.1");
  // Content-Type was among the headers sent, but it is gone here together with the body it
  // described, and there is no Content-Length either. The session headers stay because scheme,
  // host and port are unchanged.
  EXPECT_EQ(header_names(seen[1]), (std::vector<std::string>{"Host", "Accept", "X-CSRF-Token",
                                                             "X-Atmosphere-tracking-id", "Cookie", "User-Agent"}));
  EXPECT_EQ(seen[1].body, "");
}

// Unlike the 302 above, a 307 does not permit a change of method, so the second request must be a
// PUT with the same body. The client therefore needs the body again after it has already sent it
// once.
TEST(HttpClientRedirect, Status307RepeatsMethodAndBody) {
  Recorder recorder;
  LoopbackServer server(serve(recorder, [](const RawRequest& r) {
    if (r.request_line.starts_with("PUT /a ")) return http_response("307 Temporary Redirect", {"Location: /b"}, "");
    return http_response("200 OK", {}, "");
  }));
  auto response = make_client()->put(base(server.port()) + "/a", kSessionHeaders, R"({"k":1})");
  ASSERT_TRUE(response.ok()) << response.error().message();
  auto seen = recorder.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].request_line, "PUT /b HTTP/1.1");
  EXPECT_EQ(seen[1].body, R"({"k":1})");
  EXPECT_TRUE(has_header(seen[1], "Cookie"));
}

// The two servers differ in nothing but their port, which is enough to make them different
// origins. A 308 is used because it keeps the POST and its body, so headers missing at the target
// were dropped for the origin and not along with the body.
TEST(HttpClientRedirect, ToAnotherOriginDropsTheSessionHeaders) {
  Recorder other_seen;
  // Created before the first server because the Location that one sends contains this port.
  LoopbackServer other(serve(other_seen, ok_response));
  Recorder first_seen;
  const std::string target = base(other.port()) + "/elsewhere";
  LoopbackServer first(serve(first_seen, [&](const RawRequest& r) {
    if (r.request_line.starts_with("GET /back ")) return http_response("200 OK", {}, "");
    return http_response("308 Permanent Redirect", {"Location: " + target}, "");
  }));
  auto response = make_client()->post(base(first.port()) + "/go", kSessionHeaders, "{}");
  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response->url, target);

  ASSERT_EQ(first_seen.all().size(), 1u);
  // Shows that the session headers did go out to the first origin, so their absence at the second
  // comes from the redirect.
  EXPECT_TRUE(has_header(first_seen.all()[0], "Cookie"));
  auto seen = other_seen.all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].request_line, "POST /elsewhere HTTP/1.1");
  // Content-Type stays since the body is sent again. Cookie, X-CSRF-Token and
  // X-Atmosphere-tracking-id are the ones removed.
  EXPECT_EQ(header_names(seen[0]),
            (std::vector<std::string>{"Host", "Accept", "Content-Type", "User-Agent", "Content-Length"}));
}

// The chain is /go on the first server, /bounce on the other, then /back on the first. Comparing
// the last hop with the original URL would find the same origin and bring the cookie back; the
// headers have to stay dropped once the chain has left the origin.
TEST(HttpClientRedirect, SessionHeadersStayDroppedWhenTheChainComesBack) {
  Recorder first_seen;
  // Each server's redirect needs the other's port, so one address has to be filled in late. The
  // handler holds this string by reference and reads it when a request arrives; it is assigned
  // below, before the client sends anything.
  std::string back_url;
  LoopbackServer first(serve(first_seen, [&](const RawRequest& r) {
    if (r.request_line.starts_with("GET /back ")) return http_response("200 OK", {}, "");
    return http_response("302 Found", {"Location: " + back_url}, "");
  }));
  Recorder other_seen;
  const std::string first_back = base(first.port()) + "/back";
  LoopbackServer other(serve(other_seen, [&](const RawRequest&) {
    return http_response("302 Found", {"Location: " + first_back}, "");
  }));
  back_url = base(other.port()) + "/bounce";
  auto response = make_client()->get(base(first.port()) + "/go", kSessionHeaders);
  ASSERT_TRUE(response.ok()) << response.error().message();
  auto seen = first_seen.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(has_header(seen[1], "Cookie"));
  EXPECT_FALSE(has_header(seen[1], "X-CSRF-Token"));
}

// The parameter is the number of redirects the server issues before it gives a 200.
class RedirectChainTest : public ::testing::TestWithParam<int> {};

TEST_P(RedirectChainTest, FollowsFiveRedirectsAndRefusesTheSixth) {
  const int hops = GetParam();
  Recorder recorder;
  LoopbackServer server(serve(recorder, [hops](const RawRequest& r) {
    // Skips the five characters of "GET /"; stoi then stops at the space before HTTP/1.1. Request
    // /3 yields 3 and is redirected to /4 as long as 3 is below hops.
    int n = std::stoi(r.request_line.substr(5));  // "GET /<n> HTTP/1.1"
    if (n < hops) return http_response("302 Found", {"Location: /" + std::to_string(n + 1)}, "");
    return http_response("200 OK", {}, "end");
  }));
  auto response = make_client()->get(base(server.port()) + "/0", {});
  if (hops <= 5) {
    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response->body, "end");
    // With 5 hops, /0 to /4 redirect and /5 answers, which makes 6 requests.
    EXPECT_EQ(recorder.all().size(), static_cast<size_t>(hops + 1));
  } else {
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().kind(), ErrorKind::Http);
    EXPECT_NE(response.error().text().find("too many redirects"), std::string::npos);
    // With 6 or 20 hops the request for /5 is redirected as well, and that sixth redirect is
    // refused before /6 is asked for. The count therefore stays at 6 however long the chain is.
    EXPECT_EQ(recorder.all().size(), 6u);
  }
}

// 5 is the last length allowed, 6 the first refused, and 20 shows that the client stops at the
// limit on a longer chain.
INSTANTIATE_TEST_SUITE_P(Hops, RedirectChainTest, ::testing::Values(5, 6, 20));

// Following this Location would make a server able to have the client read a local file, so the
// call has to end in an error.
TEST(HttpClientRedirect, RefusesRedirectsToOtherSchemes) {
  Recorder recorder;
  LoopbackServer server(serve(recorder, [](const RawRequest&) {
    return http_response("302 Found", {"Location: file:///etc/passwd"}, "");
  }));
  auto response = make_client()->get(base(server.port()) + "/", {});
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind(), ErrorKind::Http);
}

// With no target to follow, the 302 is handed to the caller like any other response, body
// included.
TEST(HttpClientRedirect, RedirectWithoutLocationIsTheAnswer) {
  Recorder recorder;
  LoopbackServer server(serve(recorder, [](const RawRequest&) { return http_response("302 Found", {}, "stay"); }));
  auto response = make_client()->get(base(server.port()) + "/", {});
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->body, "stay");
}

// ---- Transport failures and TLS --------------------------------------------

TEST(HttpClientTransport, ConnectionRefusedIsAnHttpErrorSayingSo) {
  uint16_t port;
  {
    // The server lives just long enough to be given a port. Its destructor closes the listening
    // socket at the end of this block, so the connection attempt below meets a port where it no
    // longer listens.
    Recorder unused;
    LoopbackServer closed(serve(unused, ok_response));
    port = closed.port();
  }
  auto response = make_client()->get(base(port) + "/", {});
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind(), ErrorKind::Http);
  std::string text = response.error().text();
  // Lower-cased so the check does not depend on how the message capitalises the word. The
  // parameter is unsigned char because tolower is undefined for negative values other than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(text.find("refused"), std::string::npos) << response.error().text();
}

// The scheme rule holds for the caller's own URL too, not just for redirect targets.
TEST(HttpClientTransport, RefusesNonHttpSchemes) {
  auto response = make_client()->get("file:///etc/hostname", {});
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind(), ErrorKind::Http);
}

class HttpsTest : public ::testing::Test {
 protected:
  // The three identities differ in one respect at a time. stranger_ has the same host names under
  // another CA, so a refusal there is about the root; name_only_ lacks the IP entry, so a refusal
  // there is about the name. As fixture members they outlive the servers, which are locals of the
  // tests.
  testing::TestPki pki_{"orvane test CA", {"DNS:localhost", "IP:127.0.0.1"}};
  testing::TestPki stranger_{"some other CA", {"DNS:localhost", "IP:127.0.0.1"}};
  testing::TestPki name_only_{"name-only CA", {"DNS:localhost"}};
  Recorder recorder_;

  // A max_version of 0 leaves the library's protocol range alone. The server is returned by
  // pointer because its mutex, atomics and running thread rule out moving it.
  std::unique_ptr<LoopbackServer> tls_server(const testing::TestPki& pki, int max_version = 0) {
    return std::make_unique<LoopbackServer>(serve(recorder_, ok_response),
                                            testing::TlsServerOptions{&pki.server(), max_version});
  }
  static std::string https(const std::string& host, uint16_t port) {
    return "https://" + host + ":" + std::to_string(port) + "/";
  }
};

TEST_F(HttpsTest, TrustsTheRootsNamedBySslCertFile) {
  auto server = tls_server(pki_);
  // Set before the client is created and kept until the requests are done, so the test holds
  // whether the roots are read at creation or at connection time.
  testing::ScopedCertFile roots(pki_.ca_file());
  auto client = make_client();
  for (const char* host : {"localhost", "127.0.0.1"}) {
    auto response = client->get(https(host, server->port()), {{"Accept", "*/*"}});
    ASSERT_TRUE(response.ok()) << host << ": " << response.error().message();
    EXPECT_EQ(response->body, "fine");
  }
}

TEST_F(HttpsTest, RefusesACertificateFromAnotherRoot) {
  auto server = tls_server(pki_);
  testing::ScopedCertFile roots(stranger_.ca_file());
  auto response = make_client()->get(https("localhost", server->port()), {});
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind(), ErrorKind::Http);
  // The server runs its handler after a completed handshake, so an empty recorder confirms that no
  // request, with whatever headers it carried, was delivered.
  EXPECT_TRUE(recorder_.all().empty());
}

TEST_F(HttpsTest, RefusesACertificateWithoutTheHostName) {
  auto server = tls_server(name_only_);
  testing::ScopedCertFile roots(name_only_.ca_file());
  auto client = make_client();
  EXPECT_TRUE(client->get(https("localhost", server->port()), {}).ok());
  EXPECT_FALSE(client->get(https("127.0.0.1", server->port()), {}).ok());
}

TEST_F(HttpsTest, RefusesTheSystemRootsForAPrivateCertificate) {
  auto server = tls_server(pki_);
  // No SSL_CERT_FILE: the public roots do not know the test CA.
  const char* old = std::getenv("SSL_CERT_FILE");
  // Copied because the pointer from getenv may no longer be valid once the variable is removed.
  std::string saved = old ? old : "";
  unsetenv("SSL_CERT_FILE");
  auto response = make_client()->get(https("localhost", server->port()), {});
  // Restored right after the request, since the environment belongs to the whole process and later
  // tests would see the change.
  if (old) setenv("SSL_CERT_FILE", saved.c_str(), 1);
  EXPECT_FALSE(response.ok());
}

TEST_F(HttpsTest, RefusesAServerLimitedToTls11) {
  // The server's context also lowers its security level for this case, so it really offers TLS
  // 1.1, and the root is trusted below. That leaves the protocol version as the reason for the
  // refusal.
  auto server = tls_server(pki_, TLS1_1_VERSION);
  testing::ScopedCertFile roots(pki_.ca_file());
  auto response = make_client()->get(https("localhost", server->port()), {});
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind(), ErrorKind::Http);
  EXPECT_TRUE(recorder_.all().empty());
}

}  // namespace
}  // namespace orvane::net
