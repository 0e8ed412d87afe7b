// How much of a position a symbol close sends, and on which side.
#pragma once

#include "core/order_terms.h"

namespace orvane::gui {

// The size of a close of `fraction` of a position of `quantity` (signed):
// the whole position at 1 or more; otherwise the fraction rounded up, at
// least 1 and at most the whole position. So 0.5 of 7 closes 4, and a
// fraction of 0 or less still closes 1.
double close_size(double quantity, double fraction);

// Sell closes a long position, buy a short one.
OrderSide close_side(double quantity);

}  // namespace orvane::gui
