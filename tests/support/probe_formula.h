// A formula built directly on the function library, whose bar logic is a
// lambda, wired to a RecordingHost through the host-shared prefix. Tests use
// it to call library operations inside (or between) real steps.
#pragma once

#include <functional>

#include "plugin_abi.h"
#include "recording_host.h"
#include "syslib/sys_fun_lib.h"

namespace libtest {

class Probe : public SysFunLib {
 public:
  static inline int Live = 0;  // objects alive, to prove destruction through any base

  Probe() { ++Live; }
  ~Probe() override { --Live; }

  IString* GetParamDesc(int) override { return nullptr; }
  double** GetParamValues() override { return nullptr; }
  void OnBar() override {
    if (Bar) Bar(*this);
  }

  fmlabi::Formula Host() { return fmlabi::Formula(static_cast<iFML*>(this)); }
  void Wire(hosttest::RecordingHost& h) { Host().SetHosts(h.Env(), h.Data(), h.Account()); }

  // Loads `bar` as bar number `index` and runs one step.
  int StepBar(hosttest::RecordingHost& h, int index, const fmlabi::BarRecord& bar) {
    h.Bars.push_back(bar);
    Host().SetBarIndex(index);
    return Step();
  }
  // A step at `index` whose bar has every price equal to `price`.
  int StepAt(hosttest::RecordingHost& h, int index, float price = 100.0f) {
    return StepBar(h, index, hosttest::MakeBar(86400LL * index, price, price, price, price));
  }

  std::function<void(Probe&)> Bar;
};

// A probe wired to its own recording host.
struct Wired {
  Probe p;
  hosttest::RecordingHost h;
  Wired() { p.Wire(h); }
};

// The size of the call-site pool of `name`, 0 when it was never requested.
inline int PoolSize(const SysFunLib& f, const char* name) {
  auto it = f.CallSiteMap.find(name);
  return it == f.CallSiteMap.end() ? 0 : it->second->Size();
}

}  // namespace libtest
