// connect, disconnect, switch_account, refresh and get_state.
#include <optional>

#include "core/base/log.h"
#include "gui/commands/commands.h"
#include "gui/held_stop_watch.h"
#include "gui/journal/order_logger.h"
#include "gui/live/event_bridge.h"
#include "gui/live/refresh.h"

namespace orvane::gui::commands {

namespace {

// The session's order logger. Its first failed write is told to the
// trader, once; trading goes on. The error's text is connect's answer.
Result<OrderLogger> start_journal(const ShellEnv& env, const std::shared_ptr<EventEmitter>& events) {
  Result<std::filesystem::path> db_path = env.home_file(kOrderJournalFile);
  if (!db_path) return Error::io("Failed to determine DB path: " + db_path.error().message());
  Result<OrderLogger> logger = OrderLogger::start(db_path.value(), [events](const std::string& reason) {
    events->emit(kQuoteNotice, shell_notice_payload("Journal not written: " + reason));
  });
  if (!logger) return Error::io("Failed to start order logger: " + logger.error().text());
  return logger;
}

// A paper account the state knows, or a configuration that allows live
// accounts. An unknown account, or one whose paper flag is unknown, counts
// as live.
bool may_switch_to(ShellState& gui, const std::string& account_id) {
  {
    auto config = gui.config.lock();
    if (config->has_value() && (*config)->account.allow_live) return true;
  }
  auto state = gui.state.lock();
  if (!state->has_value()) return false;
  for (const Account& account : (*state)->accounts()) {
    if (account.id == account_id) return account.paper_money.value_or(false);
  }
  return false;
}

}  // namespace

Task<CommandOutcome> connect(ShellContext ctx) {
  std::optional<Config> config = ctx.gui->config.get();
  if (!config) {
    std::optional<std::string> load_error = ctx.gui->config_load_error.get();
    if (load_error) co_return CommandOutcome::fail("No config loaded (" + *load_error + "). Press Escape to configure.");
    co_return CommandOutcome::fail("No config loaded. Press Escape to configure.");
  }

  SessionFactory factory = ctx.env->connect;
  const std::optional<int32_t> config_lines = config->broker.max_quote_lines;
  auto job = ctx.rt.blocking([factory, config = std::move(*config)] { return factory(config); });
  auto joined = co_await job;
  if (!joined) co_return join_failure(joined.error().text());
  Result<BrokerSession>& built = joined.value();
  if (!built) {
    // This one names the trader's next step itself; a prefix would bury it.
    if (is_no_saved_login(built.error())) co_return CommandOutcome::fail(built.error().text());
    // A refused login is the connector's own line, "Login failed: {reason}".
    if (built.error().kind() == ErrorKind::Login) co_return CommandOutcome::fail(built.error().text());
    co_return CommandOutcome::fail("Connection failed: " + built.error().message());
  }
  BrokerSession session = std::move(built).value();

  // The journal opens before anything of the session is stored: a session
  // whose journal cannot be written is let go whole, never kept half-made.
  auto journal_job = ctx.rt.blocking([env = ctx.env, events = ctx.events] { return start_journal(*env, events); });
  auto journal = co_await journal_job;
  std::optional<std::string> journal_error;
  if (!journal) journal_error = journal.error().message();
  else if (!journal.value()) journal_error = journal.value().error().text();
  if (journal_error) {
    auto job = ctx.rt.blocking([handle = session.handle] { handle->disconnect(); });
    (void)co_await job;
    co_return CommandOutcome::fail(*journal_error);
  }

  std::optional<std::string> account = session.state.current_account_id();
  ctx.gui->broker.set(session.handle);
  ctx.gui->state.set(session.state);
  ctx.gui->connected.set(true);
  std::stop_source bridge_stop;
  ctx.gui->bridge_stop.set(bridge_stop);
  // The logger stored before (if any) is dropped here; its thread writes
  // what it already has and ends.
  ctx.gui->order_logger.set(std::move(journal.value()).value());
  ctx.events->emit(kConnectionStatus, connection_status_payload(true, account, "Connected"));
  ctx.events->emit_state(session.state);

  Task<void> refreshing = do_refresh(ctx);
  co_await std::move(refreshing);
  {
    // The refresh has filled in what is held and worked.
    auto state = ctx.gui->state.lock();
    if (state->has_value()) {
      ctx.quotes->restart(ctx.rt, session.handle,
                          static_cast<std::size_t>(config_lines.value_or(kDefaultMaxQuoteLines)), **state,
                          ctx.env->clock());
    }
  }
  if (Result<std::filesystem::path> db_path = ctx.env->home_file(kOrderJournalFile)) {
    // The stops this window held come back before the news that moves them.
    auto restoring = ctx.rt.blocking([ctx, broker = session.handle->broker_name(), path = db_path.value()] {
      restore_held_stops(ctx, broker, path);
    });
    (void)co_await restoring;
  }
  start_event_bridge(ctx, std::move(session.streamer), bridge_stop.get_token());
  co_return CommandOutcome::nothing();
}

Task<CommandOutcome> disconnect(ShellContext ctx) {
  ctx.gui->bridge_stop.lock()->request_stop();
  ctx.gui->connected.set(false);
  ctx.quotes->stop();
  release_held_stops(ctx);
  if (std::shared_ptr<BrokerHandle> handle = ctx.gui->broker.get()) {
    // Its result, and a failure to join, change nothing: the session ends
    // here either way.
    auto job = ctx.rt.blocking([handle] { handle->disconnect(); });
    (void)co_await job;
  }
  ctx.gui->broker.set(nullptr);
  if (std::optional<OrderLogger> logger = ctx.gui->order_logger.exchange(std::nullopt)) logger->shutdown();
  ctx.events->emit(kConnectionStatus, connection_status_payload(false, std::nullopt, "Disconnected"));
  co_return CommandOutcome::nothing();
}

Task<CommandOutcome> switch_account(ShellContext ctx, std::string account_id) {
  log::debug_line("[gui-switch] switch_account called: target=" + account_id);
  if (!may_switch_to(*ctx.gui, account_id)) {
    co_return CommandOutcome::fail("Blocked: " + account_id +
                                   " is a live account (enable Allow Live Accounts in config)");
  }
  std::shared_ptr<BrokerHandle> handle = ctx.gui->broker.get();
  if (!handle) co_return CommandOutcome::fail(kNotConnected);

  log::debug_line("[gui-switch] calling handle.switch_account...");
  auto job = ctx.rt.blocking([handle, account_id] { return handle->switch_account(account_id); });
  auto joined = co_await job;
  if (!joined) co_return join_failure(joined.error().text());
  if (!joined.value()) {
    std::string error = joined.value().error().message();
    log::debug_line("[gui-switch] switch failed: " + error);
    co_return CommandOutcome::fail("Switch failed: " + error);
  }
  log::debug_line("[gui-switch] switch succeeded");
  log::debug_line("[gui-switch] emitting connection-status for account=" + account_id);
  ctx.events->emit(kConnectionStatus, connection_status_payload(true, account_id, "Connected"));
  Task<void> refreshing = do_refresh(ctx);
  co_await std::move(refreshing);
  co_return CommandOutcome::nothing();
}

Task<CommandOutcome> refresh(ShellContext ctx) {
  Task<void> refreshing = do_refresh(ctx);
  co_await std::move(refreshing);
  co_return CommandOutcome::nothing();
}

// The flag and the state are read under separate locks and may come from slightly different
// moments. Before the first connection there is no state, and state_payload receives a null
// pointer.
Task<CommandOutcome> get_state(ShellContext ctx) {
  bool connected = ctx.gui->connected.get();
  std::optional<AppState> state = ctx.gui->state.get();
  co_return CommandOutcome::value(state_payload(connected, state ? &*state : nullptr));
}

}  // namespace orvane::gui::commands
