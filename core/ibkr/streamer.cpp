/*
 * Four threads carry the session's sources to one event channel. start() gives each its own feed,
 * a share of the handle and a sending end; order reports pass through OrderTracker, which joins
 * the separate reports on an order, while market data is offered to the bar feed first and then to
 * the quote book. The thread bodies move feed and handle into an inner block, so these are
 * released before the sending end, and the receiver cannot see the channel end while a thread
 * still holds the session.
 */
#include "core/ibkr/streamer.h"

#include <map>
#include <thread>
#include <variant>

#include "core/base/log.h"
#include "core/ibkr/conversions.h"
#include "core/ibkr/snapshots.h"
#include "core/ibkr/tws/router.h"

namespace orvane::ibkr {

namespace {

// One report in: the order event to send, if the report completes one.
// An execution sends nothing: its time goes with the status report the
// gateway sends after it.
class OrderTracker {
 public:
  // The sightings belong to the handle and must outlive the tracker. The maps have no lock: one
  // thread uses a tracker.
  explicit OrderTracker(OrderSightings& sightings) : sightings_(sightings) {}

  // A status alone lacks the rest of the order, so one that comes before its open-order report is
  // only stored. Example: status for key K sends nothing, the open order for K is sent with that
  // status, and the next status for K sends the order again.
  std::optional<Order> on_status(const tws::OrderStatus& status) {
    const std::string key = order_key(status.order_id, status.perm_id);
    statuses_[key] = status;
    const auto it = open_orders_.find(key);
    if (it == open_orders_.end()) return std::nullopt;
    return order(key, it->second);
  }

  Order on_open_order(const tws::OpenOrder& report) {
    const std::string key = order_key(report.order.order_id, report.order.perm_id);
    open_orders_[key] = report;
    return order(key, report);
  }

  // The gateway's last error for one of this session's orders is the
  // reason a refused order carries; an order already shown as refused is
  // sent again with it. Notices, warnings (399), the cancel confirmation
  // (202) and errors for ids never seen change nothing.
  std::optional<Order> on_error(const tws::ErrorNotice& notice) {
    if (notice.id <= 0 || tws::is_informational(notice.code) || notice.code == 202 || notice.code == 399 ||
        notice.message.empty()) {
      return std::nullopt;
    }
    // A notice carries an order id but no perm id, so the key cannot be built and the reports are
    // searched instead.
    for (const auto& [key, report] : open_orders_) {
      if (report.order.order_id != notice.id) continue;
      // Kept even when the order is not refused yet. If the error comes first, nothing is sent
      // now, and the later status that turns the order to REJECTED picks the text up in order().
      reasons_[key] = notice.message;
      Order shown = order(key, report);
      if (shown.status == std::optional<std::string>("REJECTED")) return shown;
      return std::nullopt;
    }
    return std::nullopt;
  }

  void on_execution(const tws::Execution& execution) {
    // Stamped with the local time of arrival, not with a time from the execution.
    sightings_.executed(order_key(execution.order_id, execution.perm_id), now_epoch_ms());
  }

 private:
  // Joins the latest status, the sighting times and the reason for one key. Callers store their
  // new report first, or the order would go out with the old one.
  Order order(const std::string& key, const tws::OpenOrder& report) {
    const auto status = statuses_.find(key);
    Order out = order_from_ibkr(report,
                                status == statuses_.end() ? std::nullopt
                                                          : std::optional<tws::OrderStatus>(status->second),
                                sightings_.seen(key, now_epoch_ms()));
    const auto reason = reasons_.find(key);
    // An error on an order that is not refused stays hidden here, so a working order never shows a
    // reject reason.
    if (reason != reasons_.end() && out.status == std::optional<std::string>("REJECTED")) {
      out.reject_reason = reason->second;
    }
    return out;
  }

