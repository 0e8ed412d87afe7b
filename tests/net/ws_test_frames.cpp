/*
 * Lets a test server speak WebSocket byte by byte. accept_upgrade comes first and finishes the
 * handshake on a connection; after that server_frame builds bytes to send, and read_client_frame
 * takes one frame at a time off the same connection. A read that fails gives nullopt.
 */
#include "tests/net/ws_test_frames.h"

#include "core/net/websocket.h"

namespace orvane::net::testing {

std::string server_frame(uint8_t first_byte, const std::string& payload) {
  std::string out(1, static_cast<char>(first_byte));
  const uint64_t len = payload.size();
  // Length 125 fits in one byte, 300 becomes 126, 0x01, 0x2C, and from 65536 on 127 is followed by
  // eight bytes, highest first.
  if (len < 126) {
    out.push_back(static_cast<char>(len));
  } else if (len <= 0xFFFF) {
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>(len >> 8));
    out.push_back(static_cast<char>(len & 0xFF));
  } else {
    out.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((len >> shift) & 0xFF));
  }
  return out + payload;
}

std::optional<ClientFrame> read_client_frame(ServerConn& conn) {
  auto head = conn.read_exact(2);
  if (!head) return std::nullopt;
  ClientFrame frame;
  frame.first_byte = static_cast<uint8_t>((*head)[0]);
  frame.masked = (static_cast<uint8_t>((*head)[1]) & 0x80) != 0;
  uint64_t len = static_cast<uint8_t>((*head)[1]) & 0x7F;
  // 126 and 127 are markers; the real length follows, so 0x01 0x2C gives (1 << 8) | 0x2C = 300.
  if (len >= 126) {
    auto ext = conn.read_exact(len == 126 ? 2 : 8);
    if (!ext) return std::nullopt;
    len = 0;
    for (char c : *ext) len = (len << 8) | static_cast<uint8_t>(c);
  }
  std::string mask(4, '\0');
  if (frame.masked) {
    auto m = conn.read_exact(4);
    if (!m) return std::nullopt;
    mask = *m;
  }
  auto payload = conn.read_exact(static_cast<std::size_t>(len));
  if (!payload) return std::nullopt;
  // XOR with the same mask byte undoes the client's masking; payload byte 5 uses mask byte 1.
  for (std::size_t i = 0; i < payload->size(); ++i) (*payload)[i] = static_cast<char>((*payload)[i] ^ mask[i % 4]);
  frame.payload = *payload;
  return frame;
}

std::optional<std::string> accept_upgrade(ServerConn& conn, const std::string& extra) {
  auto head = conn.read_until("\r\n\r\n");
  if (!head) return std::nullopt;
  const std::string marker = "Sec-WebSocket-Key: ";
  std::size_t at = head->find(marker);
  std::string key = at == std::string::npos ? "" : head->substr(at + marker.size(), head->find("\r\n", at) - at - marker.size());
  conn.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
             websocket_accept_for(key) + "\r\n\r\n" + extra);
  return head;
}

}  // namespace orvane::net::testing
