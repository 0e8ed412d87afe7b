// The outside world as the shell sees it: how a broker session is
// built, where the secrets live, where the configuration file is, what time
// it is, and how long the event bridge waits between stop checks. The
// program uses real_shell_env(); tests replace any part (a scripted broker,
// an in-memory secret store, a temporary directory, a fixed clock).
//
// A ShellEnv is immutable once built and shared by every command; its
// functions must be safe to call from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "core/base/error.h"
#include "core/broker.h"
#include "core/config/config.h"
#include "core/config/credentials.h"

namespace orvane::gui {

// Builds a broker session from a copy of the configuration. Blocking; runs
// on the blocking pool.
using SessionFactory = std::function<Result<BrokerSession>(const Config&)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;
using ConfigPathFn = std::function<Result<std::filesystem::path>()>;

struct ShellEnv {
  SessionFactory connect;
  std::shared_ptr<const SecretStore> secrets;
  ConfigPathFn config_path;
  Clock clock;
  // How long the event bridge waits for an event before it looks at the
  // stop flag again.
  std::chrono::milliseconds bridge_wait{5000};

  // The file `name` (orders.db, market.db, risk_lock.json) beside the
  // configuration file: config_path() with its file name replaced, or
  // config_path()'s error.
  Result<std::filesystem::path> home_file(std::string_view name) const;
};

// dxTrade or Interactive Brokers, picked by the configuration's broker
// type; the dxTrade connector reads its login from `secrets`, which must
// outlive the factory.
SessionFactory broker_session_factory(std::shared_ptr<const SecretStore> secrets);

// The program's environment: the system secret store, the two connectors,
// default_config_path() and the system clock.
ShellEnv real_shell_env();

// Only default_config_path() and the system clock, with no broker and no
// secret store (never asked for): for the command-line options that read
// local files and exit.
ShellEnv local_shell_env();

}  // namespace orvane::gui
