// Decoding gateway messages at the server versions of the supported range,
// with the openOrder layout checked field for field against the gateway's
// published order (written here from the protocol notes, independently of
// the decoder's own grouping).
#include "core/ibkr/tws/decode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <variant>

#include "core/ibkr/tws/tick_types.h"

namespace orvane::ibkr::tws {
namespace {

// Text of the largest finite double, sent where a double field has no value. The tests expect such
// a field to come back as an empty optional, as aux_price does for a limit order, and not as a
// huge number.
const std::string kUnsetD = "1.7976931348623157E308";
// The largest 32-bit signed integer, in the same role for integer fields.
const std::string kUnsetI = "2147483647";

// The views only point into s, so the strings must outlive every use of the result. A temporary
// vector passed straight in lasts to the end of the full statement, which is long enough for a
// decode call written in that same statement.
std::vector<std::string_view> views(const std::vector<std::string>& s) { return {s.begin(), s.end()}; }

// Decodes one message and unwraps it to the expected kind T. It returns a value, so it cannot use
// the ASSERT macros, which need a void function. On failure it records the problem and returns
// T{}, so the caller's later checks still run, against default values. Callers read strings from
// the result after the input fields are gone, so a record has to own its text.
template <typename T>
T decode_as(const std::vector<std::string>& fields, int version) {
  const auto v = views(fields);
  auto r = decode_message(v, version);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  // The kind is checked before std::get, which would otherwise throw std::bad_variant_access and
  // hide which check failed. A decode error is recorded twice, once with its text above and once
  // as a wrong kind.
  if (!r.ok() || !std::holds_alternative<T>(*r)) {
    ADD_FAILURE() << "wrong message kind";
    return T{};
  }
  return std::get<T>(*r);
}

// ---- openOrder, built from the notes -------------------------------------------

struct OrderShape {
  // Tests set members with designated initializers, which must follow the declaration order here.
  // Moving a member can therefore break the rows further down that set several at once.
  int version = 176;
  std::string order_type = "LMT";
  std::string delta_neutral_type;         // non-empty: 8 more fields
  // Kept as text so that a row can tell apart three ways of having no scale group: the unset
  // number, "0" and an empty string.
  std::string scale_increment = kUnsetD;  // set and > 0: 7 more fields
  std::string hedge_type;                 // non-empty: hedgeParam follows
  std::string algo_strategy;              // non-empty: count + pairs follow
  int combo_legs = 0;
  int conditions = 0;                     // price conditions
};

// Builds one openOrder message, id first, for the given shape. Fields carry no names on the wire,
// so position is everything: one field too many or too few shifts all that follow. The conditions
// here must be kept independent of the decoder, since agreement between the two is what the tests
// measure.
std::vector<std::string> open_order_fields(const OrderShape& s) {
  std::vector<std::string> f = {"5"};
  auto add = [&](std::initializer_list<std::string> v) { f.insert(f.end(), v); };
  // Below 145 one more field stands between the message id and the order id. Reading such a
  // message by the later layout would give an order id of 34 instead of 42.
  if (s.version < 145) add({"34"});
  add({"42"});                                                                  // orderId
  // The sixth value, "?", stands in the place of the option right. The decoder is expected to turn
  // it into an empty string, which expect_whole_order checks.
  add({"265598", "AAPL", "STK", "", "0", "?", "", "SMART", "USD", "AAPL", "NMS"});  // contract
  add({"BUY", "100", s.order_type, "150.25", kUnsetD, "GTC", "", "DU1", "", "0", "ref", "2001",
       "3000000000", "0", "0", "0", "", ""});                                   // main + sharesAllocation
  add({"", "", ""});                                                            // fa group, method, pct
  // The open order tests all use versions below 177, so this field is present in each message they
  // build.
  if (s.version < 177) add({""});                                               // faProfile
  add({"model"});                                                               // modelCode
  add({"", "", kUnsetD, "", "0", "", "-1", "0", kUnsetD, kUnsetD, kUnsetD, kUnsetD, kUnsetD, kUnsetI, "0",
       "0", "0", kUnsetI, "3", "0", "0", kUnsetD, "0", "0"});                    // goodTillDate .. triggerMethod
  // The type is the third of four fields, and the extra eight come after the fourth, not directly
  // after the type that triggers them.
  add({kUnsetD, kUnsetI, s.delta_neutral_type, kUnsetD});
  if (!s.delta_neutral_type.empty()) add({"0", "", "", "", "", "0", "0", ""});
  add({"0", kUnsetI});                                                          // continuousUpdate, refPriceType
  add({kUnsetD, kUnsetD, kUnsetD, kUnsetI, ""});                                // trail, basis points, combo desc
  // The leg count is written three times, ahead of the legs, the leg prices and the routing pairs,
  // and each list is sized by its own count. No legs take 3 fields; two legs take 1+16, 1+2 and
  // 1+4, so 25.
  add({std::to_string(s.combo_legs)});
  for (int i = 0; i < s.combo_legs; ++i) add({"1", "1", "BUY", "SMART", "0", "0", "", "-1"});
  add({std::to_string(s.combo_legs)});
  for (int i = 0; i < s.combo_legs; ++i) add({kUnsetD});
  add({std::to_string(s.combo_legs)});
  for (int i = 0; i < s.combo_legs; ++i) add({"NonGuaranteed", "1"});
  add({kUnsetI, kUnsetI, s.scale_increment});
  // The order of these tests matters. The unset number is itself greater than zero, so it has to
  // be ruled out by name, and std::stod throws on an empty string, so that is ruled out before the
  // conversion. "0" gets through to the comparison and adds nothing, while "0.5" adds seven
  // fields.
  if (s.scale_increment != kUnsetD && s.scale_increment != "" && std::stod(s.scale_increment) > 0) {
    add({kUnsetD, kUnsetI, kUnsetD, "0", kUnsetI, kUnsetI, "0"});
  }
  add({s.hedge_type});
  if (!s.hedge_type.empty()) add({"0.5"});
  add({"0", "", "", "0", "0"});                                                 // optOut .. delta-neutral flag
  add({s.algo_strategy});
  // A pair count comes first, then name and value, so one parameter takes three fields. With no
  // strategy even the count is left out.
  if (!s.algo_strategy.empty()) add({"1", "adaptivePriority", "Normal"});
  add({"0"});                                                                   // solicited
  add({"0", "Submitted"});                                                      // whatIf, status
  // These six sit between the status and the commission. The commission is the fourth field after
  // the status below 142 and the tenth from 142 on, so a wrong version limit shows up as a wrong
  // commission.
  if (s.version >= 142) add({"", "", "", "", "", ""});
  add({"", "", "", "1.25", kUnsetD, kUnsetD, "USD", ""});                       // after + commissions
  add({"0", "0"});                                                              // randomize
  // The order type was written near the start of the message, yet its five extra fields appear
  // only here, so a reader has to remember it until this point.
  if (s.order_type == "PEG BENCH") add({"1234", "0", "0.1", "0.2", "SMART"});
  add({std::to_string(s.conditions)});
  for (int i = 0; i < s.conditions; ++i) add({"1", "a", "1", "150.0", "265598", "SMART", "0"});
  // Two closing fields follow the whole list, not each condition. Two conditions therefore take
  // 1+14+2 = 17 fields, and none takes just the count.
  if (s.conditions > 0) add({"0", "0"});
  add({"None", kUnsetD, kUnsetD, kUnsetD, kUnsetD, kUnsetD, kUnsetD, "0"});      // adjusted
  // The cash quantity is the last value before the fields that depend on version. Its odd number,
  // 2500.5, makes a shift anywhere earlier in the message easy to spot.
  add({"", "", "", "2500.5"});                                                  // soft dollar tier, cashQty
  if (s.version >= 141) add({"0"});
  if (s.version >= 145) add({"0"});
  if (s.version >= 148) add({"0"});
  if (s.version >= 151) add({""});
  if (s.version >= 158) add({kUnsetI});
  if (s.version >= 160) add({kUnsetI});
  if (s.version >= 162) add({"0"});
  // The last addition brings five fields at once; the earlier steps of this tail bring one each.
  if (s.version >= 170) add({kUnsetI, kUnsetI, kUnsetD, kUnsetD, kUnsetD});
  return f;
}

// Builds a message for the shape, reads it back and checks values spread from its start to its
// end. It calls read_open_order on its own reader and not decode_message, because only the reader
// can tell how many fields were left unread.
void expect_whole_order(const OrderShape& shape) {
  const auto fields = open_order_fields(shape);
  const auto v = views(fields);
  FieldReader r(v);
  const OpenOrder m = read_open_order(r, shape.version);
  // A failed ASSERT leaves only this function. The calling loop goes on with its next version or
  // shape, and the caller's trace tells which one failed.
  ASSERT_TRUE(r.ok()) << r.error();
  // Zero left over is the strict half of the check: a decoder that stopped early could still have
  // every value below right. The message id is among the fields given to the reader, so it has to
  // be consumed too.
  EXPECT_EQ(r.remaining(), 0u) << "fields left over";
  EXPECT_EQ(m.order.order_id, 42);
  EXPECT_EQ(m.contract.con_id, 265598);
  EXPECT_EQ(m.contract.symbol, "AAPL");
  EXPECT_EQ(m.contract.right, "");
  EXPECT_EQ(m.order.action, "BUY");
  EXPECT_EQ(m.order.total_quantity, 100);
  EXPECT_EQ(m.order.order_type, shape.order_type);
  EXPECT_EQ(m.order.lmt_price, 150.25);
  // The builder sent the unset number here, so the field has to be absent and not equal to the
  // largest double.
  EXPECT_FALSE(m.order.aux_price.has_value());
  EXPECT_EQ(m.order.tif, "GTC");
  EXPECT_EQ(m.order.account, "DU1");
  EXPECT_EQ(m.order.client_id, 2001);
  // 3000000000 is above 2147483647, so this fails if the id passes through a 32-bit signed integer
  // on its way.
  EXPECT_EQ(m.order.perm_id, 3000000000LL);
  EXPECT_EQ(m.order.model_code, "model");
  EXPECT_EQ(m.order.algo_strategy, shape.algo_strategy);
  // The fields after every conditional group land where they belong.
  EXPECT_EQ(m.state.status, "Submitted");
  EXPECT_EQ(m.state.commission, 1.25);
  EXPECT_FALSE(m.state.min_commission.has_value());
  EXPECT_EQ(m.state.commission_currency, "USD");
  EXPECT_EQ(m.order.cash_qty, 2500.5);
}

TEST(DecodeOpenOrder, PlainStockOrderAtEveryLayoutChange) {
  // The list holds versions on both sides of a change, such as 141 and 142 or 144 and 145, and
  // also versions between which the builder changes nothing: 127 to 138 give the same fields, as
  // do 163 and 164. The latter show that the decoder does not switch layout where it should not.
  for (int version : {127, 128, 134, 135, 138, 141, 142, 144, 145, 148, 151, 158, 160, 162, 163, 164, 170, 176}) {
    SCOPED_TRACE(version);
    expect_whole_order(OrderShape{.version = version});
  }
}

// Guards the builder itself, with no decoder involved, so a slip made in both places cannot pass
// unseen. From 145 to 163 five single fields are added (148, 151, 158, 160, 162), 117 to 122; the
// block of five at 170 gives 127. A count alone is not enough: 144 also has 117 fields, with one
// more at the front and one fewer at the end.
TEST(DecodeOpenOrder, FieldCountsMatchTheGateway) {
  // Fields after the message id for a plain stock order.
  EXPECT_EQ(open_order_fields({.version = 176}).size() - 1, 127u);
  EXPECT_EQ(open_order_fields({.version = 163}).size() - 1, 122u);
  EXPECT_EQ(open_order_fields({.version = 145}).size() - 1, 117u);
}

TEST(DecodeOpenOrder, ConditionalGroupsFollowTheirTriggers) {
  // Most rows switch on one group at version 176, so a failure points to that group. The last one
  // combines several at version 140, where the older layout applies and each group shifts the ones
  // after it.
  const OrderShape shapes[] = {
      {.delta_neutral_type = "MKT"},
      {.scale_increment = "0.5"},
      {.scale_increment = "0"},   // set but not positive: no scale block
      {.scale_increment = ""},    // empty: unset
      {.hedge_type = "D"},
      {.algo_strategy = "Adaptive"},
      {.combo_legs = 2},
      {.conditions = 2},
      {.order_type = "PEG BENCH"},
      {.version = 140, .delta_neutral_type = "LMT", .scale_increment = "1.5", .hedge_type = "F",
       .algo_strategy = "Vwap", .combo_legs = 1, .conditions = 1},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.version);
    SCOPED_TRACE(shape.scale_increment + "/" + shape.delta_neutral_type + "/" + shape.hedge_type + "/" +
                 shape.algo_strategy + "/" + shape.order_type);
    expect_whole_order(shape);
  }
}

// Changes the type of a valid condition to one the decoder does not know. The number of fields
// belonging to a condition depends on its type, so an unknown one cannot be skipped and the whole
// message has to be refused.
TEST(DecodeOpenOrder, UnknownConditionTypeIsAnError) {
  auto fields = open_order_fields({.conditions = 1});
  // Find the condition's type field ("1" right after the count "1" and before "a").
  for (std::size_t i = 1; i + 1 < fields.size(); ++i) {
    // The count before it is also "1", but is followed by another "1", so only the type matches
    // the pair. If nothing matched, the message would stay valid and the ASSERT_FALSE below would
    // fail, so the test cannot pass by accident.
    if (fields[i] == "1" && fields[i + 1] == "a") {
      fields[i] = "99";
      break;
    }
  }
  const auto v = views(fields);
  auto r = decode_message(v, 176);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("condition"), std::string::npos);
}

