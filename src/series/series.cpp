#include "series.h"

const int ZeroBarIndex = 0;

namespace {
// The value constructor's bound (2^28 - 1), stricter than the write rule.
double ApplyConstructionBound(double x) {
  return (x >= 268435455.0 || x <= -268435455.0) ? 0.0 : x;
}
}  // namespace

NumericSeries::NumericSeries() : SeriesOf(0, nullptr, 0.0) {}

NumericSeries::NumericSeries(const double& x) : SeriesOf(0, &ZeroBarIndex, ApplyConstructionBound(x)) {}

BoolSeries::BoolSeries(int initial) : SeriesOf(1, &ZeroBarIndex, initial) {}
