#include "cfml.h"

NumericSeries* CFML::CallSiteSeries(const std::string& name, const double& value, const int& setFlag) {
  const double v = value;
  const bool set = setFlag != 0;
  auto it = CallSiteMap.find(name);
  if (it == CallSiteMap.end()) {
    auto* stack = new SeriesStack;
    stack->BarIndexRef = &BarIndex;
    try {
      it = CallSiteMap.emplace(name, stack).first;
    } catch (...) {
      delete stack;
      throw;
    }
  }
  NumericSeries* s = it->second->NextSeries(StepCount, v);
  if (set) {
    s->SetValue(v);
  } else {
    const double previous = s->ValueAt(1);
    s->SetValue(previous);
  }
  return s;
}