// ---- the smaller messages ----------------------------------------------------------

TEST(DecodeMessages, OrderStatusWithAndWithoutVersionField) {
  // At 130 a message version, "6", comes before the order id and there is no price cap at the end.
  // At 131 the first is gone and the second is there. Both lists hold 12 strings, so the length
  // cannot tell them apart and the server version has to decide.
  const OrderStatus old = decode_as<OrderStatus>(
      {"3", "6", "42", "Submitted", "10", "90.5", "150.1", "3000000000", "0", "150.1", "2001", "", }, 130);
  EXPECT_EQ(old.order_id, 42);
  EXPECT_EQ(old.status, "Submitted");
  EXPECT_EQ(old.filled, 10);
  EXPECT_EQ(old.remaining, 90.5);
  EXPECT_EQ(old.perm_id, 3000000000LL);
  EXPECT_EQ(old.client_id, 2001);
  EXPECT_FALSE(old.mkt_cap_price.has_value());
  const OrderStatus now = decode_as<OrderStatus>(
      {"3", "42", "Filled", "100", "0", "150.1", "7", "0", "150.1", "2001", "", "0"}, 131);
  EXPECT_EQ(now.status, "Filled");
  // Comparing an optional with a value is false when it is empty, so this also proves the field is
  // present. A cap of zero that was sent differs from the absent one at 130.
  EXPECT_EQ(now.mkt_cap_price, 0.0);
}

