/*
 * Speaks the client side of WebSocket over a SocketStream. Connecting sends the HTTP upgrade,
 * checks the answer and hands any bytes that came after it to the frame parser's buffer. Reading
 * then takes frames from that buffer, fetches more when one is incomplete, answers pings and
 * closes by itself, and joins fragments until there is an event to return. The parsing and message
 * state belongs to the reading thread; only the read timeout and the close-sent flag are atomic,
 * because the sending side uses them too.
 */
#include "core/net/websocket.h"

#include <openssl/rand.h>

#include <atomic>

#include "core/base/utf8.h"
#include "core/net/socket_stream.h"
#include "core/net/ws_frame.h"
#include "core/net/ws_handshake.h"

namespace orvane::net {
namespace {

constexpr std::size_t kMaxUpgradeHead = 64 * 1024;
constexpr uint16_t kCloseProtocolError = 1002;
constexpr uint16_t kCloseInvalidData = 1007;
constexpr uint16_t kCloseTooBig = 1009;

std::string close_payload(std::optional<uint16_t> code, const std::string& reason) {
  // Without a code the payload is empty and the reason is dropped, since a reason may only follow
  // a code.
  if (!code) return {};
  std::string out;
  // The code goes out high byte first: 1000 is 0x03E8, so the bytes are 0x03 and 0xE8.
  out.push_back(static_cast<char>(*code >> 8));
  out.push_back(static_cast<char>(*code & 0xFF));
  return out + reason;
}

// Reads the answer to the upgrade request up to its blank line; whatever
// follows it already belongs to the first frames and lands in `rest`.
Result<std::string> read_upgrade_head(SocketStream& stream, int timeout_seconds, std::string& rest) {
  std::string buf;
  for (;;) {
    if (std::size_t end = buf.find("\r\n\r\n"); end != std::string::npos) {
      rest = buf.substr(end + 4);
      // Keeps the line break that ends the last header line and cuts only the blank line. For
      // "A\r\n\r\nX" the head becomes "A\r\n" and rest becomes "X".
      buf.resize(end + 2);
      return buf;
    }
    // Checked before each read, so a server that never sends the blank line cannot make the buffer
    // grow without end.
    if (buf.size() > kMaxUpgradeHead) return Error::websocket("HTTP error: upgrade answer head too long");
    auto outcome = stream.read_some(buf, timeout_seconds);
    if (!outcome) return outcome.error();
    if (*outcome == ReadOutcome::Timeout) return Error::websocket("IO error: timed out waiting for the upgrade answer");
    if (*outcome == ReadOutcome::Eof) return Error::websocket("IO error: connection closed during the upgrade");
  }
}

}  // namespace

struct WebSocket::Impl {
  std::unique_ptr<SocketStream> stream;
  WsOptions options;
  std::atomic<int> read_timeout{0};
  std::atomic<bool> close_sent{false};

  // Reader-thread state.
  std::string inbuf;
  // True from the first frame of a data message until its final frame. Control frames may arrive
  // in between and leave it alone.
  bool in_message = false;
  WsOpcode message_opcode = WsOpcode::Text;
  std::string message;
  bool close_received = false;
  // Once set, every later read returns this same error without touching the stream, whose position
  // within the frames can no longer be relied on.
  std::optional<std::string> failure;

  // The reader uses this for pongs and closes while other threads send messages. Each frame goes
  // out in a single write_all call, which serialises its callers, so frames do not mix.
  Status send_frame(WsOpcode opcode, std::string_view payload) {
    std::array<uint8_t, 4> mask{};
    RAND_bytes(mask.data(), static_cast<int>(mask.size()));
    return stream->write_all(encode_client_frame(opcode, payload, mask));
  }

  Status send_close(std::optional<uint16_t> code, const std::string& reason) {
    // The exchange lets exactly one caller through, whether the close starts here or answers the
    // peer's. Later calls succeed without sending, and the flag stays set even if the send fails.
    if (close_sent.exchange(true)) return {};
    return send_frame(WsOpcode::Close, close_payload(code, reason));
  }

