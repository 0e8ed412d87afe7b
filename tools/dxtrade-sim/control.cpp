// The /__sim paths: what out-of-process tests and scripts use to read the
// recorded requests and the books, and to steer the simulator. They exist
// only in the simulator and are never recorded. See README.md.
#include "tools/dxtrade-sim/atmosphere.h"
#include "tools/dxtrade-sim/platform.h"

namespace dxsim {
namespace {

// Headers go out as [name, value] pairs instead of an object, so repeated names and their order
// survive.
Json request_json(const RecordedRequest& r) {
  Json headers = Json::array();
  for (const auto& h : r.headers) headers.push_back(Json::array({h.name, h.value}));
  return Json{{"seq", r.seq},         {"method", r.method}, {"target", r.target},
              {"headers", headers},   {"body", r.body},     {"tls", r.tls},
              {"websocket", r.websocket}, {"status", r.status}, {"receivedUs", r.received_us}};
}

// An order without a limit has an explicit null, so readers can rely on the key being there.
Json order_info_json(const OrderInfo& o) {
  return Json{{"orderId", o.order_id},   {"orderChainId", o.chain_id}, {"accountId", o.account_id},
              {"symbol", o.symbol},      {"side", o.side},             {"type", o.type},
              {"quantity", o.quantity},  {"filled", o.filled},
              {"limitPrice", o.limit_price ? Json(*o.limit_price) : Json(nullptr)},
              {"status", o.status},      {"version", o.version},       {"requestId", o.request_id}};
}

// A missing member and one of the wrong type look the same to the caller: {"bid":"1.5"} counts as
// no bid at all.
std::optional<double> opt_number(const Json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// As with opt_number, a value of the wrong type counts as absent and gives the fallback.
std::string opt_text(const Json& j, const char* name, std::string fallback = "") {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

HttpAnswer plain(int status, const Json& body) {
  // no-store keeps a cache from answering a later poll with old state.
  return HttpAnswer{status, "application/json; charset=UTF-8", {{"Cache-Control", "no-store"}}, to_text(body)};
}

HttpAnswer refused(const std::string& why) { return plain(400, Json{{"ok", false}, {"error", why}}); }

}  // namespace

// Routes by path and method first, and only a POST to /__sim/control goes on to have its body
// parsed and its action looked up. The answers are 400 for a command that is malformed or lacks a
// needed member, 404 for an unknown path or method, and 409 for a well-formed command that could
// not be carried out.
HttpAnswer Platform::control(const RecordedRequest& req) {
  std::string path = req.path();
  if (path == "/__sim/requests" && req.method == "GET") {
    // Sequence numbers start at 1, so 0 lists everything. Text that is not a number also becomes 0
    // through strtoull.
    std::uint64_t since = 0;
    if (auto s = req.query("since")) since = std::strtoull(s->c_str(), nullptr, 10);
    Json list = Json::array();
    for (const auto& r : journal_.requests(since)) list.push_back(request_json(r));
    return plain(200, Json{{"requests", list}});
  }
  if (path == "/__sim/requests" && req.method == "DELETE") {
    journal_.clear();
    return plain(200, Json{{"ok", true}});
  }
  if (path == "/__sim/state" && req.method == "GET") {
    Json orders = Json::array(), positions = Json::array(), locates = Json::array();
    for (const auto& o : market_.orders()) orders.push_back(order_info_json(o));
    for (const auto& p : market_.positions()) {
      positions.push_back(Json{{"accountId", p.account_id}, {"symbol", p.symbol}, {"positionCode", p.position_code},
                               {"quantity", p.quantity}, {"costBasis", p.cost_basis}});
    }
    for (const auto& l : market_.locates()) {
      locates.push_back(Json{{"id", l.id}, {"accountId", l.account_id}, {"symbol", l.symbol},
                             {"quantity", l.quantity}, {"status", l.status}, {"expiresAt", l.expires_at_ms}});
    }
    Counters c = journal_.counters();
    Json counters = {{"pushSessionsOpened", c.push_sessions_opened}, {"pushSessionsOpen", c.push_sessions_open},
                     {"framesSent", c.frames_sent}, {"quotesSent", c.quotes_sent},
                     {"maxQueueBytes", c.max_queue_bytes}};
    return plain(200, Json{{"orders", orders}, {"positions", positions}, {"locates", locates},
                           {"counters", counters}, {"csrf", last_csrf_}});
  }
  // Has to follow the other routes, since it turns away whatever they did not take. A known path
  // with the wrong method lands here as well: POST /__sim/state gets 404.
  if (path != "/__sim/control" || req.method != "POST") {
    return plain(404, Json{{"ok", false}, {"error", "no such control path"}});
  }

  // With the third argument false, bad JSON gives a discarded value instead of an exception, and
  // the next line turns it into a 400.
  Json cmd = Json::parse(req.body, nullptr, false);
  if (cmd.is_discarded() || !cmd.is_object()) return refused("body must be a JSON object");
  std::string action = opt_text(cmd, "action");
  // Only push_quote, fill_order and expire_locate can clear this. The other actions change
  // settings or send something and answer 200 once their arguments pass.
  bool ok = true;
  if (action == "push_quote") {
    auto bid = opt_number(cmd, "bid"), ask = opt_number(cmd, "ask");
    if (!bid || !ask) return refused("push_quote needs bid and ask");
    ok = push_quote(opt_text(cmd, "symbol"), *bid, *ask);
  } else if (action == "fill_order") {
    auto chain = opt_number(cmd, "chainId");
    if (!chain) return refused("fill_order needs chainId");
    // Price and quantity are handed on as optionals, so "not given" stays distinct from a given 0.
    ok = fill_order(static_cast<std::int64_t>(*chain), opt_number(cmd, "price"), opt_number(cmd, "quantity"));
  } else if (action == "drop_push") {
    drop_push_sockets(cmd.value("clean", false));
  } else if (action == "fail") {
    FailRule rule;
    rule.method = opt_text(cmd, "method");
    rule.path = opt_text(cmd, "path");
    if (rule.path.empty()) return refused("fail needs path");
    // A missing or non-numeric status becomes 500, and a fraction is cut off: 503.9 gives 503. The
    // range is tested after that conversion.
    rule.status = static_cast<int>(opt_number(cmd, "status").value_or(500));
    if (rule.status < 100 || rule.status > 599) return refused("status must be 100..599");
    // The rule's own body serves as the fallback, so a command without "body" keeps the default
    // text.
    rule.body = opt_text(cmd, "body", rule.body);
    rule.times = static_cast<int>(opt_number(cmd, "times").value_or(-1));
    add_fail_rule(rule);
  } else if (action == "clear_fails") {
    clear_fail_rules();
  } else if (action == "raw_frame") {
    send_raw_frame(opt_text(cmd, "text"));
  } else if (action == "garbage") {
    send_garbage();
  } else if (action == "delay_precheck") {
    // A command without "ms" passes a delay of zero.
    set_precheck_delay(std::chrono::milliseconds(static_cast<std::int64_t>(opt_number(cmd, "ms").value_or(0))));
  } else if (action == "delay_answers") {
    set_answer_delay(std::chrono::milliseconds(static_cast<std::int64_t>(opt_number(cmd, "ms").value_or(0))));
  } else if (action == "never_send_accounts") {
    set_never_send_accounts(cmd.value("on", true));
  } else if (action == "storm") {
    auto rate = opt_number(cmd, "rate");
    // A rate of 0 is accepted, while a missing or negative one is refused before any setting
    // changes.
    if (!rate || *rate < 0) return refused("storm needs a rate of 0 or more");
    set_storm_rate(*rate);
  } else if (action == "quote_rate") {
    auto rate = opt_number(cmd, "rate");
    if (!rate || *rate < 0) return refused("quote_rate needs a rate of 0 or more");
    set_quote_rate(*rate);
  } else if (action == "changed_orders_only") {
    set_changed_orders_only(cmd.value("on", true));
  } else if (action == "expire_next_locate") {
    // The lifetime is 1500 ms unless ttlMs gives another.
    expire_next_locate(std::chrono::milliseconds(static_cast<std::int64_t>(opt_number(cmd, "ttlMs").value_or(1500))));
  } else if (action == "expire_locate") {
    auto id = opt_number(cmd, "id");
    if (!id) return refused("expire_locate needs id");
    ok = expire_locate(static_cast<std::int64_t>(*id));
  } else if (action == "push_message") {
    std::string type = opt_text(cmd, "type");
    if (type.empty()) return refused("push_message needs type");
    // Stays empty unless accountId is a string, so a message without an account is told apart from
    // one for an account named "". A missing body is sent as JSON null.
    std::optional<std::string> account;
    if (cmd.contains("accountId") && cmd["accountId"].is_string()) account = cmd["accountId"].get<std::string>();
    push_message(type, cmd.contains("body") ? cmd["body"] : Json(nullptr), account);
  } else if (action == "clear_requests") {
    journal_.clear();
  } else {
    // An action that matches no branch is refused with its name, so a misspelt command in a script
    // shows up at once.
    return refused("unknown action \"" + action + "\"");
  }
  return plain(ok ? 200 : 409, Json{{"ok", ok}});
}

}  // namespace dxsim
