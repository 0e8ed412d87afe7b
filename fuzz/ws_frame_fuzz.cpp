// Bytes from the push stream's socket, as the WebSocket frame reader takes
// them: whole, and fed in growing prefixes the way reads arrive. A frame
// must never claim more bytes than it was given or none at all, and a
// prefix of a good frame must ask for more rather than fail.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/net/ws_frame.h"

namespace net = orvane::net;

namespace {

// Reads frame after frame; the answer for the bytes after the last frame.
net::FrameParse::Status read_all(std::string_view bytes, std::size_t limit) {
  while (true) {
    net::FrameParse parsed = net::parse_server_frame(bytes, limit);
    if (parsed.status != net::FrameParse::Status::Frame) return parsed.status;
    if (parsed.consumed == 0 || parsed.consumed > bytes.size()) __builtin_trap();
    if (parsed.frame.payload.size() > limit) __builtin_trap();
    bytes.remove_prefix(parsed.consumed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes pick the payload limit, so the limit checks are
  // reached with small inputs too.
  const std::size_t limit = (static_cast<std::size_t>(data[0]) << 8 | data[1]) + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  read_all(bytes, limit);

  // A first frame that reads whole must not fail when it has only partly arrived.
  net::FrameParse whole = net::parse_server_frame(bytes, limit);
  if (whole.status == net::FrameParse::Status::Frame) {
    for (std::size_t cut = 0; cut < whole.consumed; ++cut) {
      if (net::parse_server_frame(bytes.substr(0, cut), limit).status != net::FrameParse::Status::NeedMore) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
