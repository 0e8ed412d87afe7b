/*
 * Reads the debug switch once per process and gates debug lines on it.
 */
#include "gui/debug_log.h"

#include "core/log.h"

namespace orvane::gui {

bool debug_enabled() {
  static const bool on = log::debug_env();
  return on;
}

void debug_line(std::string_view text) {
  if (debug_enabled()) log::line(text);
}

}  // namespace orvane::gui
