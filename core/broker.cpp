/*
 * Gives the optional broker operations their default bodies, so a connector overrides just what
 * its broker offers. Quote, list and history calls report success without doing anything, while
 * short locates, bars and prints fail through small helpers that keep each message in one place.
 */
#include "core/broker.h"

namespace orvane {

namespace {
// Locates fail as Http but bars and prints as Configuration, so code that branches on the error's
// kind sees them differently.
Error locate_unsupported() { return Error::http("Short locate not supported"); }
Error bars_unsupported() { return Error::configuration("Bars not supported"); }
Error prints_unsupported() { return Error::configuration("Trade prints not supported"); }
}  // namespace

Status BrokerHandle::subscribe_quotes(const std::vector<std::string>&) { return {}; }
Status BrokerHandle::unsubscribe_quotes(const std::vector<std::string>&) { return {}; }
Result<std::vector<Position>> BrokerHandle::get_positions() { return std::vector<Position>{}; }
Result<std::vector<Order>> BrokerHandle::get_orders() { return std::vector<Order>{}; }
// Must be overridden together with the two list getters above; otherwise their results count as
// not pulled.
bool BrokerHandle::pulls_positions_and_orders() const { return false; }
Status BrokerHandle::request_order_history(int64_t, int64_t) { return {}; }

Result<std::string> BrokerHandle::request_short_locate(const std::string&, int64_t, const std::string&) {
  return locate_unsupported();
}
Result<std::string> BrokerHandle::accept_short_locate(const std::string&) { return locate_unsupported(); }
Result<std::string> BrokerHandle::decline_short_locate(const std::string&) { return locate_unsupported(); }
Status BrokerHandle::request_bars(const std::string&) { return bars_unsupported(); }
Status BrokerHandle::cancel_bars(const std::string&) { return bars_unsupported(); }
Status BrokerHandle::subscribe_prints(const std::string&) { return prints_unsupported(); }
Status BrokerHandle::unsubscribe_prints(const std::string&) { return prints_unsupported(); }
void BrokerHandle::disconnect() {}

}  // namespace orvane
