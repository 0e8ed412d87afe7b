// The user's configuration file as the reader sees it: any text, typed by
// hand or cut off by a full disk. Decoding must answer a Config or an error,
// never crash; and a file the program writes back from what it decoded
// must read again (a save must never turn a readable file unreadable).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/config/config.h"
#include "core/config/config_toml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orvane::Result<orvane::Config> config = orvane::parse_config_toml(text);
  if (!config) return 0;
  orvane::Result<std::string> rendered = orvane::render_config_toml(config.value());
  if (!rendered) return 0;  // text that is not UTF-8 is refused before writing
  if (!orvane::parse_config_toml(rendered.value())) __builtin_trap();
  return 0;
}
