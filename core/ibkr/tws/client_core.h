// Internal to the TWS client: the shared state behind TwsClient, used by
// its session code (client_session.cpp) and its requests
// (client_requests.cpp). Subscriptions hold it weakly, so a subscription
// that outlives the client neither keeps the connection open nor touches
// freed memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/mutex.h"
#include "core/ibkr/tws/client.h"
#include "core/ibkr/tws/encode.h"
#include "core/ibkr/tws/framing.h"
#include "core/ibkr/tws/historical_pacing.h"
#include "core/ibkr/tws/pacer.h"
#include "core/ibkr/tws/router.h"
#include "core/net/tcp_socket.h"

namespace orvane::ibkr::tws {

// Request ids start far above any order id a gateway hands out, so an
// error notice's id names either a request or an order, never both.
inline constexpr std::int32_t kFirstRequestId = 1'000'000'000;

// The next id of the one request-id sequence of the process (ticker ids
// included), shared by every connection: an id is never used twice, not
// even by a later connection. Thread-safe.
std::int32_t next_request_id();

struct TwsClient::Core {
  Core(net::TcpSocket s, int version, std::string time, std::int32_t id, ClientOptions opts)
      : socket(std::move(s)), server_version(version), connection_time(std::move(time)), client_id(id),
        options(opts), router(id), pacer([this](const std::string& frame) { return socket.write_all(frame); }),
        historical([this](std::string frame) { pacer.enqueue(std::move(frame)); }, PacerClock::steady(),
                   opts.historical_limits) {}

  net::TcpSocket socket;
  const int server_version;
  const std::string connection_time;
  const std::int32_t client_id;
  const ClientOptions options;
  Router router;  // has its own mutex
  // Every write to the socket after the greeting; serialises whole
  // messages. Stopped when the connection ends, joined in ~TwsClient.
  Pacer pacer;
  // Historical data requests wait here for the gateway's historical limits,
  // then join the pacer's queue. Stopped when the connection ends.
  HistoricalQueue historical;
  std::atomic<std::int32_t> next_order_id{0};
  // Held while orders are written, so a linked group's messages follow
  // one another with no other order between them. Taken before the
  // pacer's lock, never the other way round.
  Mutex orders_mu;
  std::atomic<std::uint64_t> next_token{1};

  mutable Mutex mu;  // guards the session facts below
  std::condition_variable cv;  // signalled when any of them changes
  bool closed GUARDED_BY(mu) = false;
  std::string close_reason GUARDED_BY(mu);
  bool closing GUARDED_BY(mu) = false;  // the client itself is shutting the connection
  bool have_valid_id GUARDED_BY(mu) = false;
  std::optional<std::vector<std::string>> accounts GUARDED_BY(mu);
  std::optional<ErrorNotice> last_connection_error GUARDED_BY(mu);
  bool positions_busy GUARDED_BY(mu) = false;    // one positions request in flight
  bool open_orders_busy GUARDED_BY(mu) = false;  // one all-open-orders request in flight
  bool market_data_feed_opened GUARDED_BY(mu) = false;  // once per client
  std::set<std::int32_t> tick_by_tick_ids GUARDED_BY(mu);  // open tick-by-tick requests

  std::thread reader;

  // An urgent message: written on the calling thread, waiting only for the
  // pacer's window.
  Status send(const Fields& fields);
  // For cancels sent on close: nothing to report when the connection is gone.
  void send_quietly(const Fields& fields);
  // A market data message: queued behind earlier ones, written by the
  // pacer's sender thread.
  Status queue(const Fields& fields);
  // The cancel that ends the feed's stream `id` (a ticker, bars or
  // tick-by-tick trades), forgetting it; nothing for bars still waiting
  // for the historical limits (client_charts.cpp).
  std::optional<Fields> cancel_for_stream(std::int32_t id) EXCLUDES(mu);
  Error closed_error() const EXCLUDES(mu);
  Error closed_error_locked() const REQUIRES(mu);

  // Waits (up to the request timeout) until the flag is free and takes it.
  Status acquire_slot(bool Core::*slot);
  void release_slot(bool Core::*slot);

  void run_reader(FrameBuffer buffer);
  void handle(const InMessage& message);
  void mark_closed(const std::string& reason);
};

}  // namespace orvane::ibkr::tws
