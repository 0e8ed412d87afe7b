// The seam between the shell (display-free) and the window host.
//
// The host (GTK + WebKit) receives `invoke(command, args)` calls from the
// page and hands them to a CommandHandler; the shell pushes page
// events through an EventSink. Neither side knows the other's internals,
// so the whole shell is testable without a display.
//
// The pace of events on their way to the page, in one place:
// - MIN_GAP_MS (gui/page/transport.js), 80 ms: the least time between two
//   batches the page handles; a shorter gap costs more repaints a second.
// - HIDDEN_GAP_MS (same file), 250 ms: the gap while the window is hidden;
//   a longer one lets the host's queue of waiting events grow.
// - kMaxEventsPerBatch (gui/live/event_bridge.cpp), 500 broker events: the most
//   applied before their change set goes out, so a burst cannot hold it back.
#pragma once

#include <functional>
#include <string>

#include "core/base/json.h"
#include "core/state_changes.h"

namespace orvane::gui {

// The outcome of one command: a JSON result (null for "nothing") or one
// line of error text, which the page receives as the Promise's rejection.
struct CommandOutcome {
  bool ok = true;
  Json result;        // when ok
  std::string error;  // when !ok

  static CommandOutcome value(Json v) { return {true, std::move(v), {}}; }
  static CommandOutcome nothing() { return {true, Json(nullptr), {}}; }
  static CommandOutcome fail(std::string text) { return {false, Json(nullptr), std::move(text)}; }
};

// Delivers page events ("state-update", "state-changes", "connection-status", ...).
// Thread-safe: callable from any thread; the host marshals to its main
// loop. A failed emit is ignored.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // The same with the payload already written as compact JSON text, so a
  // large snapshot need not go through a JSON tree on its way to the page.
  virtual void emit_text(const std::string& event, std::string payload_json) {
    auto parsed = parse_json(payload_json);
    emit(event, parsed.ok() ? parsed.value() : Json(nullptr));
  }
  // "state-changes". A sink that holds events until the page asks may merge
  // a set into the one before it (StateChanges::merge keeps every order
  // version); by default each set is its own event.
  virtual void emit_changes(StateChanges changes) { emit_text("state-changes", changes.json()); }
};

// Completion callback; may be called from any thread, exactly once.
using Reply = std::function<void(CommandOutcome)>;

// Runs page commands. invoke() never blocks the caller: the command runs on
// the shell's own threads and `reply` is called when it ends.
// Unknown commands and missing or wrongly typed arguments are answered with
// an error before anything runs.
class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  virtual void invoke(const std::string& command, const Json& args, Reply reply) = 0;
};

}  // namespace orvane::gui
