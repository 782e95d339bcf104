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

NumericSeries* CFML::CallSiteSeries(const std::string& name, const double& value, const int& setFlag) {
  const double v = value;
  const bool set = setFlag != 0;
  return NextCallSiteSeries(CallSitePool(name), v, set);
}

SeriesStack* CFML::FindCallSitePool(CallSiteKey& key) {
  key.Pool = CallSitePool(key.Name);
  key.Generation = CallSiteGeneration;
  return key.Pool;
}
