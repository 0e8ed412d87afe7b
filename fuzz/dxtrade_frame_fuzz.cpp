// Push frames from a hostile or broken server: the frame splitter with its
// recoveries, envelope decoding and the conversion into broker events must
// neither crash nor trip a sanitizer, whatever the bytes.
//
// Every input is tried twice: as a whole Atmosphere frame, and (when it is
// JSON) as the body of every message type, which reaches the body decoders
// without the fuzzer first having to build a valid envelope around them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/dxtrade/wire/frame_parser.h"
#include "core/dxtrade/wire/messages.h"

namespace {

constexpr const char* kTypes[] = {
    "ACCOUNTS",         "ACCOUNT_SWITCHED",         "ACCOUNT_METRICS",      "ORDERS",
    "POSITIONS",        "QUOTE",                    "TRADE",                "SUMMARY",
    "SHORT_LOCATE_DESTINATIONS", "SHORT_LOCATE_ORDER", "SHORT_LOCATE_UPDATE", "SHORT_LOCATE_QUOTE",
    "SHORT_LOCATE_STATUS", "SHORT_LOCATE_REQUEST",  "INSTRUMENTS",          "CMEG_DEFAULT_BROKERAGE_ROUTING",
    "UNKNOWN"};

void consume(orvane::dxtrade::wire::DxTradeMessage message) {
  for (const auto& event : std::move(message).into_broker_events()) {
    // The debug rendering runs over every field the decoders filled.
    volatile size_t sink = orvane::debug_string(event).size();
    (void)sink;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto frame = orvane::dxtrade::wire::parse_atmosphere_frame(text);
  for (auto& message : frame.messages) consume(std::move(message));

  auto body = orvane::parse_json(text);
  if (body.ok()) {
    for (const char* type : kTypes) {
      orvane::dxtrade::wire::WsEnvelope envelope{type, orvane::Json("ACC-1"), body.value()};
      consume(std::move(envelope).into_message());
    }
  }
  return 0;
}
