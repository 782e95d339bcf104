#include "fees.h"

#include <algorithm>

namespace fmlhost {
namespace {

const char* ActionName(int a) { return a == 0 ? "open" : a == 1 ? "close" : "close-today"; }

// Whether `d` is at most `limit` (a whole number).
bool AtMost(const ExactDecimal& d, std::int64_t limit) {
  const std::int64_t whole = d.Units / PowerOfTen(d.Places);
  return whole < limit || (whole == limit && d.Units % PowerOfTen(d.Places) == 0);
}

ExactDecimal Trimmed(std::int64_t units, int places) {
  while (places > 0 && units % 10 == 0) units /= 10, --places;
  return {units, units == 0 ? 0 : places};
}

}  // namespace

bool FeeSchedule::Make(const FeeRates& rates, const ExactDecimal& tick, const ExactDecimal& multiplier,
                       FeeSchedule* out, std::string* error) {
  if (tick.Units <= 0 || multiplier.Units <= 0) {
    *error = tick.Units <= 0 ? "the tick must be above 0" : "the multiplier must be above 0";
    return false;
  }
  std::int64_t valueUnits;
  const int valuePlaces = tick.Places + multiplier.Places;
  if (__builtin_mul_overflow(tick.Units, multiplier.Units, &valueUnits) || valuePlaces > kMaxDecimalDigits) {
    *error = "tick " + FormatExactDecimal(tick) + " x multiplier " + FormatExactDecimal(multiplier) +
             " has too many digits for exact fees";
    return false;
  }
  const ExactDecimal tickValue = Trimmed(valueUnits, valuePlaces);
  const std::string tickValueText = "tick x multiplier (" + FormatExactDecimal(tickValue) + ")";

  int scale = 0;
  bool anyPercent = false;
  for (int a = 0; a < 3; ++a) {
    const FeeRate& r = rates.Of(static_cast<FeeAction>(a));
    const std::string name = ActionName(a);
    if (r.PerLot.Places > kMaxPerLotPlaces || !AtMost(r.PerLot, kMaxPerLot)) {
      *error = name + " fee per lot " + FormatExactDecimal(r.PerLot) + " is beyond exact fees (at most " +
               std::to_string(kMaxPerLot) + ", at most " + std::to_string(kMaxPerLotPlaces) + " decimal places)";
      return false;
    }
    if (r.Percent.Places > kMaxPercentPlaces || !AtMost(r.Percent, kMaxPercent)) {
      *error = name + " fee percentage " + FormatExactDecimal(r.Percent) + " is beyond exact fees (at most " +
               std::to_string(kMaxPercent) + " %, at most " + std::to_string(kMaxPercentPlaces) + " decimal places)";
      return false;
    }
    if (r.PerLot.Units != 0) scale = std::max(scale, r.PerLot.Places - 2);
    if (r.Percent.Units != 0) {
      anyPercent = true;
      if (r.Percent.Places + tickValue.Places > kMaxFeeScale) {
        *error = name + " fee percentage " + FormatExactDecimal(r.Percent) + " on " + tickValueText + " has " +
                 std::to_string(r.Percent.Places + tickValue.Places) + " decimal places together, at most " +
                 std::to_string(kMaxFeeScale) + " for exact fees";
        return false;
      }
      scale = std::max(scale, r.Percent.Places + tickValue.Places);
    }
  }
  if (anyPercent && !AtMost(tickValue, kMaxExactFeeTickValue)) {
    *error = tickValueText + " is beyond exact percentage fees (at most " + std::to_string(kMaxExactFeeTickValue) + ")";
    return false;
  }

  FeeSchedule s;
  s.rates_ = rates;
  s.scale_ = scale;
  for (int a = 0; a < 3; ++a) {
    const FeeRate& r = rates.Of(static_cast<FeeAction>(a));
    // Within the bounds above: at most 10^14 and 10^15, no overflow.
    s.perLot_[a] = r.PerLot.Units == 0 ? 0 : r.PerLot.Units * PowerOfTen(scale + 2 - r.PerLot.Places);
    s.perTickLot_[a] = r.Percent.Units == 0
                           ? 0
                           : r.Percent.Units * tickValue.Units * PowerOfTen(scale - r.Percent.Places - tickValue.Places);
  }
  *out = s;
  return true;
}

bool FeeSchedule::Fee(std::int64_t priceTicks, const FillLots& lots, Cents* fee, std::string* error) const {
  std::int64_t sum;
  if (!Scaled(priceTicks, lots, &sum, error)) return false;
  *fee = RoundScaled(sum);
  return true;
}

Cents FeeSchedule::RoundScaled(std::int64_t sum) const {
  // Half away from zero (sum is never negative).
  const std::int64_t unit = PowerOfTen(scale_);
  const std::int64_t q = sum / unit, r = sum % unit;
  return q + (2 * r >= unit ? 1 : 0);
}

bool FeeSchedule::Scaled(std::int64_t priceTicks, const FillLots& lots, std::int64_t* scaled,
                         std::string* error) const {
  const std::int64_t byAction[3] = {lots.Open, lots.Close, lots.CloseToday};
  if (lots.Open < 0 || lots.Close < 0 || lots.CloseToday < 0) {
    *error = "a fill's lots must be 0 or more";
    return false;
  }
  bool overflow = priceTicks == INT64_MIN;  // no size in 64 bits
  const std::int64_t ticks = overflow ? 0 : priceTicks < 0 ? -priceTicks : priceTicks;  // the fee is on the value's size
  std::int64_t sum = 0;  // fee x 10^K
  for (int a = 0; a < 3 && !overflow; ++a) {
    std::int64_t perLot, percent;
    overflow = __builtin_mul_overflow(ticks, perTickLot_[a], &percent) ||
               __builtin_add_overflow(percent, perLot_[a], &perLot) ||
               __builtin_mul_overflow(perLot, byAction[a], &perLot) || __builtin_add_overflow(sum, perLot, &sum);
  }
  if (overflow) {
    *error = "the fee of a fill at " + std::to_string(priceTicks) + " ticks (lots: " + std::to_string(lots.Open) +
             " open, " + std::to_string(lots.Close) + " close, " + std::to_string(lots.CloseToday) +
             " close-today) is beyond exact fees (at most " +
             std::to_string(INT64_MAX / PowerOfTen(scale_) / 100) + " money units a fill)";
    return false;
  }
  *scaled = sum;
  return true;
}

}  // namespace fmlhost
