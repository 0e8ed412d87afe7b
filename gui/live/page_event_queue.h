// The events waiting for the page, in the order they were emitted, until
// the page takes them as one batch. The page takes the next batch only once
// it has drawn the last, so what piles up meanwhile must stay small and
// lose nothing: a change set that follows another waiting one is merged
// into it (every order version kept, values replaced by the newer); every
// other event, whole states included, is kept as it is, in order.
//
// Not thread-safe; the owner locks.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "core/state_changes.h"

namespace orvane::gui {

class PageEventQueue {
 public:
  void push(std::string event, std::string payload_json);
  void push_changes(StateChanges changes);

  bool empty() const { return entries_.empty(); }
  // All waiting events as a JSON list of [event, payload] pairs; empties
  // the queue.
  std::string take_batch();

 private:
  struct Entry {
    std::string event;
    std::string payload_json;              // when !changes
    std::optional<StateChanges> changes;   // a change set, encoded when taken
  };
  std::deque<Entry> entries_;
};

}  // namespace orvane::gui
