#include "cfml.h"

SeriesStack* CFML::CallSitePool(const std::string& name) {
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
  return it->second;
}

NumericSeries* CFML::NextCallSiteSeries(SeriesStack* pool, double value, bool set) {
  NumericSeries* s = pool->NextSeries(StepCount, value);
  if (set) {
    s->SetValue(value);
  } else {
    const double previous = s->ValueAt(1);
    s->SetValue(previous);
  }
  return s;
}

NumericSeries* CFML::CallSiteSeries(const std::string& name, const double& value, const int& setFlag) {
  const double v = value;
  const bool set = setFlag != 0;
  return NextCallSiteSeries(CallSitePool(name), v, set);
}

NumericSeries* CFML::CallSiteSeries(CallSiteKey& key, const double& value, const int& setFlag) {
  const double v = value;
  const bool set = setFlag != 0;
  if (!key.Pool || key.Generation != CallSiteGeneration) {
    key.Pool = CallSitePool(key.Name);
    key.Generation = CallSiteGeneration;
  }
  return NextCallSiteSeries(key.Pool, v, set);
}
