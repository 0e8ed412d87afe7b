/*
 * Opens the push connection and fills a fresh AppState from the first frames, so that a session
 * starts with its accounts already known. Collection runs in two phases: a long wait for a frame
 * with ACCOUNTS, then a shorter one for what follows it. Both phases read through one Collector,
 * which writes the state and the tracking id straight into the result being built. A read failure
 * or a close ends collection early but still yields a result.
 */
#include "core/dxtrade/handshake.h"

#include <chrono>
#include <utility>

#include "core/dxtrade/urls.h"
#include "core/dxtrade/wire/frame_parser.h"

namespace orvane::dxtrade {

namespace {

using Clock = std::chrono::steady_clock;

enum class ReadOutcome { Continue, AccountsSeen, Stop };

// Holds references only, into the HandshakeResult under construction, so it must not outlive that
// object.
struct Collector {
  net::WebSocket& ws;
  AppState& state;
  std::string& tracking_id;

  // One read with the collection rules. `settling`: a tracking id is only
  // taken while none is known yet.
  ReadOutcome read_one(bool settling) {
    auto event = ws.read();
    if (!event.ok()) return ReadOutcome::Stop;
    switch (event->kind) {
      // A quiet socket is no reason to stop; the caller's loop checks its deadline after every
      // read.
      case net::WsEventKind::Timeout: return ReadOutcome::Continue;
      case net::WsEventKind::Close: return ReadOutcome::Stop;
      case net::WsEventKind::Text: return take_frame(event->data, settling);
      default: return ReadOutcome::Continue;  // binary, ping, pong
    }
  }

  ReadOutcome take_frame(const std::string& text, bool settling) {
    auto frame = wire::parse_atmosphere_frame(text);
    // In the first phase a later tracking id replaces an earlier one; while settling, a known id
    // is kept.
    if (frame.tracking_id && (!settling || tracking_id.empty())) tracking_id = *frame.tracking_id;
    bool accounts = false;
    for (auto& message : frame.messages) {
      // Asked before the message is moved away on the next line. The flag stays set once any
      // message of the frame brought accounts, and the rest of the frame is still applied.
      accounts = accounts || message.is_accounts();
      apply_message(state, std::move(message));
    }
    return accounts ? ReadOutcome::AccountsSeen : ReadOutcome::Continue;
  }
};

void collect_initial_state(Collector& c, const PushTimings& timings) {
  auto deadline = Clock::now() + timings.collect_window;
  bool accounts_seen = false;
  // The deadline is checked only between reads. With the defaults, a read begun just before 12000
  // ms can still block for its own 15 s timeout.
  while (Clock::now() <= deadline) {
    auto outcome = c.read_one(false);
    if (outcome == ReadOutcome::Stop) return;
    if (outcome == ReadOutcome::AccountsSeen) {
      accounts_seen = true;
      break;
    }
  }
  // Without ACCOUNTS the whole window has already been spent, so there is nothing to settle for.
  if (!accounts_seen) return;
  deadline = Clock::now() + timings.settle_window;
  while (Clock::now() <= deadline) {
    if (c.read_one(true) == ReadOutcome::Stop) return;
  }
}

}  // namespace

net::HeaderList push_request_headers(const std::string& base_url, const std::string& cookie_header,
                                     const std::string& websocket_key) {
  return {{"Host", push_host(base_url)},
          {"Cookie", cookie_header},
          {"Origin", base_url},
          {"Connection", "Upgrade"},
          {"Upgrade", "websocket"},
          {"Sec-WebSocket-Version", "13"},
          {"Sec-WebSocket-Key", websocket_key}};
}

void apply_message(AppState& state, wire::DxTradeMessage message) {
  for (auto& e : std::move(message).into_broker_events()) state.apply(std::move(e));
}

void set_read_timeout(net::WebSocket& connection, int seconds) { connection.set_read_timeout(seconds); }

Result<HandshakeResult> handshake(const std::string& base_url, const std::string& cookie_header,
                                  const PushTimings& timings) {
  std::string url = push_url(base_url);
  // Parsed ahead of connecting so that an unusable address gets its own error text.
  auto parsed = net::parse_ws_url(url);
  if (!parsed.ok()) return Error::websocket("Failed to build WS request: " + parsed.error().text());

  net::WsOptions options;
  options.read_timeout_seconds = timings.collect_read_timeout_s;
  auto ws = net::WebSocket::connect(url, push_request_headers(base_url, cookie_header, net::make_websocket_key()),
                                    options);
  if (!ws.ok()) return ws.error();

  HandshakeResult result{std::move(ws).value(), std::string(), AppState()};
  // Must come after the result is complete, since it binds to the result's members.
  Collector collector{*result.connection, result.state, result.tracking_id};
  collect_initial_state(collector, timings);
  result.state.mark_connected();
  return result;
}

}  // namespace orvane::dxtrade
