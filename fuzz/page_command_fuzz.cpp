// What the page sends the native layer: JSON text, then the argument check
// of the named command, then the typed reads the command router makes
// once the check passed. The check is the only guard in front of those
// reads, so an argument it accepts but a read throws on is a bug (the
// router would answer "Internal error" instead of the check's message).
// The configuration payload and hotkey records go through their decoders
// whole and member by member.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/json.h"
#include "gui/command_args.h"

namespace {

using orvane::Json;
using orvane::gui::ArgType;

// The router's read of one checked argument. A null it accepted is only
// read where the router takes null as "absent".
void read_as_router_does(const Json& value, const orvane::gui::ArgSpec& arg) {
  if (value.is_null() && arg.nullable) return;
  switch (arg.type) {
    case ArgType::Text: (void)value.get<std::string>(); break;
    case ArgType::Number: (void)value.get<double>(); break;
    case ArgType::Integer: (void)value.get<std::int64_t>(); break;
    case ArgType::TextList: (void)value.get<std::vector<std::string>>(); break;
    case ArgType::ConfigPayload:
      if (!orvane::decode_config_payload(value)) __builtin_trap();
      break;
  }
}

void check_every_command(const Json& args) {
  for (const orvane::gui::CommandSpec& spec : orvane::gui::command_specs()) {
    if (orvane::gui::check_args(spec, args)) continue;  // refused with a message: fine
    for (const orvane::gui::ArgSpec& arg : spec.args) {
      auto it = args.find(arg.name);
      if (it == args.end()) continue;
      try {
        read_as_router_does(*it, arg);
      } catch (const std::exception&) {
        __builtin_trap();
      }
    }
  }
}

void decode_records(const Json& j) {
  (void)orvane::decode_config_payload(j);
  (void)orvane::decode_hotkey_binding(j);
  if (!j.is_object() && !j.is_array()) return;
  for (const Json& member : j) {
    (void)orvane::decode_config_payload(member);
    (void)orvane::decode_hotkey_binding(member);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvane::Result<Json> parsed = orvane::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const Json& j = parsed.value();
  if (j.is_object() || j.is_null()) check_every_command(j);
  decode_records(j);
  return 0;
}
