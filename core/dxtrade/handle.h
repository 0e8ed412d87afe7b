// DxTradeHandle: the request side of one connected dxTrade session.
//
// Every operation is one or two blocking REST calls with the session's
// browser-like headers and cookies; effects on orders, positions, quotes and
// locates come back later through the push stream, never as return values.
//
// Thread-safe: shared by every command thread and callable concurrently.
// The base URL, CSRF token, tracking id, route and client are constant after
// construction; the cookie jar and the account id each sit behind their own
// lock, held only while copying (and for the cookies, during an account
// switch). No code holds both locks at once, and no lock is held across
// other network I/O.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/mutex.h"
#include "core/broker.h"
#include "core/dxtrade/auth/cookie_jar.h"
#include "core/net/http_client.h"

namespace orvane::dxtrade {

struct DxTradeHandleFields {
  std::string base_url;  // without trailing "/"
  std::string csrf_token;
  std::string tracking_id;
  std::optional<std::string> default_stock_route;
  std::shared_ptr<net::HttpClient> client;
  CookieJar cookies;
  std::optional<std::string> account_id;
  bool allow_live = false;
};

class DxTradeHandle final : public BrokerHandle {
 public:
  explicit DxTradeHandle(DxTradeHandleFields fields);

  // The headers of every REST call, Cookie built from the jar under its lock.
  net::HeaderList auth_headers() const;

  // --- orders (place, cancel, close, history) ---
  // place_order sends a pre-check, then the order; "[order]" lines always go
  // to standard error. Answers the order response's body. The order waits
  // at most 250 ms for the pre-check's answer (the pre-check still goes out
  // first). The order's timeline, when it has one, gets the wire stage
  // when the order request is written, the answer stage (and on an error
  // status the final one) when the platform answers, and the order ids.
  Result<std::string> place_order(const OrderTerms& terms) override;
  Result<std::string> cancel_order(const std::string& account_id, const std::string& order_chain_id) override;
  Result<std::string> close_position(const std::string& position_code, const std::string& symbol) override;
  // The orders arrive as ORDERS pushes; the call itself fails with the
  // Http error of an exchange that failed or was refused.
  Status request_order_history(int64_t from_ms, int64_t to_ms) override;

  // --- instruments and market data ---
  // Http errors for transport/status failures; Io "Failed to read JSON: ..."
  // for an answer that does not decode.
  Result<std::vector<SymbolSuggest>> search_symbol(const std::string& query) override;
  Result<Instrument> get_instrument_info(const std::string& symbol) override;
  // Always succeeds; both subscriptions are sent, their failures only logged.
  Status subscribe_quotes(const std::vector<std::string>& symbols) override;
  // One market-data request with the symbols as symbolsToRemove; always
  // succeeds, its failure only logged.
  Status unsubscribe_quotes(const std::vector<std::string>& symbols) override;
  // The platform pushes a symbol's trades (TRADE) with its quotes, so a
  // symbol whose quotes are subscribed already prints: both succeed doing
  // nothing. request_bars keeps the default refusal; the platform keeps
  // no history.
  Status subscribe_prints(const std::string&) override { return {}; }
  Status unsubscribe_prints(const std::string&) override { return {}; }

  // --- short locates: answers arrive as push messages ---
  Result<std::string> request_short_locate(const std::string& symbol, int64_t quantity,
                                           const std::string& destination) override;
  Result<std::string> accept_short_locate(const std::string& locate_id) override;
  Result<std::string> decline_short_locate(const std::string& locate_id) override;

  // --- session ---
  // Holds the cookie lock through the switch request, then stores the id.
  // A refusal (error status) fails with its Http error and keeps the old
  // account, which the server session and the push stream still have.
  Status switch_account(const std::string& account_id) override;
  std::string broker_name() const override { return "dxtrade"; }

  const std::string& base_url() const { return base_url_; }
  const std::string& tracking_id() const { return tracking_id_; }
  const std::optional<std::string>& default_stock_route() const { return default_stock_route_; }
  bool allow_live() const { return allow_live_; }
  std::optional<std::string> account_id() const;

 private:
  // A request with the API headers.
  net::HttpRequest api_request(const std::string& method, const std::string& url,
                               std::optional<std::string> body) const;
  // One exchange with the API headers; status not yet checked.
  Result<net::HttpResponse> api_call(const std::string& method, const std::string& url,
                                     std::optional<std::string> body) const;
  // PUT /api/marketdata with these lists; failures only logged.
  void put_marketdata(const std::vector<std::string>& add, const std::vector<std::string>& remove) const;

  // Constant after construction.
  const std::string base_url_;
  const std::string csrf_token_;
  const std::string tracking_id_;
  const std::optional<std::string> default_stock_route_;
  const std::shared_ptr<net::HttpClient> client_;
  const bool allow_live_;

  mutable Mutex cookies_mu_;
  CookieJar cookies_ GUARDED_BY(cookies_mu_);

  mutable Mutex account_mu_;
  std::optional<std::string> account_id_ GUARDED_BY(account_mu_);
};

}  // namespace orvane::dxtrade
