// Fills the fields of a pushed order that the platform leaves to be derived:
// account, instrument, side, time in force and the two time texts. Each rule
// only fills a field that is absent. Pure; any thread.
#pragma once

#include <string>

#include "core/types.h"

namespace orvane::dxtrade::wire {

// `envelope_account` is the ORDERS envelope's account id as text; an empty
// one fills nothing.
void complete_order(Order& order, const std::string& envelope_account);

}  // namespace orvane::dxtrade::wire
