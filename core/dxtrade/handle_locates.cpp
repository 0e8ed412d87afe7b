// DxTradeHandle: short-locate requests, acceptance and refusal.
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/dxtrade/handle.h"
#include "core/dxtrade/http_outcome.h"
#include "core/dxtrade/urls.h"

namespace orvane::dxtrade {

namespace {

constexpr size_t kIssueResponseChars = 500;

// The locate failures quote the client's own description, not the general
// "HTTP {status} from {url}: {body}" conversion.
Error locate_failure(const std::string& verb, const Result<net::HttpResponse>& exchange) {
  // Callers come here only after succeeded() said no, so the description covers either a transport
  // error or an error status; the same text goes to the debug log and into the returned error.
  std::string description = failure_description(exchange);
  log::debug_line("[sls] " + verb + " failed: " + description);
  return Error::http("Short locate " + verb + " failed: " + description);
}

// The order of the two tests matters: the status can be read only when the exchange holds a
// response, so a transport failure has to short-circuit first.
bool succeeded(const Result<net::HttpResponse>& exchange) { return exchange.ok() && !exchange->is_error_status(); }

}  // namespace

// The destination is not part of the platform's request: it routes locates itself.
Result<std::string> DxTradeHandle::request_short_locate(const std::string& symbol, int64_t quantity,
                                                        const std::string& /*destination*/) {
  // Text values are percent-encoded so that a symbol containing "&" or "+" stays one parameter;
  // the quantity is printed from an integer and needs no encoding. Without a current account the
  // accountId parameter goes out empty.
  std::string url = base_url_ + "/api/shortlocate/issue?accountId=" + encode_query_value(account_id().value_or("")) +
                    "&symbol=" + encode_query_value(symbol) + "&quantity=" + std::to_string(quantity);
  log::debug_line("[sls] POST " + url);
  auto issued = api_call("POST", url, std::string());
  if (!succeeded(issued)) return locate_failure("issue", issued);
  log::debug_line("[sls] issue response: " + first_chars(issued->body, kIssueResponseChars));
  // The answer's body reaches only the debug log, cut to 500 characters. Success therefore carries
  // an empty string, not a locate id.
  return std::string();
}

Result<std::string> DxTradeHandle::accept_short_locate(const std::string& locate_id) {
  // The accept endpoint takes the id as shortLocateOrderId, while decline_short_locate sends its
  // id as locateId; the two parameter names are not interchangeable in these URLs.
  std::string url = base_url_ + "/api/shortlocate/accept?accountId=" + encode_query_value(account_id().value_or("")) +
                    "&shortLocateOrderId=" + encode_query_value(locate_id);
  log::debug_line("[sls] POST " + url + " (accept)");
  auto accepted = api_call("POST", url, std::string());
  if (!succeeded(accepted)) return locate_failure("accept", accepted);
  return std::string();
}

Result<std::string> DxTradeHandle::decline_short_locate(const std::string& locate_id) {
  std::string url = base_url_ + "/api/shortlocate/decline?accountId=" + encode_query_value(account_id().value_or("")) +
                    "&locateId=" + encode_query_value(locate_id);
  log::debug_line("[sls] POST " + url + " (decline)");
  auto declined = api_call("POST", url, std::string());
  // Error statuses and transport failures both end in locate_failure, which puts the verb into the
  // message: "Short locate decline failed: ...".
  if (!succeeded(declined)) return locate_failure("decline", declined);
  return std::string();
}

}  // namespace orvane::dxtrade
