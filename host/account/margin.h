// Margin as a futures broker holds it: a percentage of the contract value
// (price x multiplier x lots) of every open position, the two sides of a
// hedged book both charged or only the larger one, and the rules that use
// it: an open the available funds cannot carry is refused, and equity that
// falls below a percentage of the margin in use is closed out.
//
// The percentage is taken as the shortest decimal of the option's double
// (7 is 7/100, 12.5 is 125/1000), and a margin is the value in cents times
// that decimal, rounded once, half away from zero, to the cent: what a user
// works out by hand from the statement's value.
#pragma once

#include <cstdint>
#include <string>

#include "exact_decimal.h"
#include "money.h"

namespace fmlhost {

inline constexpr int kMaxMarginPlaces = 6;  // decimal places of a margin percentage

enum class MarginSide {
  Both,    // each side of a hedged book charged
  Larger,  // only the larger side's margin (some exchanges' rule for locked positions)
};

class MarginRate {
 public:
  MarginRate() = default;  // no margin

  // A percentage from 0 to 100 with at most kMaxMarginPlaces decimal places;
  // false with what is wrong otherwise.
  static bool Make(double percent, MarginRate* out, std::string* error);

  bool None() const { return percent_.Units == 0; }
  const ExactDecimal& Percent() const { return percent_; }
  // The margin of positions worth `value` cents (not negative), in cents.
  Cents Of(Cents value) const;

 private:
  ExactDecimal percent_;
  std::int64_t divisor_ = 100;  // 100 x 10^Places
};

// One symbol's margin from its two sides' margins.
inline Cents CombineSides(Cents longMargin, Cents shortMargin, MarginSide rule) {
  return rule == MarginSide::Both ? longMargin + shortMargin : longMargin > shortMargin ? longMargin : shortMargin;
}

// Whether an open is refused: the margin in use once it fills (its own at
// its fill price included) plus its fee exceeds the equity. The same as its
// margin plus fee exceeding the available funds, equity - margin in use.
inline bool MarginRefuses(Cents equity, Cents marginAfter, Cents fee) { return marginAfter + fee > equity; }

// Whether equity below `callPercent` % of the margin in use calls the
// margin (0: never).
bool MarginCalled(Cents equity, Cents marginInUse, double callPercent);

}  // namespace fmlhost
