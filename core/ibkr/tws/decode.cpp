/*
 * Turns the text fields of one gateway message into a typed record. decode_message checks the id
 * in field 0, puts a FieldReader over the fields and hands it to the reader function for that
 * kind. The readers take fields strictly in wire order, so a read that is added, dropped or moved
 * shifts every later field of that message. Some layouts depend on the server version, others on a
 * version number at the front of the message. Readers seldom test for failure themselves: the
 * FieldReader holds the error, and decode_message checks it once at the end and drops the
 * half-filled record.
 */
#include "core/ibkr/tws/decode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvane::ibkr::tws {

namespace {

namespace sv = server_version;


// Writes one code point as one to four UTF-8 bytes: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is
// C3 A9. Surrogates must be kept out by the caller, because the three-byte branch would encode
// them into invalid UTF-8.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The four hex digits of a \uXXXX escape starting at text[i], if there is one.
std::optional<std::uint32_t> escape_at(std::string_view text, std::size_t i) {
  // The length test comes first, so it guards both index reads. It also lets
  // decode_unicode_escapes probe at i + 6 when that lies at or near the end of the text.
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const char c = text[k];
    // Each digit moves the earlier ones up four bits: 00e9 goes through 0, 0, 0xE and ends at
    // 0xE9.
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
    else return std::nullopt;
  }
  return v;
}

// Below the threshold version a backslash-u in the text is literal and must stay untouched. Error
// messages and long names go through here.
std::string free_text(std::string text, int server_version) {
  if (server_version < sv::kEncodeMsgAscii7) return text;
  return decode_unicode_escapes(text);
}

// ---- one reader per message kind ---------------------------------------------

OrderStatus read_order_status(FieldReader& r, int server_version) {
  OrderStatus m;
  // One threshold governs both ends of this message: from kMarketCapPrice on the leading version
  // is gone and mkt_cap_price is added at the end.
  if (server_version < sv::kMarketCapPrice) r.int32();  // message version
  m.order_id = r.int32();
  m.status = r.str();
  m.filled = r.number();
  m.remaining = r.number();
  m.avg_fill_price = r.number();
  m.perm_id = r.int64();
  m.parent_id = r.int32();
  m.last_fill_price = r.number();
  m.client_id = r.int32();
  m.why_held = r.str();
  if (server_version >= sv::kMarketCapPrice) m.mkt_cap_price = r.optional_number();
  return m;
}

ErrorNotice read_error(FieldReader& r, int server_version) {
  ErrorNotice m;
  const std::int32_t version = r.int32();
  // Version 1 carries only the text, so id and code keep the defaults of ErrorNotice.
  if (version < 2) {
    m.message = free_text(r.str(), server_version);
    return m;
  }
  m.id = r.int32();
  m.code = r.int32();
  m.message = free_text(r.str(), server_version);
  if (server_version >= sv::kAdvancedOrderReject) m.advanced_order_reject_json = r.str();
  return m;
}

Execution read_execution(FieldReader& r, int server_version) {
  Execution m;
  // As in read_order_status, the same threshold drops the leading version and adds the last field,
  // last_liquidity.
  if (server_version < sv::kLastLiquidity) r.int32();  // message version
  m.req_id = r.int32();
  m.order_id = r.int32();
  Contract& c = m.contract;
  read_contract_fields(r, c);
  // Read here and not in read_contract_fields, because the position message shares those fields
  // but has a trading class only from version 2 on.
  c.trading_class = r.str();
  m.exec_id = r.str();
  m.time = r.str();
  m.account = r.str();
  m.exchange = r.str();
  m.side = r.str();
  m.shares = r.number();
  m.price = r.number();
  m.perm_id = r.int64();
  m.client_id = r.int32();
  m.liquidation = r.int32();
  m.cum_qty = r.number();
  m.avg_price = r.number();
  m.order_ref = r.str();
  m.ev_rule = r.str();
  m.ev_multiplier = r.optional_number();
  m.model_code = r.str();
  if (server_version >= sv::kLastLiquidity) m.last_liquidity = r.optional_int32();
  return m;
}