  OrderSightings& sightings_;
  // By order key: orders entered in TWS share order id 0.
  std::map<std::string, tws::OpenOrder> open_orders_;
  std::map<std::string, tws::OrderStatus> statuses_;
  std::map<std::string, std::string> reasons_;
};

// Lays the live P&L over the summary, or over empty metrics when the summary failed. Example:
// daily 120, unrealized 80 and no realized value give day_net_pl 120, open_pl 80 and day_closed_pl
// 0. The two reset fields are cleared even if the summary filled them.
AccountMetrics metrics_from_pnl(std::optional<AccountMetrics> summary, const tws::PnlUpdate& update) {
  AccountMetrics m = summary.value_or(AccountMetrics{});
  m.open_pl = update.unrealized_pnl;
  m.day_closed_pl = update.realized_pnl.value_or(0.0);
  m.day_net_pl = update.daily_pnl;
  m.settled_funds.reset();
  m.day_open_pl.reset();
  return m;
}

void run_pnl_stream(std::shared_ptr<PnlFeed> pnl, std::shared_ptr<IbkrHandle> handle, EventSender sender) {
  {
    // Locals of this block die at its closing brace, while the parameter `sender` lives on past
    // it.
    auto held_pnl = std::move(pnl);
    auto held_handle = std::move(handle);
    while (auto reading = held_pnl->next()) {
      std::optional<AccountMetrics> summary;
      {
        auto client = held_handle->client();  // held for this one request only
        if (!client) break;
        // Uses the account of the reading, not the handle's current one, so a switch in between
        // cannot mix two accounts in one event.
        summary = fetch_account_summary(**client, reading->account);
      }
      AccountMetrics metrics = metrics_from_pnl(std::move(summary), reading->update);
      if (!sender.send(event::AccountMetrics{std::move(reading->account), std::move(metrics)})) break;
    }
    log::line("[ibkr] P&L stream thread exited");
  }
  // `sender` goes last, after the feed and the handle.
}

void run_order_stream(tws::Subscription<tws::OrderUpdate> updates, std::shared_ptr<IbkrHandle> handle,
                      EventSender sender, std::chrono::milliseconds idle_sleep) {
  {
    auto held_updates = std::move(updates);
    auto held_handle = std::move(handle);
    stream_order_updates(held_updates, *held_handle, sender, *held_handle->shutdown_flag(), idle_sleep);
    log::line("[ibkr] order stream thread exited");
  }
}

// Waits in short steps so that shutdown is noticed soon: with the defaults, 10 steps of 1000 ms
// make a ten-second wait that ends within about one second of the flag. The flag is read before
// each step, so one set during the last step is seen on the next call, and poll_steps must be at
// least 1 for it to be read at all.
bool sleep_unless_shutdown(const std::atomic<bool>& shutdown, const StreamTiming& timing) {
  for (int i = 0; i < timing.poll_steps; ++i) {
    if (shutdown.load()) return false;
    std::this_thread::sleep_for(timing.poll_step);
  }
  return true;
}

void run_position_poller(std::shared_ptr<IbkrHandle> handle, EventSender sender, StreamTiming timing) {
  {
    auto held_handle = std::move(handle);
    const auto& shutdown = *held_handle->shutdown_flag();
    // The wait comes first, so the first positions go out one full interval after the start.
    while (sleep_unless_shutdown(shutdown, timing)) {
      // Read once per round, so the request and the event name the same account even if a switch
      // happens during the fetch.
      const std::string account = held_handle->account_id();
      std::vector<Position> positions;
      {
        auto client = held_handle->client();  // held for this one request only
        if (!client) break;
        positions = fetch_positions(**client, account);
      }
      if (!sender.send(event::Positions{account, std::move(positions)})) break;
    }
    log::line("[ibkr] position polling thread exited");
  }
}

void run_quote_stream(tws::Subscription<tws::MarketDataUpdate> feed, std::shared_ptr<IbkrHandle> handle,
                      EventSender sender) {
  {
    auto held_feed = std::move(feed);
    auto held_handle = std::move(handle);
    const auto& book = held_handle->quote_book();
    const auto& charts = held_handle->bar_feed();
    // Stops at the first failed send and drops the remaining events; the false ends the thread.
    const auto send_all = [&](std::vector<BrokerEvent>& events) {
      for (auto& event : events) {
        if (!sender.send(std::move(event))) return false;
      }
      return true;
    };
    while (auto update = held_feed.next()) {
      const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch());
      auto chart = charts->on_update(*update);
      // A claimed update belongs to a chart request and must not reach the quote book. The handle
      // gets the result before its events are sent.
      if (chart.claimed) {
        held_handle->follow(chart);
        if (!send_all(chart.events)) break;
        continue;
      }
      // trade_print has to stay on the left of the &&: it keeps state per line and needs every
      // message that reaches the book, even for symbols whose prints come from elsewhere. Testing
      // prints_from_quotes first would leave gaps in that state.
      if (auto print = book->trade_print(*update, now.count()); print && charts->prints_from_quotes(print->symbol)) {
        if (!sender.send(event::TradePrinted{std::move(*print)})) break;
      }
      // The same tick may give both a trade print and a price update, so this runs whether or not
      // a print was sent.
      auto event = book->on_update(*update, now.count());
      if (event && !sender.send(std::move(*event))) break;
    }
    log::line("[ibkr] quote stream thread exited");
  }
}

}  // namespace

