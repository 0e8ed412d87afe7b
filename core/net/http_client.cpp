/*
 * Sends HTTP requests through libcurl and turns each outcome into a response or an error.
 * HttpClient passes a request to Impl::send, which loops over single exchanges made by perform_hop
 * and follows redirects itself. A hop checks and builds the header list, borrows an easy handle
 * from the pool, collects the answer through callbacks and gives the handle back before judging
 * the result. Concurrent requests share the idle pool and the share handle, each behind its own
 * locks. Creating a client initialises libcurl and sets up the share before a request can run.
 */
#include "core/net/http_client.h"

#include <curl/curl.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/base/ascii_case.h"
#include "core/base/log.h"
#include "core/base/mutex.h"
#include "core/net/header_check.h"
#include "core/net/redirect.h"
#include "core/net/trust_roots.h"

namespace orvane::net {
namespace {

// Query strings may carry ids a log does not need; the path is enough.
std::string url_for_log(const std::string& url) { return url.substr(0, url.find('?')); }

// The once_flag makes clients created at the same moment on several threads initialise libcurl a
// single time; later calls return at once.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Strips blanks and line ends from both sides: " text/html\r\n" gives b = 1 and e = 9, so 9
// characters are kept. Text made up of such characters alone gives an empty string.
std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

bool caller_lists(const HeaderList& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (header_name_equals(h.first, name)) return true;
  }
  return false;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_slist_append returns the head of the list, which for a non-empty list is the pointer
// already held. Ownership is therefore released before reset; otherwise reset would free the list
// it is about to hold. On failure the old list is untouched and still owned.
bool append(Slist& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) return false;
  list.release();
  list.reset(next);
  return true;
}

// libcurl's header list: the caller's headers in order, our User-Agent, and
// "Name:" entries that stop libcurl from adding its own defaults.
Result<Slist> build_header_list(const HttpRequest& request, const std::string& user_agent) {
  Slist list;
  HeaderList all = request.headers;
  if (!caller_lists(all, "User-Agent")) all.emplace_back("User-Agent", user_agent);
  for (const auto& [name, value] : all) {
    if (!is_valid_header_name(name)) return Error::http("invalid header name in request to " + request.url);
    if (!is_valid_header_value(value)) {
      // Names the header but leaves its value out of the error text.
      return Error::http("header " + name + " holds a line break or NUL in request to " + request.url);
    }
    // "Name:" would tell libcurl to remove the header; "Name;" sends it empty.
    if (!append(list, value.empty() ? name + ";" : name + ": " + value)) return Error::http("out of memory");
  }
  // Runs after the caller's headers so that one the caller did list is kept. Without the
  // "Content-Type:" entry, for example, libcurl would label a POST body as form data.
  for (std::string_view own : {"Accept", "Accept-Encoding", "Expect", "Content-Type", "Transfer-Encoding"}) {
    if (!caller_lists(all, own) && !append(list, std::string(own) + ":")) return Error::http("out of memory");
  }
  return list;
}

struct Exchange {
  long status = 0;
  HeaderList headers;
  std::string body;
};

// Called once per piece of the body, so pieces are appended. Returning any count other than the
// bytes received would make libcurl abort the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->body.append(data, size * count);
  return size * count;
}

// Receives one header line per call, not NUL-terminated, with the status line and the closing
// blank line among them. The blank line has no colon and falls through unrecorded. A line starting
// with a blank continues the previous value: "X: a" followed by " b" is stored as "a b".
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    ex->headers.clear();  // an interim 1xx answer came first; keep only the last
  } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
    if (!ex->headers.empty()) ex->headers.back().second += " " + trim(line);
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    ex->headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

// Watches what libcurl writes to the socket for a request whose caller
// wants to know when it is out. libcurl reports written bytes through its
// debug callback only after the write.
struct SentWatch {
  const std::function<void()>* on_sent = nullptr;
  size_t body_size = 0;
  size_t body_out = 0;
  bool headers_out = false;
  bool fired = false;

  // Fires once, when the headers are out and the whole body has been counted. With a body of 10
  // bytes written as 4 and then 6, the second report fires it; with no body, the header report
  // alone is enough.
  void saw(curl_infotype type, size_t size) {
    if (type == CURLINFO_HEADER_OUT) headers_out = true;
    if (type == CURLINFO_DATA_OUT) body_out += size;
    if (!fired && headers_out && body_out >= body_size) {
      fired = true;
      (*on_sent)();
    }
  }
};