CommissionReport read_commission(FieldReader& r) {
  CommissionReport m;
  // The value is not used, but the field must be consumed or exec_id would receive the version.
  r.int32();  // version
  m.exec_id = r.str();
  m.commission = r.optional_number();
  m.currency = r.str();
  m.realized_pnl = r.optional_number();
  m.yield = r.optional_number();
  m.yield_redemption_date = r.int32();
  return m;
}

PositionReport read_position(FieldReader& r) {
  PositionReport m;
  const std::int32_t version = r.int32();
  m.account = r.str();
  Contract& c = m.contract;
  read_contract_fields(r, c);
  // The trading class sits between the contract and the position size, so reading it for a version
  // 1 message would swallow the size.
  if (version >= 2) c.trading_class = r.str();
  m.position = r.number();
  if (version >= 3) m.avg_cost = r.number();
  return m;
}

AccountSummaryItem read_account_summary(FieldReader& r) {
  AccountSummaryItem m;
  r.int32();  // version
  m.req_id = r.int32();
  m.account = r.str();
  m.tag = r.str();
  m.value = r.str();
  m.currency = r.str();
  return m;
}

ManagedAccounts read_managed_accounts(FieldReader& r) {
  ManagedAccounts m;
  r.int32();  // version
  const std::string list = r.str();
  std::size_t start = 0;
  // Splits on commas and drops empty parts. For "A1,A2," start goes 0, 3, 6: two accounts are
  // stored, then the last pass finds end == start and stores nothing. An empty list makes one such
  // pass and gives no accounts.
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) m.accounts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return m;
}

PnlUpdate read_pnl(FieldReader& r, int server_version) {
  PnlUpdate m;
  m.req_id = r.int32();
  m.daily_pnl = r.optional_number();
  // The two thresholds are tested separately, so a gateway may send the unrealized figure without
  // the realized one.
  if (server_version >= sv::kUnrealizedPnl) m.unrealized_pnl = r.optional_number();
  if (server_version >= sv::kRealizedPnl) m.realized_pnl = r.optional_number();
  return m;
}

SymbolSamples read_symbol_samples(FieldReader& r, int server_version) {
  SymbolSamples m;
  m.req_id = r.int32();
  const std::size_t n = r.count();
  // The ok() test ends the loop at the first failed field, so a large count cannot keep it running
  // on a message that has already failed. The partly read entry is still appended, but
  // decode_message discards the whole record.
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    ContractDescription d;
    d.contract.con_id = r.int64();
    d.contract.symbol = r.str();
    d.contract.sec_type = r.str();
    d.contract.primary_exchange = r.str();
    d.contract.currency = r.str();
    const std::size_t types = r.count();
    for (std::size_t k = 0; k < types && r.ok(); ++k) d.derivative_sec_types.push_back(r.str());
    if (server_version >= sv::kBondIssuerId) {
      d.contract.description = r.str();
      d.contract.issuer_id = r.str();
    }
    m.descriptions.push_back(std::move(d));
  }
  return m;
}

// Does not use read_contract_fields because the order differs: here con_id comes near the end, the
// market name and trading class come before it, and the multiplier follows min_tick.
void read_details_identity(FieldReader& r, ContractDetails& d, int server_version) {
  Contract& c = d.contract;
  c.symbol = r.str();
  c.sec_type = r.str();
  c.last_trade_date_or_contract_month = r.str();
  c.strike = r.optional_number();
  c.right = option_right(r.str());
  c.exchange = r.str();
  c.currency = r.str();
  c.local_symbol = r.str();
  d.market_name = r.str();
  c.trading_class = r.str();
  c.con_id = r.int64();
  d.min_tick = r.number();
  // Present only from 110 up to, but not including, kSizeRules. It is read to keep the position
  // and then dropped.
  if (server_version >= 110 && server_version < sv::kSizeRules) r.int32();  // mdSizeMultiplier
  c.multiplier = r.str();
  d.order_types = r.str();
  d.valid_exchanges = r.str();
}