void stream_order_updates(tws::Subscription<tws::OrderUpdate>& updates, const IbkrHandle& handle,
                          const EventSender& sender, const std::atomic<bool>& shutdown,
                          std::chrono::milliseconds idle_sleep) {
  OrderTracker tracker(handle.order_sightings());
  while (!shutdown.load()) {
    tws::OrderUpdate update;
    if (updates.try_next(update) != tws::Poll::Item) {
      // An ended subscription (connection gone) also lands here: the
      // thread keeps to its rhythm until the flag or a failed send.
      std::this_thread::sleep_for(idle_sleep);
      continue;
    }
    // Read again for each update, so events after an account switch carry the new account.
    const std::string account = handle.account_id();
    std::optional<Order> order;
    if (const auto* status = std::get_if<tws::OrderStatus>(&update)) {
      order = tracker.on_status(*status);
    } else if (const auto* report = std::get_if<tws::OpenOrder>(&update)) {
      order = tracker.on_open_order(*report);
    } else if (const auto* execution = std::get_if<tws::Execution>(&update)) {
      tracker.on_execution(*execution);
    } else if (const auto* notice = std::get_if<tws::ErrorNotice>(&update)) {
      order = tracker.on_error(*notice);
    }
    // A commission report matches no branch above and an execution yields no order, so neither
    // sends anything.
    if (order && !sender.send(event::Orders{account, {std::move(*order)}})) return;
  }
}

IbkrStreamer::IbkrStreamer(tws::Subscription<tws::OrderUpdate> order_updates, std::shared_ptr<PnlFeed> pnl,
                           std::shared_ptr<IbkrHandle> handle, std::pair<EventSender, EventReceiver> channel,
                           StreamTiming timing, tws::Subscription<tws::MarketDataUpdate> quotes)
    : order_updates_(std::move(order_updates)),
      quotes_(std::move(quotes)),
      pnl_(std::move(pnl)),
      handle_(std::move(handle)),
      sender_(std::move(channel.first)),
      receiver_(std::move(channel.second)),
      timing_(timing) {}

// The first call moves the feeds, the handle and both channel ends out of the members, leaving
// nothing for a second call to run on. The flag has no lock, so calls must not overlap.
Result<EventStream> IbkrStreamer::start() {
  if (started_) return Error::configuration("IBKR streams already started");
  started_ = true;
  std::thread poller([updates = std::move(order_updates_), quotes = std::move(quotes_), pnl = std::move(pnl_),
                      handle = std::move(handle_), sender = std::move(sender_), timing = timing_]() mutable {
    // The detached threads own their arguments and do not depend on the poller staying alive.
    // `handle` and `sender` are copied for them here.
    std::thread(run_order_stream, std::move(updates), handle, sender, timing.order_idle_sleep).detach();
    std::thread(run_quote_stream, std::move(quotes), handle, sender).detach();
    std::thread(run_pnl_stream, std::move(pnl), handle, sender).detach();
    // Must come last: it blocks for the life of the poll and moves the handle and sender away, so
    // the poller thread keeps no extra sending end that would hold the channel open.
    run_position_poller(std::move(handle), std::move(sender), timing);
  });
  return EventStream{std::move(receiver_), std::move(poller)};
}

}  // namespace orvane::ibkr
