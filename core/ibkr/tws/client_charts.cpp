// The chart's requests of TwsClient: intraday bars and tick-by-tick
// trades. Both travel on the market data feed; their ids are opened in the
// router like tickers, before the request leaves, so no answer arrives
// unrouted.
#include "core/base/log.h"
#include "core/ibkr/tws/client_core.h"

namespace orvane::ibkr::tws {

namespace {

// Contract id through trading class in a reqHistoricalData message.
constexpr std::size_t kContractFirst = 2;
// Exclusive end for joined(): the contract key covers indexes 2 to 13, twelve fields.
constexpr std::size_t kContractEnd = 14;

// Joins the fields in [from, to) into one comparable string. Each field is followed by a NUL, so
// "ab","c" and "a","bc" give different keys. An end past the last field is cut to the message's
// size.
std::string joined(const Fields& fields, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < fields.size(); ++i) {
    out += fields[i];
    out.push_back('\0');
  }
  return out;
}

bool known_tick_by_tick_type(const std::string& type) {
  return type == "Last" || type == "AllLast" || type == "BidAsk" || type == "MidPoint";
}

void debug(const std::string& text) {
  if (log::debug_enabled()) log::line("[tws] " + text);
}

}  // namespace

Result<std::int32_t> TwsClient::request_historical_data(const Contract& contract, const HistoricalRequest& request) {
  const std::int32_t id = next_request_id();
  if (!core_->router.open_ticker(id)) return core_->closed_error();
  const Fields fields = encode_req_historical_data(id, contract, request);
  // What the gateway compares: the contract, and the whole request but its id.
  std::string contract_key = joined(fields, kContractFirst, kContractEnd);
  // Starts at the same index as the contract key, which leaves the request id out. Ids are never
  // reused, so with the id included two equal requests could never compare equal.
  std::string identity = joined(fields, kContractFirst, fields.size());
  // A true result means accepted, not sent: the queue may hold the frame back until its limits
  // allow it. On refusal the ticker opened above is closed again, so the router keeps no route for
  // a request that will never go out.
  if (!core_->historical.submit(id, std::move(contract_key), std::move(identity), encode_frame(fields))) {
    core_->router.close_ticker(id);
    return core_->closed_error();
  }
  return id;
}

void TwsClient::cancel_historical_data(std::int32_t req_id) {
  // The router decides whether the id is still open, so a second cancel of the same id ends here
  // and sends nothing.
  if (!core_->router.close_ticker(req_id)) {
    debug("no open bar request " + std::to_string(req_id) + " to cancel");
    return;
  }
  if (core_->historical.close(req_id) != HistoricalQueue::Closed::Sent) return;  // it never left
  if (auto st = core_->queue(encode_cancel_historical_data(req_id)); !st) {
    debug("cancel of bar request " + std::to_string(req_id) + " not sent: " + st.error().text());
  }
}

Result<std::int32_t> TwsClient::request_tick_by_tick(const Contract& contract, const std::string& tick_type) {
  if (!known_tick_by_tick_type(tick_type)) {
    return Error::configuration("tick-by-tick type '" + tick_type + "' is not Last, AllLast, BidAsk or MidPoint");
  }
  if (core_->server_version < server_version::kTickByTick) {
    return Error::configuration("the gateway's server version " + std::to_string(core_->server_version) +
                                " has no tick-by-tick data (it needs " + std::to_string(server_version::kTickByTick) +
                                ")");
  }
  const std::int32_t id = next_request_id();
  {
    // The id is recorded before the ticker is opened. If the feed closes right after open_ticker,
    // cancel_for_stream already finds the id here and picks the tick-by-tick cancel instead of the
    // quote cancel.
    MutexLock lock(core_->mu);
    if (core_->closed) return core_->closed_error_locked();
    core_->tick_by_tick_ids.insert(id);
  }
  // Takes mu itself, so it may only be called once the block above has released the lock.
  const auto undo = [&] {
    MutexLock lock(core_->mu);
    core_->tick_by_tick_ids.erase(id);
  };
  if (!core_->router.open_ticker(id)) {
    undo();
    return core_->closed_error();
  }
  if (auto st = core_->queue(encode_req_tick_by_tick_data(id, contract, tick_type, core_->server_version)); !st) {
    core_->router.close_ticker(id);
    undo();
    return st.error();
  }
  return id;
}

void TwsClient::cancel_tick_by_tick(std::int32_t req_id) {
  {
    MutexLock lock(core_->mu);
    core_->tick_by_tick_ids.erase(req_id);
  }
  if (!core_->router.close_ticker(req_id)) {
    debug("no open tick-by-tick request " + std::to_string(req_id) + " to cancel");
    return;
  }
  if (auto st = core_->queue(encode_cancel_tick_by_tick_data(req_id)); !st) {
    debug("cancel of tick-by-tick request " + std::to_string(req_id) + " not sent: " + st.error().text());
  }
}

// Finds the stream's kind by elimination: the historical queue first, then the tick-by-tick set,
// and whatever neither knows is a quote ticker. Bars still held give no cancel, because the
// gateway never saw the request.
std::optional<Fields> TwsClient::Core::cancel_for_stream(std::int32_t id) {
  switch (historical.close(id)) {
    case HistoricalQueue::Closed::Sent: return encode_cancel_historical_data(id);
    case HistoricalQueue::Closed::Held: return std::nullopt;
    case HistoricalQueue::Closed::Unknown: break;
  }
  {
    MutexLock lock(mu);
    // The erase both tests for the id and forgets it, in one step under the lock.
    if (tick_by_tick_ids.erase(id) > 0) return encode_cancel_tick_by_tick_data(id);
  }
  return encode_cancel_mkt_data(id);
}

}  // namespace orvane::ibkr::tws
