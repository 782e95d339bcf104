#include "series.h"

const int ZeroBarIndex = 0;

namespace {
// The value constructor's bound (2^28 - 1), stricter than the write rule.
double ApplyConstructionBound(double x) {
  return (x >= 268435455.0 || x <= -268435455.0) ? 0.0 : x;
}
}  // namespace

NumericSeries::NumericSeries() : Series(0, nullptr), current_(0.0), storage_(0.0) {}

NumericSeries::NumericSeries(const double& x)
    : Series(0, &ZeroBarIndex), current_(ApplyConstructionBound(x)), storage_(current_) {}

BoolSeries::BoolSeries(int initial) : Series(1, &ZeroBarIndex), current_(initial), storage_(initial) {}
