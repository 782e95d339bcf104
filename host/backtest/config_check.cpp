#include "config_check.h"

#include <cmath>
#include <cstdio>

namespace fmlhost {
namespace {

std::string Shown(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);  // nan, inf and 1e+300 print as such
  return b;
}

bool Within(const char* option, double v, double lo, bool loOpen, double hi, const char* what,
            std::string* error) {
  if (std::isfinite(v) && (loOpen ? v > lo : v >= lo) && v <= hi) return true;
  *error = std::string(option) + " " + Shown(v) + ": " + what;
  return false;
}

// Money is counted in whole cents of 64 bits: one tick of one lot must leave
// room for many ticks and lots.
bool TickValue(const HostConfig& c, std::string* error) {
  if (c.Tick * c.Multiplier <= kMaxTickValue) return true;
  *error = "--tick " + Shown(c.Tick) + " x --multiplier " + Shown(c.Multiplier) +
           ": one tick of one lot must be worth at most 1e9";
  return false;
}

}  // namespace

bool ValidateHostConfig(const HostConfig& c, std::string* error) {
  if (c.Digits < 0 || c.Digits > kMaxDigits) {
    *error = "--digits " + std::to_string(c.Digits) + ": must be 0 to " + std::to_string(kMaxDigits);
    return false;
  }
  return Within("--tick", c.Tick, 0.0, true, kMaxTick, "must be a positive number of at most 1e9", error) &&
         Within("--tick", c.Tick, kMinTick, false, kMaxTick, "must be at least 1e-10", error) &&
         Within("--multiplier", c.Multiplier, 0.0, true, kMaxMultiplier,
                "must be a positive number of at most 1e9", error) &&
         Within("--slippage", c.SlippageTicks, 0.0, false, 1e6, "must be a whole number of ticks from 0", error) &&
         Within("--capital", c.Capital, 0.0, true, kMaxMoney, "must be a positive number of at most 1e15", error) &&
         Within("--limit-pct", c.LimitPct, 0.0, true, 100.0, "must be above 0 and at most 100 (percent)", error) &&
         TickValue(c, error);
}

bool CheckHostFees(const HostConfig& c, std::string* error) {
  FillCosts costs;
  std::string why;
  if (!FillCosts::Make(c.Fees, c.Closes, c.Tick, c.Multiplier, &costs, &why)) {
    *error = "the fees on " + c.Symbol + ": " + why;
    return false;
  }
  for (const auto& [symbol, m] : c.Markets)
    if (!FillCosts::Make(m.OwnFees ? m.Fees : c.Fees, m.Closes, m.Tick, m.Multiplier, &costs, &why)) {
      *error = "the fees on " + symbol + ": " + why;
      return false;
    }
  return true;
}

}  // namespace fmlhost
