/*
 * Carries settings between JSON, the ConfigPayload form and the stored Config. Decoding goes field
 * by field through small readers that all rest on member(), and the first bad field ends it with
 * an error naming that field. Encoding writes an unset value as null, which the readers treat like
 * an absent field. make_config_payload and config_from_payload bridge to Config, where an unset
 * text is an empty optional rather than an empty string.
 */
#include "gui/config_payload.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace orvane::gui {

namespace {

// ---- JSON helpers ------------------------------------------------------------------

// A member, or nullptr when absent or null; fails when given twice.
Result<const Json*> member(const Json& j, const char* name) {
  // Checked before the lookup, so a doubled field is an error even when one of its two values is
  // null.
  if (has_duplicate_member(j, name)) return Error::json(std::string("duplicate field `") + name + "`");
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) return static_cast<const Json*>(nullptr);
  return &*it;
}

// Three outcomes: an error, an empty optional for absent or null, or the text. An empty string
// counts as text.
Result<std::optional<std::string>> json_opt_string(const Json& j, const char* name) {
  auto m = member(j, name);
  if (!m) return m.error();
  if (!*m) return std::optional<std::string>{};
  if (!(*m)->is_string()) return Error::json(std::string("invalid type for `") + name + "`: expected a string");
  return std::optional<std::string>{(*m)->get<std::string>()};
}

// Builds on json_opt_string, so a null is reported as a missing field, while an empty string
// passes.
Result<std::string> json_string(const Json& j, const char* name) {
  auto v = json_opt_string(j, name);
  if (!v) return v.error();
  if (!*v) return Error::json(std::string("missing field `") + name + "`");
  return std::move(**v);
}

Result<std::optional<double>> json_opt_number(const Json& j, const char* name) {
  auto m = member(j, name);
  if (!m) return m.error();
  if (!*m) return std::optional<double>{};
  if (!(*m)->is_number()) return Error::json(std::string("invalid type for `") + name + "`: expected a number");
  return std::optional<double>{(*m)->get<double>()};
}

Result<std::optional<int32_t>> json_opt_i32(const Json& j, const char* name) {
  auto m = member(j, name);
  if (!m) return m.error();
  if (!*m) return std::optional<int32_t>{};
  // An empty result here means the value did not fit, which must become an error: returned as it
  // is, it would look like an absent field.
  std::optional<int32_t> v = json_integer<int32_t>(**m);
  if (!v) return Error::json(std::string("invalid value for `") + name + "`: expected a signed 32-bit integer");
  return v;
}

// There is no default: an absent or null flag is an error instead of quietly counting as false.
Result<bool> json_bool(const Json& j, const char* name) {
  auto m = member(j, name);
  if (!m) return m.error();
  if (!*m) return Error::json(std::string("missing field `") + name + "`");
  if (!(*m)->is_boolean()) return Error::json(std::string("invalid type for `") + name + "`: expected a boolean");
  return (*m)->get<bool>();
}

// An absent `risk` and an empty object differ. Absent gives an empty optional, and
// config_from_payload then keeps the limits already held; `{}` gives a RiskConfig with the listed
// limits unset, which replaces them.
Result<std::optional<RiskConfig>> json_opt_risk(const Json& j) {
  auto m = member(j, "risk");
  if (!m) return m.error();
  if (!*m) return std::optional<RiskConfig>{};
  if (!(*m)->is_object()) return Error::json("invalid type for `risk`: expected an object");
  RiskConfig risk;
  // The table pairs each JSON name with a pointer to its field. to_json for RiskConfig walks the
  // same table, so reading and writing use the same names.
  for (auto [name, field] : kRiskLimits) {
    auto v = json_opt_number(**m, name);
    if (!v) return Error::json("risk: " + v.error().text());
    // Only a limit that was given is checked; an absent or null one stays unset.
    if (*v && !valid_risk_limit(**v)) {
      return Error::json(std::string("invalid value for `risk.") + name + "`: expected a positive number");
    }
    risk.*field = *v;
  }
  return std::optional<RiskConfig>{risk};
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
  // These two keys are written even when unset, as null; the decoder reads null and absent alike,
  // so the binding comes back the same.
  j["quantity"] = optional_float(b.quantity);
  j["price_offset"] = optional_float(b.price_offset);
  // Only set exits are written: most bindings have none.
  if (b.stop_offset) j["stop_offset"] = optional_float(b.stop_offset);
  if (b.target_offset) j["target_offset"] = optional_float(b.target_offset);
  return j;
}

