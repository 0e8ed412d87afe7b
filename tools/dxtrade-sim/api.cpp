// The platform's answers to HTTP requests: start page, login, the API with
// its session and CSRF checks, the push upgrade, and fail rules.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <set>

#include "tools/dxtrade-sim/atmosphere.h"
#include "tools/dxtrade-sim/gzip.h"
#include "tools/dxtrade-sim/platform.h"

namespace dxsim {
namespace {

// Parses without exceptions: with the last argument false, bad text gives a discarded value, which
// becomes nullopt. The text "null" is valid JSON and does come back as a value, so callers still
// check the type.
std::optional<Json> parse_body(const std::string& body) {
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

Reply malformed_json() { return error_reply(400, "BAD_REQUEST", "The request body is not valid JSON"); }

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // plain char can hold for bytes above 127.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Accepts an optional minus sign followed by digits and nothing else. stoll alone would also take
// leading blanks, a plus sign, or "12ab" as 12, hence the check of each character first.
std::optional<std::int64_t> parse_ms(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 19) return std::nullopt;
  std::size_t i = (*text)[0] == '-' ? 1 : 0;
  if (i == text->size()) return std::nullopt;
  for (std::size_t k = i; k < text->size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>((*text)[k]))) return std::nullopt;
  }
  // 19 characters can still overflow: 9999999999999999999 is above the largest 64-bit value,
  // 9223372036854775807, so stoll throws and the text counts as invalid.
  try {
    return std::stoll(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string session_cookie(const std::string& name, const std::string& value, bool secure) {
  return name + "=" + value + "; Path=/; HttpOnly" + (secure ? "; Secure" : "") + "; SameSite=Lax";
}

// Which methods each API path takes; a known path asked with another method
// is answered 405, an unknown one 404.
const std::map<std::string, std::set<std::string>>& api_methods() {
  // api() consults this table before it dispatches, so a new endpoint needs both a row here and a
  // branch there.
  static const std::map<std::string, std::set<std::string>> table = {
      {"/api/accounts/switch", {"POST"}},
      {"/api/userSettings", {"GET", "PUT", "POST"}},
      {"/api/prospectiveMetrics/orders/single", {"POST"}},
      {"/api/orders/single", {"POST"}},
      {"/api/orders/cancel", {"DELETE"}},
      {"/api/positions/close", {"POST"}},
      {"/api/orders/historyToOrders", {"POST"}},
      {"/api/suggest", {"GET"}},
      {"/api/instruments/info", {"GET"}},
      {"/api/instruments/subscribeInstrumentSymbols", {"PUT"}},
      {"/api/marketdata", {"PUT"}},
      {"/api/shortlocate/issue", {"POST"}},
      {"/api/shortlocate/accept", {"POST"}},
      {"/api/shortlocate/decline", {"POST"}},
  };
  return table;
}

// start_page() replaces the {{csrf}} marker. It shares a line with the link tag because the
// inserted meta tag brings its own line break, so leaving the tag out leaves no gap.
const char* kStartPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>dxTrade</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="application-name" content="dxtrade">
{{csrf}}<link rel="stylesheet" href="/static/css/app.css">
</head>
<body>
<div id="root" data-locale="en-US"></div>
<script src="/static/js/app.js"></script>
</body>
</html>
)";

}  // namespace

// Wraps answer() with what applies to every request: faults turned into a 500, the configured
// delay, and the journal entry. The request is not const because its final status is stored in it
// before it is recorded.
HttpAnswer Platform::on_request(RecordedRequest& request) {
  HttpAnswer a;
  try {
    a = answer(request);
  } catch (const std::exception& e) {
    // A fault of the simulator itself must not take the connection down
    // silently: the client sees a 500 and the log says why.
    std::cerr << "[dxtrade-sim] " << request.method << " " << request.path() << " failed: " << e.what() << "\n";
    a = json_answer(request, error_reply(500, "INTERNAL_ERROR", "Simulator fault"));
  }
  // Control requests are neither delayed nor journaled, so a test that steers the simulator does
  // not disturb the record of what the client did.
  if (request.path().rfind("/__sim/", 0) != 0) {
    // The longer delay wins instead of the two adding up: a precheck delay of 200 ms with an
    // answer delay of 50 ms waits 200 ms. Upgrades are not delayed here.
    if (!request.websocket) a.delay = std::max(a.delay, options_.faults.answer_delay);
    request.status = a.status;
    journal_.record(request);
  }
  return a;
}

// The order of the checks matters. Control paths come first so that a fail rule cannot shut out
// the control interface, and fail rules come before the session checks so that they also work for
// callers who are not logged in.
HttpAnswer Platform::answer(RecordedRequest& req) {
  std::string path = req.path();
  if (path.rfind("/__sim/", 0) == 0) return control(req);
  if (auto failed = apply_fail_rule(req)) return *failed;
  // Upgrades branch off before the API part, so they need a session but no CSRF header; upgrade()
  // checks the path and the session itself.
  if (req.websocket) return upgrade(req);
  // Login has to be handled ahead of the general /api/ branch, which demands the very session that
  // login creates.
  if (path == "/api/auth/login") {
    if (req.method != "POST") return json_answer(req, error_reply(405, "METHOD_NOT_ALLOWED", "Use POST"));
    return login(req);
  }
  if (path.rfind("/api/", 0) == 0) {
    Login* l = authenticated(req);
    if (!l) return json_answer(req, error_reply(401, "UNAUTHORIZED", "Not logged in or session expired"));
    // With omit_csrf_marker the start page carries no token, so a client has none to send back and
    // the check is skipped too.
    if (!options_.faults.omit_csrf_marker && req.header("X-CSRF-Token").value_or("") != l->csrf) {
      return json_answer(req, error_reply(403, "CSRF_TOKEN_INVALID", "Missing or invalid CSRF token"));
    }
    return api(req, *l);
  }
  // Any other path gets the start page for GET and HEAD, whatever the path is; other methods get a
  // 404.
  if (req.method == "GET" || req.method == "HEAD") return start_page(req);
  return json_answer(req, error_reply(404, "NOT_FOUND", "No such resource: " + path));
}

// The first matching rule answers, so the order of the list decides between overlapping rules. An
// empty method matches every method, while the path must be equal, without its query.
std::optional<HttpAnswer> Platform::apply_fail_rule(const RecordedRequest& req) {
  auto& rules = options_.faults.fail_rules;
  std::string path = req.path();
  for (auto it = rules.begin(); it != rules.end(); ++it) {
    if ((!it->method.empty() && it->method != req.method) || it->path != path) continue;
    // The answer is copied out before the rule can be erased below, since erase would leave `it`
    // dangling.
    HttpAnswer a{it->status, "application/json; charset=UTF-8", it->headers, it->body};
    // A rule with times = 2 answers twice and is then removed. One that starts at 0 is never
    // counted down and stays in force.
    if (it->times > 0 && --it->times == 0) rules.erase(it);
    return a;
  }
  return std::nullopt;
}

// Finds the login behind the session cookie, or null when there is none. The pointer refers to the
// stored login, so changes made through it, such as a switched account, last beyond this request.
Login* Platform::authenticated(const RecordedRequest& req) {
  Login* l = sessions_.find(cookie_value(req.header("Cookie").value_or(""), kSessionCookie));
  if (l || !options_.faults.skip_cookie_check) return l;
  // Without the cookie check every cookie-less caller shares one login.
  if (Login* shared = sessions_.find(std::string("anonymous"))) return shared;
  // operator[] creates the shared login on first use; later calls find it above and so keep its
  // account and subscriptions.
  Login& fresh = sessions_.all()["anonymous"];
  fresh.token = "anonymous";
  fresh.username = options_.username;
  // Without a configured current account the first one in the list is used, and with no accounts
  // at all the value stays empty. login() applies the same fallback.
  fresh.current_account = options_.current_account.empty() && !options_.accounts.empty()
                              ? options_.accounts.front().id
                              : options_.current_account;
  return &fresh;
}

HttpAnswer Platform::json_answer(const RecordedRequest& req, const Reply& reply) const {
  HttpAnswer a;
  a.status = reply.status;
  // A null body becomes an empty response rather than the text "null"; order_history() relies on
  // this.
  a.body = reply.body.is_null() ? std::string() : to_text(reply.body);
  a.headers.push_back({"Cache-Control", "no-store"});
  compress(req, a);
  return a;
}

// Must run once the body is final, because it replaces the body with the packed bytes.
void Platform::compress(const RecordedRequest& req, HttpAnswer& a) const {
  bool accepts_gzip = req.header("Accept-Encoding").value_or("").find("gzip") != std::string::npos;
  // A minimum of 0 switches compression off; with 1000, a body of 999 bytes goes out plain and one
  // of 1000 is packed. If gzip() gives nothing, the body and headers stay as they were.
  if (accepts_gzip && options_.gzip_min_bytes > 0 && a.body.size() >= options_.gzip_min_bytes) {
    if (auto packed = gzip(a.body)) {
      a.body = std::move(*packed);
      a.headers.push_back({"Content-Encoding", "gzip"});
      a.headers.push_back({"Vary", "Accept-Encoding"});
    }
  }
}

// ---- session ------------------------------------------------------------------

HttpAnswer Platform::start_page(const RecordedRequest& req) {
  // Each page load gets a new token, which goes both into the session store with open_page() and
  // into the HTML, so that the two agree.
  std::string csrf = random_uuid();
  last_csrf_ = csrf;
  std::string page_cookie = sessions_.open_page(csrf);
  std::string html = kStartPage;
  std::string meta = options_.faults.omit_csrf_marker ? "" : "<meta name=\"csrf\" content=\"" + csrf + "\">\n";
  // 8 is the length of "{{csrf}}". The marker has to be in kStartPage, since replace() throws when
  // find() comes back with npos.
  html.replace(html.find("{{csrf}}"), 8, meta);
  HttpAnswer a{200, "text/html; charset=UTF-8", {{"Cache-Control", "no-store"}}, html};
  compress(req, a);
  a.headers.push_back({"Set-Cookie", session_cookie(kSessionCookie, page_cookie, cookies_secure())});
  a.headers.push_back({"Set-Cookie", "dxtrade-locale=en-US; Path=/; Max-Age=31536000"});
  return a;
}

HttpAnswer Platform::login(const RecordedRequest& req) {
  auto body = parse_body(req.body);
  // The is_object() test has to come first: operator[] with a text key throws on an array or a
  // number. On an object a missing key is added as null, which then fails is_string().
  if (!body || !body->is_object() || !(*body)["username"].is_string() || !(*body)["password"].is_string()) {
    return json_answer(req, error_reply(400, "BAD_REQUEST", "username and password are required"));
  }
  std::string username = (*body)["username"].get<std::string>();
  std::string password = (*body)["password"].get<std::string>();
  // Wrong credentials are answered with status 200 and successful = false, so a client has to read
  // the body to notice. No session is created and no cookie is set.
  if (username != options_.username || password != options_.password) {
    Json refused = {{"loginInfoTO",
                     {{"successful", false},
                      {"errorCode", "INVALID_CREDENTIALS"},
                      {"message", "Invalid username or password"},
                      {"attemptsLeft", 4}}}};
    return json_answer(req, Reply{200, refused});
  }
  // The account stays empty under no_current_account, and the login still succeeds.
  std::string current;
  if (!options_.faults.no_current_account) {
    current = options_.current_account;
    if (current.empty() && !options_.accounts.empty()) current = options_.accounts.front().id;
  }
  // The cookie from the start page is handed to the session store together with the user, and the
  // cookie set below carries the token of the resulting login.
  auto page_cookie = cookie_value(req.header("Cookie").value_or(""), kSessionCookie);
  Login& l = sessions_.login(page_cookie, username, current);
  Json ok = {{"loginInfoTO",
              {{"successful", true},
               {"username", username},
               {"sessionTimeoutMinutes", 30},
               {"passwordExpired", false}}}};
  HttpAnswer a = json_answer(req, Reply{200, ok});
  a.headers.push_back({"Set-Cookie", session_cookie(kSessionCookie, l.token, cookies_secure())});
  a.headers.push_back({"Set-Cookie", session_cookie("DXTFID", random_hex(12), cookies_secure())});
  return a;
}

// Decides only whether an upgrade may go ahead. The 101 at the end has no headers or body of its
// own, so it serves as a go-ahead and not as the complete handshake answer.
HttpAnswer Platform::upgrade(const RecordedRequest& req) {
  if (req.path() != "/client/connector") {
    return json_answer(req, error_reply(404, "NOT_FOUND", "No push endpoint at " + req.path()));
  }
  if (options_.faults.refuse_websocket) {
    return json_answer(req, error_reply(503, "SERVICE_UNAVAILABLE", "Push service unavailable"));
  }
  if (!authenticated(req)) {
    return json_answer(req, error_reply(401, "UNAUTHORIZED", "Not logged in or session expired"));
  }
  return HttpAnswer{101, "", {}, ""};
}

// Changes the login first and then pushes the new account's state. The pushes are queued as the
// switch notice, the account snapshot and the locate orders, and are handed to deliver() before
// the HTTP answer is built.
HttpAnswer Platform::switch_account(const RecordedRequest& req, Login& login) {
  auto id = req.query("accountId");
  // An unknown account is refused before anything changes, so the login keeps its old one.
  if (!id || !market_.account(*id)) {
    return json_answer(req, error_reply(400, "ACCOUNT_NOT_FOUND", "Unknown account: " + id.value_or("")));
  }
  login.current_account = *id;
  Json jid = market_.account_id_json(*id);
  Pushes p;
  p.push_back({Audience::Account, *id, {"ACCOUNT_SWITCHED", jid, Json{{"accountId", *id}}}});
  market_.account_snapshot(*id, p);
  p.push_back({Audience::Account, *id, {"SHORT_LOCATE_ORDER", jid, market_.locate_orders_body(*id)}});
  deliver(p, &login.token);
  HttpAnswer a = json_answer(req, Reply{200, Json{{"accountId", *id}, {"status", "OK"}}});
  // Only known account ids reach this header, so nothing from the query can
  // break out of it.
  a.headers.push_back({"Set-Cookie", "dxtrade-account=" + *id + "; Path=/"});
  return a;
}

// GET returns the settings; PUT and POST both merge the given keys into them, so keys that the
// request leaves out keep their values.
HttpAnswer Platform::user_settings(const RecordedRequest& req) {
  if (req.method == "GET") return json_answer(req, Reply{200, Json{{"settings", market_.settings()}}});
  auto body = parse_body(req.body);
  if (!body) return json_answer(req, malformed_json());
  if (!body->is_object() || !(*body)["settings"].is_object()) {
    return json_answer(req, error_reply(400, "BAD_REQUEST", "\"settings\" must be an object"));
  }
  const std::string prefix = "DEFAULT_ORDER_ROUTE_";
  const std::string suffix = " STOCK";
  // All values are checked before the first one is stored, so a 400 leaves the settings untouched.
  for (const auto& [key, value] : (*body)["settings"].items()) {
    if (!value.is_string()) {
      return json_answer(req, error_reply(400, "BAD_REQUEST", "Setting " + key + " must be text"));
    }
  }
  for (const auto& [key, value] : (*body)["settings"].items()) {
    market_.settings()[key] = value;
    // The strict length test demands a non-empty account between prefix and suffix, and it keeps
    // the subtractions from wrapping below zero.
    if (key.size() > prefix.size() + suffix.size() && key.rfind(prefix, 0) == 0 &&
        key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0) {
      // For "DEFAULT_ORDER_ROUTE_ACC1 STOCK" the key has 30 characters, the prefix 20 and the
      // suffix 6, which leaves the 4 of "ACC1".
      std::string account = key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
      market_.set_stock_route(account, value.get<std::string>());
    }
  }
  // The routes are pushed after every accepted write, even when no key in it named a route.
  deliver({{Audience::Everyone, "", {"CMEG_DEFAULT_BROKERAGE_ROUTING", nullptr, market_.routes_body()}}});
  return json_answer(req, Reply{200, Json{{"settings", market_.settings()}}});
}

// ---- API ------------------------------------------------------------------------

HttpAnswer Platform::api(const RecordedRequest& req, Login& login) {
  std::string path = req.path();
  auto known = api_methods().find(path);
  if (known == api_methods().end()) {
    return json_answer(req, error_reply(404, "NOT_FOUND", "No such resource: " + path));
  }
  if (!known->second.count(req.method)) {
    return json_answer(req, error_reply(405, "METHOD_NOT_ALLOWED", req.method + " is not allowed on " + path));
  }
  if (path == "/api/accounts/switch") return switch_account(req, login);
  if (path == "/api/userSettings") return user_settings(req);
  if (path == "/api/orders/historyToOrders") return order_history(req, login);
  if (path == "/api/suggest") return suggest(req);
  if (path == "/api/instruments/info") return instrument_info(req);
  if (path == "/api/instruments/subscribeInstrumentSymbols") return subscribe_instruments(req, login);
  if (path == "/api/marketdata") return subscribe_market_data(req, login);
  // 17 is the length of "/api/shortlocate/", so "issue", "accept" or "decline" remains; the table
  // lets no other action through.
  if (path.rfind("/api/shortlocate/", 0) == 0) return short_locate(req, path.substr(17));

  Pushes pushes;
  Reply reply;
  // Cancel takes its arguments from the query and must stay outside the branch below, which
  // refuses a request without a JSON body.
  if (path == "/api/orders/cancel") {
    reply = market_.cancel_order(req.query("accountId").value_or(""), req.query("orderChainId").value_or(""),
                                 pushes);
  } else {
    auto body = parse_body(req.body);
    if (!body) return json_answer(req, malformed_json());
    if (path == "/api/prospectiveMetrics/orders/single") reply = market_.precheck_order(*body);
    if (path == "/api/orders/single") reply = market_.place_order(*body, pushes);
    // The login's current account goes along with the body, so an earlier account switch can
    // affect this call.
    if (path == "/api/positions/close") reply = market_.close_position(*body, login.current_account, pushes);
  }
  deliver(pushes);
  HttpAnswer answer = json_answer(req, reply);
  // on_request() later raises this delay to the general answer delay if that one is longer.
  if (path == "/api/prospectiveMetrics/orders/single") answer.delay = options_.faults.precheck_delay;
  return answer;
}

// The orders travel as an ORDERS push, not in the HTTP answer, whose body is empty. A login
// without a current account gets the same 200 but no push.
HttpAnswer Platform::order_history(const RecordedRequest& req, Login& login) {
  auto from = parse_ms(req.query("from"));
  auto to = parse_ms(req.query("to"));
  if (!from || !to) {
    return json_answer(req, error_reply(400, "BAD_REQUEST", "from and to must be epoch milliseconds"));
  }
  if (!login.current_account.empty()) {
    const std::string& id = login.current_account;
    deliver({{Audience::Account, id,
              {"ORDERS", market_.account_id_json(id), market_.orders_body(id, std::make_pair(*from, *to))}}},
            &login.token);
  }
  return json_answer(req, Reply{200, nullptr});
}

HttpAnswer Platform::suggest(const RecordedRequest& req) {
  auto text = req.query("text");
  if (!text) return json_answer(req, error_reply(400, "BAD_REQUEST", "text is required"));
  // The needle is upper-cased, so "ab" finds a symbol "ABC" by its start. Descriptions are
  // upper-cased as well and match anywhere in the text.
  std::string needle = upper(*text);
  Json list = Json::array();
  for (const auto& symbol : market_.symbols()) {
    const SimInstrument* in = market_.instrument(symbol);
    // An empty needle would be a prefix of every symbol, so it is ruled out and gives an empty
    // list, whereas a missing text parameter is a 400.
    bool match = !needle.empty() && (symbol.rfind(needle, 0) == 0 ||
                                     upper(in->description).find(needle) != std::string::npos);
    // At most ten suggestions are returned, taken in the order in which the market lists its
    // symbols.
    if (match && list.size() < 10) {
      list.push_back(Json{{"id", in->id}, {"name", symbol}, {"description", in->description}, {"type", in->type}});
    }
  }
  return json_answer(req, Reply{200, Json{{"suggests", list}}});
}

HttpAnswer Platform::instrument_info(const RecordedRequest& req) {
  auto symbol = req.query("symbol");
  const SimInstrument* in = symbol ? market_.instrument(*symbol) : nullptr;
  if (!in) {
    return json_answer(req, error_reply(404, "INSTRUMENT_NOT_FOUND", "Unknown symbol: " + symbol.value_or("")));
  }
  return json_answer(req, Reply{200, market_.instrument_json(*in)});
}

HttpAnswer Platform::subscribe_instruments(const RecordedRequest& req, Login& login) {
  auto body = parse_body(req.body);
  if (!body) return json_answer(req, malformed_json());
  if (!body->is_object() || !(*body)["instruments"].is_array()) {
    return json_answer(req, error_reply(400, "BAD_REQUEST", "\"instruments\" must be a list"));
  }
  std::vector<std::string> symbols;
  for (const auto& s : (*body)["instruments"]) {
    // Entries that are not text or not known are dropped without an error. The answer counts what
    // is left, repeats included: a known "ABC" given twice plus one unknown symbol gives 2.
    if (s.is_string() && market_.instrument(s.get<std::string>())) symbols.push_back(s.get<std::string>());
  }
  if (!symbols.empty()) {
    deliver({{Audience::Everyone, "", {"INSTRUMENTS", nullptr, market_.instruments_body(symbols)}}}, &login.token);
  }
  return json_answer(req, Reply{200, Json{{"subscribed", symbols.size()}}});
}

HttpAnswer Platform::subscribe_market_data(const RecordedRequest& req, Login& login) {
  auto body = parse_body(req.body);
  if (!body) return json_answer(req, malformed_json());
  // Tells three cases apart: a missing or null member is an empty list, a list of text gives its
  // entries, and anything else is nullopt, which leads to the 400 below.
  auto list = [&](const char* name) -> std::optional<std::vector<std::string>> {
    std::vector<std::string> out;
    if (!body->is_object()) return std::nullopt;
    if (!body->contains(name) || (*body)[name].is_null()) return out;
    if (!(*body)[name].is_array()) return std::nullopt;
    for (const auto& s : (*body)[name]) {
      if (!s.is_string()) return std::nullopt;
      out.push_back(s.get<std::string>());
    }
    return out;
  };
  auto add = list("symbolsToAdd");
  auto remove = list("symbolsToRemove");
  if (!add || !remove) {
    return json_answer(req, error_reply(400, "BAD_REQUEST", "symbolsToAdd and symbolsToRemove must be lists of text"));
  }
  // Removal runs before adding, so a symbol named in both lists ends up subscribed. Both lists
  // have been parsed by now, so a bad request changes neither.
  for (const auto& s : *remove) login.subscriptions.erase(s);
  std::vector<std::string> known;
  for (const auto& s : *add) {
    // An unknown symbol is remembered as a subscription too, but only known ones get the first
    // quotes, trades and summary below.
    login.subscriptions.insert(s);
    if (market_.instrument(s)) known.push_back(s);
  }
  if (!known.empty()) {
    // One timestamp serves all symbols, so the first quotes and trades belong to the same moment.
    std::int64_t now = now_ms();
    Json quotes = Json::array();
    Json trades = Json::array();
    for (const auto& s : known) {
      // quote_body() and trade_body() return a list; its first element is taken so that all
      // symbols fit into one push.
      quotes.push_back(market_.quote_body(s, now)[0]);
      trades.push_back(market_.trade_body(s, now)[0]);
    }
    deliver({{Audience::Everyone, "", {"QUOTE", nullptr, quotes}},
             {Audience::Everyone, "", {"TRADE", nullptr, trades}},
             {Audience::Everyone, "", {"SUMMARY", nullptr, market_.summary_body(known)}}},
            &login.token);
  }
  return json_answer(req, Reply{200, Json::object()});
}

HttpAnswer Platform::short_locate(const RecordedRequest& req, const std::string& action) {
  std::string account = req.query("accountId").value_or("");
  Pushes pushes;
  Reply reply;
  if (action == "issue") {
    auto symbol = req.query("symbol");
    auto quantity = req.query("quantity");
    if (!symbol || !quantity) {
      return json_answer(req, error_reply(400, "BAD_REQUEST", "symbol and quantity are required"));
    }
    // The id stays 0 unless issue_locate() sets it, and only a locate that was given an id is
    // scheduled for its later step.
    std::int64_t id = 0;
    reply = market_.issue_locate(account, *symbol, *quantity, pushes, id);
    if (id != 0) schedule_locate(id);
  } else {
    // The two actions name the id differently in the query: accept reads shortLocateOrderId,
    // decline reads locateId.
    auto id = req.query(action == "accept" ? "shortLocateOrderId" : "locateId");
    if (!id) return json_answer(req, error_reply(400, "BAD_REQUEST", "The locate id is required"));
    reply = action == "accept" ? market_.accept_locate(account, *id, pushes)
                               : market_.decline_locate(account, *id, pushes);
  }
  deliver(pushes);
  return json_answer(req, reply);
}

}  // namespace dxsim
