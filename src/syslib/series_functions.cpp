#include "../boundary/double_to_int.h"
#include "sys_fun_lib.h"

// Each function's call sites are pooled under its own name. A series' value
// at the current bar right after a store is read as its cached value, the
// same double without the catch-up test.
const std::string SysFunLib::kSummationName = "SummationFC";
const std::string SysFunLib::kAverageName = "AverageFC";
const std::string SysFunLib::kCrossOverName = "CrossOver";
const std::string SysFunLib::kCrossUnderName = "CrossUnder";

namespace {
constexpr int kSet = 1;
constexpr int kCarry = 0;
constexpr double kZero = 0.0;
}  // namespace

double SysFunLib::SummationFC(const double& value, const double& length) {
  NumericSeries* in = CallSiteSeries(SummationSite, value, kSet);
  NumericSeries* sum = CallSiteSeries(SummationSite, kZero, kCarry);
  if (static_cast<double>(BarIndex) < length) {
    // Full re-summation from the current bar back; every partial sum goes
    // through the write rule.
    sum->SetValue(0.0);
    for (int i = 0; i <= BarIndex; ++i) {
      const double partial = sum->CurrentValue() + in->ValueAt(i);
      sum->SetValue(partial);
    }
  } else {
    const int n = TruncToInt(length);
    const double current = in->CurrentValue();
    const double previousSum = sum->ValueAt(1);
    const double leaving = in->ValueAt(n);
    sum->SetValue((current + previousSum) - leaving);
  }
  return sum->CurrentValue();
}

double SysFunLib::AverageFC(const double& value, const double& length) {
  NumericSeries* in = CallSiteSeries(AverageSite, value, kSet);
  if (length < 1) return 0;
  int count = TruncToInt(length);
  if (static_cast<double>(BarIndex) < length) count = BarIndex + 1;
  const double clamped = in->CurrentValue();
  return SummationFC(clamped, length) / count;
}

int SysFunLib::CrossOver(const double& value1, const double& value2) {
  NumericSeries* x = CallSiteSeries(CrossOverSite, value1, kSet);
  NumericSeries* y = CallSiteSeries(CrossOverSite, value2, kSet);
  if (!(x->CurrentValue() > y->CurrentValue())) return 0;
  int k = 1;
  while (x->ValueAt(k) == y->ValueAt(k) && k < BarIndex) ++k;
  return x->ValueAt(k) < y->ValueAt(k) ? 1 : 0;
}

int SysFunLib::CrossUnder(const double& value1, const double& value2) {
  NumericSeries* x = CallSiteSeries(CrossUnderSite, value1, kSet);
  NumericSeries* y = CallSiteSeries(CrossUnderSite, value2, kSet);
  if (!(x->CurrentValue() < y->CurrentValue())) return 0;
  int k = 1;
  while (x->ValueAt(k) == y->ValueAt(k) && k < BarIndex) ++k;
  return x->ValueAt(k) > y->ValueAt(k) ? 1 : 0;
}