// Members other than the six read here are ignored.
Result<HotkeyBinding> decode_hotkey_binding(const Json& j) {
  if (!j.is_object()) return Error::json("a hotkey binding must be an object");
  HotkeyBinding b;
  auto key = json_string(j, "key");
  if (!key) return key.error();
  b.key = std::move(*key);
  auto action = json_string(j, "action");
  if (!action) return action.error();
  b.action = std::move(*action);
  auto quantity = json_opt_number(j, "quantity");
  if (!quantity) return quantity.error();
  b.quantity = *quantity;
  auto offset = json_opt_number(j, "price_offset");
  if (!offset) return offset.error();
  b.price_offset = *offset;
  // Both exits must pass valid_exit_offset when given. `price_offset` above has no such check, so
  // -0.05 is accepted there.
  for (auto [name, field] : {std::pair{"stop_offset", &HotkeyBinding::stop_offset},
                             std::pair{"target_offset", &HotkeyBinding::target_offset}}) {
    auto exit = json_opt_number(j, name);
    if (!exit) return exit.error();
    if (*exit && !valid_exit_offset(**exit)) {
      return Error::json(std::string("invalid value for `") + name + "`: expected a positive number");
    }
    b.*field = *exit;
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
  // An unset risk is written as an object whose limits are null, so decoding this output gives a
  // set RiskConfig without limits, not an unset one.
  j["risk"] = to_json(p.risk.value_or(RiskConfig{}));
  return j;
}

Json to_json(const RiskConfig& risk) {
  Json j = Json::object();
  for (auto [name, field] : kRiskLimits) j[name] = optional_float(risk.*field);
  return j;
}

// `base_url`, `username`, `password`, `account_id` and `allow_live` must be present; the rest may
// be absent or null.
Result<ConfigPayload> decode_config_payload(const Json& j) {
  if (!j.is_object()) return Error::json("the configuration must be an object");
  ConfigPayload p;
  auto broker_type = json_opt_string(j, "broker_type");
  if (!broker_type) return broker_type.error();
  p.broker_type = broker_type->value_or("dxtrade");
  // The pairs hold pointers into `p`, so it has to stay in place until the loop ends.
  for (auto [name, field] : {std::pair{"base_url", &p.base_url}, std::pair{"username", &p.username},
                             std::pair{"password", &p.password}, std::pair{"account_id", &p.account_id}}) {
    auto v = json_string(j, name);
    if (!v) return v.error();
    *field = std::move(*v);
  }
  auto gateway = json_opt_string(j, "gateway_address");
  if (!gateway) return gateway.error();
  // An empty text stands for no gateway; config_from_payload turns it back into an unset address.
  p.gateway_address = gateway->value_or("");
  auto client_id = json_opt_i32(j, "client_id");
  if (!client_id) return client_id.error();
  p.client_id = *client_id;
  auto allow_live = json_bool(j, "allow_live");
  if (!allow_live) return allow_live.error();
  p.allow_live = *allow_live;
  auto theme = json_opt_string(j, "theme");
  if (!theme) return theme.error();
  p.theme = std::move(*theme);
  auto risk = json_opt_risk(j);
  if (!risk) return risk.error();
  p.risk = *risk;
  return p;
}

ConfigPayload make_config_payload(const std::optional<Config>& config, const Credentials& credentials) {
  ConfigPayload p;
  p.username = credentials.username;
  p.password = credentials.password;
  // Credentials are filled in first, so they reach the payload even when there is no configuration
  // yet.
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

// The payload's username, password and theme are not used here: the theme comes from the argument,
// and a caller that wants the credentials kept must store them itself.
Config config_from_payload(const ConfigPayload& p, std::vector<HotkeyBinding> hotkeys,
                           std::optional<std::string> theme, RiskConfig kept_risk) {
  Config c;
  // The match is exact. Other text selects Dxtrade, the same broker the decoder assumes when the
  // field is absent.
  c.broker.broker_type = p.broker_type == "ibkr" ? BrokerType::Ibkr : BrokerType::Dxtrade;
  c.broker.base_url = p.base_url;
  if (!p.gateway_address.empty()) c.broker.gateway_address = p.gateway_address;
  c.broker.client_id = p.client_id;
  if (!p.account_id.empty()) c.account.id = p.account_id;
  c.account.allow_live = p.allow_live;
  c.hotkeys = std::move(hotkeys);
  c.theme = std::move(theme);
  // The limits are taken as a whole, never merged one by one. With a held daily loss of 500, a
  // payload whose risk sets no daily loss clears it, and a payload without risk keeps 500.
  c.risk = p.risk.value_or(kept_risk);
  return c;
}

Config config_from_payload(const ConfigPayload& p, const std::optional<Config>& held) {
  if (!held) return config_from_payload(p, default_hotkeys(), std::nullopt);
  Config c = config_from_payload(p, held->hotkeys, held->theme, held->risk);
  // The payload has no place for these three, so they are carried over from the held
  // configuration; otherwise saving a payload would reset them.
  c.broker.max_quote_lines = held->broker.max_quote_lines;
  c.tui = held->tui;
  c.unknown = held->unknown;
  return c;
}

}  // namespace orvane::gui