void read_details_descriptive(FieldReader& r, ContractDetails& d, int version, int server_version) {
  if (version >= 2) d.price_magnifier = r.int32();
  if (version >= 4) d.under_con_id = r.int32();
  if (version >= 5) {
    d.long_name = free_text(r.str(), server_version);
    d.contract.primary_exchange = r.str();
  }
  if (version >= 6) {
    d.contract_month = r.str();
    d.industry = r.str();
    d.category = r.str();
    d.subcategory = r.str();
    d.time_zone_id = r.str();
    d.trading_hours = r.str();
    d.liquid_hours = r.str();
  }
  // Version 8 is tested before version 7 because the EV fields precede the id list on the wire.
  // Sorting these blocks by number would make r.count() read the EV rule text.
  if (version >= 8) {
    d.ev_rule = r.str();
    d.ev_multiplier = r.optional_number();
  }
  if (version >= 7) {
    const std::size_t n = r.count();
    for (std::size_t i = 0; i < n && r.ok(); ++i) {
      // The tag needs its own statement: the order in which function arguments are evaluated is
      // unspecified, so two r.str() calls in one argument list could swap tag and value.
      std::string tag = r.str();
      d.sec_id_list.emplace_back(std::move(tag), r.str());
    }
  }
}

void read_details_versioned(FieldReader& r, ContractDetails& d, int server_version) {
  d.agg_group = r.int32();  // aggGroup is older than the supported range
  d.under_symbol = r.str();
  d.under_sec_type = r.str();
  d.market_rule_ids = r.str();
  if (server_version >= sv::kRealExpirationDate) d.real_expiration_date = r.str();
  if (server_version >= sv::kStockType) d.stock_type = r.str();
  // An exact match, since this single field exists at that one version only; from kSizeRules on
  // the three size fields below are sent.
  if (server_version == sv::kFractionalSizeSupport) r.optional_number();  // sizeMinTick
  if (server_version >= sv::kSizeRules) {
    d.min_size = r.optional_number();
    d.size_increment = r.optional_number();
    d.suggested_size_increment = r.optional_number();
  }
}

ContractData read_contract_data(FieldReader& r, int server_version) {
  ContractData m;
  const int version = server_version < sv::kSizeRules ? r.int32() : 8;
  // Versions below 3 have no request id; -1 marks that.
  m.req_id = version >= 3 ? r.int32() : -1;
  read_details_identity(r, m.details, server_version);
  read_details_descriptive(r, m.details, version, server_version);
  read_details_versioned(r, m.details, server_version);
  return m;
}

std::int32_t read_versioned_id(FieldReader& r) {
  r.int32();  // version
  return r.int32();
}

// ---- market data ---------------------------------------------------------------

// A number a tick cannot do without: not finite is malformed.
double finite_number(FieldReader& r, const char* what) {
  const double v = r.number();
  // Tests ok() first, so a field that already failed to parse keeps its own error. The isfinite
  // test catches text that parses as infinity or NaN.
  if (r.ok() && !std::isfinite(v)) r.fail(std::string(what) + " is not a finite number");
  return v;
}

// Empty, the sentinel, and values no quote can have are absent; text that
// is no number at all fails the reader.
std::optional<double> tick_size(FieldReader& r) {
  const auto v = r.optional_number();
  // NaN compares false against both limits, so it needs the isfinite test. Zero and kMaxTickSize
  // itself are kept.
  if (!v || !std::isfinite(*v) || *v < 0 || *v > kMaxTickSize) return std::nullopt;
  return v;
}

