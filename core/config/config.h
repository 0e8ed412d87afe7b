// The user's settings: one TOML file, $HOME/.config/orvane/config.toml.
//
// Read once at start-up, rewritten whole by the configuration commands,
// never watched. The dxTrade user name and password do not belong in it:
// they live in the secret store (core/config/credentials.h), and a file that still
// carries them is migrated there on load.
//
// The TOML text itself is read and written by core/config/config_toml.h, the file
// replaced through core/base/file.h; the page's form of these settings belongs
// to the shell (gui/commands/config_payload.h).
//
// Records are plain values: copy them freely. The free functions are pure
// or touch only the file and the secret store; any thread may call them,
// but two saves to the same path at once race (the last rename wins, and
// neither leaves a half-written file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/config/credentials.h"

namespace orvane {

enum class BrokerType {
  Dxtrade,  // the default
  Ibkr,
};

// "dxtrade" or "ibkr", as the file and the page spell them.
const char* to_string(BrokerType type);

struct BrokerConfig {
  BrokerType broker_type = BrokerType::Dxtrade;
  std::string base_url;
  std::optional<std::string> gateway_address;  // "host:port"
  std::optional<int32_t> client_id;
  // How many symbols may stream quotes at once (1..kMaxQuoteLinesLimit);
  // absent means kDefaultMaxQuoteLines, the lines every IB session has.
  std::optional<int32_t> max_quote_lines;
  // Only ever filled while a file is decoded, for the migration into the
  // secret store; Config::load clears them and save never writes them.
  std::optional<std::string> username;
  std::optional<std::string> password;
};

inline constexpr int32_t kDefaultMaxQuoteLines = 100;
inline constexpr int32_t kMaxQuoteLinesLimit = 10000;

struct AccountConfig {
  std::optional<std::string> id;
  bool allow_live = false;
};

// The [tui] table: the window's own settings. refresh_ms and debug_log are
// read and written back so an older file keeps them, but nothing acts on
// them.
struct TuiConfig {
  uint64_t refresh_ms = 100;
  std::optional<std::string> debug_log;
  bool chart = false;  // whether the page's chart panel is open; written only when true
  // Whether the trading hotkeys are armed when a session connects; written
  // only when false.
  bool arm_on_connect = true;
  // Seconds the window may be out of focus before the trading hotkeys
  // disarm; absent: never. Positive and finite when set.
  std::optional<double> disarm_after_unfocus_s;
};

// Pre-trade limits. Every value is optional and absent means that check is
// off; a present value is a positive finite number. Read by the order guard
// (gui/risk/risk_guard.h) and the daily loss lock (gui/risk/loss_lock.h).
struct RiskConfig {
  std::optional<double> max_order_shares;
  std::optional<double> max_order_notional;  // in the account currency
  std::optional<double> price_band_percent;  // a limit this far from the last trade
  std::optional<double> max_daily_loss;      // a positive amount; the lock engages at its negative

