// ShellState: the shell's one shared object. Created once at start-up, shared
// (by std::shared_ptr) by every command and background task, never replaced.
//
// Thread-safe: each field sits behind its own lock (gui/guarded.h). Code
// takes one lock at a time and never holds one across a broker call.
//
// Lock order, the one place it is written: the only nestings allowed are
// `state` then `order_logger` (the refresh hands the order list to the
// logger while the state stays locked) and `config_load_error` then
// `config` (a configuration write, on the blocking pool, stores what it
// wrote before the next write may start). The ACQUIRED_AFTER below makes
// clang check both; a nesting is written with GuardedLock so it can.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>

#include "core/broker.h"
#include "core/config/config.h"
#include "core/state.h"
#include "gui/guarded.h"
#include "gui/journal/order_logger.h"
#include "gui/risk/loss_lock.h"

namespace orvane::gui {

struct ShellState {
  explicit ShellState(std::optional<Config> loaded) : config(std::move(loaded)) {}

  // Whether a broker session is live. connect sets it after storing the
  // session; disconnect clears it.
  Guarded<bool> connected{false};
  // Stops the live session's event bridge. connect stores a fresh source
  // for each session and hands its token to that session's bridge alone;
  // disconnect requests the stop. A bridge of an earlier session that has
  // not yet looked at its token therefore stays stopped when a quick
  // reconnect stores the next session's source.
  Guarded<std::stop_source> bridge_stop;
  // The current picture of the session. Changed only through
  // AppState::apply (and replaced by connect); survives a disconnect.
  Guarded<std::optional<AppState>> state;
  // The settings a connect uses; written by the configuration commands.
  Guarded<std::optional<Config>> config ACQUIRED_AFTER(config_load_error);
  // Why the start-up load found a file it could not use ("Failed to parse
  // {path}: ... at line 3, column 1"). Shown by get_config; the first
  // save_config keeps that file as config.toml.bak before replacing it,
  // then clears this.
  Guarded<std::optional<std::string>> config_load_error;
  // The live session's request side; cleared by disconnect.
  Guarded<std::shared_ptr<BrokerHandle>> broker;
  // The writer of the order journal for the live session.
  Guarded<std::optional<OrderLogger>> order_logger ACQUIRED_AFTER(state);
  // Today's daily loss lock, as last evaluated; absent until the first
  // evaluation reads the stored one (gui/commands/order_guard.h).
  Guarded<std::optional<DayLock>> day_lock;
};

}  // namespace orvane::gui