TickPrice read_tick_price(FieldReader& r) {
  TickPrice m;
  const std::int32_t version = r.int32();
  m.ticker_id = r.int32();
  m.tick_type = r.int32();
  m.price = finite_number(r, "the price");
  // The version decides the length: 1 ends at the price, 2 adds the size, 3 adds the attribute
  // mask.
  if (version >= 2) m.size = tick_size(r);
  if (version >= 3) m.attr_mask = r.int32();
  return m;
}

TickSize read_tick_size(FieldReader& r) {
  TickSize m;
  r.int32();  // version
  m.ticker_id = r.int32();
  m.tick_type = r.int32();
  m.size = tick_size(r);
  return m;
}

TickString read_tick_string(FieldReader& r) {
  TickString m;
  r.int32();  // version
  m.ticker_id = r.int32();
  m.tick_type = r.int32();
  m.value = r.str();
  return m;
}

TickGeneric read_tick_generic(FieldReader& r) {
  TickGeneric m;
  r.int32();  // version
  m.ticker_id = r.int32();
  m.tick_type = r.int32();
  m.value = finite_number(r, "the value");
  return m;
}

TickReqParams read_tick_req_params(FieldReader& r) {
  TickReqParams m;  // no version field
  m.ticker_id = r.int32();
  m.min_tick = finite_number(r, "minTick");
  m.bbo_exchange = r.str();
  m.snapshot_permissions = r.int32();
  return m;
}

MarketDataType read_market_data_type(FieldReader& r) {
  MarketDataType m;
  r.int32();  // version
  m.ticker_id = r.int32();
  m.type = r.int32();
  return m;
}

// ---- bars and tick-by-tick -------------------------------------------------------

// The bar fields shared by both messages, in historicalData's order (open,
// high, low, close, volume, WAP, count); the update reads its own order.
HistoricalBar read_history_bar(FieldReader& r) {
  HistoricalBar b;
  b.time = r.str();
  b.open = finite_number(r, "the open");
  b.high = finite_number(r, "the high");
  b.low = finite_number(r, "the low");
  b.close = finite_number(r, "the close");
  // Volume and WAP go through tick_size, so a value such as -1 becomes absent and does not fail
  // the whole message, whereas a bad open, high, low or close does.
  b.volume = tick_size(r);
  b.wap = tick_size(r);
  b.bar_count = r.int32();
  return b;
}

HistoricalData read_historical_data(FieldReader& r) {
  HistoricalData m;  // no version field from server version 124 on
  m.req_id = r.int32();
  m.start = r.str();
  m.end = r.str();
  const std::size_t n = r.count();
  // The count comes from the message, so it must not size the allocation alone. A bar takes eight
  // fields: with 16 left, a claimed count of 1000 reserves 16 / 8 + 1 = 3 bars.
  m.bars.reserve(std::min<std::size_t>(n, r.remaining() / 8 + 1));
  for (std::size_t i = 0; i < n && r.ok(); ++i) m.bars.push_back(read_history_bar(r));
  return m;
}

HistoricalDataUpdate read_historical_data_update(FieldReader& r) {
  HistoricalDataUpdate m;  // no version field
  m.req_id = r.int32();
  HistoricalBar& b = m.bar;
  b.bar_count = r.int32();
  b.time = r.str();
  // Close comes before high and low, WAP before volume.
  b.open = finite_number(r, "the open");
  // All of these are plain numbers, so a wrong order would raise no error and silently store the
  // close as the high.
  b.close = finite_number(r, "the close");
  b.high = finite_number(r, "the high");
  b.low = finite_number(r, "the low");
  b.wap = tick_size(r);
  b.volume = tick_size(r);
  return m;
}