  Error fail(std::string text) {
    failure = text;
    return Error::websocket(std::move(text));
  }

  // The peer broke the protocol: tell it (best effort) and finish.
  Error fail_protocol(const std::string& what, uint16_t code) {
    (void)send_close(code, {});
    return fail("protocol error: " + what);
  }

  Result<std::optional<WsEvent>> on_frame(WsFrame frame);
  Result<std::optional<WsEvent>> on_control(WsFrame frame);
  Result<WsEvent> read();
};

Result<std::optional<WsEvent>> WebSocket::Impl::on_control(WsFrame frame) {
  switch (frame.opcode) {
    case WsOpcode::Ping:
      if (!close_sent.load()) {
        // The pong repeats the ping's payload, so it has to be sent before the payload is moved
        // into the event. After a close has been sent, pings are still reported but not answered.
        if (auto sent = send_frame(WsOpcode::Pong, frame.payload); !sent) return fail(sent.error().text());
      }
      return std::optional(WsEvent{WsEventKind::Ping, std::move(frame.payload), std::nullopt});
    case WsOpcode::Pong:
      return std::optional(WsEvent{WsEventKind::Pong, std::move(frame.payload), std::nullopt});
    default: break;
  }
  // Close: an optional two-byte code, then an optional UTF-8 reason.
  if (frame.payload.size() == 1) return fail_protocol("close frame with a one-byte payload", kCloseProtocolError);
  std::optional<uint16_t> code;
  std::string reason;
  if (frame.payload.size() >= 2) {
    // The bytes are made unsigned first, because a signed char such as 0xE8 would extend its sign
    // over the high byte. 0x03 and 0xE8 give 1000.
    code = static_cast<uint16_t>((static_cast<uint8_t>(frame.payload[0]) << 8) | static_cast<uint8_t>(frame.payload[1]));
    reason = frame.payload.substr(2);
    if (!is_valid_utf8(reason)) return fail_protocol("close reason is not UTF-8", kCloseInvalidData);
  }
  // The close event is still delivered once; only the reads after it fail with "connection
  // closed".
  close_received = true;
  (void)send_close(code, {});  // answering a close is part of closing cleanly
  return std::optional(WsEvent{WsEventKind::Close, std::move(reason), code});
}

Result<std::optional<WsEvent>> WebSocket::Impl::on_frame(WsFrame frame) {
  if (is_control(frame.opcode)) return on_control(std::move(frame));
  if (frame.opcode == WsOpcode::Continuation) {
    if (!in_message) return fail_protocol("continuation frame without a message", kCloseProtocolError);
  } else {
    if (in_message) return fail_protocol("new message inside a fragmented one", kCloseProtocolError);
    in_message = true;
    // Continuation frames do not say what they continue, so the type is kept from the first frame.
    // Text "He" without fin, followed by a final continuation "llo", yields one Text event
    // "Hello".
    message_opcode = frame.opcode;
    message.clear();
  }
  // Tested before appending, so the joined message never grows beyond the limit, however many
  // fragments it comes in.
  if (message.size() + frame.payload.size() > options.max_message_size) {
    return fail_protocol("message exceeds " + std::to_string(options.max_message_size) + " bytes", kCloseTooBig);
  }
  message += frame.payload;
  // An empty optional tells read() that there is nothing to report yet and that it should go on to
  // the next frame.
  if (!frame.fin) return std::optional<WsEvent>();
  in_message = false;
  if (message_opcode == WsOpcode::Text) {
    // Checked on the whole message, since a multi-byte character may be split between two
    // fragments.
    if (!is_valid_utf8(message)) return fail_protocol("text message is not UTF-8", kCloseInvalidData);
    return std::optional(WsEvent{WsEventKind::Text, std::move(message), std::nullopt});
  }
  return std::optional(WsEvent{WsEventKind::Binary, std::move(message), std::nullopt});
}

Result<WsEvent> WebSocket::Impl::read() {
  if (failure) return Error::websocket(*failure);
  if (close_received) return Error::websocket("connection closed");
  for (;;) {
    // Parsing comes before reading, because one read can bring several frames and the upgrade may
    // already have left some here.
    FrameParse parsed = parse_server_frame(inbuf, options.max_frame_size);
    if (parsed.status == FrameParse::Status::Error) {
      return fail_protocol(parsed.error, parsed.too_large ? kCloseTooBig : kCloseProtocolError);
    }
    if (parsed.status == FrameParse::Status::NeedMore) {
      // The timeout is loaded anew for each wait, so a change applies from the next wait on, and
      // arriving bytes restart the count.
      auto outcome = stream->read_some(inbuf, read_timeout.load());
      if (!outcome) return fail(outcome.error().text());
      // A timeout is an event and not a failure: partial frames and fragments stay in place, and
      // the next read carries on from them.
      if (*outcome == ReadOutcome::Timeout) return WsEvent{WsEventKind::Timeout, {}, std::nullopt};
      if (*outcome == ReadOutcome::Eof) return fail("connection closed by the server without a close frame");
      continue;
    }
    inbuf.erase(0, parsed.consumed);
    auto event = on_frame(std::move(parsed.frame));
    if (!event) return event.error();
    if (*event) return std::move(**event);
  }
}

Result<std::unique_ptr<WebSocket>> WebSocket::connect(const std::string& url, const HeaderList& headers,
                                                      WsOptions options) {
  auto parsed = parse_ws_url(url);
  if (!parsed) return parsed.error();
  // The key is needed again later to check the server's answer. The URL, the key and the request
  // are all checked before a connection is opened.
  auto key = find_header(headers, "Sec-WebSocket-Key");
  if (!key) return Error::websocket("the upgrade request has no Sec-WebSocket-Key");
  auto request = build_upgrade_request(parsed->target, headers);
  if (!request) return request.error();

  auto stream = SocketStream::open(parsed->host, parsed->port, parsed->tls, options.read_timeout_seconds);
  if (!stream) return stream.error();
  if (auto sent = (*stream)->write_all(*request); !sent) return sent.error();
  std::string rest;
  auto head = read_upgrade_head(**stream, options.read_timeout_seconds, rest);
  if (!head) return head.error();
  if (auto checked = check_upgrade_response(*head, *key); !checked) return checked.error();

  auto impl = std::make_unique<Impl>();
  impl->stream = std::move(*stream);
  impl->options = options;
  impl->read_timeout = options.read_timeout_seconds;
  // The server may send frames right behind its answer; losing these bytes would put the parser
  // out of step with the stream.
  impl->inbuf = std::move(rest);
  return std::unique_ptr<WebSocket>(new WebSocket(std::move(impl)));
}

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocket::~WebSocket() = default;

Result<WsEvent> WebSocket::read() { return impl_->read(); }

// Zero waits forever, and negative values are stored as zero.
void WebSocket::set_read_timeout(int seconds) { impl_->read_timeout = seconds < 0 ? 0 : seconds; }
int WebSocket::read_timeout() const { return impl_->read_timeout.load(); }

Status WebSocket::send_text(const std::string& text) {
  if (impl_->close_sent.load()) return Error::websocket("cannot send after close");
  return impl_->send_frame(WsOpcode::Text, text);
}

Status WebSocket::send_ping(const std::string& payload) {
  if (payload.size() > 125) return Error::websocket("ping payload longer than 125 bytes");
  if (impl_->close_sent.load()) return Error::websocket("cannot send after close");
  return impl_->send_frame(WsOpcode::Ping, payload);
}

Status WebSocket::close(std::optional<uint16_t> code, const std::string& reason) {
  // A control frame holds at most 125 bytes and the code takes two, which leaves 123. Without a
  // code the reason is not sent, so its length does not matter.
  if (code && reason.size() > 123) return Error::websocket("close reason longer than 123 bytes");
  return impl_->send_close(code, reason);
}

}  // namespace orvane::net
