/*
 * Fetches the broker's lists on the blocking pool and then applies them in one step under the
 * state lock. pull() collects the answers in a Pulled, do_refresh() waits for it without holding a
 * lock, and apply_pulled() feeds the state, the order logger, the quote lines and the page.
 */
#include "gui/live/refresh.h"

#include <optional>
#include <vector>

#include "core/base/log.h"
#include "gui/journal/history_window.h"

namespace orvane::gui {

namespace {

// An absent list was not pulled or failed, and leaves the state's list alone; an empty one is a
// real answer and is applied.
struct Pulled {
  std::optional<std::vector<Position>> positions;
  std::optional<std::vector<Order>> orders;
};

void pull_lists(BrokerHandle& handle, Pulled& out) {
  if (auto positions = handle.get_positions(); positions) {
    out.positions = std::move(positions).value();
  } else {
    log::line("[refresh] get_positions failed: " + positions.error().message());
  }
  if (auto orders = handle.get_orders(); orders) {
    out.orders = std::move(orders).value();
  } else {
    log::line("[refresh] get_orders failed: " + orders.error().message());
  }
}

Pulled pull(BrokerHandle& handle, const Clock& clock) {
  Pulled out;
  // Brokers that do not pull these lists are still asked for the order history.
  if (handle.pulls_positions_and_orders()) pull_lists(handle, out);
  HistoryWindow window = history_window(clock());
  if (Status history = handle.request_order_history(window.from_ms, window.to_ms); !history) {
    log::line("[refresh] request_order_history failed: " + history.error().message());
  }
  return out;
}

// Applies what was pulled and sends the whole state, all under one hold of
// the lock, so that the page never gets changes older than the state.
void apply_pulled(const ShellContext& ctx, const std::string& account_id, Pulled pulled) {
  ShellState& gui = *ctx.gui;
  GuardedLock state(gui.state);
  // The state may have gone while the broker calls ran.
  if (!state->has_value()) return;
  if (pulled.positions) (*state)->apply(event::Positions{account_id, std::move(*pulled.positions)});
  if (pulled.orders) {
    {
      GuardedLock logger(gui.order_logger);
      // The logger must read the orders before they are moved into the event below.
      if (logger->has_value()) (*logger)->log_orders(account_id, *pulled.orders);
    }
    (*state)->apply(event::Orders{account_id, std::move(*pulled.orders)});
  }
  // Moving the vectors out leaves the optionals engaged, so these tests still tell what was
  // pulled.
  if (pulled.positions || pulled.orders) ctx.quotes->state_changed(ctx.rt, **state, ctx.env->clock());
  ctx.events->publish(**state, true);
}

}  // namespace

Task<void> do_refresh(ShellContext ctx) {
  std::shared_ptr<BrokerHandle> handle = ctx.gui->broker.get();
  if (!handle) co_return;

  Clock clock = ctx.env->clock;
  // The job captures its own handle, which keeps the broker alive until the calls return.
  auto job = ctx.rt.blocking([handle, clock] { return pull(*handle, clock); });
  auto joined = co_await job;
  if (!joined) {
    log::line("[refresh] task join error: " + joined.error().text());
    co_return;
  }

  // Read in its own short scope, because apply_pulled() takes the state lock itself. Stays empty
  // without a state or a current account.
  std::string account_id;
  {
    auto state = ctx.gui->state.lock();
    if (state->has_value()) account_id = (*state)->current_account_id().value_or("");
  }
  apply_pulled(ctx, account_id, std::move(joined).value());
}

}  // namespace orvane::gui
