// A busy trading session for the benchmarks: one paper account with
// metrics, 500 instruments each with a price, 50 positions and as many
// orders as asked. The core and the bridge benchmarks measure the same state.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/state.h"

namespace orvane::bench {

// Keep this no smaller than kPositions, because position keys name instrument ids, and equal to
// kPrices, so that each instrument has a quote.
inline constexpr int kInstruments = 500;
inline constexpr int kPrices = 500;
inline constexpr int kPositions = 50;

inline std::string symbol_of(int i) { return "SYM" + std::to_string(i); }

// Everything derives from i, so equal counts build equal orders. Order 7 is a BUY LIMIT for SYM7
// at 100.32, version 3, WORKING; order 507 is on SYM7 again, since symbols wrap at kInstruments.
inline Order make_order(int i) {
  Order o;
  o.account = "ACC-1";
  o.order_id = std::to_string(900000000 + i);
  o.order_code = "OC" + std::to_string(i);
  o.version = 1 + i % 5;
  o.client_order_id = "c-" + std::to_string(i);
  o.action_code = "NEW";
  o.leg_count = 1;
  o.order_type = i % 2 ? "LIMIT" : "MARKET";
  o.instrument = symbol_of(i % kInstruments);
  // Status and final flag test the same remainder, so they agree: orders 0, 3 and 6 are COMPLETED
  // and final, 1 and 2 are WORKING and not.
  o.status = i % 3 ? "WORKING" : "COMPLETED";
  o.final_status = i % 3 == 0;
  o.side = i % 2 ? "BUY" : "SELL";
  o.tif = "DAY";
  // The single leg copies the order's instrument, so that field must be set before this line; its
  // price uses the same formula as limit_price below.
  o.legs = std::vector<OrderLeg>{
      OrderLeg{o.instrument, "OPENING", 100.25 + i * 0.01, 1.0, 100.0, 0.0, 100.0, std::nullopt}};
  o.issue_time = "2024-03-01T14:30:00Z";
  o.transaction_time = "2024-03-01T14:30:01Z";
  o.order_chain_id = std::to_string(800000000 + i);
  o.quantity = 100.0;
  o.limit_price = 100.25 + i * 0.01;
  o.filled_quantity = 0.0;
  o.remaining_quantity = 100.0;
  o.time_in_force = "DAY";
  return o;
}

inline Instrument make_instrument(int i) {
  Instrument ins;
  // Position keys in make_state repeat this 1000 + i numbering; change both together.
  ins.id = std::to_string(1000 + i);
  ins.symbol = symbol_of(i);
  ins.description = "Instrument number " + std::to_string(i);
  ins.instrument_type = "STOCK";
  ins.currency = "USD";
  ins.currency_precision = 2;
  ins.precision = 2;
  ins.pips_size = 0.01;
  ins.quantity_increment = 1.0;
  ins.quantity_precision = 0;
  ins.price_increment = 0.01;
  ins.lot_size = 1.0;
  ins.multiplier = 1.0;
  ins.open = true;
  ins.additional_fields = std::map<std::string, std::string>{{"borrowStatus", "ETB"}};
  return ins;
}

// Fills the state through the same apply() the benchmarks time, with fixed timestamps rather than
// the clock. With zero orders an empty list is still applied.
inline AppState make_state(int orders) {
  AppState s;
  s.mark_connected();
  Account a;
  a.id = "ACC-1";
  a.paper_money = true;
  a.currency = "USD";
  s.apply(event::Accounts{a, {a}});
  AccountMetrics m;
  m.equity = 100000.0;
  m.stock_buying_power = 400000.0;
  m.open_pl = -12.5;
  s.apply(event::AccountMetrics{"ACC-1", m});
  event::Instruments instruments;
  for (int i = 0; i < kInstruments; ++i) instruments.instruments.push_back(make_instrument(i));
  s.apply(std::move(instruments));
  for (int i = 0; i < kPrices; ++i) {
    s.apply(event::PriceUpdate{PriceQuote{symbol_of(i), 100.0 + i, 100.05 + i, 100.02 + i, 1709303400000}});
  }
  event::Positions positions{"ACC-1", {}};
  for (int i = 0; i < kPositions; ++i) {
    Position p;
    p.uid = "pos-" + std::to_string(i);
    p.account_id = "ACC-1";
    // Position 3 gets "1003", the id make_instrument(3) gives SYM3.
    p.position_key = PositionKey{std::to_string(1000 + i), "PC-" + std::to_string(i)};
    // Odd positions are long 100, even ones short 100, so both signs occur equally.
    p.quantity = 100.0 * (i % 2 ? 1 : -1);
    p.cost_basis = 100.0 + i;
    p.time = 1709303400000;
    positions.positions.push_back(std::move(p));
  }
  s.apply(std::move(positions));
  event::Orders list{"ACC-1", {}};
  for (int i = 0; i < orders; ++i) list.orders.push_back(make_order(i));
  s.apply(std::move(list));
  return s;
}

}  // namespace orvane::bench