  bool any() const { return max_order_shares || max_order_notional || price_band_percent || max_daily_loss; }
  bool operator==(const RiskConfig&) const = default;
};

// The four limits by name, in the order the file and the page list them.
struct RiskLimit {
  const char* name;
  std::optional<double> RiskConfig::*field;
};
inline constexpr RiskLimit kRiskLimits[] = {
    {"max_order_shares", &RiskConfig::max_order_shares},
    {"max_order_notional", &RiskConfig::max_order_notional},
    {"price_band_percent", &RiskConfig::price_band_percent},
    {"max_daily_loss", &RiskConfig::max_daily_loss},
};

// Whether `v` may be a limit: positive and finite. A limit of zero, a
// negative one or a NaN would refuse every order (or none) without saying
// so; such a value is an error, not a setting.
bool valid_risk_limit(double v);

struct HotkeyBinding {
  std::string key;     // the chord as the page spells it, "Shift+C"
  std::string action;  // one of kHotkeyActions once read from a file
  std::optional<double> quantity;
  std::optional<double> price_offset;
  // An entry order's attached exits, as distances from its price: the
  // protective stop below a buy (above a sell) and the take-profit limit
  // beyond it. Positive and finite when set (valid_exit_offset).
  std::optional<double> stop_offset;
  std::optional<double> target_offset;
};

// Whether `v` may be an exit offset: positive and finite. A zero, negative
// or NaN offset would put the stop at or through the entry.
bool valid_exit_offset(double v);

// The actions the page carries out. A file's binding with any other action
// is not bound (see UnknownSettings).
inline constexpr const char* kHotkeyActions[] = {
    "limit_buy",      "limit_sell", "market_buy",   "market_sell",
    "close_position", "close_half", "fill_half_bp", "fill_full_bp",
    "cancel_all",     "flatten_all", "cancel_symbol", "flatten_symbol",
};
bool known_hotkey_action(std::string_view action);

// The eight bindings a file without a `hotkeys` key gets, in order.
std::vector<HotkeyBinding> default_hotkeys();

// $HOME/.config/orvane/config.toml, from HOME alone. Configuration error
// "Cannot determine home directory" when HOME is unset, empty or not UTF-8.
Result<std::filesystem::path> default_config_path();

// What a configuration file held that this program does not read: keys and
// tables it does not know, and bindings whose action it does not know. They
// are kept so that a rewrite of the file writes them back; a Config built in
// code has none.
struct UnknownSettings {
  // Those parts, for render_config_toml (core/config/config_toml.h) alone: a TOML
  // document holding them at their own paths. Its `hotkeys` list follows the
  // file's: an entry with an `action` is an unbound binding kept whole, and
  // the others, in order, hold the unknown keys of Config::hotkeys' bindings.
  std::string toml;
  // One line per part, in the order of the file: "Unknown setting
  // risk.max_order_share: ignored", a whole unknown table once ("Unknown
  // setting alerts: ignored"), "Unknown hotkey action limit_buyy: ignored".
  std::vector<std::string> warnings;

  bool empty() const { return toml.empty(); }
};

struct Config {
  BrokerConfig broker;
  AccountConfig account;
  TuiConfig tui;
  RiskConfig risk;  // the [risk] table, written only when a limit is set
  std::vector<HotkeyBinding> hotkeys = default_hotkeys();
  std::optional<std::string> theme;
  UnknownSettings unknown;  // written back by save() with the rest

  // Reads the file at default_config_path() and migrates credentials found
  // in its [broker] table into `secrets`: when both are non-empty and the
  // store takes them, the file is rewritten without them (and with what it
  // held beside them, `unknown` included). Failures of the
  // migration never fail the load. The returned value never carries
  // credentials. Configuration errors: "Cannot determine home directory",
  // "Config file not found: {path}. Copy config.example.toml to {path}",
  // "Failed to read {path}: {error}", "Failed to parse {path}: {error}".
  static Result<Config> load(const SecretStore& secrets);
  static Result<Config> load();  // with system_secret_store()

  // Writes the whole record to `path` (default_config_path() when absent)
  // as render_config_toml (core/config/config_toml.h) renders it. The text goes
  // to a temporary file beside the target which then replaces it
  // (replace_file, core/base/file.h), so the old file stays whole whatever fails.
  // The file is private (0600, a looser mode tightened) and a folder it
  // needs is created 0700: it names the account. Configuration errors:
  // "Cannot determine home directory", "Failed to create config directory
  // {directory}: {error}", "Failed to serialize config: {error}",
  // "Failed to write {path}: {error}".
  Status save(const std::optional<std::filesystem::path>& path = std::nullopt) const;
};

// Copies the file at `path`, byte for byte, to `path` + ".bak" beside it,
// replacing an older copy atomically and privately (as save() does: it may
// still hold a password). Used before a
// save would replace a file that failed to load, so the user's text
// survives. Answers the copy's path, or nothing when there is no file at
// `path`. Configuration error "Failed to keep a copy of {path}: {error}"
// (unreadable, a directory, the copy not writable).
Result<std::optional<std::filesystem::path>> keep_config_backup(const std::filesystem::path& path);

}  // namespace orvane