TEST(DecodeMessages, ErrorNoticeByVersion) {
  // Version 165 is the last without the reject text at the end, and 166 the first with it. The
  // doubled backslash in these literals is a single one on the wire, so an escape arrives as six
  // plain characters and is expected back as UTF-8 bytes.
  const ErrorNotice a = decode_as<ErrorNotice>({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm"}, 165);
  EXPECT_EQ(a.id, -1);
  EXPECT_EQ(a.code, 2104);
  EXPECT_EQ(a.message, "Market data farm connection is OK:usfarm");
  const ErrorNotice b = decode_as<ErrorNotice>({"4", "2", "7", "201", "Order rejected - reason: \\u00e9t\\u00e9", "{}"}, 166);
  EXPECT_EQ(b.id, 7);
  EXPECT_EQ(b.message, "Order rejected - reason: \xc3\xa9t\xc3\xa9");
  EXPECT_EQ(b.advanced_order_reject_json, "{}");
  const ErrorNotice c = decode_as<ErrorNotice>({"4", "2", "7", "201", "caf\\u00e9"}, 152);
  EXPECT_EQ(c.message, "caf\\u00e9");  // escapes only from 153 on
}

TEST(DecodeMessages, AccountAndPositionMessages) {
  const auto accounts = decode_as<ManagedAccounts>({"15", "1", "DU1,DU2,"}, 176);
  // The list ends in a comma, which must not produce a third account with an empty name. In the
  // same way an empty list gives no accounts, not one empty one.
  EXPECT_EQ(accounts.accounts, (std::vector<std::string>{"DU1", "DU2"}));
  EXPECT_TRUE(decode_as<ManagedAccounts>({"15", "1", ""}, 176).accounts.empty());
  EXPECT_EQ(decode_as<NextValidId>({"9", "1", "17"}, 176).order_id, 17);

  const auto item = decode_as<AccountSummaryItem>({"63", "1", "1000000001", "DU1", "NetLiquidation", "N/A", "USD"}, 176);
  EXPECT_EQ(item.req_id, 1000000001);
  EXPECT_EQ(item.tag, "NetLiquidation");
  // The value stays text, since a summary value such as "N/A" is not a number.
  EXPECT_EQ(item.value, "N/A");
  EXPECT_EQ(decode_as<AccountSummaryEnd>({"64", "1", "5"}, 176).req_id, 5);

  const auto pos = decode_as<PositionReport>(
      {"61", "3", "DU1", "8314", "IBM", "STK", "", "0", "", "", "NYSE", "USD", "IBM", "IBM", "-200.5", "10.25"}, 176);
  EXPECT_EQ(pos.account, "DU1");
  EXPECT_EQ(pos.contract.con_id, 8314);
  EXPECT_EQ(pos.contract.trading_class, "IBM");
  // A negative and fractional quantity, so the position can be neither unsigned nor an integer.
  EXPECT_EQ(pos.position, -200.5);
  EXPECT_EQ(pos.avg_cost, 10.25);
  // These messages carry nothing beyond their kind, so the kind is all there is to check. The
  // strings, the views and the result are temporaries that last to the end of the statement, and
  // only a bool leaves it.
  EXPECT_TRUE(std::holds_alternative<PositionEnd>(*decode_message(views({"62", "1"}), 176)));
  EXPECT_TRUE(std::holds_alternative<OpenOrderEnd>(*decode_message(views({"53", "1"}), 176)));
}

TEST(DecodeMessages, PnlFieldsByVersion) {
  struct Case {
    int version;
    std::vector<std::string> fields;
    std::optional<double> daily, unrealized, realized;
  };
  // Fields were added at the end over time, so an older server sends a shorter message. What it
  // could not send and what it sends as the unset number both end up absent, while the "0" in the
  // last row is a real value and must stay 0.0.
  const Case cases[] = {
      {128, {"94", "9", "12.5"}, 12.5, std::nullopt, std::nullopt},
      {134, {"94", "9", "12.5", "3.25"}, 12.5, 3.25, std::nullopt},
      {135, {"94", "9", "12.5", "3.25", "-1"}, 12.5, 3.25, -1.0},
      {176, {"94", "9", kUnsetD, kUnsetD, "0"}, std::nullopt, std::nullopt, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const auto p = decode_as<PnlUpdate>(c.fields, c.version);
    EXPECT_EQ(p.req_id, 9);
    EXPECT_EQ(p.daily_pnl, c.daily);
    EXPECT_EQ(p.unrealized_pnl, c.unrealized);
    EXPECT_EQ(p.realized_pnl, c.realized);
  }
  // At 128 the unrealized field does not exist: a short message is fine,
  // an extra field is ignored rather than misread.
  EXPECT_FALSE(decode_as<PnlUpdate>({"94", "9", "1", "2", "3"}, 128).unrealized_pnl.has_value());
}

TEST(DecodeMessages, SymbolSamplesByVersion) {
  // Counts are nested here: the first "2" is the number of descriptions, and within each a further
  // count gives its derivative types. After "OPT" and "WAR" the next "1" is already the contract
  // id of the second entry. Read by the 176 layout, that "1" and "A" would be taken for the two
  // fields that 176 adds to each entry.
  const auto old = decode_as<SymbolSamples>(
      {"79", "7", "2", "265598", "AAPL", "STK", "NASDAQ", "USD", "2", "OPT", "WAR", "1", "A", "STK", "NYSE", "USD", "0"},
      175);
  // Stops the test before the indexing below could go past the end.
  ASSERT_EQ(old.descriptions.size(), 2u);
  EXPECT_EQ(old.descriptions[0].derivative_sec_types, (std::vector<std::string>{"OPT", "WAR"}));
  EXPECT_EQ(old.descriptions[1].contract.symbol, "A");
  EXPECT_EQ(old.descriptions[1].contract.description, "");
  const auto now = decode_as<SymbolSamples>(
      {"79", "7", "1", "265598", "AAPL", "STK", "NASDAQ", "USD", "0", "APPLE INC", ""}, 176);
  ASSERT_EQ(now.descriptions.size(), 1u);
  EXPECT_EQ(now.descriptions[0].contract.description, "APPLE INC");
  EXPECT_TRUE(decode_as<SymbolSamples>({"79", "7", "0"}, 176).descriptions.empty());
}

// Builds a contractData message in the layout of the given version. Some fields exist only in a
// span of versions, so the length does not always grow: 163 and 164 both have 41 fields after the
// id, in different arrangements.
std::vector<std::string> contract_data_fields(int version) {
  std::vector<std::string> f = {"10"};
  if (version < 164) f.push_back("8");
  const std::vector<std::string> identity = {"5", "AAPL", "STK", "", "0", "", "SMART", "USD", "AAPL", "NMS", "NMS",
                                             "265598", "0.01"};
  f.insert(f.end(), identity.begin(), identity.end());
  // Sits in the middle of the message, so keeping it past 163 would shift everything from here on.
  // The lower limit of 110 is met by all the versions tested.
  if (version >= 110 && version < 164) f.push_back("1");  // mdSizeMultiplier
  const std::vector<std::string> rest = {
      "", "ACTIVETIM,LMT,MKT", "SMART,NASDAQ", "1", "0", "APPLE INC \\u00c9", "NASDAQ", "", "Technology",
      "Computers", "Computers", "US/Eastern", "20250102:0400-20250102:2000;20250103:0400-20250103:2000",
      "20250102:0930-20250102:1600", "", kUnsetD, "1", "ISIN", "US0378331005", "1", "", "", "26,26"};
  f.insert(f.end(), rest.begin(), rest.end());
  if (version >= 134) f.push_back("");   // realExpirationDate
  if (version >= 152) f.push_back("COMMON");
  // Present at 163 alone, hence the equality and not a lower limit. From 164 on, three size fields
  // take its place, the last of them the suggested increment of 100.
  if (version == 163) f.push_back("0.0001");
  if (version >= 164) f.insert(f.end(), {"1", "1", "100"});
  return f;
}

TEST(DecodeMessages, ContractDataAcrossTheSizeRuleChange) {
  // The pairs 152 and 153, and 163 and 164, stand on either side of a change: unicode escapes are
  // decoded from 153, and the size fields change at 164.
  for (int version : {127, 134, 152, 153, 163, 164, 176}) {
    SCOPED_TRACE(version);
    const auto fields = contract_data_fields(version);
    const auto d = decode_as<ContractData>(fields, version);
    EXPECT_EQ(d.req_id, 5);
    EXPECT_EQ(d.details.contract.con_id, 265598);
    EXPECT_EQ(d.details.contract.symbol, "AAPL");
    EXPECT_EQ(d.details.contract.multiplier, "");
    EXPECT_EQ(d.details.min_tick, 0.01);
    EXPECT_EQ(d.details.long_name, version >= 153 ? "APPLE INC \xc3\x89" : "APPLE INC \\u00c9");
    EXPECT_EQ(d.details.contract.primary_exchange, "NASDAQ");
    EXPECT_EQ(d.details.trading_hours, "20250102:0400-20250102:2000;20250103:0400-20250103:2000");
    ASSERT_EQ(d.details.sec_id_list.size(), 1u);
    EXPECT_EQ(d.details.sec_id_list[0].second, "US0378331005");
    // Comes after the list of security ids, whose length is given by a count, so a right value
    // here shows that the list was read to its exact end.
    EXPECT_EQ(d.details.market_rule_ids, "26,26");
    EXPECT_EQ(d.details.stock_type, version >= 152 ? "COMMON" : "");
    EXPECT_EQ(d.details.suggested_size_increment, version >= 164 ? std::optional<double>(100) : std::nullopt);
  }
  EXPECT_EQ(decode_as<ContractDataEnd>({"52", "1", "5"}, 176).req_id, 5);
}

TEST(DecodeMessages, ExecutionAndCommission) {
  // The fields common to both layouts. The older one gets a message version after the id, the
  // newer one a liquidity value at the end, so both end up equally long and only the server
  // version tells them apart.
  std::vector<std::string> f = {"11", "-1", "42", "265598", "AAPL", "STK", "", "0", "", "", "SMART", "USD", "AAPL",
                                "NMS", "0001f4e8.6790d5a1.01.01", "20250102 09:31:00", "DU1", "ISLAND", "BOT",
                                "100", "150.25", "3000000000", "2001", "0", "100", "150.25", "", "", kUnsetD, ""};
  // The copy has to be taken before f gets its last field, or the older message would carry a
  // liquidity value too.
  auto old_layout = f;
  old_layout.insert(old_layout.begin() + 1, "10");
  const auto old = decode_as<Execution>(old_layout, 135);
  EXPECT_EQ(old.req_id, -1);
  EXPECT_EQ(old.order_id, 42);
  EXPECT_EQ(old.side, "BOT");
  EXPECT_EQ(old.shares, 100);
  EXPECT_FALSE(old.last_liquidity.has_value());
  f.push_back("1");
  const auto now = decode_as<Execution>(f, 136);
  EXPECT_EQ(now.exec_id, "0001f4e8.6790d5a1.01.01");
  EXPECT_EQ(now.perm_id, 3000000000LL);
  EXPECT_EQ(now.last_liquidity, 1);

  const auto c = decode_as<CommissionReport>({"59", "1", "0001f4e8.6790d5a1.01.01", "1.0", "USD", kUnsetD, kUnsetD, ""}, 176);
  EXPECT_EQ(c.commission, 1.0);
  EXPECT_FALSE(c.realized_pnl.has_value());
}

TEST(DecodeMessages, UnknownIdsAreUnhandledNotErrors) {
  // An id the decoder has no reader for is a success holding just that id, so callers can tell a
  // message nobody reads from one that is broken.
  auto r = decode_message(views({"12", "1", "5", "0", "0", "1", "150.0", "100"}), 176);  // updateMktDepth
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(std::holds_alternative<Unhandled>(*r));
  EXPECT_EQ(std::get<Unhandled>(*r).message_id, 12);
}

TEST(DecodeMessages, MalformedMessagesAreErrorsNamingTheMessage) {
  // The rows fail at different stages: the message id itself, a missing field, text in place of a
  // number, a count larger than the fields that remain, and a number too large for a double.
  const std::vector<std::vector<std::string>> bad = {
      {"abc"},
      {"-5"},
      {"9", "1"},                                // nextValidId cut short
      {"9", "1", "x"},                           // not a number
      {"61", "3", "DU1", "8314"},                // position cut short
      {"94", "9", "twelve"},                     // pnl
      {"79", "7", "1000000"},                    // impossible count
      {"3", "42", "Filled", "1e999999", "0"},    // out of range
  };
  for (const auto& fields : bad) {
    auto r = decode_message(views(fields), 176);
    EXPECT_FALSE(r.ok()) << fields[0];
  }
  auto cut = open_order_fields({});
  // Keeps the id and 59 fields, which ends the message right after the group that closes with
  // triggerMethod. All that is left is valid, so the failure comes from the missing delta-neutral
  // fields and the error has to name the message.
  cut.resize(60);
  auto r = decode_message(views(cut), 176);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("openOrder"), std::string::npos);
}

// ---- market data ---------------------------------------------------------------

std::string size_text(const std::optional<double>& size) {
  // A missing size prints as a word, so it can never be taken for a size of 0 in the expected
  // text.
  if (!size) return "none";
  std::ostringstream out;
  // The default stream format keeps six significant digits. Thus 663944 prints in full and 1e12 as
  // 1e+12, and expected texts have to be written that way.
  out << *size;
  return out.str();
}

// One line per decoded market data record, so a table row states its
// whole expected record.
std::string market_data_text(const InMessage& m) {
  std::ostringstream out;
  if (const auto* t = std::get_if<TickPrice>(&m)) {
    out << "price " << t->ticker_id << " type " << t->tick_type << " " << t->price << " size " << size_text(t->size)
        << " mask " << t->attr_mask;
  } else if (const auto* t = std::get_if<TickSize>(&m)) {
    out << "size " << t->ticker_id << " type " << t->tick_type << " " << size_text(t->size);
  } else if (const auto* t = std::get_if<TickString>(&m)) {
    out << "string " << t->ticker_id << " type " << t->tick_type << " '" << t->value << "'";
  } else if (const auto* t = std::get_if<TickGeneric>(&m)) {
    out << "generic " << t->ticker_id << " type " << t->tick_type << " " << t->value;
  } else if (const auto* t = std::get_if<TickReqParams>(&m)) {
    out << "params " << t->ticker_id << " min tick " << t->min_tick << " bbo '" << t->bbo_exchange
        << "' permissions " << t->snapshot_permissions;
  } else if (const auto* t = std::get_if<MarketDataType>(&m)) {
    out << "data type " << t->ticker_id << " " << t->type;
  } else if (const auto* t = std::get_if<TickSnapshotEnd>(&m)) {
    out << "snapshot end " << t->ticker_id;
  } else {
    // A record of the wrong kind becomes an ordinary text that matches no row, so the comparison
    // fails with a readable message and nothing is thrown.
    out << "another message (variant index " << m.index() << ")";
  }
  return out.str();
}

// One row of the table tests. Where decoding should succeed, expected is the whole text of the
// record; where it should fail, it is only the message name that the error text must contain.
struct TickCase {
  const char* name;
  std::vector<std::string> fields;
  std::string expected;
};

TEST(DecodeMarketData, CapturedAndEdgeFramesAtBothEndsOfTheRange) {
  // In tickPrice the message's own version, its second field, decides what follows: version 1 ends
  // at the price, 2 adds the size and 6 adds the mask as well. Mask 5 is 4+1, two bits set at
  // once. Sizes of 1e12 are kept and 1e13 is dropped, so the limit lies between them, and a
  // dropped size leaves the rest of the tick intact.
  const TickCase cases[] = {
      // Frames captured from a real gateway.
      {"live data type", {"58", "1", "9004", "1"}, "data type 9004 1"},
      {"tick parameters", {"81", "9004", "0.01", "9c0001", "3"}, "params 9004 min tick 0.01 bbo '9c0001' permissions 3"},
      {"last trade time", {"46", "6", "9004", "45", "1744742860"}, "string 9004 type 45 '1744742860'"},
      {"last with its size", {"1", "6", "9004", "4", "252.50", "1", "0"}, "price 9004 type 4 252.5 size 1 mask 0"},
      {"not halted", {"45", "6", "9004", "49", "0.0"}, "generic 9004 type 49 0"},
      {"volume", {"2", "6", "9004", "8", "663944"}, "size 9004 type 8 663944"},
      {"day high", {"1", "6", "9004", "6", "258.75", "0", "0"}, "price 9004 type 6 258.75 size 0 mask 0"},
      // Prices as sent, delayed types, attribute bits.
      {"no bid now stays -1", {"1", "6", "9004", "1", "-1", "0", "0"}, "price 9004 type 1 -1 size 0 mask 0"},
      {"delayed bid, pre-open and auto-executable", {"1", "6", "9004", "66", "101.5", "200", "5"},
       "price 9004 type 66 101.5 size 200 mask 5"},
      {"delayed data type", {"58", "1", "9004", "3"}, "data type 9004 3"},
      {"delayed last size, fractional", {"2", "6", "9004", "71", "0.5"}, "size 9004 type 71 0.5"},
      {"delayed last time", {"46", "6", "9004", "88", "1744742860"}, "string 9004 type 88 '1744742860'"},
      {"halted", {"45", "6", "9004", "49", "2"}, "generic 9004 type 49 2"},
      {"snapshot end", {"57", "1", "9004"}, "snapshot end 9004"},
      {"tickPrice version 1 carries no size or mask", {"1", "1", "9004", "2", "10.25"},
       "price 9004 type 2 10.25 size none mask 0"},
      {"tickPrice version 2 carries no mask", {"1", "2", "9004", "2", "10.25", "300"},
       "price 9004 type 2 10.25 size 300 mask 0"},
      {"extra trailing fields are ignored", {"2", "6", "9004", "8", "10", "later"}, "size 9004 type 8 10"},
      // Sizes no quote can have are absent; the rest of the tick counts.
      {"empty size", {"2", "6", "9004", "0", ""}, "size 9004 type 0 none"},
      {"negative size", {"2", "6", "9004", "0", "-5"}, "size 9004 type 0 none"},
      {"absurd size in a tickPrice", {"1", "6", "9004", "1", "10.5", "1e13", "0"},
       "price 9004 type 1 10.5 size none mask 0"},
      {"infinite size", {"2", "6", "9004", "3", "inf"}, "size 9004 type 3 none"},
      {"not-a-number size", {"2", "6", "9004", "3", "nan"}, "size 9004 type 3 none"},
      {"the unset sentinel as size", {"2", "6", "9004", "3", kUnsetD}, "size 9004 type 3 none"},
      {"the largest size kept", {"2", "6", "9004", "8", "1e12"}, "size 9004 type 8 1e+12"},
  };
  // The same expected text at both ends of the range shows that these layouts do not depend on the
  // server version.
  for (const int version : {kMinServerVersion, kMaxServerVersion}) {
    for (const TickCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(version));
      auto r = decode_message(views(c.fields), version);
      // Needed before *r is read below. It ends the whole test, so later rows do not run after a
      // failed decode.
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(market_data_text(*r), c.expected);
    }
  }
}

TEST(DecodeMarketData, MalformedTicksAreErrorsNamingTheMessage) {
  // The counterpart to the absent sizes above. Infinity as a size is dropped, but as a price it is
  // an error, since a price tick without its price says nothing. "inf" parses as a number and is
  // then rejected as a size, while "1e999999" does not fit a double and fails already in parsing.
  // The ticker id 99999999999 is above the 32-bit limit of 2147483647.
  const TickCase cases[] = {
      {"tickPrice without size and mask", {"1", "6", "9004", "4", "252.50"}, "tickPrice"},
      {"tickPrice without price", {"1", "6", "9004", "4"}, "tickPrice"},
      {"text as price", {"1", "6", "9004", "4", "abc", "1", "0"}, "tickPrice"},
      {"infinite price", {"1", "6", "9004", "4", "inf", "1", "0"}, "tickPrice"},
      {"text as size in a tickPrice", {"1", "6", "9004", "4", "252.5", "one", "0"}, "tickPrice"},
      {"text as attribute mask", {"1", "6", "9004", "4", "252.5", "1", "x"}, "tickPrice"},
      {"text as size", {"2", "6", "9004", "8", "lots"}, "tickSize"},
      {"size beyond any double", {"2", "6", "9004", "8", "1e999999"}, "tickSize"},
      {"tickSize without size", {"2", "6", "9004", "8"}, "tickSize"},
      {"ticker id beyond 32 bits", {"2", "6", "99999999999", "8", "1"}, "tickSize"},
      {"text as ticker id", {"46", "6", "x", "45", "1"}, "tickString"},
      {"tickString without text", {"46", "6", "9004", "45"}, "tickString"},
      {"not-a-number generic value", {"45", "6", "9004", "49", "nan"}, "tickGeneric"},
      {"tickGeneric without type", {"45", "6", "9004"}, "tickGeneric"},
      {"tickReqParams without permissions", {"81", "9004", "0.01", "9c0001"}, "tickReqParams"},
      {"text as min tick", {"81", "9004", "tick", "9c0001", "3"}, "tickReqParams"},
      {"text as data type", {"58", "1", "9004", "live"}, "marketDataType"},
      {"marketDataType without type", {"58", "1", "9004"}, "marketDataType"},
      {"tickSnapshotEnd without id", {"57", "1"}, "tickSnapshotEnd"},
  };
  for (const int version : {kMinServerVersion, kMaxServerVersion}) {
    for (const TickCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(version));
      auto r = decode_message(views(c.fields), version);
      // If a bad message is accepted after all, the output shows what it was decoded into.
      ASSERT_FALSE(r.ok()) << market_data_text(*r);
      EXPECT_NE(r.error().text().find(c.expected), std::string::npos) << r.error().text();
    }
  }
}

