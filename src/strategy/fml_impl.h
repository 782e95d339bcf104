// The dual moving-average crossover strategy: parameters, description and
// bar logic.
#pragma once

#include "user_lib.h"

class FMLImpl : public UserLib {
 public:
  static constexpr int kParamSlots = 8;

  FMLImpl();
  ~FMLImpl() override = default;

  IString* GetParamDesc(int index) override;
  double** GetParamValues() override { return ParamValuePtrs; }
  void OnBarLoaded() override;
  void OnBar() override;
  void OnRunModeEntered() override {}

  static int DoubleNotEqual(const double& a, const double& b);

  // Parameters, read anew on every bar; the host writes them through ParamValuePtrs.
  double FastLength, SlowLength, StopPoint, WinPoint, FlostStopStartPoint, FlostStopPoint, TradeUint;
  NumericSeries MA1Series{0.0}, MA2Series{0.0};
  BoolSeries CrossOverFlags{0}, CrossUnderFlags{0};
  String ParamDescs[kParamSlots];
  double* ParamValuePtrs[kParamSlots] = {};
};
