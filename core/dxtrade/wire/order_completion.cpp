/*
 * Completes an order in place from its own other fields and, for the account, from the envelope it
 * came in. Since a field that is set is left alone, a second run with the same envelope changes
 * nothing. A field whose source is absent too stays absent.
 */
#include "core/dxtrade/wire/order_completion.h"

#include <algorithm>

namespace orvane::dxtrade::wire {

namespace {

// The smallest member name of the "instruments" object, if it has any: the
// platform keys it by symbol and single-leg orders carry one.
std::optional<std::string> first_instrument(const std::optional<Json>& instruments) {
  // The emptiness test also protects the dereference of min_element's result below.
  if (!instruments || !instruments->is_object() || instruments->empty()) return std::nullopt;
  const auto& members = instruments->get_ref<const Json::object_t&>();
  auto smallest = std::min_element(members.begin(), members.end(),
                                    [](const auto& a, const auto& b) { return a.first < b.first; });
  return smallest->first;
}

}  // namespace

void complete_order(Order& order, const std::string& envelope_account) {
  if (!order.account && !envelope_account.empty()) order.account = envelope_account;
  if (!order.instrument) order.instrument = first_instrument(order.instruments);
  // A quantity of zero counts as a buy; -3 gives "SELL".
  if (!order.side && order.quantity) order.side = *order.quantity >= 0 ? "BUY" : "SELL";
  if (!order.tif && order.time_in_force) order.tif = order.time_in_force;
  if (!order.issue_time && order.created_time) order.issue_time = epoch_ms_to_iso(*order.created_time);
  if (!order.transaction_time) {
    // A fill time outranks a modification time, which is used only when no fill is recorded.
    if (order.last_fill_time) {
      order.transaction_time = epoch_ms_to_iso(*order.last_fill_time);
    } else if (order.modified_time) {
      order.transaction_time = epoch_ms_to_iso(*order.modified_time);
    }
  }
}

}  // namespace orvane::dxtrade::wire
