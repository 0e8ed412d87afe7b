// WebSocket frames (RFC 6455 section 5) as the client writes and reads them.
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::net {

enum class WsOpcode : uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

inline bool is_control(WsOpcode op) { return (static_cast<uint8_t>(op) & 0x8) != 0; }

// One whole client frame with FIN set, masked with `mask`.
std::string encode_client_frame(WsOpcode opcode, std::string_view payload, std::array<uint8_t, 4> mask);

struct WsFrame {
  bool fin = true;
  WsOpcode opcode = WsOpcode::Text;
  std::string payload;
};

struct FrameParse {
  enum class Status { NeedMore, Frame, Error };
  Status status = Status::NeedMore;
  std::size_t consumed = 0;  // bytes of the input the frame took (Frame only)
  WsFrame frame;             // Frame only
  std::string error;         // Error only
  bool too_large = false;    // Error only: the payload limit was the fault
};

// Reads one server frame from the start of `bytes`. NeedMore when the frame
// is not complete yet; Error for reserved bits, an unknown opcode, a masked
// frame, a control frame that is fragmented or longer than 125 bytes, a
// 64-bit length with its top bit set, or a payload above `max_payload`
// (known from the header alone, before the payload arrives).
FrameParse parse_server_frame(std::string_view bytes, std::size_t max_payload);

}  // namespace orvane::net
