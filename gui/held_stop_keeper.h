// The held stops of the live session (gui/held_stops.h) and their journal:
// the one place they change. Every change is written to the journal before
// it is answered, so a stop that fired is never fired again after a
// restart; a write that fails is logged and the stop still acts.
//
// The keeper decides; it never calls a broker. What a look asks for comes
// back as StopWork for the caller to send (gui/held_stop_watch.h).
//
// Thread-safe: one mutex guards the stops and the journal. It is held for
// a whole look, the view of the state included, so that looks apply in
// the order their views were taken (a late older view can never undo what
// a newer one showed), and for the journal's writes; never across a broker
// call. The view may take the `state` lock under it, never the other way
// round.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/mutex.h"
#include "gui/held_stops.h"
#include "gui/journal/held_stop_journal.h"

namespace orvane::gui {

// What a look asks the broker for, on behalf of one stop (a copy of it as
// it now is).
struct StopWork {
  HeldStop stop;
  StopSteps steps;
};

// What the state shows the held stops at one moment.
struct StateView {
  std::string account;                    // the session's current account
  std::map<std::string, StopLook> looks;  // by stop id
};

class HeldStopKeeper {
 public:
  // A session of `broker` starts: opens the journal at `db_path` and holds
  // its active stops of that broker (replacing whatever was held). On an
  // error nothing is held and stops added later are kept in memory only.
  Status open(const std::filesystem::path& db_path, const std::string& broker) EXCLUDES(mu_);
  // The session ended: nothing is held any more; the journal keeps them.
  void close() EXCLUDES(mu_);

  // Holds a new stop (its id must be new), written first.
  void add(HeldStop stop) EXCLUDES(mu_);
  // The trader's cancel: Configuration error "No held stop {id}" for an id
  // not held or no longer active.
  Status cancel(const std::string& id) EXCLUDES(mu_);
  // Notes a take-profit order sent for the stop `id`. False when that stop
  // is no longer held (it fired or ended meanwhile): the caller cancels it.
  bool note_target(const std::string& id, const std::string& chain_id) EXCLUDES(mu_);

  // Takes `view` of the active stops (nothing: no state to look at), then
  // runs the rule over each stop of the view's account with its look, and
  // writes the changed ones. Answers the work for the stops whose steps ask
  // for orders, and sets `changed` when any record changed.
  using Viewer = std::function<std::optional<StateView>(const std::vector<HeldStop>& active)>;
  std::vector<StopWork> step_all(const Viewer& view, bool& changed) EXCLUDES(mu_);

  // The active stops, in the order they were added.
  std::vector<HeldStop> active() const EXCLUDES(mu_);
  // Cheap: whether any stop is active (a look has nothing to do otherwise).
  bool any_active() const { return active_count_.load() > 0; }

 private:
  void save(const HeldStop& stop) REQUIRES(mu_);
  void recount() REQUIRES(mu_);

  mutable Mutex mu_;
  std::unique_ptr<HeldStopJournal> journal_ GUARDED_BY(mu_);
  std::vector<HeldStop> stops_ GUARDED_BY(mu_);  // active ones; ended ones leave
  std::atomic<std::size_t> active_count_{0};      // stops_.size(), readable without the lock
};

// A fresh id for a held stop: "hs-{epoch ms}-{n}".
std::string new_held_stop_id(std::int64_t epoch_ms);

}  // namespace orvane::gui
