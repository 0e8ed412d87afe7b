// The refusal to trade on a live (non-paper) account unless the
// configuration allows it.
#pragma once

#include "core/base/error.h"
#include "core/state.h"

namespace orvane::dxtrade {

// Success when `allow_live`, or when the state's current account is a paper
// account. Otherwise a LiveAccountGuard error: for account "unknown" with no
// flag when there is no current account, else for the current account with
// its paper-money flag (false or absent). Pure.
Status check_live_account(const AppState& state, bool allow_live);

}  // namespace orvane::dxtrade
