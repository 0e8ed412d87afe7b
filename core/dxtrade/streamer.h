// DxTradeStreamer: the push side of a dxTrade session.
//
// It owns the one open push connection. start() hands it to a reader thread
// that turns every frame into broker events for the event bridge, sends a
// Heartbeat after each idle read timeout, and ends (closing the socket and
// the sending end of the channel) when the server closes, a read fails, or
// the receiver is gone. There is no reconnection.
//
// Not thread-safe; start() is called once, by one thread. After start() only
// the reader thread touches the connection.
#pragma once

#include <memory>

#include "core/broker.h"
#include "core/net/websocket.h"

namespace orvane::dxtrade {

class DxTradeStreamer final : public BrokerStreamer {
 public:
  // `stream_read_timeout_s`: the idle period after which a Heartbeat is sent.
  explicit DxTradeStreamer(std::unique_ptr<net::WebSocket> connection, int stream_read_timeout_s = 5);

  // Never fails. A second call (or a streamer without a connection) starts
  // a thread that ends at once, so the receiver sees a disconnection.
  Result<EventStream> start() override;

 private:
  std::unique_ptr<net::WebSocket> connection_;
  int stream_read_timeout_s_;
};

// The reader thread's loop, exposed for tests: runs until the connection
// ends or `sender`'s receiver is gone, then sends a close on `connection`.
void run_push_reader(net::WebSocket& connection, const EventSender& sender);

}  // namespace orvane::dxtrade
