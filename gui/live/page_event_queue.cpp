#include "gui/live/page_event_queue.h"

#include "core/base/json.h"
#include "gui/live/page_events.h"

namespace orvane::gui {

void PageEventQueue::push(std::string event, std::string payload_json) {
  entries_.push_back(Entry{std::move(event), std::move(payload_json), std::nullopt});
}

void PageEventQueue::push_changes(StateChanges changes) {
  // Only a set that continues the waiting one merges: after a whole state
  // or a gap the page must see the boundary.
  if (!entries_.empty() && entries_.back().changes && entries_.back().changes->to == changes.from) {
    entries_.back().changes->merge(std::move(changes));
    return;
  }
  entries_.push_back(Entry{kStateChanges, {}, std::move(changes)});
}

std::string PageEventQueue::take_batch() {
  std::string batch = "[";
  for (const Entry& e : entries_) {
    if (batch.size() > 1) batch += ',';
    batch += '[';
    batch += dump_json(Json(e.event));
    batch += ',';
    batch += e.changes ? e.changes->json() : e.payload_json;
    batch += ']';
  }
  batch += ']';
  entries_.clear();
  return batch;
}

}  // namespace orvane::gui