// ---- bars and tick-by-tick ------------------------------------------------------

std::string bar_text(const HistoricalBar& b) {
  std::ostringstream out;
  // Volume and average price may be absent and go through size_text. The bar count is a plain
  // number, so a -1 from the gateway is printed as it came.
  out << "[" << b.time << " o" << b.open << " h" << b.high << " l" << b.low << " c" << b.close << " v"
      << size_text(b.volume) << " wap" << size_text(b.wap) << " n" << b.bar_count << "]";
  return out.str();
}

// One line per decoded record, as for ticks above.
std::string chart_text(const InMessage& m) {
  std::ostringstream out;
  if (const auto* h = std::get_if<HistoricalData>(&m)) {
    out << "bars " << h->req_id << " from '" << h->start << "' to '" << h->end << "':";
    for (const auto& b : h->bars) out << " " << bar_text(b);
  } else if (const auto* u = std::get_if<HistoricalDataUpdate>(&m)) {
    out << "update " << u->req_id << " " << bar_text(u->bar);
  } else if (const auto* t = std::get_if<TickByTick>(&m)) {
    // A tick-by-tick record has members for each of its kinds, and only those that belong to the
    // current type are printed. The default branch serves type 0; an unknown type such as 7 is
    // already refused by the decoder.
    switch (t->tick_type) {
      case tick_by_tick::kLast:
      case tick_by_tick::kAllLast:
        out << "trade " << t->req_id << " type " << t->tick_type << " at " << t->time << " " << t->price << " x "
            << size_text(t->size) << " mask " << t->mask << " '" << t->exchange << "' '" << t->special_conditions
            << "'";
        break;
      case tick_by_tick::kBidAsk:
        out << "quote " << t->req_id << " at " << t->time << " " << t->bid_price << " / " << t->ask_price << " sizes "
            << size_text(t->bid_size) << " / " << size_text(t->ask_size) << " mask " << t->mask;
        break;
      case tick_by_tick::kMidPoint: out << "mid " << t->req_id << " at " << t->time << " " << t->mid_point; break;
      default: out << "none " << t->req_id << " at " << t->time; break;
    }
  } else {
    out << "another message (variant index " << m.index() << ")";
  }
  return out.str();
}

