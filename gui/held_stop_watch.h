// Where the held stops (gui/held_stop_keeper.h) meet the session: what the
// state shows each stop, the orders a look asks for, sent through the live
// broker handle, and the page's list of them.
//
// Exits are closing orders (position effect CLOSING) sent straight to the
// handle: the pre-trade guard and the loss lock never block them. A look
// runs on whatever thread calls it (the event bridge, a command's job);
// the orders go out as jobs of the blocking pool, so it never waits on the
// broker. Each locks `state` only to copy what the stops need.
#pragma once

#include <filesystem>
#include <string>

#include "gui/shell_context.h"

namespace orvane::gui {

// Whether the session's broker links exits to their entry itself
// (Interactive Brokers' brackets), so the window holds none.
bool brokers_link_exits(const BrokerHandle& handle);

// Looks at every active stop of the current account against the state and
// sends what the rule asks for: the take-profit limits, the closing market
// order of a stop that fired (told on the order bar's line), the cancels of
// a stop's take-profits. Tells the page when any stop changed. Cheap when
// no stop is held.
void look_at_held_stops(const ShellContext& ctx);

// A session of `broker` started: the stops the journal at `db_path` (the
// order journal's file) holds for that broker come back, the page hears of
// them (when there are any), and they are looked at at once, so one whose
// price crossed meanwhile acts now. A journal that cannot be read is told
// on the order bar's line. Writes to the database: call it on the blocking
// pool.
void restore_held_stops(const ShellContext& ctx, const std::string& broker, const std::filesystem::path& db_path);

// The session ended: the stops leave memory (not the journal) and, when
// any were held, the page hears the list is empty.
void release_held_stops(const ShellContext& ctx);

// Sends "held-stops" with the active stops.
void publish_held_stops(const ShellContext& ctx);

}  // namespace orvane::gui
