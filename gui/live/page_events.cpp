#include "gui/live/page_events.h"

namespace orvane::gui {

Json connection_status_payload(bool connected, const std::optional<std::string>& account,
                               const std::string& status) {
  Json j = Json::object();
  j["connected"] = connected;
  j["account"] = account ? Json(*account) : Json(nullptr);
  j["status"] = status;
  return j;
}

Json shell_notice_payload(const std::string& message) {
  Json j = Json::object();
  j["symbol"] = nullptr;
  j["message"] = message;
  return j;
}

void EventEmitter::emit(const std::string& event, const Json& payload) {
  MutexLock lock(mu_);
  if (sink_ == nullptr) return;
  try {
    sink_->emit(event, payload);
  } catch (...) {
    // A failed emit is ignored: the page simply misses this event.
  }
}

void EventEmitter::emit_state(const AppState& state) {
  // The snapshot writer produces the same text as the JSON tree would, at a
  // fraction of the cost.
  std::string payload =
      "{\"state\":" + state.snapshot_json() + ",\"revision\":" + std::to_string(state.revision()) + "}";
  MutexLock lock(mu_);
  if (sink_ == nullptr) return;
  try {
    sink_->emit_text(kStateUpdate, std::move(payload));
  } catch (...) {
  }
}

void EventEmitter::publish(AppState& state, bool whole) {
  StateChanges changes = whole ? state.take_changes_before_whole_state() : state.take_changes();
  if (!changes.empty() && (!whole || !changes.orders.empty())) {
    MutexLock lock(mu_);
    if (sink_ != nullptr) {
      try {
        sink_->emit_changes(std::move(changes));
      } catch (...) {
      }
    }
  }
  if (whole) emit_state(state);
}

void EventEmitter::close() {
  MutexLock lock(mu_);
  sink_ = nullptr;
}

}  // namespace orvane::gui