TEST(DecodeCharts, BarsAndTickByTickAtBothEndsOfTheRange) {
  // A historicalData message has a bar count and then eight fields per bar, so two bars make 5+16
  // = 21 strings. An update carries the same eight in another order: count, time, open, close,
  // high, low, average, volume. bar_text prints both in one order, so a close of 252.00 read as
  // the high shows up at once.
  const TickCase cases[] = {
      {"a day of two bars",
       {"17", "9005", "20250415 04:00:00 US/Eastern", "20250415 04:02:07 US/Eastern", "2", "1744704000", "252.10",
        "252.40", "252.05", "252.30", "1200", "252.225", "14", "1744704060", "252.30", "252.35", "251.90", "252.00",
        "3400", "252.11", "31"},
       "bars 9005 from '20250415 04:00:00 US/Eastern' to '20250415 04:02:07 US/Eastern': [1744704000 o252.1 h252.4 "
       "l252.05 c252.3 v1200 wap252.225 n14] [1744704060 o252.3 h252.35 l251.9 c252 v3400 wap252.11 n31]"},
      {"no bars yet today", {"17", "9005", "a", "b", "0"}, "bars 9005 from 'a' to 'b':"},
      {"no volume or average price (-1) are absent",
       {"17", "9005", "a", "b", "1", "1744704000", "1.5", "1.5", "1.5", "1.5", "-1", "-1", "-1"},
       "bars 9005 from 'a' to 'b': [1744704000 o1.5 h1.5 l1.5 c1.5 vnone wapnone n-1]"},
      {"an update: close before high and low, average price before volume",
       {"90", "9005", "31", "1744704060", "252.30", "252.00", "252.35", "251.90", "252.11", "3400"},
       "update 9005 [1744704060 o252.3 h252.35 l251.9 c252 v3400 wap252.11 n31]"},
      {"an update with a fractional volume and an absurd average price",
       {"90", "9005", "2", "1744704120", "252", "252", "252", "252", "1e13", "0.5"},
       "update 9005 [1744704120 o252 h252 l252 c252 v0.5 wapnone n2]"},
      {"every trade", {"99", "9006", "2", "1744742860", "252.50", "100", "2", "NASDAQ", "T"},
       "trade 9006 type 2 at 1744742860 252.5 x 100 mask 2 'NASDAQ' 'T'"},
      {"a last trade with an absurd size", {"99", "9006", "1", "1744742860", "252.50", "1e13", "0", "ARCA", ""},
       "trade 9006 type 1 at 1744742860 252.5 x none mask 0 'ARCA' ''"},
      {"bid and ask", {"99", "9006", "3", "1744742860", "252.49", "252.51", "300", "200", "1"},
       "quote 9006 at 1744742860 252.49 / 252.51 sizes 300 / 200 mask 1"},
      {"midpoint", {"99", "9006", "4", "1744742860", "252.5"}, "mid 9006 at 1744742860 252.5"},
      {"none", {"99", "9006", "0", "1744742860"}, "none 9006 at 1744742860"},
  };
  for (const int version : {kMinServerVersion, kMaxServerVersion}) {
    for (const TickCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(version));
      auto r = decode_message(views(c.fields), version);
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(chart_text(*r), c.expected);
    }
  }
}

