// DxTradeHandle: place, cancel and close orders; order history.
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/dxtrade/handle.h"
#include "core/dxtrade/http_outcome.h"
#include "core/dxtrade/urls.h"
#include "core/dxtrade/wire/order_body.h"
#include "core/net/bounded_exchange.h"
#include "core/order_timeline.h"

namespace orvane::dxtrade {

namespace {
constexpr size_t kPrecheckResponseChars = 500;
// The pre-check is informative: an order never waits longer than this for it.
constexpr std::chrono::milliseconds kPrecheckWait{250};

// The platform answers {"requestId", "orderId", "orderChainId"}; ids may be
// numbers or text.
void note_order_ids(OrderTimeline& timeline, const std::string& answer) {
  // With exceptions switched off, malformed text yields a discarded value, which is not an object,
  // so the next line leaves the timeline without ids instead of throwing after the order has
  // already been answered.
  Json parsed = Json::parse(answer, nullptr, false);
  if (!parsed.is_object()) return;
  // Brings both id forms to the same text: 123 and "123" each give 123. Strings are not dumped,
  // since that would keep their quotes; a missing member or any other type gives an empty string.
  auto id_text = [&](const char* name) -> std::string {
    auto it = parsed.find(name);
    if (it == parsed.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return it->dump();
    return "";
  };
  timeline.set_order_ids(id_text("orderId"), id_text("orderChainId"));
}
}  // namespace

// Sends one serialized body twice, first to the pre-check and then as the order itself. Only the
// second exchange decides the result; on success the caller receives the platform's raw answer
// body.
Result<std::string> DxTradeHandle::place_order(const OrderTerms& terms) {
  const std::shared_ptr<OrderTimeline>& timeline = terms.timeline;
  wire::OrderRequest request;
  request.account_id = account_id().value_or("");
  request.terms = terms;
  request.route = default_stock_route_;
  // The request id is derived from the session's tracking id here, whereas close_position builds
  // its own from a fresh random UUID.
  request.request_id = wire::order_request_id(tracking_id_);
  std::string body = dump_json(wire::build_order_body(request));
  log::line("[order] payload: " + body);

  // The platform's own front end asks for the margin impact first; its
  // verdict is informative only and never stops the order.
  std::string precheck_url = base_url_ + "/api/prospectiveMetrics/orders/single";
  log::line("[order] POST " + precheck_url + " (pre-check)");
  // Gives up after 250 ms and then holds nothing, which is a different case from an exchange that
  // came back failed. The body is passed without a move because the order still needs it.
  auto precheck = net::send_within(client_, api_request("POST", precheck_url, body), kPrecheckWait);
  // The empty case has to be tested first, as both later branches dereference the pre-check. All
  // three branches only log and then fall through to the order.
  if (!precheck) {
    log::line("[order] pre-check failed (continuing): no answer within " + std::to_string(kPrecheckWait.count()) +
              " ms");
  } else if (precheck->ok() && !(*precheck)->is_error_status()) {
    log::line("[order] pre-check response: " + first_chars((*precheck)->body, kPrecheckResponseChars));
  } else {
    log::line("[order] pre-check failed (continuing): " + failure_description(*precheck));
  }

  std::string order_url = base_url_ + "/api/orders/single";
  log::line("[order] POST " + order_url + " (order)");
  net::HttpRequest order = api_request("POST", order_url, std::move(body));
  // The callback captures the shared pointer by value, so the timeline stays alive for as long as
  // the request holds the callback. Without a timeline no callback is set.
  if (timeline) order.on_sent = [timeline] { timeline->mark(OrderStage::Wire); };
  auto exchange = client_->send(order);
  // The timeline is updated before the exchange is moved into successful() below. A transport
  // failure marks no Answer stage, because no response arrived; an error status counts as an
  // answer and finishes as "rejected".
  if (timeline && exchange.ok()) {
    timeline->mark(OrderStage::Answer);
    if (exchange->is_error_status()) timeline->finish("rejected");
    else note_order_ids(*timeline, exchange->body);
  }
  auto placed = successful(std::move(exchange));
  if (!placed.ok()) return placed.error();
  return std::move(placed->body);
}

// The account comes from the caller rather than from the session's current account, and the order
// is addressed by its chain id, not its order id.
Result<std::string> DxTradeHandle::cancel_order(const std::string& account_id, const std::string& order_chain_id) {
  std::string url = base_url_ + "/api/orders/cancel?accountId=" + encode_query_value(account_id) +
                    "&orderChainId=" + encode_query_value(order_chain_id);
  auto cancelled = successful(api_call("DELETE", url, std::nullopt));
  if (!cancelled.ok()) return cancelled.error();
  return std::move(cancelled->body);
}

Result<std::string> DxTradeHandle::close_position(const std::string& position_code, const std::string& symbol) {
  // Each close gets a new random UUID for its request id, so two closes of the same position do
  // not share one.
  Json body = wire::build_close_body(account_id(), position_code, symbol, wire::order_request_id(wire::random_uuid()));
  auto closed = successful(api_call("POST", base_url_ + "/api/positions/close", dump_json(body)));
  if (!closed.ok()) return closed.error();
  return std::move(closed->body);
}

// Reports only whether the request was accepted; the response body is dropped. The range is given
// in milliseconds and the URL names no account.
Status DxTradeHandle::request_order_history(int64_t from_ms, int64_t to_ms) {
  std::string url = base_url_ + "/api/orders/historyToOrders?from=" + std::to_string(from_ms) +
                    "&to=" + std::to_string(to_ms);
  if (log::debug_enabled()) log::line("[orders] POST " + url);
  auto sent = successful(api_call("POST", url, std::string()));
  if (!sent.ok()) return sent.error();
  if (log::debug_enabled()) log::line("[orders] historyToOrders request accepted");
  return {};
}

}  // namespace orvane::dxtrade
