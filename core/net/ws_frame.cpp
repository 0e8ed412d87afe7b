/*
 * Builds masked client frames from a payload and reads server frames from the front of a byte
 * buffer. No state is kept between calls: when bytes are short the parser returns a default
 * FrameParse, which means NeedMore, and the caller must call again with the same bytes and more
 * behind them. After a Frame result the next one starts `consumed` bytes further on.
 */
#include "core/net/ws_frame.h"

namespace orvane::net {
namespace {

bool known_opcode(uint8_t op) { return op <= 0x2 || (op >= 0x8 && op <= 0xA); }

FrameParse error(std::string text) {
  FrameParse out;
  out.status = FrameParse::Status::Error;
  out.error = std::move(text);
  return out;
}

}  // namespace

std::string encode_client_frame(WsOpcode opcode, std::string_view payload, std::array<uint8_t, 4> mask) {
  std::string out;
  // The longest header is 14 bytes: 2 fixed, 8 of extended length and 4 of mask.
  out.reserve(payload.size() + 14);
  out.push_back(static_cast<char>(0x80 | static_cast<uint8_t>(opcode)));
  const uint64_t len = payload.size();
  // A payload of 125 bytes fits the second byte; 126 bytes go out as 126, 0x00, 0x7E; 65536 needs
  // the 8-byte form, high byte first.
  if (len < 126) {
    out.push_back(static_cast<char>(0x80 | len));
  } else if (len <= 0xFFFF) {
    out.push_back(static_cast<char>(0x80 | 126));
    out.push_back(static_cast<char>(len >> 8));
    out.push_back(static_cast<char>(len & 0xFF));
  } else {
    out.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((len >> shift) & 0xFF));
  }
  for (uint8_t m : mask) out.push_back(static_cast<char>(m));
  for (std::size_t i = 0; i < payload.size(); ++i) {
    out.push_back(static_cast<char>(static_cast<uint8_t>(payload[i]) ^ mask[i % 4]));
  }
  return out;
}

FrameParse parse_server_frame(std::string_view bytes, std::size_t max_payload) {
  if (bytes.size() < 2) return {};
  const auto b0 = static_cast<uint8_t>(bytes[0]);
  const auto b1 = static_cast<uint8_t>(bytes[1]);
  const bool fin = (b0 & 0x80) != 0;
  const uint8_t op = b0 & 0x0F;
  if ((b0 & 0x70) != 0) return error("reserved bits set in a frame");
  if (!known_opcode(op)) return error("unknown opcode " + std::to_string(op));
  if ((b1 & 0x80) != 0) return error("masked frame from the server");
  const auto opcode = static_cast<WsOpcode>(op);

  uint64_t len = b1 & 0x7F;
  std::size_t header = 2;
  if (len == 126) {
    if (bytes.size() < 4) return {};
    len = (static_cast<uint64_t>(static_cast<uint8_t>(bytes[2])) << 8) | static_cast<uint8_t>(bytes[3]);
    header = 4;
  } else if (len == 127) {
    if (bytes.size() < 10) return {};
    len = 0;
    for (int i = 2; i < 10; ++i) len = (len << 8) | static_cast<uint8_t>(bytes[i]);
    if ((len >> 63) != 0) return error("frame length with its top bit set");
    header = 10;
  }
  // Tested on the decoded length, so a control frame that uses an extended length form for more
  // than 125 bytes fails here too.
  if (is_control(opcode) && (!fin || len > 125)) return error("fragmented or oversized control frame");
  if (len > max_payload) {
    FrameParse out = error("frame of " + std::to_string(len) + " bytes exceeds the limit");
    out.too_large = true;
    return out;
  }
  // The checks above ensure that size is at least `header`, so the subtraction cannot wrap, while
  // header + len could for a huge limit.
  if (bytes.size() - header < len) return {};

  FrameParse out;
  out.status = FrameParse::Status::Frame;
  out.consumed = header + static_cast<std::size_t>(len);
  out.frame.fin = fin;
  out.frame.opcode = opcode;
  out.frame.payload.assign(bytes.substr(header, static_cast<std::size_t>(len)));
  return out;
}

}  // namespace orvane::net
