// The chart's records: a one-minute bar and one trade print, as both
// connectors report them and the shell keeps them. Plain values.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

// One minute of trades. `start_s` is the epoch second where the New York
// minute starts; volume is the sum of the sizes of the prints in it.
struct Bar {
  int64_t start_s;
  double open;
  double high;
  double low;
  double close;
  double volume;
};

// One trade on the tape: `time_ms` is the trade's epoch millisecond as
// the broker reports it.
struct TradePrint {
  std::string symbol;
  double price;
  double size;
  int64_t time_ms;
};

}  // namespace orvane
