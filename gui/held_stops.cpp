/*
 * Implements the rule that moves a stop from waiting to armed and then to fired or cancelled. One
 * step feeds the same record through the entry's fills, the position and the quote, in that order,
 * and collects the requested orders in StopSteps without sending them. The phase is checked again
 * between the parts, so a stop that ends in one is not touched by the next. The phase names and
 * the page's row are built here too.
 */
#include "gui/held_stops.h"

#include <cmath>
#include <cstdio>

namespace orvane::gui {

namespace {

struct PhaseName {
  HeldStopPhase phase;
  const char* text;
};
// Read in both directions. A phase without a row would be written as "waiting" and parsed back as
// Waiting.
constexpr PhaseName kPhases[] = {
    {HeldStopPhase::Waiting, "waiting"},
    {HeldStopPhase::Armed, "armed"},
    {HeldStopPhase::Fired, "fired"},
    {HeldStopPhase::Cancelled, "cancelled"},
};

// Rounds to whole cents: 191.204 becomes 19120.4, then 19120, then 191.20.
double cents(double v) { return std::round(v * 100.0) / 100.0; }

std::string price_text(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

bool buys(const HeldStop& stop) { return stop.entry_side == OrderSide::Buy; }

// Whether the entry can change no more.
bool entry_ended(const Order& entry) { return is_final(entry); }

// 1. The entry's fills.
void follow_entry(HeldStop& stop, const Order& entry, StopSteps& out) {
  const double filled = std::fabs(entry.filled_quantity.value_or(0.0));
  // Only growth counts, so seeing the same version of the entry again asks for no second
  // take-profit.
  if (filled > stop.filled) {
    if (!stop.stop_price) {
      std::optional<double> base = entry.average_price ? entry.average_price : entry.limit_price;
      // Returns before `filled` is recorded, so the same shares still count as new once a price
      // arrives.
      if (!base || !(*base > 0)) return;  // a later version brings the price
      const double sign = buys(stop) ? 1.0 : -1.0;
      // Set once; later fills at other prices do not move it. A buy filled at 191.70 with offsets
      // 0.50 and 1.00 gets stop 191.20 and target 192.70; a sell gets 192.20 and 190.70.
      stop.stop_price = cents(*base - sign * stop.stop_offset);
      if (stop.target_offset) stop.target_price = cents(*base + sign * *stop.target_offset);
      stop.phase = HeldStopPhase::Armed;
    }
    // Taken before `filled` is overwritten: fills of 40 and then 100 ask for 40 and then 60
    // shares.
    if (stop.target_price) out.target_quantity = filled - stop.filled;
    stop.filled = filled;
    out.changed = true;
  }
  // An entry that ends after a partial fill does not come here; its stop stays armed for the
  // shares it got.
  if (stop.phase == HeldStopPhase::Waiting && stop.filled == 0 && entry_ended(entry)) {
    stop.phase = HeldStopPhase::Cancelled;
    stop.reason = "entry ended without a fill";
    out.changed = true;
  }
}

// 2. The position.
void follow_position(HeldStop& stop, const std::optional<double>& position, StopSteps& out) {
  const double held = position.value_or(0.0);
  const bool in_direction = buys(stop) ? held > 0 : held < 0;
  if (in_direction) {
    if (!stop.position_seen) {
      stop.position_seen = true;
      out.changed = true;
    }
    return;
  }
  if (!stop.position_seen) return;  // the fill may be reported before the position
  stop.phase = HeldStopPhase::Cancelled;
  stop.reason = "position closed";
  out.cancel_targets = !stop.target_chain_ids.empty();
  out.changed = true;
}

// 3. The quote.
void watch_quote(HeldStop& stop, const StopLook& look, StopSteps& out) {
  if (!look.quote || !stop.stop_price) return;
  const std::optional<double>& side = buys(stop) ? look.quote->bid : look.quote->ask;
  // A missing or zero side is no price. Without this check a bid of 0 would fire every long stop.
  if (!side || !(*side > 0)) return;
  // With a long stop at 191.20, a bid of 191.20 fires and 191.21 does not.
  const bool crossed = buys(stop) ? *side <= *stop.stop_price : *side >= *stop.stop_price;
  if (!crossed) return;
  double quantity = stop.filled;
  // Keeps the close from exceeding what is left: 100 filled with 60 still held closes 60. With no
  // position shown yet, the whole fill is closed.
  if (look.position && *look.position != 0) quantity = std::min(quantity, std::fabs(*look.position));
  stop.phase = HeldStopPhase::Fired;
  stop.reason = (buys(stop) ? "bid " : "ask ") + price_text(*side) + " reached the stop";
  out.close_quantity = quantity;
  out.cancel_targets = !stop.target_chain_ids.empty();
  out.target_quantity = 0;  // no take-profit for shares being closed
  out.changed = true;
}

}  // namespace

const char* phase_text(HeldStopPhase phase) {
  for (const PhaseName& p : kPhases) {
    if (p.phase == phase) return p.text;
  }
  return "waiting";
}

std::optional<HeldStopPhase> parse_phase(std::string_view text) {
  for (const PhaseName& p : kPhases) {
    if (text == p.text) return p.phase;
  }
  return std::nullopt;
}

StopSteps step(HeldStop& stop, const StopLook& look) {
  StopSteps out;
  if (!stop.active()) return out;
  if (look.entry) follow_entry(stop, *look.entry, out);
  // The first fill can arm the stop just above, so a single look may arm it and fire it.
  if (stop.phase != HeldStopPhase::Armed) return out;
  follow_position(stop, look.position, out);
  if (stop.phase != HeldStopPhase::Armed) return out;
  watch_quote(stop, look, out);
  return out;
}

Json held_stop_json(const HeldStop& stop) {
  auto price = [](const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); };
  Json j = Json::object();
  j["id"] = stop.id;
  j["account"] = stop.account;
  j["symbol"] = stop.symbol;
  j["side"] = std::string(side_text(stop.exit_side()));
  j["quantity"] = stop.filled;
  j["stopPrice"] = price(stop.stop_price);
  j["targetPrice"] = price(stop.target_price);
  j["stopOffset"] = stop.stop_offset;
  j["targetOffset"] = price(stop.target_offset);
  j["phase"] = phase_text(stop.phase);
  j["entryChainId"] = stop.entry_chain_id;
  if (stop.stop_price) {
    j["text"] = "stop " + price_text(*stop.stop_price) + " held by this window";
  } else {
    j["text"] = "stop " + price_text(stop.stop_offset) + (buys(stop) ? " below" : " above") +
                " the fill, held by this window";
  }
  return j;
}

}  // namespace orvane::gui
