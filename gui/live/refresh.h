// The refresh: a pull of positions, orders and today's order history
// through the live BrokerHandle, applied to the state like broker events,
// followed by one "state-update".
#pragma once

#include "gui/async/task.h"
#include "gui/shell_context.h"

namespace orvane::gui {

// Without a broker it does nothing. The three broker calls run one after
// the other as one job on the blocking pool, with no lock held; each
// failure is written to standard error ("[refresh] get_positions failed:
// ...", "[refresh] get_orders failed: ...", "[refresh] request_order_history
// failed: ...") and the rest goes on. The history arrives later as events.
// The orders are handed to the order logger while the state is locked (a
// nesting the lock order in gui/shell_state.h allows). A state-update is emitted whenever a state
// is held, changed or not, right after the changes not yet sent and under
// the same hold of the state lock. Never fails.
Task<void> do_refresh(ShellContext ctx);

}  // namespace orvane::gui
