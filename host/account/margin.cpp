#include "margin.h"

namespace fmlhost {

bool MarginRate::Make(double percent, MarginRate* out, std::string* error) {
  ExactDecimal d;
  if (!(percent >= 0 && percent <= 100) || !ExactDecimalOfDouble(percent, &d, error)) {
    *error = "must be a percentage from 0 to 100";
    return false;
  }
  if (d.Places > kMaxMarginPlaces) {
    *error = "has " + std::to_string(d.Places) + " decimal places, at most " + std::to_string(kMaxMarginPlaces);
    return false;
  }
  out->percent_ = d;
  return true;
}

Cents MarginRate::Of(Cents value) const {
  if (percent_.Units == 0 || value <= 0) return 0;
  // value x Units / (100 x 10^Places), exact in 64 bits: with D the divisor
  // (at most 10^8) and Units at most 10^8, value = q D + r gives
  // q Units + r Units / D, and r Units stays below 10^16.
  const std::int64_t d = 100 * PowerOfTen(percent_.Places);
  const std::int64_t q = value / d, r = value % d;
  const std::int64_t rest = r * percent_.Units;
  // Half away from zero (all terms are positive).
  return q * percent_.Units + rest / d + (2 * (rest % d) >= d ? 1 : 0);
}

bool MarginCalled(Cents equity, Cents marginInUse, double callPercent) {
  if (callPercent <= 0 || marginInUse <= 0) return false;
  return FromCents(equity) * 100.0 < callPercent * FromCents(marginInUse);
}

}  // namespace fmlhost
