// Fuzzes the TWS message decoder with arbitrary gateway bytes: the frame
// buffer, the field splitter and decode_message at a server version taken
// from the first input byte. Any crash, hang or sanitizer report is a bug;
// errors are the expected answer to garbage.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ibkr/tws/decode.h"
#include "core/ibkr/tws/framing.h"

namespace tws = orvane::ibkr::tws;

namespace {

void decode_payload(std::string_view payload, int server_version) {
  auto fields = tws::split_fields(payload);
  if (!fields) return;
  auto message = tws::decode_message(*fields, server_version);
  (void)message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int server_version = tws::kMinServerVersion + data[0] % (tws::kMaxServerVersion - tws::kMinServerVersion + 1);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // As one message payload: reaches the decoders without framing.
  decode_payload(bytes, server_version);

  // As a stream: frames cut by their length prefixes.
  tws::FrameBuffer buffer;
  buffer.append(bytes);
  while (true) {
    auto frame = buffer.next();
    if (!frame || !*frame) break;
    decode_payload(**frame, server_version);
  }
  return 0;
}
