// The built-in market the simulator uses when options name no instruments.
#pragma once

#include <vector>

#include "tools/dxtrade-sim/simulator.h"

namespace dxsim {

// A dozen US stocks with realistic prices; GME and AMC are hard to borrow.
std::vector<SimInstrument> builtin_instruments();

}  // namespace dxsim
