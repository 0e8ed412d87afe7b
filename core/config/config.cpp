/*
 * Finds, loads and saves the configuration file, and supplies the checks and default hotkeys that
 * go with it. Loading runs from the default path through reading and parsing to a migration step,
 * which moves credentials from the file into the secret store and then calls save to rewrite the
 * file without them. Load and save failures come back as configuration errors naming the step that
 * failed; migration failures reach just the debug log.
 */
#include "core/config/config.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "core/base/file.h"
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/config/config_toml.h"

namespace orvane {
namespace fs = std::filesystem;

const char* to_string(BrokerType type) { return type == BrokerType::Ibkr ? "ibkr" : "dxtrade"; }

// Infinity passes v > 0, so the finite check is what rejects it; NaN and zero are refused too.
bool valid_risk_limit(double v) { return std::isfinite(v) && v > 0; }

bool valid_exit_offset(double v) { return std::isfinite(v) && v > 0; }

bool known_hotkey_action(std::string_view action) {
  // The comparison is exact, so a different case or a stray space makes an action unknown.
  for (const char* known : kHotkeyActions) {
    if (action == known) return true;
  }
  return false;
}

std::vector<HotkeyBinding> default_hotkeys() {
  return {
      {"Shift+!", "limit_buy", 1.0, std::nullopt},
      {"Shift+@", "limit_buy", 2.0, std::nullopt},
      {"Alt+1", "limit_sell", 1.0, 0.05},
      {"Alt+2", "limit_sell", 2.0, 0.05},
      {"Shift+C", "close_half", std::nullopt, std::nullopt},
      {"Shift+X", "close_position", std::nullopt, std::nullopt},
      // Two hands and three keys: hard to press by accident.
      {"Ctrl+Shift+C", "cancel_all", std::nullopt, std::nullopt},
      {"Ctrl+Shift+F", "flatten_all", std::nullopt, std::nullopt},
  };
}

Result<fs::path> default_config_path() {
  const char* home = std::getenv("HOME");
  // An empty HOME would turn the path into one relative to the working
  // directory, which is nobody's configuration.
  if (home == nullptr || *home == '\0' || !is_valid_utf8(home)) {
    return Error::configuration("Cannot determine home directory");
  }
  return fs::path(home) / ".config" / "orvane" / "config.toml";
}

namespace {

// Moves credentials left in the file into the secret store. Every failure
// here is swallowed: the load stands, and the file keeps what the store
// did not take.
void migrate_credentials(Config& config, const fs::path& path, const SecretStore& secrets) {
  // Both fields are cleared before any check, so the loaded Config carries no credentials
  // whichever way this function returns, and the save below writes a file without them.
  auto username = std::exchange(config.broker.username, std::nullopt);
  auto password = std::exchange(config.broker.password, std::nullopt);
  if (!username && !password) return;
  if (!username || !password || username->empty() || password->empty()) {
    if (log::debug_enabled()) log::line("[config] incomplete credentials in the config file ignored");
    return;
  }
  // The store comes first: if it refuses, the return leaves the file untouched as the remaining
  // copy.
  if (auto saved = save_credentials(secrets, *username, *password); !saved) {
    if (log::debug_enabled()) log::line("[config] credential migration failed: " + saved.error().message());
    return;
  }
  // When this save fails the credentials are in both places, and the next load that finds them in
  // the file tries again.
  if (auto rewritten = config.save(path); !rewritten && log::debug_enabled()) {
    log::line("[config] credentials moved to the keyring, but the file was not rewritten: " +
              rewritten.error().message());
  }
}

}  // namespace

Result<Config> Config::load(const SecretStore& secrets) {
  auto path = default_config_path();
  if (!path) return path.error();
  const std::string shown = path->string();
  struct stat st {};
  // Tested ahead of the read so that a missing file gets the hint about the example instead of a
  // plain read error.
  if (::stat(path->c_str(), &st) != 0) {
    return Error::configuration("Config file not found: " + shown + ". Copy config.example.toml to " + shown);
  }
  auto text = read_text_file(*path);
  if (!text) return Error::configuration("Failed to read " + shown + ": " + text.error().text());
  auto config = parse_config_toml(*text);
  if (!config) return Error::configuration("Failed to parse " + shown + ": " + config.error().text());
  migrate_credentials(*config, *path, secrets);
  return config;
}

Result<Config> Config::load() { return load(system_secret_store()); }

Status Config::save(const std::optional<fs::path>& path_arg) const {
  fs::path path;
  if (path_arg) {
    path = *path_arg;
  } else {
    auto p = default_config_path();
    if (!p) return p.error();
    path = std::move(*p);
  }
  const fs::path dir = path.parent_path();
  if (auto made = create_private_directories(dir); !made) {
    return Error::configuration("Failed to create config directory " + dir.string() + ": " + made.error().text());
  }
  // Rendered in full before the file is touched, so a serialization error leaves the existing
  // configuration as it was.
  auto text = render_config_toml(*this);
  if (!text) return Error::configuration("Failed to serialize config: " + text.error().text());
  if (auto s = replace_file(path, *text, FileAccess::kPrivate); !s) {
    return Error::configuration("Failed to write " + path.string() + ": " + s.error().text());
  }
  return {};
}

Result<std::optional<fs::path>> keep_config_backup(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and fails at the
  // read instead of passing for "nothing to back up", which is the empty optional.
  if (!fs::exists(fs::symlink_status(path, ec))) return std::optional<fs::path>();
  auto failed = [&](const std::string& why) {
    return Error::configuration("Failed to keep a copy of " + path.string() + ": " + why);
  };
  auto bytes = read_file_bytes(path);
  if (!bytes) return failed(bytes.error().text());
  fs::path backup = path;
  // += extends the file name itself, so config.toml becomes config.toml.bak in the same directory;
  // /= would add a path component.
  backup += ".bak";
  // It may still hold a password.
  if (auto s = replace_file(backup, *bytes, FileAccess::kPrivate); !s) return failed(s.error().text());
  return std::optional<fs::path>(std::move(backup));
}

}  // namespace orvane
