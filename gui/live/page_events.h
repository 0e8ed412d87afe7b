// The events the shell pushes to the page, and the one place every event
// goes through on its way to the window host's EventSink.
#pragma once

#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/base/mutex.h"
#include "core/state.h"
#include "gui/bridge_api.h"

namespace orvane::gui {

inline constexpr const char* kStateUpdate = "state-update";
inline constexpr const char* kStateChanges = "state-changes";
inline constexpr const char* kConnectionStatus = "connection-status";
inline constexpr const char* kShortLocateUpdate = "short-locate-update";
inline constexpr const char* kShortLocateDestinations = "short-locate-destinations";
inline constexpr const char* kHotkeysUpdated = "hotkeys-updated";
// {"symbol", "message"}: the broker ended a symbol's quotes; the message is
// "No market data for {symbol}: {broker's text}". The page shows the
// message on the order bar's status line, so the shell's own one-line
// notices take this way too, with a null symbol (shell_notice_payload).
inline constexpr const char* kQuoteNotice = "quote-notice";
// The latest order timelines and today's figures (gui/live/order_latency_feed.h).
inline constexpr const char* kOrderLatency = "order-latency";

// {"symbol": null, "message"}: a notice of the shell itself for kQuoteNotice,
// such as "Journal not written: {reason}".
Json shell_notice_payload(const std::string& message);

// {"connected", "account", "status"}, in that order; account null when absent.
Json connection_status_payload(bool connected, const std::optional<std::string>& account,
                               const std::string& status);

// Forwards events to the host's sink until close(). Background work (the
// event bridge, a command still running) may outlive the Shell that owns the
// sink; after close() their events are dropped instead of reaching a sink
// that may be gone. Thread-safe; emits are serialised.
class EventEmitter {
 public:
  explicit EventEmitter(EventSink& sink) : sink_(&sink) {}

  void emit(const std::string& event, const Json& payload) EXCLUDES(mu_);
  // "state-update": the whole state with its revision.
  void emit_state(const AppState& state) EXCLUDES(mu_);
  // Hands what changed in `state` since the last call to the page
  // ("state-changes"), then, when `whole`, the whole state too (the set
  // then goes out only for order versions the state no longer lists). Call it
  // with the `state` lock held (the lock order is in gui/shell_state.h; this
  // emitter's own lock is the innermost), so that the page receives changes and states in the
  // order they happened.
  void publish(AppState& state, bool whole) EXCLUDES(mu_);

  // Waits for an emit in progress, then drops every later one.
  void close() EXCLUDES(mu_);

 private:
  Mutex mu_;
  EventSink* sink_ GUARDED_BY(mu_);  // null once closed
};

}  // namespace orvane::gui
