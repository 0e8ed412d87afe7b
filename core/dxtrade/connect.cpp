#include "core/dxtrade/connect.h"

#include <thread>
#include <utility>

#include "core/dxtrade/auth/cookie_jar.h"
#include "core/dxtrade/auth/csrf.h"
#include "core/dxtrade/auth/switch_account.h"
#include "core/dxtrade/browser_headers.h"
#include "core/dxtrade/default_route.h"
#include "core/dxtrade/handle.h"
#include "core/dxtrade/handshake.h"
#include "core/dxtrade/http_outcome.h"
#include "core/dxtrade/live_guard.h"
#include "core/dxtrade/login_refusal.h"
#include "core/dxtrade/streamer.h"
#include "core/dxtrade/urls.h"

namespace orvane::dxtrade {

namespace {

// Filled step by step during login. The client is shared with the finished handle, while the jar
// is moved into it.
struct Login {
  std::shared_ptr<net::HttpClient> client;
  std::string base_url;
  CookieJar jar;
  std::string csrf_token;
};

// The start page sets the first cookies and carries the CSRF token.
Status load_start_page(Login& s) {
  auto page = s.client->get(s.base_url, page_load_headers());
  if (!page.ok()) return page.error();
  s.jar.merge_from_response(page.value());
  if (page->is_error_status()) return net::status_error(page.value());
  // The login POST does not send this token; the account switch is the first request here that
  // does.
  s.csrf_token = extract_csrf_token(page->body);
  return {};
}

// Each level is type-checked before use, so an answer of another shape, such as an array or
// "successful" given as text, counts as a failed login instead of throwing.
bool login_succeeded(const Json& answer) {
  if (!answer.is_object()) return false;
  auto info = answer.find("loginInfoTO");
  if (info == answer.end() || !info->is_object()) return false;
  auto ok = info->find("successful");
  return ok != info->end() && ok->is_boolean() && ok->get<bool>();
}

Status log_in(Login& s, const Credentials& credentials) {
  Json body = Json::object();
  body["password"] = credentials.password;
  body["username"] = credentials.username;
  auto answer = s.client->post(s.base_url + "/api/auth/login", login_headers(s.base_url, s.jar.to_header_string()),
                               dump_json(body));
  if (!answer.ok()) return answer.error();
  s.jar.merge_from_response(answer.value());
  auto refused = [&] { return Error::login(login_refusal(answer->status, answer->body, credentials.password)); };
  if (answer->is_error_status()) return refused();
  auto json = parse_json(answer->body);
  if (!json.ok()) return Error::io("Failed to read JSON: " + json.error().text());
  if (!login_succeeded(json.value())) return refused();
  return {};
}

// Selects the target account; reopens the push connection when the server
// reported another account (or none), since only a fresh connection reports
// the switched account's data.
Status select_account(Login& s, const std::string& target, HandshakeResult& push, const PushTimings& timings) {
  auto current = push.state.current_account_id();
  bool reconnect = !current || *current != target;
  // Sent even when the account already matches. With Tolerate an error status passes, so only a
  // failed exchange ends the login here.
  Status switched = switch_account(*s.client, s.base_url, s.csrf_token, target, s.jar, SwitchRefusal::Tolerate);
  if (!switched.ok()) return switched;
  std::this_thread::sleep_for(timings.switch_pause);
  if (!reconnect) return {};
  (void)push.connection->close();  // the old connection is dropped either way
  // The cookie text is built anew because the switch may have changed the jar.
  auto again = handshake(s.base_url, s.jar.to_header_string(), timings);
  if (!again.ok()) return again.error();
  // Replaces connection, state and tracking id together, so the caller goes on with the values of
  // one handshake.
  push = std::move(again).value();
  return {};
}

}  // namespace

Result<BrokerSession> connect(const Config& config, const ConnectOptions& options) {
  auto client = net::HttpClient::create();
  if (!client.ok()) return client.error();
  // Request URLs are this text plus a path that starts with "/", so trailing slashes are cut
  // first.
  Login s{std::move(client).value(), trim_trailing_slashes(config.broker.base_url), CookieJar(), std::string()};

  // Loaded before the first request, so missing credentials fail without contacting the platform.
  auto credentials = options.secrets ? load_credentials(*options.secrets) : load_credentials();
  if (!credentials.ok()) return credentials.error();

  if (Status st = load_start_page(s); !st.ok()) return st.error();
  if (Status st = log_in(s, credentials.value()); !st.ok()) return st.error();

  auto push = handshake(s.base_url, s.jar.to_header_string(), options.timings);
  if (!push.ok()) return push.error();

  // A configured id wins over the reported account. With neither, the switch is skipped.
  std::optional<std::string> target = config.account.id ? config.account.id : push->state.current_account_id();
  if (target) {
    if (Status st = select_account(s, *target, push.value(), options.timings); !st.ok()) return st.error();
  }

  // Checks the state that select_account left, which is the one the session will use, and does so
  // before a route is stored or a handle exists.
  if (Status st = check_live_account(push->state, config.account.allow_live); !st.ok()) return st.error();

  // Holds references into s, so the route step must finish before the jar is moved out below.
  RouteContext route_ctx{*s.client, s.base_url, s.csrf_token, s.jar};
  auto route = ensure_default_stock_route(route_ctx, push->state, target);

  DxTradeHandleFields fields;
  fields.base_url = s.base_url;
  fields.csrf_token = s.csrf_token;
  fields.tracking_id = push->tracking_id;
  fields.default_stock_route = std::move(route);
  fields.client = s.client;
  fields.cookies = std::move(s.jar);
  // Read again because a second handshake may have replaced the state, and before that state is
  // moved into the session.
  fields.account_id = config.account.id ? config.account.id : push->state.current_account_id();
  fields.allow_live = config.account.allow_live;

  BrokerSession session;
  session.state = std::move(push->state);
  session.handle = std::make_shared<DxTradeHandle>(std::move(fields));
  session.streamer = std::make_unique<DxTradeStreamer>(std::move(push->connection), options.timings.stream_read_timeout_s);
  return session;
}

}  // namespace orvane::dxtrade