int on_debug(CURL*, curl_infotype type, char*, size_t size, void* user) {
  static_cast<SentWatch*>(user)->saw(type, size);
  return 0;
}

}  // namespace

bool header_name_equals(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

std::vector<std::string> HttpResponse::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& h : headers) {
    if (header_name_equals(h.first, name)) out.push_back(h.second);
  }
  return out;
}

// Answers the first match in the order received; header_values is the one to use for headers that
// may repeat, such as Set-Cookie.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (header_name_equals(h.first, name)) return h.second;
  }
  return std::nullopt;
}

// Relies on request_url, which Impl::send fills in with the address first asked for, not the one a
// redirect led to.
Error status_error(const HttpResponse& response) {
  return Error::http_status(response.status, response.request_url, response.body);
}

// Needed by callers that want a failing status as an error, because send itself returns such an
// answer as an ordinary response.
Result<HttpResponse> error_for_status(HttpResponse response) {
  if (response.is_error_status()) return status_error(response);
  return response;
}

// Connections, DNS answers and TLS sessions are shared by all requests through
// one share handle; easy handles are kept in a pool so each request does not
// start from scratch.
//
// Thread-safe: the options, roots file and share handle are constant after
// construction; libcurl takes share_locks through lock()/unlock(); the idle
// handles are behind pool_mutex.
struct HttpClient::Impl {
  HttpClientOptions options;
  std::optional<std::string> roots_file;
  CURLSH* share = nullptr;
  // Indexed by libcurl's own lock kind, so threads using different kinds of shared data do not
  // wait for each other.
  std::array<Mutex, CURL_LOCK_DATA_LAST> share_locks;

  Mutex pool_mutex;
  std::vector<CURL*> idle GUARDED_BY(pool_mutex);

  // Easy handles go first: curl_easy_reset leaves them attached to the share, and libcurl refuses
  // to clean up a share that is still in use. Also runs when create gives up half-way, hence the
  // null check.
  ~Impl() {
    for (CURL* easy : idle) curl_easy_cleanup(easy);
    if (share != nullptr) curl_share_cleanup(share);
  }

  // libcurl pairs each lock() with an unlock() in a later call, which the
  // analysis cannot follow.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) NO_THREAD_SAFETY_ANALYSIS {
    static_cast<Impl*>(user)->share_locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) NO_THREAD_SAFETY_ANALYSIS {
    static_cast<Impl*>(user)->share_locks[data].unlock();
  }

  // Takes the handle returned last, or makes a new one outside the lock. The result belongs to the
  // caller until release and is null when libcurl cannot create one.
  CURL* acquire() EXCLUDES(pool_mutex) {
    {
      MutexLock lock(pool_mutex);
      if (!idle.empty()) {
        CURL* easy = idle.back();
        idle.pop_back();
        return easy;
      }
    }
    return curl_easy_init();
  }

  // Resetting drops the options of the finished request, pointers to its local variables included,
  // before another thread can pick the handle up.
  void release(CURL* easy) EXCLUDES(pool_mutex) {
    curl_easy_reset(easy);
    MutexLock lock(pool_mutex);
    idle.push_back(easy);
  }

  Result<HttpResponse> perform_hop(const HttpRequest& request, const std::function<void()>* on_sent);
  Result<HttpResponse> send(const HttpRequest& request);
};

