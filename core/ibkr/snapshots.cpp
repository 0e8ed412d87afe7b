/*
 * Each fetch opens a subscription on the shared client, reads updates until one holds something
 * other than the wanted rows (the end marker), closes it and converts what it gathered. Positions
 * and open orders are given up whole when that marker does not come, so a part is not taken for
 * the full list; the account summary keeps the figures it got. The close() calls matter beyond
 * tidiness: the client lets one positions and one open-orders request run at a time, and the next
 * caller waits for the close.
 */
#include "core/ibkr/snapshots.h"

#include <cmath>
#include <variant>

#include "core/base/log.h"
#include "core/ibkr/conversions.h"
#include "core/ibkr/tws/fields.h"

namespace orvane::ibkr {

const char* const kAccountSummaryTags =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
    "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
    "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
    "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,"
    "LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";

std::optional<AccountMetrics> fetch_account_summary(tws::TwsClient& client, const std::string& account) {
  auto sub = client.account_summary("All", kAccountSummaryTags);
  if (!sub) return std::nullopt;
  std::map<std::string, double> values;
  while (auto update = sub->next()) {
    const auto* item = std::get_if<tws::AccountSummaryItem>(&*update);
    if (!item) break;  // the end of the snapshot
    if (item->account != account) continue;
    const auto value = tws::parse_double(item->value);
    // A row with text for a value is passed over, and isfinite keeps an infinity or NaN out of the
    // metrics.
    if (value && std::isfinite(*value)) values[item->tag] = *value;
  }
  sub->close();  // cancels: the gateway would re-send it every few minutes
  if (values.empty()) return std::nullopt;
  return metrics_from_summary(values);
}

std::vector<Position> fetch_positions(tws::TwsClient& client, const std::string& account) {
  auto sub = client.positions();
  if (!sub) {
    log::line("[ibkr] failed to fetch positions: " + sub.error().text());
    return {};
  }
  std::vector<Position> positions;
  // Only the end marker sets this. If next() answers nothing first, because of a timeout or a lost
  // connection, the loop ends with it still false.
  bool complete = false;
  while (auto update = sub->next()) {
    const auto* report = std::get_if<tws::PositionReport>(&*update);
    if (!report) {
      complete = true;
      break;
    }
    if (report->account == account && report->position != 0) positions.push_back(position_from_ibkr(*report));
  }
  const auto error = sub->error();
  sub->close();
  if (!complete) {
    log::line("[ibkr] failed to fetch positions: " + error.value_or("the answer ended early"));
    return {};
  }
  return positions;
}

std::vector<Order> fetch_open_orders(tws::TwsClient& client, OrderSightings& sightings) {
  auto sub = client.all_open_orders();
  if (!sub) {
    log::line("[ibkr] failed to fetch open orders: " + sub.error().text());
    return {};
  }
  // The time is taken once, before reading, so orders first seen in this snapshot share one
  // sighting time.
  OpenOrderSnapshot snapshot(sightings, now_epoch_ms());
  bool complete = false;
  while (auto update = sub->next()) {
    if (const auto* status = std::get_if<tws::OrderStatus>(&*update)) {
      snapshot.add(*status);
    } else if (const auto* report = std::get_if<tws::OpenOrder>(&*update)) {
      snapshot.add(*report);
    } else {
      complete = true;
      break;
    }
  }
  const auto error = sub->error();
  sub->close();
  if (!complete) {
    log::line("[ibkr] failed to fetch open orders: " + error.value_or("the answer ended early"));
    return {};
  }
  return snapshot.take();
}

void OpenOrderSnapshot::add(const tws::OrderStatus& status) {
  // A later status for the same key replaces the earlier one. The key takes both ids because
  // orders entered in TWS share order id 0.
  latest_status_[order_key(status.order_id, status.perm_id)] = status;
}

// Converts and appends at once, so list order is arrival order, and an order reported twice is
// listed twice.
void OpenOrderSnapshot::add(const tws::OpenOrder& report) {
  const std::string key = order_key(report.order.order_id, report.order.perm_id);
  const auto it = latest_status_.find(key);
  const OrderSeen seen = sightings_ ? sightings_->seen(key, now_ms_) : OrderSeen{};
  orders_.push_back(order_from_ibkr(
      report, it == latest_status_.end() ? std::nullopt : std::optional<tws::OrderStatus>(it->second), seen));
}

}  // namespace orvane::ibkr
