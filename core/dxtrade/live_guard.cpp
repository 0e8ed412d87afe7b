/*
 * Lets trading proceed if live accounts are allowed or the current account's paper flag is
 * explicitly true; an absent flag is refused like false.
 */
#include "core/dxtrade/live_guard.h"

namespace orvane::dxtrade {

Status check_live_account(const AppState& state, bool allow_live) {
  if (allow_live) return {};
  if (!state.current_account()) return Error::live_account_guard("unknown", std::nullopt);
  const Account& account = *state.current_account();
  if (account.paper_money == true) return {};
  return Error::live_account_guard(account.id, account.paper_money);
}

}  // namespace orvane::dxtrade
