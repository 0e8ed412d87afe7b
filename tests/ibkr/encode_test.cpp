// Encoding of requests, above all placeOrder, whose field count changes
// with the server version and must match the gateway's reading exactly.
#include "core/ibkr/tws/encode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/ibkr/order_request.h"

namespace orvane::ibkr::tws {
namespace {

// Checks the request encoders by comparing the text fields they return with the layout expected on
// the wire; nothing is sent. placeOrder is looked at from three sides: the total count at a range
// of server versions, the index of chosen values, and the shift caused by the message version.
// Other requests are compared as whole lists, so an added, lost or moved field fails the test.
// plain_order feeds the placeOrder tests: type and limit vary, the rest is fixed, and the quantity
// is fractional so that rounding to whole shares would show.
Order plain_order(const std::string& type, std::optional<double> limit) {
  Order o;
  o.action = "SELL";
  o.total_quantity = 0.5;
  o.order_type = type;
  o.lmt_price = limit;
  o.tif = "GTC";
  o.account = "DU1234567";
  return o;
}

// Each pair is a server version and the count expected there. Equal counts can hide a change: 144
// and 145 both give 107, because the message version goes away at 145 while the rest grows by one
// field.
TEST(EncodePlaceOrder, FieldCountPerServerVersion) {
  // Fields after the message id for a plain stock order (from the gateway's
  // reading order); below 145 the count includes the message version.
  const std::pair<int, std::size_t> counts[] = {
      {127, 102}, {137, 102}, {138, 104}, {139, 106}, {141, 107}, {144, 107}, {145, 107}, {148, 108},
      {151, 109}, {158, 110}, {160, 111}, {162, 112}, {163, 112}, {164, 112}, {166, 113}, {169, 114}, {176, 114},
  };
  for (const auto& [version, count] : counts) {
    const Fields f = encode_place_order(17, ibkr::stock_contract("AAPL"), plain_order("LMT", 1.5), version);
    // The message id is f[0], hence the minus one. If the encoder returned nothing, the unsigned
    // subtraction would wrap to a huge number, which still fails the comparison.
    EXPECT_EQ(f.size() - 1, count) << "server version " << version;
  }
}

// Two swapped fields leave the count unchanged, so this test pins positions as well. The indexes
// hold for version 176, where the order id directly follows the message id.
TEST(EncodePlaceOrder, KeyValuesSitWhereTheGatewayReadsThem) {
  const Fields f = encode_place_order(17, ibkr::stock_contract("AAPL"), plain_order("LMT", 150.25), 176);
  EXPECT_EQ(f[0], "3");
  EXPECT_EQ(f[1], "17");                       // orderId
  EXPECT_EQ(f[2], "0");                        // conId
  EXPECT_EQ(f[3], "AAPL");
  EXPECT_EQ(f[4], "STK");
  EXPECT_EQ(f[9], "SMART");                    // exchange
  EXPECT_EQ(f[11], "USD");                     // currency
  EXPECT_EQ(f[16], "SELL");                    // action
  EXPECT_EQ(f[17], "0.5");                     // quantity, fractional kept
  EXPECT_EQ(f[18], "LMT");
  EXPECT_EQ(f[19], "150.25");                  // lmtPrice
  // An unset price is written as an empty field rather than left out; otherwise tif and all that
  // follows would move down by one.
  EXPECT_EQ(f[20], "");                        // auxPrice unset
  EXPECT_EQ(f[21], "GTC");                     // tif
  EXPECT_EQ(f[23], "DU1234567");               // account
  EXPECT_EQ(f[24], "");                        // openClose
  EXPECT_EQ(f[25], "0");                       // origin
  EXPECT_EQ(f[27], "1");                       // transmit
  EXPECT_EQ(f[46], "-1");                      // exemptCode
  // Without a limit, index 19 must still be there and be empty. A "0" in its place would read as a
  // price.
  const Fields market = encode_place_order(18, ibkr::stock_contract("AAPL"), plain_order("MKT", std::nullopt), 176);
  EXPECT_EQ(market[19], "");                   // no limit price for MKT
}

// Takes the versions on both sides of the boundary: at 144 the order id sits at index 2 behind the
// message version, at 145 it moves up to index 1.
TEST(EncodePlaceOrder, MessageVersionOnlyBelowTheOrderContainerVersion) {
  const Fields old = encode_place_order(17, ibkr::stock_contract("AAPL"), plain_order("MKT", std::nullopt), 144);
  EXPECT_EQ(old[1], "45");
  EXPECT_EQ(old[2], "17");
  const Fields now = encode_place_order(17, ibkr::stock_contract("AAPL"), plain_order("MKT", std::nullopt), 145);
  EXPECT_EQ(now[1], "17");
}

// The lists show which requests carry a version after the message id. Cancelling the account
// summary gives 63, version 1, then the id 5, while cancelling PnL gives 93 and then the id 9 at
// once. A version written in the wrong place would be read as the id.
TEST(EncodeRequests, LayoutsAndVersionGates) {
  EXPECT_EQ(encode_start_api(2001), (Fields{"71", "2", "2001", ""}));
  EXPECT_EQ(encode_req_managed_accounts(), (Fields{"17", "1"}));
  EXPECT_EQ(encode_req_account_summary(5, "All", "NetLiquidation,$LEDGER:ALL"),
            (Fields{"62", "1", "5", "All", "NetLiquidation,$LEDGER:ALL"}));
  EXPECT_EQ(encode_cancel_account_summary(5), (Fields{"63", "1", "5"}));
  EXPECT_EQ(encode_req_positions(), (Fields{"61", "1"}));
  EXPECT_EQ(encode_cancel_positions(), (Fields{"64", "1"}));
  EXPECT_EQ(encode_req_all_open_orders(), (Fields{"16", "1"}));
  EXPECT_EQ(encode_req_pnl(9, "DU1", ""), (Fields{"92", "9", "DU1", ""}));
  EXPECT_EQ(encode_cancel_pnl(9), (Fields{"93", "9"}));
  EXPECT_EQ(encode_req_matching_symbols(3, "AP"), (Fields{"81", "3", "AP"}));
  // At 168 the empty second argument is not written and the message has three fields; from 169 it
  // is written even when empty, which makes four.
  EXPECT_EQ(encode_cancel_order(42, "", 168), (Fields{"4", "1", "42"}));
  EXPECT_EQ(encode_cancel_order(42, "", 169), (Fields{"4", "1", "42", ""}));

  const Fields details = encode_req_contract_details(4, ibkr::stock_contract("AAPL"), 176);
  EXPECT_EQ(details, (Fields{"9", "8", "4", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0",
                             "", "", ""}));
  // Version 176 adds one field: 19 in the full list above, 18 here. Only the size is compared for
  // 175.
  EXPECT_EQ(encode_req_contract_details(4, ibkr::stock_contract("AAPL"), 175).size(), details.size() - 1);
}

TEST(EncodeMarketData, RequestsAsTheGatewayReadsThem) {
  // The layouts have no version gate inside the supported range.
  Contract with_ids = ibkr::stock_contract("IBM");
  // These two values differ from the plain stock contract, so the second case shows that the
  // contract id replaces the "0" and the primary exchange fills the empty place after SMART.
  with_ids.con_id = 8314;
  with_ids.primary_exchange = "NYSE";
  // The encoders run while the table is built, so the loop below only compares. An empty generic
  // tick list keeps its place, which leaves both market data requests at 20 fields.
  const struct {
    const char* name;
    Fields encoded;
    Fields expected;
  } cases[] = {
      {"stock by symbol, shortability ticks",
       encode_req_mkt_data(1000000005, ibkr::stock_contract("AAPL"), "236"),
       {"1", "11", "1000000005", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", "236", "0", "0",
        ""}},
      {"stock with contract id and primary exchange, no generic ticks", encode_req_mkt_data(7, with_ids, ""),
       {"1", "11", "7", "8314", "IBM", "STK", "", "", "", "", "SMART", "NYSE", "USD", "", "", "0", "", "0", "0", ""}},
      {"cancel", encode_cancel_mkt_data(1000000005), {"2", "1", "1000000005"}},
      {"delayed data where live is not subscribed", encode_req_market_data_type(3), {"59", "1", "3"}},
      {"live data", encode_req_market_data_type(1), {"59", "1", "1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.name;
}

TEST(EncodeCharts, BarAndTickByTickRequestsAtBothEndsOfTheRange) {
  const Contract aapl = ibkr::stock_contract("AAPL");
  // Fields not set here, such as the bar size and TRADES, keep their defaults. The flags and the
  // date format are set to differ from the default request in the first case, so each shows up as
  // another value on the wire.
  HistoricalRequest rth_text;
  rth_text.use_rth = true;
  rth_text.format_date = 1;
  rth_text.keep_up_to_date = false;
  rth_text.end_date_time = "20250102 16:00:00 US/Eastern";
  rth_text.duration = "3600 S";
  const struct {
    const char* name;
    Fields encoded;
    Fields expected;
  } cases[] = {
      // Bar size before duration on the wire; keepUpToDate, then empty chart options.
      {"today's minute bars kept up to date", encode_req_historical_data(1000000009, aapl, HistoricalRequest{}),
       {"20", "1000000009", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", "", "1 min", "1 D",
        "0", "TRADES", "2", "1", ""}},
      {"an hour of regular-hours bars dated as text", encode_req_historical_data(12, aapl, rth_text),
       {"20", "12", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0",
        "20250102 16:00:00 US/Eastern", "1 min", "3600 S", "1", "TRADES", "1", "0", ""}},
      {"cancel bars", encode_cancel_historical_data(1000000009), {"25", "1", "1000000009"}},
      {"all trades at the highest version", encode_req_tick_by_tick_data(13, aapl, "AllLast", kMaxServerVersion),
       {"97", "13", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "AllLast", "0", "0"}},
      {"numberOfTicks and ignoreSize from 140", encode_req_tick_by_tick_data(13, aapl, "Last", 140),
       {"97", "13", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "Last", "0", "0"}},
      {"the tick type ends the message below 140", encode_req_tick_by_tick_data(13, aapl, "BidAsk", 139),
       {"97", "13", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "BidAsk"}},
      {"cancel tick-by-tick", encode_cancel_tick_by_tick_data(13), {"98", "13"}},
  };
  // Tick-by-tick messages have 17 fields from 140 on and 15 at 139, where the two trailing zeros
  // are missing.
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.name;
}

}  // namespace
}  // namespace orvane::ibkr::tws
