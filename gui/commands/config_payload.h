// The settings in the page's JSON forms: the configuration dialog's payload
// (get_config answers it, save_config receives it), the hotkey bindings
// get_hotkeys lists and the risk limits.
//
// Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/config/config.h"
#include "core/config/credentials.h"

namespace orvane::gui {

// {"key", "action", "quantity", "price_offset"}, absent numbers as null,
// then "stop_offset" and "target_offset" only when set.
Json to_json(const HotkeyBinding& binding);
// The inverse; `key` and `action` required, numbers may be null or left
// out; an exit offset that is not positive is refused. Json error.
Result<HotkeyBinding> decode_hotkey_binding(const Json& j);

// {max_order_shares, max_order_notional, price_band_percent, max_daily_loss},
// absent limits as null.
Json to_json(const RiskConfig& risk);

// The configuration as the dialog sees it.
struct ConfigPayload {
  std::string broker_type = "dxtrade";  // as received; only "ibkr" picks IB
  std::string base_url;
  std::string username;
  std::string password;
  std::string gateway_address;
  std::optional<int32_t> client_id;
  std::string account_id;
  bool allow_live = false;
  std::optional<std::string> theme;
  // The [risk] limits; absent when the page left the member out, which
  // keeps the limits held before.
  std::optional<RiskConfig> risk;
};

// Keys in the order broker_type, base_url, username, password,
// gateway_address, client_id, account_id, allow_live, theme, risk; risk is
// an object {max_order_shares, max_order_notional, price_band_percent,
// max_daily_loss}, each a number or null (off).
Json to_json(const ConfigPayload& payload);
// Required: base_url, username, password, account_id (text), allow_live
// (boolean). Optional: broker_type, gateway_address (text), client_id
// (signed 32-bit integer or null), theme (text or null), risk (an object
// whose four members are each a positive number or null). Unknown members
// are ignored; a member given twice or of the wrong kind fails with a Json
// error naming it.
Result<ConfigPayload> decode_config_payload(const Json& j);

// What get_config answers: the held configuration (or the empty defaults
// when none is held) with the given credentials.
ConfigPayload make_config_payload(const std::optional<Config>& config, const Credentials& credentials);

// What save_config stores: the default configuration with the payload's
// broker and account settings, [tui] at its defaults, no credentials, the
// hotkeys and theme kept from the configuration held before, and the
// payload's risk limits (or, when it has none, those held before).
Config config_from_payload(const ConfigPayload& payload, std::vector<HotkeyBinding> hotkeys,
                           std::optional<std::string> theme, RiskConfig kept_risk = {});

// The same over the whole configuration held before: the payload's broker
// and account settings and its risk limits (or the held ones when it has
// none); [tui], hotkeys, theme, quote lines and the unknown settings kept
// from `held`. With nothing held (a first run, or a file that did not load)
// the rest is the defaults, the default hotkeys among them.
Config config_from_payload(const ConfigPayload& payload, const std::optional<Config>& held);

}  // namespace orvane::gui
