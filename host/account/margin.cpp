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
  out->divisor_ = 100 * PowerOfTen(d.Places);
  return true;
}

Cents MarginRate::Of(Cents value) const {
  if (percent_.Units == 0 || value <= 0) return 0;
  // value x Units / D with D = 100 x 10^Places, rounded half away from zero
  // (every term is positive). Asked every bar for every position: one
  // division while the product fits 64 bits (values below 9 x 10^8 money
  // at the largest Units), else exact by parts, value = q D + r giving
  // q Units + r Units / D with r Units below 10^16.
  const std::int64_t d = divisor_;
  std::int64_t product;
  if (!__builtin_mul_overflow(value, percent_.Units, &product)) {
    const std::int64_t q = product / d;
    return q + (2 * (product - q * d) >= d ? 1 : 0);
  }
  const std::int64_t q = value / d, r = value % d;
  const std::int64_t rest = r * percent_.Units;
  return q * percent_.Units + rest / d + (2 * (rest % d) >= d ? 1 : 0);
}

bool MarginCalled(Cents equity, Cents marginInUse, double callPercent) {
  if (callPercent <= 0 || marginInUse <= 0) return false;
  return FromCents(equity) * 100.0 < callPercent * FromCents(marginInUse);
}

}  // namespace fmlhost