Result<HttpResponse> HttpClient::Impl::perform_hop(const HttpRequest& request,
                                                   const std::function<void()>* on_sent) {
  auto headers = build_header_list(request, options.user_agent);
  if (!headers) return headers.error();

  CURL* easy = acquire();
  if (easy == nullptr) return Error::http("cannot create a libcurl handle");

  Exchange ex;
  std::array<char, CURL_ERROR_SIZE> errbuf{};
  const std::string method = ascii_upper(request.method);
  // A POST, PUT or PATCH without a body still takes the body path and sends one of length zero.
  const bool sends_body = request.body.has_value() || method == "POST" || method == "PUT" || method == "PATCH";

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // Applies to redirect targets too, since each hop passes through here; another scheme fails in
  // libcurl.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Redirects are left to send(), which counts them and rewrites the request for each hop.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Covers setting up the connection, not the wait for the answer.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (roots_file) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, roots_file->c_str());
    // Clears any built-in certificate directory so that it is not consulted besides the given
    // file.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  // Enables decoding; the Accept-Encoding header itself is the caller's.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers->get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf.data());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
  SentWatch watch;
  if (on_sent != nullptr && *on_sent) {
    watch.on_sent = on_sent;
    watch.body_size = sends_body && request.body ? request.body->size() : 0;
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, on_debug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &watch);
    // libcurl calls the debug function only in verbose mode; on_debug takes the place of its usual
    // output to standard error.
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
  }
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (sends_body) {
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The size must be set before COPYPOSTFIELDS, which then copies exactly that many bytes;
    // otherwise it would measure the text itself and stop at the first NUL.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    // Replaces just the method word; the transfer is still handled as a POST with its body.
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CURLcode rc = curl_easy_perform(easy);
  long os_errno = 0;
  // Both values are read before release, after which another thread may be using the handle.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &ex.status);
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
  // The list and the error buffer die with this call; libcurl must not keep them.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  release(easy);

  if (rc != CURLE_OK) {
    // Prefers the detailed text from the error buffer, then adds the system's wording unless it is
    // already there, so callers can find, say, "Connection refused" in the message.
    std::string text = errbuf[0] != '\0' ? std::string(errbuf.data()) : curl_easy_strerror(rc);
    if (os_errno != 0) {
      std::string os_text = std::strerror(static_cast<int>(os_errno));
      if (text.find(os_text) == std::string::npos) text += " (" + os_text + ")";
    }
    return Error::http(method + " " + request.url + ": " + text);
  }
  HttpResponse response;
  response.status = ex.status;
  response.url = request.url;
  response.headers = std::move(ex.headers);
  response.body = std::move(ex.body);
  return response;
}

Result<HttpResponse> HttpClient::Impl::send(const HttpRequest& request) {
  HttpRequest hop = request;
  for (int redirects = 0;; ++redirects) {
    // The sent notice goes with the first hop only, so following a redirect cannot announce the
    // same request again.
    auto response = perform_hop(hop, redirects == 0 ? &request.on_sent : nullptr);
    if (!response) return response.error();
    if (log::debug_enabled()) {
      log::line("[http] " + ascii_upper(hop.method) + " " + url_for_log(hop.url) + " -> " +
                std::to_string(response->status));
    }
    auto location = response->header("Location");
    // A redirect status without a Location header is returned as the final answer.
    if (!is_followed_redirect(response->status) || !location) {
      response->request_url = request.url;
      return response;
    }
    // With max_redirects = 2, up to three requests go out; a third redirect answer ends in the
    // error.
    if (redirects >= options.max_redirects) {
      return Error::http(ascii_upper(request.method) + " " + request.url + ": too many redirects (more than " +
                         std::to_string(options.max_redirects) + ")");
    }
    // Resolved against the current hop's address, since Location may be relative and earlier
    // redirects may have changed host.
    auto next = resolve_location(hop.url, *location);
    if (!next) return next.error();
    redirect_request(hop, response->status, *next);
  }
}

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
  global_init_once();
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->roots_file = custom_trust_roots_file();
  impl->share = curl_share_init();
  if (impl->share == nullptr) return Error::http("cannot create a libcurl share handle");
  curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  // The Impl lives on the heap, so this pointer stays valid when the unique_ptr moves into the
  // client.
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
  for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (curl_share_setopt(impl->share, CURLSHOPT_SHARE, data) != CURLSHE_OK) {
      return Error::http("cannot share libcurl connections");
    }
  }
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const { return impl_->send(request); }

Result<HttpResponse> HttpClient::get(std::string url, HeaderList headers) const {
  return send(HttpRequest{"GET", std::move(url), std::move(headers), std::nullopt, {}});
}

Result<HttpResponse> HttpClient::post(std::string url, HeaderList headers, std::optional<std::string> body) const {
  return send(HttpRequest{"POST", std::move(url), std::move(headers), std::move(body), {}});
}

Result<HttpResponse> HttpClient::put(std::string url, HeaderList headers, std::optional<std::string> body) const {
  return send(HttpRequest{"PUT", std::move(url), std::move(headers), std::move(body), {}});
}

}  // namespace orvane::net
