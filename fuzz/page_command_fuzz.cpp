// What the page sends the native layer: the call's body as the window
// reads it (gui/host/page_call.h), then the argument check of each
// argument type on its args, then the typed read a command table row makes
// once the check passed. The check is the only guard in front of those
// reads, so a value it accepts but a read throws on is a bug (the router
// would answer "Internal error" instead of the check's message). The
// configuration payload and hotkey records go through their decoders
// whole and member by member.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/config/config.h"
#include "core/order_terms.h"
#include "gui/commands/command_args.h"
#include "gui/commands/config_payload.h"
#include "gui/host/page_call.h"

namespace {

using orvane::Json;
using orvane::gui::ArgType;

constexpr ArgType kTypes[] = {ArgType::Text,      ArgType::Number,   ArgType::Integer,
                              ArgType::OrderSide, ArgType::TextList, ArgType::Object};

// The table's read of one argument the check accepted.
void read_as_table_does(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::Text: (void)value.get<std::string>(); break;
    case ArgType::Number: (void)value.get<double>(); break;
    case ArgType::Integer: (void)value.get<std::int64_t>(); break;
    case ArgType::OrderSide:
      if (!orvane::parse_side(value.get<std::string>())) __builtin_trap();
      break;
    case ArgType::TextList: (void)value.get<std::vector<std::string>>(); break;
    case ArgType::Object: break;  // decoded whole by decode_records
  }
}

void check_every_type(const Json& value) {
  for (ArgType type : kTypes) {
    if (orvane::gui::type_problem(type, value)) continue;  // refused with a message: fine
    try {
      read_as_table_does(value, type);
    } catch (const std::exception&) {
      __builtin_trap();
    }
  }
}

void decode_records(const Json& j) {
  (void)orvane::gui::decode_config_payload(j);
  (void)orvane::gui::decode_hotkey_binding(j);
  if (!j.is_object() && !j.is_array()) return;
  for (const Json& member : j) {
    (void)orvane::gui::decode_config_payload(member);
    (void)orvane::gui::decode_hotkey_binding(member);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvane::Result<orvane::gui::PageCall> call =
      orvane::gui::parse_page_call(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!call) return 0;
  const Json& j = call.value().args;
  check_every_type(j);
  if (j.is_object() || j.is_array()) {
    for (const Json& member : j) check_every_type(member);
  }
  decode_records(j);
  return 0;
}
