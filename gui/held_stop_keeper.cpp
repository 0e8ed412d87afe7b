/*
 * Holds the active stops in memory and mirrors their changes to the journal, all under one mutex.
 * A look goes through step_all, which shows the stops to the caller's view, runs the rule on each
 * one of the view's account, saves those that changed and returns copies of those that need
 * orders. Stops that end are saved with their last phase before they leave the vector, and an
 * atomic count lets callers skip looks without locking.
 */
#include "gui/held_stop_keeper.h"

#include <algorithm>

#include "core/base/log.h"

namespace orvane::gui {

Status HeldStopKeeper::open(const std::filesystem::path& db_path, const std::string& broker) {
  // Opened before the lock is taken, so slow file work does not hold up a look. The previous
  // session's stops are dropped even when this fails.
  Result<std::unique_ptr<HeldStopJournal>> journal = HeldStopJournal::open(db_path);
  MutexLock lock(mu_);
  stops_.clear();
  journal_.reset();
  if (!journal) {
    recount();
    return journal.error();
  }
  journal_ = std::move(journal).value();
  Result<std::vector<HeldStop>> loaded = journal_->load_active(broker);
  if (!loaded) {
    recount();
    return Error::io("Failed to read held stops: " + loaded.error().text());
  }
  stops_ = std::move(loaded).value();
  recount();
  return {};
}

void HeldStopKeeper::close() {
  MutexLock lock(mu_);
  stops_.clear();
  journal_.reset();
  recount();
}

void HeldStopKeeper::add(HeldStop stop) {
  MutexLock lock(mu_);
  // Must come before the push, which moves the record away.
  save(stop);
  stops_.push_back(std::move(stop));
  recount();
}

Status HeldStopKeeper::cancel(const std::string& id) {
  MutexLock lock(mu_);
  auto it = std::find_if(stops_.begin(), stops_.end(), [&](const HeldStop& s) { return s.id == id; });
  if (it == stops_.end()) return Error::configuration("No held stop " + id);
  it->phase = HeldStopPhase::Cancelled;
  it->reason = "cancelled by the trader";
  save(*it);
  stops_.erase(it);
  recount();
  return {};
}

bool HeldStopKeeper::note_target(const std::string& id, const std::string& chain_id) {
  // The lock orders this against step_all: either the id is recorded before a look ends the stop,
  // and that look's copy lists it for cancelling, or the stop is gone and the caller gets false.
  MutexLock lock(mu_);
  for (HeldStop& stop : stops_) {
    if (stop.id != id) continue;
    stop.target_chain_ids.push_back(chain_id);
    save(stop);
    return true;
  }
  return false;
}

std::vector<StopWork> HeldStopKeeper::step_all(const Viewer& view, bool& changed) {
  std::vector<StopWork> work;
  MutexLock lock(mu_);
  if (stops_.empty()) return work;
  std::optional<StateView> seen = view(stops_);
  if (!seen) return work;
  for (HeldStop& stop : stops_) {
    // A stop acts only while its account is the session's: orders go to
    // the current account, and the state shows only its positions.
    if (stop.account != seen->account) continue;
    auto look = seen->looks.find(stop.id);
    StopSteps steps = step(stop, look == seen->looks.end() ? StopLook{} : look->second);
    if (!steps.changed) continue;
    changed = true;
    save(stop);
    if (steps.target_quantity > 0 || steps.close_quantity || steps.cancel_targets) work.push_back({stop, steps});
  }
  // Left until after the loop, because erasing inside it would break the iteration; the work holds
  // its own copies.
  std::erase_if(stops_, [](const HeldStop& s) { return !s.active(); });
  recount();
  return work;
}

std::vector<HeldStop> HeldStopKeeper::active() const {
  MutexLock lock(mu_);
  return stops_;
}

void HeldStopKeeper::save(const HeldStop& stop) {
  if (!journal_) return;
  if (Status saved = journal_->save(stop); !saved) {
    log::line("[held-stop] journal not written for " + stop.id + ": " + saved.error().text());
  }
}

// Needed after each change to the size of stops_, or any_active() would answer from a stale count.
void HeldStopKeeper::recount() { active_count_.store(stops_.size()); }

std::string new_held_stop_id(std::int64_t epoch_ms) {
  static std::atomic<std::uint64_t> next{1};
  // The counter keeps two ids made in the same millisecond apart: 5000 gives "hs-5000-1", then
  // "hs-5000-2".
  return "hs-" + std::to_string(epoch_ms) + "-" + std::to_string(next.fetch_add(1));
}

}  // namespace orvane::gui