TEST(DecodeCharts, MalformedBarsAndTradesAreErrorsNamingTheMessage) {
  // The first row announces three bars but sends eight fields, enough for one: a partial list must
  // not be returned. In the trade cut short only the conditions text is missing; it may be empty,
  // as in the rows after it, but the field has to be there.
  const TickCase cases[] = {
      {"more bars counted than sent",
       {"17", "9005", "a", "b", "3", "1744704000", "1", "1", "1", "1", "1", "1", "1"}, "historicalData"},
      {"a count beyond the message", {"17", "9005", "a", "b", "1000000"}, "historicalData"},
      {"text as a bar's open", {"17", "9005", "a", "b", "1", "1744704000", "abc", "1", "1", "1", "1", "1", "1"},
       "historicalData"},
      {"an infinite high", {"17", "9005", "a", "b", "1", "1744704000", "1", "inf", "1", "1", "1", "1", "1"},
       "historicalData"},
      {"text as a bar's volume", {"17", "9005", "a", "b", "1", "1744704000", "1", "1", "1", "1", "lots", "1", "1"},
       "historicalData"},
      {"historicalData without a count", {"17", "9005", "a", "b"}, "historicalData"},
      {"an update without its volume", {"90", "9005", "31", "1744704060", "1", "1", "1", "1", "1"},
       "historicalDataUpdate"},
      {"text as an update's close", {"90", "9005", "31", "1744704060", "1", "close", "1", "1", "1", "1"},
       "historicalDataUpdate"},
      {"an unknown tick-by-tick type", {"99", "9006", "7", "1744742860", "1"}, "tickByTick"},
      {"a trade cut short", {"99", "9006", "2", "1744742860", "252.5", "100", "0", "NASDAQ"}, "tickByTick"},
      {"text as a trade's time", {"99", "9006", "2", "noon", "252.5", "100", "0", "NASDAQ", ""}, "tickByTick"},
      {"not-a-number price", {"99", "9006", "2", "1744742860", "nan", "100", "0", "NASDAQ", ""}, "tickByTick"},
      {"text as a quote's bid size", {"99", "9006", "3", "1744742860", "1", "2", "many", "1", "0"}, "tickByTick"},
  };
  // Refusal has to be the same at both ends of the range, just as the valid layouts are.
  for (const int version : {kMinServerVersion, kMaxServerVersion}) {
    for (const TickCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(version));
      auto r = decode_message(views(c.fields), version);
      ASSERT_FALSE(r.ok()) << chart_text(*r);
      EXPECT_NE(r.error().text().find(c.expected), std::string::npos) << r.error().text();
    }
  }
}

