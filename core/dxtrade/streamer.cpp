#include "core/dxtrade/streamer.h"

#include <utility>

#include "core/dxtrade/handshake.h"
#include "core/dxtrade/wire/frame_parser.h"

namespace orvane::dxtrade {

namespace {

// Sends every event of the frame in order; false once the receiver is gone.
bool forward_frame(const std::string& text, const EventSender& sender) {
  auto frame = wire::parse_atmosphere_frame(text);  // the tracking id no longer matters
  for (auto& message : frame.messages) {
    for (auto& e : std::move(message).into_broker_events()) {
      if (!sender.send(std::move(e))) return false;
    }
  }
  return true;
}

}  // namespace

DxTradeStreamer::DxTradeStreamer(std::unique_ptr<net::WebSocket> connection, int stream_read_timeout_s)
    : connection_(std::move(connection)), stream_read_timeout_s_(stream_read_timeout_s) {}

void run_push_reader(net::WebSocket& connection, const EventSender& sender) {
  while (true) {
    auto event = connection.read();
    if (!event.ok()) break;
    bool keep_going = true;
    switch (event->kind) {
      case net::WsEventKind::Text: keep_going = forward_frame(event->data, sender); break;
      case net::WsEventKind::Timeout: keep_going = sender.send(event::Heartbeat{}); break;
      case net::WsEventKind::Close: keep_going = false; break;
      default: break;  // binary, ping (already answered), pong
    }
    if (!keep_going) break;
  }
  (void)connection.close();  // best effort: the peer may already be gone
}

Result<EventStream> DxTradeStreamer::start() {
  auto [sender, receiver] = make_channel<BrokerEvent>();
  std::unique_ptr<net::WebSocket> connection = std::move(connection_);
  if (connection) set_read_timeout(*connection, stream_read_timeout_s_);
  std::thread reader([connection = std::move(connection), sender = std::move(sender)]() {
    if (connection) run_push_reader(*connection, sender);
  });
  return EventStream{std::move(receiver), std::move(reader)};
}

}  // namespace orvane::dxtrade
