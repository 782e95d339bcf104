#include "fml_impl.h"

#include <cmath>

#include "../boundary/double_to_int.h"

namespace {
struct ParamRow {
  const char* Name;
  double Default;
  const char* DefaultText;
  const char* Label;  // GBK
};

const ParamRow kParams[7] = {
    {"FastLength", 3, "3", "\xB6\xCC\xD6\xDC\xC6\xDA"},  // short period
    {"SlowLength", 10, "10", "\xB3\xA4\xD6\xDC\xC6\xDA"},  // long period
    {"StopPoint", 30, "30", "\xD6\xB9\xCB\xF0\xB5\xE3"},  // stop-loss ticks
    {"WinPoint", 100, "100", "\xD6\xB9\xD3\xAE\xB5\xE3"},  // take-profit ticks
    {"FlostStopStartPoint", 50, "50",
     "\xB8\xA1\xB6\xAF\xD6\xB9\xCB\xF0\xC6\xF4\xB6\xAF\xCC\xF5\xBC\xFE"},  // trailing activation
    {"FlostStopPoint", 20, "20", "\xB8\xA1\xB6\xAF\xD6\xB9\xCB\xF0\xB5\xE3"},  // trailing give-back
    {"TradeUint", 5, "5", "\xC3\xBF\xB4\xCE\xBD\xBB\xD2\xD7\xCA\xD6\xCA\xFD"},  // lots per order
};

// "Dual moving-average trading system", GBK.
const char* const kDescription = "\xCB\xAB\xBE\xF9\xCF\xDF\xBD\xBB\xD2\xD7\xCF\xB5\xCD\xB3";

const std::string kOwnSymbol;
const String kOwn;
const String kMA1("MA1");
const String kMA2("MA2");
}  // namespace

FMLImpl::FMLImpl() {
  double* values[7] = {&FastLength, &SlowLength, &StopPoint, &WinPoint,
                       &FlostStopStartPoint, &FlostStopPoint, &TradeUint};
  for (int i = 0; i < 7; ++i) {
    *values[i] = kParams[i].Default;
    ParamValuePtrs[i] = values[i];
    std::string d = "FLOAT";
    for (const char* field : {kParams[i].Name, kParams[i].DefaultText, kParams[i].DefaultText,
                              kParams[i].DefaultText, kParams[i].Label}) {
      d += '#';
      d += field;
    }
    ParamDescs[i] = String(d.c_str());
  }
  ParamCount = 7;
  FormulaFlag = 1;
  Description = kDescription;
  for (Series* s : std::initializer_list<Series*>{&MA1Series, &MA2Series, &CrossOverFlags, &CrossUnderFlags})
    s->BarIndexRef = &BarIndex;
}

IString* FMLImpl::GetParamDesc(int index) {
  if (index < 0 || index >= ParamCount || index >= kParamSlots) return nullptr;
  return &ParamDescs[index];
}

int FMLImpl::DoubleNotEqual(const double& a, const double& b) { return std::fabs(a - b) > 5e-8 ? 1 : 0; }

void FMLImpl::OnBarLoaded() {
  MA1Series.SetValue(MA1Series.ValueAt(1));
  MA2Series.SetValue(MA2Series.ValueAt(1));
  CrossOverFlags.SetValue(CrossOverFlags.ValueAt(1));
  CrossUnderFlags.SetValue(CrossUnderFlags.ValueAt(1));
}

void FMLImpl::OnBar() {
  double close = SymbolClose(kOwnSymbol)->ValueAt(0);
  MA1Series.SetValue(AverageFC(close, FastLength));
  close = SymbolClose(kOwnSymbol)->ValueAt(0);
  MA2Series.SetValue(AverageFC(close, SlowLength));

  PlotValue(kMA1, MA1Series.CurrentValue(), -1, 0);
  PlotValue(kMA2, MA2Series.CurrentValue(), -1, 0);

  CrossOverFlags.SetValue(CrossOver(MA1Series.CurrentValue(), MA2Series.CurrentValue()));
  CrossUnderFlags.SetValue(CrossUnder(MA1Series.CurrentValue(), MA2Series.CurrentValue()));

  // Act on the previous bar's cross, at this bar's open.
  if (CrossOverFlags.ValueAt(1) != 0) {
    const double position = GetMarketPosition(kOwn);
    if (DoubleNotEqual(position, 1.0))
      PlaceOpenLong(TruncToInt(TradeUint), SymbolOpen(kOwnSymbol)->ValueAt(0), kOwn);
  } else if (CrossUnderFlags.ValueAt(1) != 0) {
    const double position = GetMarketPosition(kOwn);
    if (DoubleNotEqual(position, -1.0))
      PlaceOpenShort(TruncToInt(TradeUint), SymbolOpen(kOwnSymbol)->ValueAt(0), kOwn);
  }

  SetTakeProfitRule(WinPoint, LastPrice, 0, kOwn);
  SetStopLossRule(StopPoint, LastPrice, 0, kOwn);
  SetTrailingStopRule(FlostStopStartPoint, FlostStopPoint, LastPrice, 0, kOwn);
}