TEST(TickTypes, DelayedTypesMapToTheirLiveTwins) {
  namespace t = tick_type;
  const std::pair<std::int32_t, std::int32_t> delayed_to_live[] = {
      {t::kDelayedBid, t::kBid},           {t::kDelayedAsk, t::kAsk},         {t::kDelayedLast, t::kLast},
      {t::kDelayedBidSize, t::kBidSize},   {t::kDelayedAskSize, t::kAskSize}, {t::kDelayedLastSize, t::kLastSize},
      {t::kDelayedHigh, t::kHigh},         {t::kDelayedLow, t::kLow},         {t::kDelayedVolume, t::kVolume},
      {t::kDelayedClose, t::kClose},       {t::kDelayedOpen, t::kOpen},
      {t::kDelayedLastTimestamp, t::kLastTimestamp}, {t::kDelayedHalted, t::kHalted},
  };
  // Checks both directions for each pair. Mapping a live type gives the same type back, so code
  // may call live_tick_type on any tick without first asking whether it is delayed.
  for (const auto& [delayed, live] : delayed_to_live) {
    EXPECT_EQ(live_tick_type(delayed), live) << delayed;
    EXPECT_TRUE(is_delayed_tick_type(delayed)) << delayed;
    EXPECT_EQ(live_tick_type(live), live) << live;  // live types are their own twin
    EXPECT_FALSE(is_delayed_tick_type(live)) << live;
  }
  EXPECT_EQ(live_tick_type(t::kShortable), t::kShortable);
  EXPECT_EQ(live_tick_type(999), 999);  // unknown: unchanged
}

