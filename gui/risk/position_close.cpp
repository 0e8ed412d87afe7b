/*
 * Works out the closing order for a signed position; the floor of 1 comes before the cap, so half
 * of 0.4 closes 0.4.
 */
#include "gui/risk/position_close.h"

#include <cmath>

namespace orvane::gui {

double close_size(double quantity, double fraction) {
  double whole = std::fabs(quantity);
  if (fraction >= 1.0) return whole;
  double size = std::ceil(fraction * whole);
  if (size < 1.0) size = 1.0;
  if (size > whole) size = whole;
  return size;
}

OrderSide close_side(double quantity) { return quantity > 0 ? OrderSide::Sell : OrderSide::Buy; }

}  // namespace orvane::gui
