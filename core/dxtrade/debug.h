// The connector's debug switch: true when ORVANE_DEBUG existed (any value)
// the first time it was asked; the answer is kept for the process's life.
// Any thread.
#pragma once

namespace orvane::dxtrade {

bool debug_enabled();

}  // namespace orvane::dxtrade