TickByTick read_tick_by_tick(FieldReader& r) {
  namespace tbt = tick_by_tick;
  TickByTick m;  // no version field
  m.req_id = r.int32();
  m.tick_type = r.int32();
  m.time = r.int64();
  // The type just read selects the remaining layout; kNone has nothing after the time.
  switch (m.tick_type) {
    case tbt::kNone: break;
    case tbt::kLast:
    case tbt::kAllLast:
      m.price = finite_number(r, "the price");
      m.size = tick_size(r);
      m.mask = r.int32();
      m.exchange = r.str();
      m.special_conditions = r.str();
      break;
    case tbt::kBidAsk:
      m.bid_price = finite_number(r, "the bid");
      m.ask_price = finite_number(r, "the ask");
      m.bid_size = tick_size(r);
      m.ask_size = tick_size(r);
      m.mask = r.int32();
      break;
    case tbt::kMidPoint: m.mid_point = finite_number(r, "the midpoint"); break;
    default:
      // With an unknown type the rest of the layout is unknown too, so the message is rejected.
      // The ok() test keeps an earlier error, such as a type that did not parse, from being
      // reported as an unknown type.
      if (r.ok()) r.fail("unknown tick-by-tick type " + std::to_string(m.tick_type));
      break;
  }
  return m;
}

}  // namespace

// Stops before the trading class; callers whose message has one must read it next.
void read_contract_fields(FieldReader& r, Contract& c) {
  c.con_id = r.int64();
  c.symbol = r.str();
  c.sec_type = r.str();
  c.last_trade_date_or_contract_month = r.str();
  c.strike = r.optional_number();
  c.right = option_right(r.str());
  c.multiplier = r.str();
  c.exchange = r.str();
  c.currency = r.str();
  c.local_symbol = r.str();
}

std::string option_right(std::string_view text) {
  // The match is exact and case-sensitive: "PUT" gives "P", while "put" gives an empty string.
  if (text == "P" || text == "PUT") return "P";
  if (text == "C" || text == "CALL") return "C";
  return {};
}

std::string decode_unicode_escapes(std::string_view text) {
  // Text without any escape is copied whole, skipping the loop.
  if (text.find("\\u") == std::string_view::npos) return std::string(text);
  std::string out;
  // Enough for every result: six characters of escape become at most three bytes, and a
  // twelve-character pair becomes four.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = escape_at(text, i);
    if (!cp) {
      out.push_back(text[i++]);
      continue;
    }
    if (*cp >= 0xD800 && *cp <= 0xDBFF) {
      const auto low = escape_at(text, i + 6);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00));
        i += 12;
        continue;
      }
    }
    if (*cp >= 0xD800 && *cp <= 0xDFFF) {  // a lone surrogate is not a character
      // The escape is kept as text, since encoding it would give invalid UTF-8. Only its own six
      // characters are consumed, so an escape after a lone high half is decoded by itself.
      out.append(text.substr(i, 6));
    } else {
      append_utf8(out, *cp);
    }
    i += 6;
  }
  return out;
}

// decode_message uses these names in its errors as well, so a kind added to its switch needs a
// case here or its errors show only the number.
std::string in_message_name(int message_id) {
  switch (message_id) {
    case in_msg::kOrderStatus: return "orderStatus";
    case in_msg::kError: return "error";
    case in_msg::kOpenOrder: return "openOrder";
    case in_msg::kNextValidId: return "nextValidId";
    case in_msg::kContractData: return "contractData";
    case in_msg::kExecutionData: return "execDetails";
    case in_msg::kManagedAccounts: return "managedAccounts";
    case in_msg::kCurrentTime: return "currentTime";
    case in_msg::kContractDataEnd: return "contractDataEnd";
    case in_msg::kOpenOrderEnd: return "openOrderEnd";
    case in_msg::kCommissionReport: return "commissionReport";
    case in_msg::kPosition: return "position";
    case in_msg::kPositionEnd: return "positionEnd";
    case in_msg::kAccountSummary: return "accountSummary";
    case in_msg::kAccountSummaryEnd: return "accountSummaryEnd";
    case in_msg::kSymbolSamples: return "symbolSamples";
    case in_msg::kPnl: return "pnl";
    case in_msg::kTickPrice: return "tickPrice";
    case in_msg::kTickSize: return "tickSize";
    case in_msg::kTickString: return "tickString";
    case in_msg::kTickGeneric: return "tickGeneric";
    case in_msg::kTickReqParams: return "tickReqParams";
    case in_msg::kMarketDataType: return "marketDataType";
    case in_msg::kTickSnapshotEnd: return "tickSnapshotEnd";
    case in_msg::kHistoricalData: return "historicalData";
    case in_msg::kHistoricalDataUpdate: return "historicalDataUpdate";
    case in_msg::kTickByTick: return "tickByTick";
    default: return "message " + std::to_string(message_id);
  }
}

