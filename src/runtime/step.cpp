#include "cfml.h"
#include "local_time.h"

int CFML::Step() {
  // A host that has not wired its interfaces, or names a negative bar, gets
  // -1 and no side effect at all.
  if (!HostEnv || !HostData || BarIndex < 0) return -1;
  try {
    return RunStep();
  } catch (...) {  // out of memory: nothing may unwind into the host
    return -1;
  }
}

int CFML::RunStep() {
  if (!LoadBar()) return -1;
  OnBarLoaded();
  if (HostEnv->GetRunMode() == kRunModeHooks && !RunModeHooksDone) {
    RunModeHooksDone = true;
    OnRunModeEnter();
    OnRunModeEntered();
  }
  ++StepCount;
  Status = 0;
  BeforeBar();
  OnBar();
  AfterBar();
  return Status;
}

bool CFML::LoadBar() {
  BarLoaded = 0;
  for (auto& entry : SymbolMap)
    if (!entry.second->RefreshHistory()) Status = -1;
  if (!HostData->ReadNextBar(&Bar)) return false;
  BarLoaded = 1;
  Status = 0;

  const BarRecord bar = Bar;
  const LocalTime t = BarClock.Convert(bar.BarTime);
  Date.SetValue(static_cast<double>(t.Year * 10000 + t.Month * 100 + t.Day));
  Time.SetValue(static_cast<double>(t.Hour * 10000 + t.Minute * 100 + t.Second) / 1000000.0);
  Day.SetValue(static_cast<double>(t.Day));
  Hour.SetValue(static_cast<double>(t.Hour));
  Minute.SetValue(static_cast<double>(t.Minute));
  Second.SetValue(static_cast<double>(t.Second));
  Month.SetValue(static_cast<double>(t.Month));
  Year.SetValue(static_cast<double>(t.Year));
  Open.SetValue(static_cast<double>(bar.Open));
  Close.SetValue(static_cast<double>(bar.Close));
  High.SetValue(static_cast<double>(bar.High));
  Low.SetValue(static_cast<double>(bar.Low));
  OpenInterest.SetValue(static_cast<double>(bar.OpenInterest));
  Volume.SetValue(static_cast<double>(bar.Volume));
  ExtraValue.SetValue(static_cast<double>(bar.ExtraValue));
  return true;
}
