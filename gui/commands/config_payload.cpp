/*
 * Translates settings between JSON, the dialog's ConfigPayload and the stored Config. For the
 * page, make_config_payload flattens the held Config and to_json writes it out; for a save,
 * decode_config_payload checks the JSON and config_from_payload lays the result over what was
 * held. The decoders first pull their members through a JsonReader and test failed() once, then
 * look for missing members and bad ranges, so a member of the wrong kind is reported ahead of a
 * missing one. No state is kept between calls.
 */
#include "gui/commands/config_payload.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/base/json_reader.h"

namespace orvane::gui {

namespace {

// Members are read strictly (core/base/json_reader.h); what is left here is
// what the dialog adds: required members, and ranges.

Error missing(const char* name) { return Error::json(std::string("missing field `") + name + "`"); }

// The `risk` member's limits: each a positive number or null (off).
Result<RiskConfig> decode_risk(const Json& m) {
  JsonReader limits(m, "risk");
  RiskConfig risk;
  // kRiskLimits pairs each JSON name with a pointer to its RiskConfig field. Reading, checking and
  // writing all walk that table, so a limit added there needs no further line in this file.
  for (auto [name, field] : kRiskLimits) risk.*field = limits.number(name);
  if (limits.failed()) return limits.error();
  // An unset limit is skipped, since null means off. The first bad one in table order ends the
  // decoding, with its name prefixed by `risk.` in the error.
  for (auto [name, field] : kRiskLimits) {
    if (risk.*field && !valid_risk_limit(*(risk.*field))) {
      return Error::json(std::string("invalid value for `risk.") + name + "`: expected a positive number");
    }
  }
  return risk;
}

Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json optional_float(const std::optional<double>& v) {
  // Non-finite numbers have no JSON form.
  return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
}

}  // namespace

Json to_json(const HotkeyBinding& b) {
  Json j = Json::object();
  j["key"] = b.key;
  j["action"] = b.action;
  j["quantity"] = optional_float(b.quantity);
  j["price_offset"] = optional_float(b.price_offset);
  // Only set exits are written: most bindings have none.
  if (b.stop_offset) j["stop_offset"] = optional_float(b.stop_offset);
  // The test is for presence, not for a finite value: a set offset that is infinite still gets its
  // key, with null as the value.
  if (b.target_offset) j["target_offset"] = optional_float(b.target_offset);
  return j;
}

Result<HotkeyBinding> decode_hotkey_binding(const Json& j) {
  JsonReader r(j, "a hotkey binding");
  HotkeyBinding b;
  // Held as optionals first, because the binding's own strings could not tell a missing member
  // from an empty one.
  std::optional<std::string> key = r.text("key");
  std::optional<std::string> action = r.text("action");
  b.quantity = r.number("quantity");
  b.price_offset = r.number("price_offset");
  b.stop_offset = r.number("stop_offset");
  b.target_offset = r.number("target_offset");
  if (r.failed()) return r.error();
  if (!key) return missing("key");
  if (!action) return missing("action");
  b.key = std::move(*key);
  b.action = std::move(*action);
  // Only the exits are range-checked; quantity and price_offset pass with whatever number was
  // read. A stop_offset of -0.5 is refused by name, while a price_offset of -0.5 is accepted.
  for (auto [name, field] : {std::pair{"stop_offset", &HotkeyBinding::stop_offset},
                             std::pair{"target_offset", &HotkeyBinding::target_offset}}) {
    if (b.*field && !valid_exit_offset(*(b.*field))) {
      return Error::json(std::string("invalid value for `") + name + "`: expected a positive number");
    }
  }
  return b;
}

Json to_json(const ConfigPayload& p) {
  Json j = Json::object();
  j["broker_type"] = p.broker_type;
  j["base_url"] = p.base_url;
  j["username"] = p.username;
  j["password"] = p.password;
  j["gateway_address"] = p.gateway_address;
  j["client_id"] = p.client_id ? Json(*p.client_id) : Json(nullptr);
  j["account_id"] = p.account_id;
  j["allow_live"] = p.allow_live;
  j["theme"] = optional_text(p.theme);
  // An absent `risk` is written as an object of nulls. Decoding that object again gives limits
  // that are present and all off, which no longer means "keep the held ones".
  j["risk"] = to_json(p.risk.value_or(RiskConfig{}));
  return j;
}

Json to_json(const RiskConfig& risk) {
  Json j = Json::object();
  for (auto [name, field] : kRiskLimits) j[name] = optional_float(risk.*field);
  return j;
}

Result<ConfigPayload> decode_config_payload(const Json& j) {
  JsonReader r(j, "the configuration");
  std::optional<std::string> broker_type = r.text("broker_type");
  std::optional<std::string> base_url = r.text("base_url");
  std::optional<std::string> username = r.text("username");
  std::optional<std::string> password = r.text("password");
  std::optional<std::string> gateway = r.text("gateway_address");
  const Json* client_id = r.raw("client_id");
  std::optional<std::string> account_id = r.text("account_id");
  std::optional<bool> allow_live = r.flag("allow_live");
  std::optional<std::string> theme = r.text("theme");
  const Json* risk = r.raw("risk");
  if (r.failed()) return r.error();

  ConfigPayload p;
  // The table points at the locals, so it has to be walked before they are moved from below. It
  // tests presence only: an empty username passes, and save_config then leaves the stored
  // credentials alone. With several members missing, the first in this order is named.
  const std::pair<const char*, std::optional<std::string>*> required[] = {
      {"base_url", &base_url}, {"username", &username}, {"password", &password}, {"account_id", &account_id}};
  for (auto [name, value] : required) {
    if (!*value) return missing(name);
  }
  if (!allow_live) return missing("allow_live");
  p.broker_type = broker_type.value_or("dxtrade");
  p.base_url = std::move(*base_url);
  p.username = std::move(*username);
  p.password = std::move(*password);
  p.gateway_address = gateway.value_or("");
  if (client_id) {
    // The conversion carries the range check: 2147483648, one past the 32-bit maximum, is refused
    // instead of being wrapped to a negative id.
    p.client_id = json_integer<int32_t>(*client_id);
    if (!p.client_id) return Error::json("invalid value for `client_id`: expected a signed 32-bit integer");
  }
  p.account_id = std::move(*account_id);
  p.allow_live = *allow_live;
  p.theme = std::move(theme);
  // Left out, `risk` stays empty and config_from_payload falls back to the held limits. Given, it
  // replaces the limits as a whole; they are not merged one by one with the held ones.
  if (risk) {
    Result<RiskConfig> limits = decode_risk(*risk);
    if (!limits) return limits.error();
    p.risk = limits.value();
  }
  return p;
}

ConfigPayload make_config_payload(const std::optional<Config>& config, const Credentials& credentials) {
  ConfigPayload p;
  // Credentials are filled in before the early return, so they reach the dialog even when no
  // configuration is held.
  p.username = credentials.username;
  p.password = credentials.password;
  if (!config) return p;
  p.broker_type = to_string(config->broker.broker_type);
  p.base_url = config->broker.base_url;
  p.gateway_address = config->broker.gateway_address.value_or("");
  p.client_id = config->broker.client_id;
  p.account_id = config->account.id.value_or("");
  p.allow_live = config->account.allow_live;
  p.theme = config->theme;
  p.risk = config->risk;
  return p;
}

Config config_from_payload(const ConfigPayload& p, std::vector<HotkeyBinding> hotkeys,
                           std::optional<std::string> theme, RiskConfig kept_risk) {
  Config c;
  // The comparison is exact and nothing is refused here: "IBKR" in capitals ends up as Dxtrade
  // without an error.
  c.broker.broker_type = p.broker_type == "ibkr" ? BrokerType::Ibkr : BrokerType::Dxtrade;
  c.broker.base_url = p.base_url;
  // Empty text turns back into "not set", the reverse of the value_or("") in make_config_payload;
  // the account id below is treated the same way.
  if (!p.gateway_address.empty()) c.broker.gateway_address = p.gateway_address;
  c.broker.client_id = p.client_id;
  if (!p.account_id.empty()) c.account.id = p.account_id;
  c.account.allow_live = p.allow_live;
  c.hotkeys = std::move(hotkeys);
  c.theme = std::move(theme);
  c.risk = p.risk.value_or(kept_risk);
  return c;
}

Config config_from_payload(const ConfigPayload& p, const std::optional<Config>& held) {
  if (!held) return config_from_payload(p, default_hotkeys(), std::nullopt);
  // This overload starts from a fresh Config, so whatever the payload does not carry must be
  // copied from `held` below, or saving the dialog would reset it to its default. The payload's
  // own theme is not used; the held one wins.
  Config c = config_from_payload(p, held->hotkeys, held->theme, held->risk);
  c.broker.max_quote_lines = held->broker.max_quote_lines;
  c.tui = held->tui;
  c.unknown = held->unknown;
  return c;
}

}  // namespace orvane::gui
