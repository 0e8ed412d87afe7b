// The gateway's bars and tick-by-tick data: reqHistoricalData (today's
// one-minute trade bars, kept up to date from the simulated trades),
// cancelHistoricalData, reqTickByTickData (trades, quotes or midpoints as
// the stream makes them) and cancelTickByTickData, with the refusals a
// login without data or allowance gets and, under the pacing limit, the
// gateway's historical limits.
#include <algorithm>
#include <cctype>

#include "core/base/log.h"
#include "tools/ibgw-sim/gateway.h"
#include "tools/ibgw-sim/messages.h"
#include "tools/ibgw-sim/versions.h"

namespace ibsim {

namespace {

using wire::Cursor;
using wire::Message;

constexpr const char* kNoPermissions =
    "Historical Market Data Service error message:No market data permissions for NASDAQ STK";
constexpr const char* kPacingViolation =
    "Historical Market Data Service error message:Historical data request pacing violation";
constexpr const char* kNoTickByTick = "Max number of tick-by-tick requests has been reached.";
constexpr const char* kTickByTickNeedsLive =
    "Requested market data requires additional subscription for API. See link in 'Market Data Connections' dialog "
    "for more details.";

// The gateway's historical limits (Options::pacing_limit).
constexpr auto kIdenticalGap = std::chrono::seconds(15);
// Both this window and the 15-second one are tested with a strict "later than", so a request
// exactly two seconds old no longer counts against its contract.
constexpr auto kContractWindow = std::chrono::seconds(2);
constexpr std::size_t kPerContract = 5;
constexpr auto kHistoryWindow = std::chrono::minutes(10);
constexpr std::size_t kPerWindow = 60;
// Compared with the size of Conn::bars, which holds only requests kept up to date; a request
// answered once never takes one of these places.
constexpr std::size_t kMaxOpenBars = 50;

// Bar updates follow each other this irregularly.
constexpr int kMinUpdateGapMs = 300;
// Both ends are included in the draw, so a gap of exactly 300 or 1500 ms can occur.
constexpr int kMaxUpdateGapMs = 1500;

std::int64_t epoch_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// std::toupper is undefined for a negative char, hence the cast to unsigned char before the call.
std::string upper(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

void log_line(const std::string& text) { orvane::log::line("[ibgw-sim] " + text); }

// Each field is followed by a separator, so "ab","c" and "a","bc" give different keys. `to` is
// exclusive and is cut off at the end of the message.
std::string joined(const Message& fields, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < fields.size(); ++i) out += fields[i] + '\x1f';
  return out;
}

// Names match by exact case. The numbers decide which events reach a request: on_trade serves 1
// and 2, on_quote_side serves 3 and 4, and 0 makes the request handler refuse the name.
int tick_by_tick_type(const std::string& name) {
  if (name == "Last") return 1;
  if (name == "AllLast") return 2;
  if (name == "BidAsk") return 3;
  if (name == "MidPoint") return 4;
  return 0;
}

}  // namespace

// Bars, prints and quote tickers are kept in separate maps but share one id space here, so a new
// bars or prints request cannot take an id that any of the three still holds.
bool Gateway::id_in_use(const Conn& c, int req_id) {
  return c.tickers.count(req_id) > 0 || c.bars.count(req_id) > 0 || c.prints.count(req_id) > 0;
}

Clock::duration Gateway::next_update_gap() {
  std::uniform_int_distribution<int> gap(kMinUpdateGapMs, kMaxUpdateGapMs);
  return std::chrono::milliseconds(gap(update_rng_));
}

// Returns the broken limit as log text, or nullopt after entering the request in the connection's
// history. Old entries are dropped first, so the size test below sees only the last ten minutes.
// Example: with five different requests for a contract accepted at 0.0 to 1.0 s, another at 1.5 s
// is refused; at 2.0 s the one from 0.0 s has left the window and a new one passes.
std::optional<std::string> Gateway::history_pacing(Conn& c, const std::string& contract, const std::string& identity,
                                                   Clock::time_point now) const {
  // Entries are appended in time order, so the oldest is at the front and dropping can stop at the
  // first one still inside the window.
  auto& recent = c.history_requests;
  while (!recent.empty() && recent.front().at <= now - kHistoryWindow) recent.pop_front();
  std::size_t for_contract = 0;
  for (const auto& r : recent) {
    if (r.identity == identity && r.at > now - kIdenticalGap) return "an identical request within 15 seconds";
    if (r.contract == contract && r.at > now - kContractWindow) ++for_contract;
  }
  // The count covers earlier requests only, so five found means the present one would be the
  // sixth. The two limits below work the same way.
  if (for_contract >= kPerContract) return "a sixth request for one contract within 2 seconds";
  if (recent.size() >= kPerWindow) return "a 61st request within 10 minutes";
  if (c.bars.size() >= kMaxOpenBars) return "a 51st open request";
  // Reached only when no limit was broken: a refused request is not entered and does not prolong
  // the client's wait.
  recent.push_back({now, contract, identity});
  return std::nullopt;
}

// Reads the whole message before judging it, then refuses in a fixed order, so a request with
// several problems gets the first matching error. Only a request that passes everything is
// answered with bars, and only one that asked for updates leaves an entry in Conn::bars for
// on_trade and send_bar_updates to work on.
void Gateway::on_req_historical_data(ConnId id, Conn& c, const Message& fields, Clock::time_point now) {
  Cursor cur(fields);
  if (c.sv < ver::kSyntRealtimeBars) cur.integer();  // version
  // The request id is the next field, and the +1 leaves it out of both pacing keys. The same
  // question asked again under a new id therefore still counts as identical.
  const std::size_t contract_from = cur.position() + 1;
  int req_id = static_cast<int>(cur.integer());
  const RequestedContract asked_for = read_contract(cur);
  const std::size_t contract_to = cur.position();
  cur.boolean();  // includeExpired
  std::string end = cur.str();
  std::string bar_size = cur.str();
  cur.str();  // durationStr: every request is answered with the day so far
  bool rth = cur.boolean();
  std::string what = cur.str();
  std::int64_t format_date = cur.integer();
  if (upper(asked_for.sec_type) == "BAG") {
    // The count is checked before the multiplication and cast, since a negative value would turn
    // into a huge unsigned skip. Three legs skip 12 fields.
    std::int64_t legs = cur.integer();
    if (legs < 0 || legs > 64) cur.fail("combo leg count " + std::to_string(legs));
    else cur.skip(static_cast<std::size_t>(4 * legs));
  }
  // The && also guards the read: an older client's message has no such field here, so the cursor
  // must not move, and its request is answered once.
  bool keep = c.sv >= ver::kSyntRealtimeBars && cur.boolean();
  cur.str();  // chartOptions
  cur.expect_end();
  // Tested only while the cursor is still good, so a format complaint is not raised on top of an
  // earlier read failure.
  if (cur.ok() && format_date != 1 && format_date != 2) cur.fail("formatDate " + std::to_string(format_date));
  if (!cur.ok()) return malformed(id, c, "reqHistoricalData", cur, req_id);
  record(c, 20, "reqHistoricalData", fields);
  const std::string who = "client " + std::to_string(c.client_id) + " ";
  const std::string asked = "asked for bars of " + asked_for.symbol + " on request " + std::to_string(req_id);
  auto answered = [&](int code, const std::string& text) { refuse(id, c, req_id, asked, code, text); };

  if (id_in_use(c, req_id)) return answered(322, "Error processing request.-'bW' : cause - Duplicate ticker id");
  const ContractSpec* contract = find_for(asked_for.con_id, asked_for.symbol, asked_for.sec_type, asked_for.currency);
  if (!contract) return answered(200, "No security definition has been found for the request");
  const Access access = access_for(c, contract->symbol);
  // Delayed access is enough for bars, unlike tick-by-tick data, which needs live access.
  if (options_.market_data.no_history || access == Access::None || access == Access::NotSubscribed) {
    return answered(162, kNoPermissions);
  }
  if (bar_size != "1 min") {
    return answered(321, "Error validating request.-'bP' : cause - Historical data bar size setting is invalid: " +
                             bar_size);
  }
  if (upper(what) != "TRADES") {
    return answered(321, "Error validating request.-'bP' : cause - Only TRADES bars are simulated: " + what);
  }
  if (keep && !end.empty()) {
    return answered(321, "Error validating request.-'bP' : cause - End date not supported with live updates");
  }
  // This check comes last because passing it enters the request in the history; a request refused
  // above uses up no allowance.
  if (options_.pacing_limit) {
    const std::string contract_key = joined(fields, contract_from, contract_to);
    const std::string identity = joined(fields, contract_from, fields.size());
    if (auto broken = history_pacing(c, contract_key, identity, now)) {
      log_line(who + "broke the historical limits: " + *broken);
      return answered(162, kPacingViolation);
    }
  }

  // Wall-clock seconds place bars within the day, while `now` serves the pacing windows and update
  // gaps.
  const std::int64_t now_s = epoch_s();
  // The reference points into bars_, so the wanted bars are copied out below. The current last
  // price matters only if this call has to build the day.
  const std::vector<SimBar>& day = bars_.day(*contract, market_.quote(*contract, now_s).last, now_s);
  std::vector<SimBar> answer;
  for (const SimBar& b : day) {
    if (!rth || regular_hours(b.start_s)) answer.push_back(b);
  }
  const int format = static_cast<int>(format_date);
  // The stated range runs from the session start to now even when the regular-hours filter has
  // removed bars from the answer.
  send(id, msg::historical_data(c.sv, req_id, new_york::text(session_start(now_s)), new_york::text(now_s), answer,
                                format));
  // No entry is kept, so the id is free again at once.
  if (!keep) {
    log_line(who + "took bars of " + contract->symbol + " on request " + std::to_string(req_id));
    return;
  }
  // `pending` starts empty: nothing more is sent until a trade changes a bar and the first gap has
  // passed.
  BarsSub sub;
  sub.symbol = contract->symbol;
  sub.format_date = format;
  sub.regular_hours_only = rth;
  sub.next_update = now + next_update_gap();
  c.bars[req_id] = sub;
  log_line(who + "bars " + contract->symbol + " on request " + std::to_string(req_id));
}

// Erases from Conn::bars only, so an id that belongs to a ticker or a prints request is left
// alone. The lambda reports whether there was anything to erase.
void Gateway::on_cancel_historical_data(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  cancel(id, c, fields,
         {25, "cancelHistoricalData", true, "bars", {{366, "No historical data query found for ticker id:"}}},
         [&](int req_id) { return c.bars.erase(req_id) > 0; });
}

void Gateway::on_req_tick_by_tick(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  // The fields of such a request are recorded as they came, without being parsed.
  if (c.sv < ver::kTickByTick) {
    record(c, 97, "unsupported", fields);
    return;
  }
  Cursor cur(fields);
  int req_id = static_cast<int>(cur.integer());
  const RequestedContract asked_for = read_contract(cur);
  std::string type_name = cur.str();
  if (c.sv >= ver::kTickByTickIgnoreSize) {
    cur.integer();  // numberOfTicks: the stream starts now either way
    cur.boolean();  // ignoreSize
  }
  cur.expect_end();
  if (!cur.ok()) return malformed(id, c, "reqTickByTickData", cur, req_id);
  record(c, 97, "reqTickByTickData", fields);
  const std::string asked = "asked for prints of " + asked_for.symbol + " on request " + std::to_string(req_id);
  auto answered = [&](int code, const std::string& text) { refuse(id, c, req_id, asked, code, text); };

  if (id_in_use(c, req_id)) return answered(322, "Error processing request.-'bW' : cause - Duplicate ticker id");
  const ContractSpec* contract = find_for(asked_for.con_id, asked_for.symbol, asked_for.sec_type, asked_for.currency);
  if (!contract) return answered(200, "No security definition has been found for the request");
  const int type = tick_by_tick_type(type_name);
  // Checked after the contract lookup, so a request with both an unknown contract and a bad type
  // name gets error 200.
  if (type == 0) return answered(10189, "Failed to request tick-by-tick data:Invalid tick type " + type_name);
  if (options_.market_data.no_tick_by_tick) return answered(10190, kNoTickByTick);
  if (access_for(c, contract->symbol) != Access::Live) return answered(10089, kTickByTickNeedsLive);
  c.prints[req_id] = {contract->symbol, type, type_name};
  log_line("client " + std::to_string(c.client_id) + " prints " + contract->symbol + " on request " +
           std::to_string(req_id) + " (" + type_name + ")");
}

void Gateway::on_cancel_tick_by_tick(ConnId id, Conn& c, const Message& fields, Clock::time_point) {
  cancel(id, c, fields, {98, "cancelTickByTickData", false, "prints", std::nullopt},
         [&](int req_id) { return c.prints.erase(req_id) > 0; });
}

// Enters the trade into the shared bars once, then passes the result to each connection. `bar` is
// null when nobody has asked for the symbol's bars yet; prints are still sent then. Bars are only
// marked as pending here and normally go out through send_bar_updates.
void Gateway::on_trade(const ContractSpec& contract, const Quote& q, Clock::time_point now) {
  const std::int64_t now_s = epoch_s();
  const SimBar* bar = bars_.trade(contract.symbol, q.last, q.last_size, now_s);
  for (auto& [id, c] : conns_) {
    if (bar) {
      for (auto& [req_id, sub] : c.bars) {
        if (sub.symbol != contract.symbol || (sub.regular_hours_only && !regular_hours(bar->start_s))) continue;
        // The finished bar's last state goes before the next bar starts.
        if (sub.pending && sub.pending->start_s != bar->start_s) {
          // Sent without waiting for next_update, because `pending` holds one bar and would be
          // overwritten. If the 10:00 bar is unsent when the first 10:01 trade arrives, it goes
          // out now and the 10:01 bar waits a fresh gap.
          send(id, msg::historical_data_update(req_id, *sub.pending, sub.format_date));
          sub.next_update = now + next_update_gap();
        }
        // The bar already accumulates its minute, so replacing an unsent copy loses nothing:
        // several trades within one gap become one update.
        sub.pending = *bar;
      }
    }
    for (const auto& [req_id, sub] : c.prints) {
      if (sub.symbol != contract.symbol || (sub.tick_type != 1 && sub.tick_type != 2)) continue;
      send(id, msg::tick_by_tick_trade(req_id, sub.tick_type, now_s, Market::dollars(q.last), q.last_size,
                                       contract.primary_exchange));
    }
  }
}

// Called for bid and ask ticks, while trades go to on_trade. A quote missing either side is
// dropped, since neither message makes sense with half a quote.
void Gateway::on_quote_side(const ContractSpec& contract, const Quote& q) {
  if (q.bid <= 0 || q.ask <= 0) return;
  const std::int64_t now_s = epoch_s();
  for (const auto& [id, c] : conns_) {
    for (const auto& [req_id, sub] : c.prints) {
      if (sub.symbol != contract.symbol) continue;
      if (sub.tick_type == 3) {
        send(id, msg::tick_by_tick_bid_ask(req_id, now_s, Market::dollars(q.bid), Market::dollars(q.ask), q.bid_size,
                                           q.ask_size));
      } else if (sub.tick_type == 4) {
        // The sum is converted before halving so that half cents survive: 10001 and 10002 cents
        // give 200.03 / 2 = 100.015 dollars.
        send(id, msg::tick_by_tick_mid_point(req_id, now_s, Market::dollars(q.bid + q.ask) / 2.0));
      }
    }
  }
}

// Sends at most one update per request and call. A request without a pending bar keeps its old due
// time, so after a quiet spell the next trade's bar goes out on the first call that follows it.
void Gateway::send_bar_updates(Clock::time_point now) {
  for (auto& [id, c] : conns_) {
    for (auto& [req_id, sub] : c.bars) {
      if (!sub.pending || sub.next_update > now) continue;
      send(id, msg::historical_data_update(req_id, *sub.pending, sub.format_date));
      sub.pending.reset();
      // Counted from the actual send and not from the missed due time, so a late call does not
      // lead to a run of quick updates.
      sub.next_update = now + next_update_gap();
    }
  }
}

}  // namespace ibsim
