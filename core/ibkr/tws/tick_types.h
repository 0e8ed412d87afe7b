// The tick types of top-of-book market data (the tickType field of
// tickPrice, tickSize, tickString and tickGeneric), the bits of tickPrice's
// attribute mask, and the mapping between live and delayed ticks.
//
// Constants and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace orvane::ibkr::tws {

namespace tick_type {
inline constexpr std::int32_t kBidSize = 0;
inline constexpr std::int32_t kBid = 1;
inline constexpr std::int32_t kAsk = 2;
inline constexpr std::int32_t kAskSize = 3;
inline constexpr std::int32_t kLast = 4;
inline constexpr std::int32_t kLastSize = 5;
inline constexpr std::int32_t kHigh = 6;
inline constexpr std::int32_t kLow = 7;
inline constexpr std::int32_t kVolume = 8;
inline constexpr std::int32_t kClose = 9;  // the previous session's close
inline constexpr std::int32_t kOpen = 14;
inline constexpr std::int32_t kLastTimestamp = 45;  // tickString: Unix seconds
inline constexpr std::int32_t kShortable = 46;      // tickGeneric, generic tick 236
inline constexpr std::int32_t kHalted = 49;         // tickGeneric: 0 trading, 1 or 2 halted
inline constexpr std::int32_t kDelayedBid = 66;
inline constexpr std::int32_t kDelayedAsk = 67;
inline constexpr std::int32_t kDelayedLast = 68;
inline constexpr std::int32_t kDelayedBidSize = 69;
inline constexpr std::int32_t kDelayedAskSize = 70;
inline constexpr std::int32_t kDelayedLastSize = 71;
inline constexpr std::int32_t kDelayedHigh = 72;
inline constexpr std::int32_t kDelayedLow = 73;
inline constexpr std::int32_t kDelayedVolume = 74;
inline constexpr std::int32_t kDelayedClose = 75;
inline constexpr std::int32_t kDelayedOpen = 76;
inline constexpr std::int32_t kDelayedLastTimestamp = 88;
inline constexpr std::int32_t kDelayedHalted = 90;
}  // namespace tick_type

// Bits of TickPrice::attr_mask.
namespace tick_attr {
inline constexpr std::int32_t kCanAutoExecute = 1 << 0;
inline constexpr std::int32_t kPastLimit = 1 << 1;
inline constexpr std::int32_t kPreOpen = 1 << 2;
}  // namespace tick_attr

// The live twin of a delayed tick type (kDelayedBid -> kBid, ...); any
// other type, live or unknown, answers itself.
constexpr std::int32_t live_tick_type(std::int32_t type) {
  namespace t = tick_type;
  switch (type) {
    case t::kDelayedBid: return t::kBid;
    case t::kDelayedAsk: return t::kAsk;
    case t::kDelayedLast: return t::kLast;
    case t::kDelayedBidSize: return t::kBidSize;
    case t::kDelayedAskSize: return t::kAskSize;
    case t::kDelayedLastSize: return t::kLastSize;
    case t::kDelayedHigh: return t::kHigh;
    case t::kDelayedLow: return t::kLow;
    case t::kDelayedVolume: return t::kVolume;
    case t::kDelayedClose: return t::kClose;
    case t::kDelayedOpen: return t::kOpen;
    case t::kDelayedLastTimestamp: return t::kLastTimestamp;
    case t::kDelayedHalted: return t::kHalted;
    default: return type;
  }
}

constexpr bool is_delayed_tick_type(std::int32_t type) { return live_tick_type(type) != type; }

// The size tick that the size carried in a tickPrice of `price_type`
// stands for (bid -> bid size, delayed ask -> delayed ask size, ...);
// absent for price types that carry no meaningful size (high, low, close).
constexpr std::optional<std::int32_t> size_tick_type_for(std::int32_t price_type) {
  namespace t = tick_type;
  switch (price_type) {
    case t::kBid: return t::kBidSize;
    case t::kAsk: return t::kAskSize;
    case t::kLast: return t::kLastSize;
    case t::kDelayedBid: return t::kDelayedBidSize;
    case t::kDelayedAsk: return t::kDelayedAskSize;
    case t::kDelayedLast: return t::kDelayedLastSize;
    default: return std::nullopt;
  }
}

}  // namespace orvane::ibkr::tws
