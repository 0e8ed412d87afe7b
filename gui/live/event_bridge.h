// The event bridge: one long-running job per connection that starts the
// connector's streaming side and moves every BrokerEvent into the state,
// telling the page what changed.
//
// For each event: orders go to the order logger, short-locate news goes to
// the page as its own event, the event is applied to the state under the
// `state` lock, and when apply answers true what it changed goes to the page
// as "state-changes" (taken and handed to the emitter under the `state`
// lock; the page's copy of the state follows from these sets alone, see
// core/state_changes.h). Events already waiting in the channel (up to a
// limit, named in gui/bridge_api.h) are applied before the set is taken, so a burst costs one set instead of
// one per event; every order version is still in it. When the applied
// events held account figures, the daily loss lock is looked at again
// (gui/day_lock_hook.h), outside the state lock, so a loss that
// crosses the limit reaches the page as "risk-status" at once; that event
// goes out only when the lock engages or lifts. An applied batch is also
// shown to the stops this window holds (gui/held_stop_watch.h), which may
// send their exits. The bridge waits at
// most env->bridge_wait (5 seconds) for an event before it looks at its
// session's stop token; an event that arrives after the stop is requested
// is dropped unapplied. The token is also checked under the `state` lock
// before each apply, so a stop requested before a next session's state is
// stored keeps this bridge's events out of that state. It ends when
// start() fails (silently), when the stream's channel is disconnected, or
// when its stop is found requested.
#pragma once

#include <memory>
#include <stop_token>

#include "core/broker.h"
#include "gui/shell_context.h"

namespace orvane::gui {

// Runs the bridge on the calling thread until it ends. The streaming
// thread is detached, never joined. Without a stop token it ends only with
// its stream.
void run_event_bridge(ShellContext ctx, std::unique_ptr<BrokerStreamer> streamer, std::stop_token stop = {});

// Starts run_event_bridge as a job on the blocking pool and returns at once;
// nobody waits for its end. False when the job could not be queued.
bool start_event_bridge(ShellContext ctx, std::unique_ptr<BrokerStreamer> streamer, std::stop_token stop);

}  // namespace orvane::gui
