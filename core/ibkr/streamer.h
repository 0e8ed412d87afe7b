// IbkrStreamer: the streaming side of an Interactive Brokers session.
// start() turns the connection's order updates, the P&L feed of the
// session's account and a position poll into broker events on the
// session's channel, with one thread per source:
//   - order stream: order reports as one-order Orders events, polling the
//     subscription without blocking (idle sleep 100 ms);
//   - P&L stream: blocks on the P&L feed; each reading re-reads the
//     summary of the account it belongs to and sends AccountMetrics for
//     that account (a switch moves the feed, PnlFeed);
//   - position poller: Positions for the current account every ten
//     seconds, checking the shutdown flag every second;
//   - quote stream: blocks on the connection's market-data feed and turns
//     it into PriceUpdate and QuotesEnded events (QuoteBook) and the
//     chart's BarsLoaded, BarUpdated, BarsEnded and TradePrinted events
//     (BarFeed; prints from a quote line's last trades where tick-by-tick
//     is refused); it ends with the connection.
// Each thread ends on the shutdown flag (P&L: when the closed connection
// ends its subscription), a missing client or a failed send, writes its
// exit line, and drops its end of the channel last. The handle holds one
// more sending end (for AccountSwitched) until its disconnect, so the
// receiver sees the end of the stream only after the session is
// disconnected and all three threads have let go of it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include "core/broker.h"
#include "core/ibkr/handle.h"
#include "core/ibkr/pnl_feed.h"
#include "core/ibkr/tws/client.h"

namespace orvane::ibkr {

// The rhythm of the threads; the defaults are the product's. Tests shorten
// them.
struct StreamTiming {
  std::chrono::milliseconds order_idle_sleep{100};
  std::chrono::milliseconds poll_step{1000};
  int poll_steps = 10;  // one poll every poll_steps x poll_step
};

class IbkrStreamer : public BrokerStreamer {
 public:
  // `channel` is the session's event channel, whose other sending end the
  // handle holds; `pnl` the feed the handle moves on a switch.
  IbkrStreamer(tws::Subscription<tws::OrderUpdate> order_updates, std::shared_ptr<PnlFeed> pnl,
               std::shared_ptr<IbkrHandle> handle, std::pair<EventSender, EventReceiver> channel,
               StreamTiming timing = {},
               tws::Subscription<tws::MarketDataUpdate> quotes = tws::Subscription<tws::MarketDataUpdate>());

  // Starts the position poller, which starts the order-stream and P&L
  // threads (detached) and then polls. Answers the receiving end and the
  // poller's thread. Called once; a second call fails.
  Result<EventStream> start() override;

 private:
  tws::Subscription<tws::OrderUpdate> order_updates_;
  tws::Subscription<tws::MarketDataUpdate> quotes_;
  std::shared_ptr<PnlFeed> pnl_;
  std::shared_ptr<IbkrHandle> handle_;
  EventSender sender_;
  EventReceiver receiver_;
  StreamTiming timing_;
  bool started_ = false;
};

// The body of the order-stream thread, exposed for tests: runs until the
// shutdown flag is set or a send fails. Keeps the latest open-order and
// status report per order id for the life of the stream; each order sent
// carries the times the handle's OrderSightings hold, which executions
// update.
void stream_order_updates(tws::Subscription<tws::OrderUpdate>& updates, const IbkrHandle& handle,
                          const EventSender& sender, const std::atomic<bool>& shutdown,
                          std::chrono::milliseconds idle_sleep);

}  // namespace orvane::ibkr
