/*
 * Keeps the answer in a function-local static, whose initialisation is thread-safe.
 */
#include "core/dxtrade/debug.h"

#include "core/log.h"

namespace orvane::dxtrade {

bool debug_enabled() {
  static const bool on = log::debug_env();
  return on;
}

}  // namespace orvane::dxtrade