TEST(TickTypes, ThePriceTicksThatCarryASize) {
  namespace t = tick_type;
  EXPECT_EQ(size_tick_type_for(t::kBid), t::kBidSize);
  EXPECT_EQ(size_tick_type_for(t::kAsk), t::kAskSize);
  EXPECT_EQ(size_tick_type_for(t::kLast), t::kLastSize);
  // A delayed price leads to the delayed size, not to the live one, so the two feeds stay separate
  // unless live_tick_type is applied as well.
  EXPECT_EQ(size_tick_type_for(t::kDelayedBid), t::kDelayedBidSize);
  EXPECT_EQ(size_tick_type_for(t::kDelayedAsk), t::kDelayedAskSize);
  EXPECT_EQ(size_tick_type_for(t::kDelayedLast), t::kDelayedLastSize);
  // A day high may arrive in a tickPrice with a size of 0, and the record keeps it, but there is
  // no size tick it could stand for. A size type such as kBidSize has no partner either.
  for (std::int32_t other : {t::kHigh, t::kLow, t::kClose, t::kOpen, t::kDelayedHigh, t::kBidSize}) {
    EXPECT_FALSE(size_tick_type_for(other).has_value()) << other;
  }
}

TEST(DecodeUnicodeEscapes, BasicSurrogatesAndMalformed) {
  EXPECT_EQ(decode_unicode_escapes("plain"), "plain");
  // The two escapes become two and three bytes of UTF-8, so the output length varies with the code
  // point.
  EXPECT_EQ(decode_unicode_escapes("\\u00e9\\u4e2d"), "\xc3\xa9\xe4\xb8\xad");
  // A surrogate pair is one character: 0x10000 + 0x3d * 0x400 + 0x200 = 0x1f600, four bytes in
  // UTF-8. Converting each half by itself would give invalid UTF-8.
  EXPECT_EQ(decode_unicode_escapes("\\ud83d\\ude00"), "\xf0\x9f\x98\x80");
  // Too few digits: the text is passed through unchanged and not dropped, so a malformed escape
  // never costs any of the message.
  EXPECT_EQ(decode_unicode_escapes("\\u12"), "\\u12");
  EXPECT_EQ(decode_unicode_escapes("\\uzzzz"), "\\uzzzz");
  // A first half with no second half after it has no valid UTF-8 form, so it stays as the original
  // characters, and the "!" after it is kept.
  EXPECT_EQ(decode_unicode_escapes("\\ud83d!"), "\\ud83d!");
}

}  // namespace
}  // namespace orvane::ibkr::tws
