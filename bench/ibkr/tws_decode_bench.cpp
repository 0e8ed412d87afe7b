// Decoding cost per gateway message on the reader thread.
#include <benchmark/benchmark.h>

#include "core/ibkr/tws/decode.h"
#include "core/ibkr/tws/encode.h"
#include "core/ibkr/tws/framing.h"

namespace tws = orvane::ibkr::tws;

namespace {

// The largest finite double and, on the next line, the largest 32-bit signed integer, both as
// text: the TWS API uses them to mark a number that is not set.
const std::string kU = "1.7976931348623157E308";
const std::string kI = "2147483647";

// A plain stock order as a gateway at version 176 reports it.
std::vector<std::string> open_order_fields() {
  // The fields are read by position, so adding or dropping one shifts all that follow. The list
  // has to stay in step with the version 176 passed to decode_message.
  return {"5", "42", "265598", "AAPL", "STK", "", "0", "?", "", "SMART", "USD", "AAPL", "NMS", "BUY", "100", "LMT",
          "150.25", kU, "GTC", "", "DU1", "", "0", "", "2001", "3000000000", "0", "0", "0", "", "", "", "", "", "",
          "", "", "", kU, "", "0", "", "-1", "0", kU, kU, kU, kU, kU, kI, "0", "0", "0", kI, "3", "0", "0", kU, "0",
          "0", kU, kI, "", kU, "0", kI, kU, kU, kU, kI, "", "0", "0", "0", kI, kI, kU, "", "0", "", "", "0", "0", "",
          "0", "0", "Submitted", "", "", "", "", "", "", "", "", "", "1.25", kU, kU, "USD", "", "0", "0", "0", "None",
          kU, kU, kU, kU, kU, kU, "0", "", "", "", kU, "0", "0", "0", "", "", kI, "0", kI, kI, kU, kU, kU};
}

void BM_DecodeOpenOrder(benchmark::State& state) {
  const auto owned = open_order_fields();
  // These views point into the strings of owned, which must stay alive and unchanged through the
  // loop. Building them here keeps that work out of the timing.
  const std::vector<std::string_view> fields(owned.begin(), owned.end());
  // Checked once before timing: after SkipWithError the loop does not run, so a failed decode is
  // reported as an error, not as a fast result.
  if (!tws::decode_message(fields, 176).ok()) state.SkipWithError("the sample order does not decode");
  for (auto _ : state) {
    auto m = tws::decode_message(fields, 176);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_DecodeOpenOrder);

void BM_FrameSplitDecodePnl(benchmark::State& state) {
  const std::string frame = tws::encode_frame({"94", "1000000001", "12.5", "3.25", "-1.5"});
  for (auto _ : state) {
    // A new buffer each pass starts with no bytes left from the last one; its set-up and the copy
    // in append count in the measured time.
    tws::FrameBuffer buffer;
    buffer.append(frame);
    auto payload = buffer.next();
    auto fields = tws::split_fields(**payload);
    auto m = tws::decode_message(*fields, 176);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_FrameSplitDecodePnl);

void BM_EncodePlaceOrder(benchmark::State& state) {
  tws::Contract contract;
  contract.symbol = "AAPL";
  contract.sec_type = "STK";
  contract.exchange = "SMART";
  contract.currency = "USD";
  tws::Order order;
  order.action = "BUY";
  order.total_quantity = 100;
  order.order_type = "LMT";
  order.lmt_price = 150.25;
  order.tif = "DAY";
  order.account = "DU1";
  // Contract and order are filled once above, so a pass times only turning them into fields and
  // framing those.
  for (auto _ : state) {
    auto frame = tws::encode_frame(tws::encode_place_order(42, contract, order, 176));
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_EncodePlaceOrder);

}  // namespace
