/*
 * Turns a finished HTTP exchange into either a checked response or a one-line failure text.
 */
#include "core/dxtrade/http_outcome.h"

namespace orvane::dxtrade {

Result<net::HttpResponse> successful(Result<net::HttpResponse> exchange) {
  if (!exchange.ok()) return exchange;
  return net::error_for_status(std::move(exchange).value());
}

std::string failure_description(const Result<net::HttpResponse>& exchange) {
  if (!exchange.ok()) return exchange.error().text();
  const auto& r = exchange.value();
  // Expects a failed exchange, so a status below 500 is taken as a client error: 404 reads "HTTP
  // status client error (404)".
  const char* klass = r.status >= 500 ? "server error" : "client error";
  return "HTTP status " + std::string(klass) + " (" + std::to_string(r.status) + ") for url (" + r.request_url + ")";
}

}  // namespace orvane::dxtrade