Result<InMessage> decode_message(const std::vector<std::string_view>& fields, int server_version) {
  if (fields.empty()) return Error::io("empty TWS message");
  const auto id64 = parse_int64(fields[0]);
  // The upper bound keeps the cast to int below from losing bits.
  if (!id64 || *id64 < 0 || *id64 > 100000) {
    // At most 32 characters of the bad field are quoted, which keeps the error short whatever was
    // received.
    return Error::io("TWS message id is not a number: '" + std::string(fields[0].substr(0, 32)) + "'");
  }
  const int id = static_cast<int>(*id64);
  FieldReader r(fields);
  // An id with no case below reads no fields and leaves this value in place.
  InMessage out = Unhandled{id};
  switch (id) {
    case in_msg::kOrderStatus: out = read_order_status(r, server_version); break;
    case in_msg::kError: out = read_error(r, server_version); break;
    case in_msg::kOpenOrder: out = read_open_order(r, server_version); break;
    case in_msg::kNextValidId: out = NextValidId{read_versioned_id(r)}; break;
    case in_msg::kContractData: out = read_contract_data(r, server_version); break;
    case in_msg::kExecutionData: out = read_execution(r, server_version); break;
    case in_msg::kManagedAccounts: out = read_managed_accounts(r); break;
    // The version is consumed in its own statement so that the 64-bit read gets the time.
    case in_msg::kCurrentTime: r.int32(); out = CurrentTime{r.int64()}; break;
    case in_msg::kContractDataEnd: out = ContractDataEnd{read_versioned_id(r)}; break;
    // The record carries no data, but the version is still read, so one that does not parse makes
    // the message an error.
    case in_msg::kOpenOrderEnd: r.int32(); out = OpenOrderEnd{}; break;
    case in_msg::kCommissionReport: out = read_commission(r); break;
    case in_msg::kPosition: out = read_position(r); break;
    case in_msg::kPositionEnd: r.int32(); out = PositionEnd{}; break;
    case in_msg::kAccountSummary: out = read_account_summary(r); break;
    case in_msg::kAccountSummaryEnd: out = AccountSummaryEnd{read_versioned_id(r)}; break;
    case in_msg::kSymbolSamples: out = read_symbol_samples(r, server_version); break;
    case in_msg::kPnl: out = read_pnl(r, server_version); break;
    case in_msg::kTickPrice: out = read_tick_price(r); break;
    case in_msg::kTickSize: out = read_tick_size(r); break;
    case in_msg::kTickString: out = read_tick_string(r); break;
    case in_msg::kTickGeneric: out = read_tick_generic(r); break;
    case in_msg::kTickReqParams: out = read_tick_req_params(r); break;
    case in_msg::kMarketDataType: out = read_market_data_type(r); break;
    case in_msg::kTickSnapshotEnd: out = TickSnapshotEnd{read_versioned_id(r)}; break;
    case in_msg::kHistoricalData: out = read_historical_data(r); break;
    case in_msg::kHistoricalDataUpdate: out = read_historical_data_update(r); break;
    case in_msg::kTickByTick: out = read_tick_by_tick(r); break;
    default: break;
  }
  // This is the one place where a reader's failure becomes an Error. Returning out without this
  // test would pass on records filled only up to the bad field.
  if (!r.ok()) return Error::io("cannot decode " + in_message_name(id) + ": " + r.error());
  return out;
}

}  // namespace orvane::ibkr::tws
