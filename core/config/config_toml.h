// The configuration file's text: TOML decoded into a Config and a Config
// rendered back, without touching any file or the secret store
// (Config::load and Config::save in core/config/config.h do that).
//
// Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/config/config.h"

namespace orvane {

// Decodes TOML text into a Config, without migration: username/password
// stay in the broker table. Keys and tables it does not know, and bindings
// whose action is not in kHotkeyActions, do not fail the decode: they go to
// Config::unknown, each with its warning. The error (a Configuration
// error) is the detail of "Failed to parse", e.g. "missing field
// `base_url` in `broker`" or the TOML syntax error "at line 3, column 1".
Result<Config> parse_config_toml(std::string_view text);

// The TOML text Config::save writes: top-level keys, then [broker],
// [account], [tui], [risk] (only when a limit is set) and one [[hotkeys]]
// per binding; absent optionals, user name and password left out. What
// Config::unknown holds is written back beside them: unknown keys at the
// end of their table, unknown tables after it (top-level ones last),
// unbound bindings among the [[hotkeys]] where the file had them; those
// parts in toml++'s layout, comments gone. Fails (the serialize error's
// detail) on a text value that is not valid UTF-8 or a refresh_ms beyond a
// TOML integer.
Result<std::string> render_config_toml(const Config& config);

}  // namespace orvane
