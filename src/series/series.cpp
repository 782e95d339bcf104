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

void NumericSeries::Extend() {
  const int i = CurrentIndex();
  if (storage_.ExtendTo(i)) current_ = storage_[i];
}

NumericSeries& NumericSeries::SetValue(const double& x) {
  Extend();
  const double v = ApplyWriteRule(x);  // read after the extension, as callers rely on
  current_ = v;
  storage_[CurrentIndex()] = v;
  return *this;
}

double& NumericSeries::ValueAt(int offset) {
  Extend();
  return storage_.Back(CurrentIndex(), offset);
}

BoolSeries::BoolSeries(int initial) : Series(1, &ZeroBarIndex), current_(initial), storage_(initial) {}

void BoolSeries::Extend() {
  const int i = CurrentIndex();
  if (storage_.ExtendTo(i)) current_ = storage_[i];
}

BoolSeries& BoolSeries::SetValue(int value) {
  Extend();
  current_ = value;
  storage_[CurrentIndex()] = value;
  return *this;
}

int& BoolSeries::ValueAt(int offset) {
  Extend();
  return storage_.Back(CurrentIndex(), offset);
}
