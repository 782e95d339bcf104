#include "series_stack.h"

void SeriesStack::DeleteSeries() {
  for (Series* s : Pool) {
    if (!s) continue;
    s->Clear();
    delete s;
  }
  Pool.clear();
}

void SeriesStack::Reset() {
  if (!Pool.empty()) DeleteSeries();
  Count = 0;
  LastStep = -1;
}

void SeriesStack::Release() {
  if (Marker == kLiveMarker && !Pool.empty()) DeleteSeries();
}

NumericSeries* SeriesStack::NextSeriesSlow(int step, const double& initial) {
  if (Count == 0 && step == 0) Reset();
  if (step != LastStep) {
    Count = 0;
    LastStep = step;
  }
  while (static_cast<int>(Pool.size()) < Count + 1) {
    Pool.reserve(Pool.size() + 1);  // a failed growth must not leak the new series
    auto* s = new NumericSeries(initial);
    s->BarIndexRef = BarIndexRef;
    Pool.push_back(s);
  }
  return static_cast<NumericSeries*>(Pool[Count++]);
}
