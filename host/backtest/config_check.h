// Checks of a run's market settings, shared by every command that simulates
// an account (run, optimize): a value that makes no market is refused before
// anything is loaded or created.
#pragma once

#include <string>

#include "sim_host.h"

namespace fmlhost {

// Most decimal digits a price may be given with: a double carries about 15
// significant digits, and prices of thousands need room before the point.
inline constexpr int kMaxDigits = 10;
// Bounds that keep every amount of money (price x multiplier x lots) well
// inside what the host computes and prints exactly.
inline constexpr double kMinTick = 1e-10;
inline constexpr double kMaxTick = 1e9;
inline constexpr double kMaxMultiplier = 1e9;
inline constexpr double kMaxMoney = 1e15;       // commission, capital
inline constexpr double kMaxTickValue = 1e9;    // tick x multiplier: money of one tick of one lot

// True when every setting makes a market; otherwise false and `error` names
// the option and says what it must be.
bool ValidateHostConfig(const HostConfig& config, std::string* error);
// True when every symbol's fee rates are within exact fees (fees.h) on its
// tick and multiplier; otherwise false, naming the symbol and the rate.
bool CheckHostFees(const HostConfig& config, std::string* error);

}  // namespace fmlhost
