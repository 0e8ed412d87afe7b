/*
 * Fills a ShellEnv with working parts: real_shell_env starts from local_shell_env and adds the
 * secret store and a factory that connects to the broker the configuration names.
 */
#include "gui/shell_env.h"

#include "core/dxtrade/connect.h"
#include "core/ibkr/connect.h"

namespace orvane::gui {

SessionFactory broker_session_factory(std::shared_ptr<const SecretStore> secrets) {
  return [secrets = std::move(secrets)](const Config& config) -> Result<BrokerSession> {
    if (config.broker.broker_type == BrokerType::Ibkr) return ibkr::connect(config);
    dxtrade::ConnectOptions options;
    // Only a raw pointer is passed on; the captured shared_ptr keeps its hold on the store as long
    // as the factory exists.
    options.secrets = secrets.get();
    return dxtrade::connect(config, options);
  };
}

Result<std::filesystem::path> ShellEnv::home_file(std::string_view name) const {
  Result<std::filesystem::path> config = config_path();
  if (!config) return config.error();
  return config.value().replace_filename(name);
}

// connect stays an empty std::function, so calling it would throw std::bad_function_call.
ShellEnv local_shell_env() {
  ShellEnv env;
  env.config_path = [] { return default_config_path(); };
  env.clock = [] { return std::chrono::system_clock::now(); };
  return env;
}

ShellEnv real_shell_env() {
  // The system store lives for the whole process; the shared pointer only
  // lends it.
  std::shared_ptr<const SecretStore> secrets(&system_secret_store(), [](const SecretStore*) {});
  ShellEnv env = local_shell_env();
  env.connect = broker_session_factory(secrets);
  env.secrets = secrets;
  return env;
}

}  // namespace orvane::gui
