// cancel_all, flatten_all, cancel_symbol, flatten_symbol,
// protection_preview and get_arming.
#include "gui/commands/protection.h"

#include "core/base/ascii_case.h"
#include "core/base/log.h"
#include "gui/risk/protection_plan.h"

namespace orvane::gui::commands {

namespace {

constexpr const char* kEnterSymbol = "Enter symbol first";

// "7 orders", "6 of 7 orders"; with a symbol "2 AAPL orders".
std::string done_of(std::size_t done, std::size_t all, const char* noun, const std::optional<std::string>& symbol) {
  std::string what = symbol ? *symbol + " " + noun : std::string(noun);
  std::string count = done == all ? std::to_string(all) : std::to_string(done) + " of " + std::to_string(all);
  // The plural follows the total, not the part done: "1 of 7 orders", but "0 of 1 order".
  return count + " " + what + (all == 1 ? "" : "s");
}

std::string nothing_text(const ProtectionScope& scope) {
  if (scope.flatten) return scope.symbol ? "Nothing to flatten in " + *scope.symbol : "Nothing to flatten";
  return scope.symbol ? "No working " + *scope.symbol + " orders to cancel" : "No working orders to cancel";
}

struct Done {
  std::size_t cancelled = 0;  // orders, the linked ones with their parent
  std::size_t closing = 0;    // closes the broker took
  std::vector<std::string> failures;
};

std::string summary(const ProtectionScope& scope, const ProtectionPlan& plan, const Done& done) {
  const std::size_t orders = plan.orders();
  if (!scope.flatten) return "Cancelled " + done_of(done.cancelled, orders, "order", scope.symbol);
  std::string text = scope.symbol ? "Flattened " + *scope.symbol + ":" : "Flattened:";
  // Becomes a comma once the closes are written, so a flatten without positions reads "Flattened:
  // cancelled 2 orders" with no stray comma.
  const char* sep = " ";
  if (!plan.closes.empty()) {
    text += sep + std::string("closing ") + done_of(done.closing, plan.closes.size(), "position", std::nullopt);
    sep = ", ";
  }
  // The symbol is left out of both counts here because the prefix has already named it.
  if (orders > 0) text += sep + std::string("cancelled ") + done_of(done.cancelled, orders, "order", std::nullopt);
  return text;
}

// The plan for `scope` from the held state, with the account to cancel in.
struct Planned {
  ProtectionPlan plan;
  std::optional<std::string> account_id;
};

// Reads the plan and the account under one lock, so both describe the same moment. The lock ends
// with this function, before protect makes its first broker call. Nothing is returned when no
// state is held.
std::optional<Planned> plan_now(ShellState& gui, const ProtectionScope& scope) {
  auto state = gui.state.lock();
  if (!state->has_value()) return std::nullopt;
  return Planned{plan_protection(**state, scope), (*state)->current_account_id()};
}

// The job's own failure, or its join's.
template <typename R>
Status outcome_of(Joined<Result<R>>& joined) {
  // The join has to be tested first: only a job that was joined has a result to look into.
  if (!joined) return joined.error();
  if (!joined.value()) return joined.value().error();
  return {};
}

// Plans once, then works through that plan one broker call at a time, awaiting each before
// starting the next. From the first call on, errors are collected in `done` instead of ending the
// command, so the answer is a value with a list of failures even when no call succeeded. Callers
// must read "failures" to learn whether the scope was really covered.
Task<CommandOutcome> protect(ShellContext ctx, ProtectionScope scope) {
  // Each job below captures this shared pointer, so the handle stays alive through its call even
  // if disconnect clears the stored one meanwhile.
  std::shared_ptr<BrokerHandle> handle = ctx.gui->broker.get();
  if (!handle) co_return CommandOutcome::fail(kNotConnected);
  std::optional<Planned> planned = plan_now(*ctx.gui, scope);
  if (!planned) co_return CommandOutcome::fail(kNotConnected);
  // A reference into `planned`, which lives in the coroutine frame and so outlasts the awaits in
  // both loops.
  const ProtectionPlan& plan = planned->plan;
  if (plan.empty()) {
    co_return CommandOutcome::value(Json{{"message", nothing_text(scope)}, {"failures", Json::array()}});
  }
  // Only the cancels need an account. A flatten with nothing but closes goes on without one, and
  // for the cancels below this test is what makes the dereference of account_id valid.
  if (!plan.cancels.empty() && !planned->account_id) co_return CommandOutcome::fail("No account ID available");

  Done done;
  // No call can be made for these, so they go straight into the failures and add nothing to the
  // cancelled count.
  for (const std::string& what : plan.uncancellable) {
    done.failures.push_back("Cancel " + what + ": the order has no id to cancel it by");
  }
  for (const PlannedCancel& cancel : plan.cancels) {
    // Named before it is awaited, for the reason given in cancel_symbol; do not fold it into the
    // co_await.
    auto job = ctx.rt.blocking([handle, account = *planned->account_id, chain = cancel.order_chain_id] {
      return handle->cancel_order(account, chain);
    });
    auto joined = co_await job;
    if (Status outcome = outcome_of(joined); !outcome) {
      done.failures.push_back("Cancel " + cancel.what + ": " + outcome.error().message());
    } else {
      // One accepted call accounts for the order and those linked to it: with two linked orders it
      // adds 3.
      done.cancelled += 1 + cancel.linked;
    }
  }
  for (const PlannedClose& close : plan.closes) {
    OrderTerms terms;
    terms.symbol = close.symbol;
    terms.side = close.side;
    terms.quantity = close.quantity;
    // A planned price makes the close a limit order at that price; without one it goes at market
    // and terms.price stays empty.
    terms.order_type = close.price ? OrderType::limit() : OrderType::market();
    terms.price = close.price;
    terms.tif = TimeInForce::day();
    terms.position_effect = "CLOSING";
    terms.instrument_id = close.instrument_id;
    auto job = ctx.rt.blocking([handle, terms = std::move(terms)] { return handle->place_order(terms); });
    auto joined = co_await job;
    if (Status outcome = outcome_of(joined); !outcome) {
      // The text is built from `close`, because `terms` was moved into the job and its symbol can
      // no longer be relied on.
      done.failures.push_back("Close " + close.symbol + ": " + outcome.error().message());
    } else {
      // Counts orders the broker accepted, not fills; the summary therefore says "closing", not
      // "closed".
      ++done.closing;
    }
  }

  std::string message = summary(scope, plan, done);
  log::line("[protect] " + message);
  for (const std::string& failure : done.failures) log::line("[protect] " + failure);
  co_return CommandOutcome::value(Json{{"message", message}, {"failures", done.failures}});
}

// Translates the page's action name for the preview. The four commands build their scopes
// themselves, so a new action has to be added in both places.
std::optional<ProtectionScope> scope_of(const std::string& action, const std::optional<std::string>& symbol) {
  ProtectionScope scope;
  if (action == "cancel_all" || action == "flatten_all") {
    scope.flatten = action == "flatten_all";
    return scope;
  }
  if (action == "cancel_symbol" || action == "flatten_symbol") {
    scope.flatten = action == "flatten_symbol";
    // A missing symbol becomes an empty string and not an absent one, because an absent symbol
    // means the whole account. protection_preview recognises the empty string and asks for a
    // symbol.
    scope.symbol = ascii_upper(symbol.value_or(""));
    return scope;
  }
  return std::nullopt;
}

}  // namespace

// A plain function that returns protect's own task, so the context moves straight into that
// coroutine's frame.
Task<CommandOutcome> cancel_all(ShellContext ctx) { return protect(std::move(ctx), {false, std::nullopt}); }

Task<CommandOutcome> flatten_all(ShellContext ctx) { return protect(std::move(ctx), {true, std::nullopt}); }

Task<CommandOutcome> cancel_symbol(ShellContext ctx, std::string symbol) {
  if (symbol.empty()) co_return CommandOutcome::fail(kEnterSymbol);
  // The scope and the task are named: g++ 12 destroys the temporaries of
  // a co_await expression twice (see Runtime::blocking).
  ProtectionScope scope{false, ascii_upper(symbol)};
  auto task = protect(std::move(ctx), std::move(scope));
  co_return co_await task;
}

Task<CommandOutcome> flatten_symbol(ShellContext ctx, std::string symbol) {
  // protect does not test for an empty symbol, so both symbol commands have to do it before they
  // build a scope.
  if (symbol.empty()) co_return CommandOutcome::fail(kEnterSymbol);
  ProtectionScope scope{true, ascii_upper(symbol)};
  auto task = protect(std::move(ctx), std::move(scope));
  co_return co_await task;
}

Task<CommandOutcome> protection_preview(ShellContext ctx, std::string action, std::optional<std::string> symbol) {
  std::optional<ProtectionScope> scope = scope_of(action, symbol);
  if (!scope) co_return CommandOutcome::fail("Unknown protection action: " + action);
  if (scope->symbol && scope->symbol->empty()) co_return CommandOutcome::fail(kEnterSymbol);
  // The handle is not used here. It is asked for so that the preview fails as protect would when
  // there is no broker, even if a state is still held.
  if (!ctx.gui->broker.get()) co_return CommandOutcome::fail(kNotConnected);
  // The plan is thrown away after counting. The second press makes a new one, so fills or new
  // orders in between can change the numbers.
  std::optional<Planned> planned = plan_now(*ctx.gui, *scope);
  if (!planned) co_return CommandOutcome::fail(kNotConnected);
  co_return CommandOutcome::value(
      Json{{"orders", planned->plan.orders()}, {"positions", planned->plan.closes.size()}});
}

Task<CommandOutcome> get_arming(ShellContext ctx) {
  std::optional<Config> config = ctx.gui->config.get();
  const TuiConfig tui = config ? config->tui : TuiConfig{};
  Json answer = Json::object();
  answer["arm_on_connect"] = tui.arm_on_connect;
  answer["disarm_after_unfocus_s"] = tui.disarm_after_unfocus_s ? Json(*tui.disarm_after_unfocus_s) : Json(nullptr);
  co_return CommandOutcome::value(std::move(answer));
}

}  // namespace orvane::gui::commands
