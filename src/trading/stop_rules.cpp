// Registration and storage of stop rules.
#include <cstdint>

#include "../syslib/sys_fun_lib.h"

int SysFunLib::RegisterStopRule(int type, double distance, double trailDistance, int priceMode,
                                int slippageTicks, const String& symbol) {
  if (IsFlat(symbol)) return 0;
  AddOrUpdateStopRule(symbol, type, priceMode, slippageTicks, distance, trailDistance);
  return 1;
}

int SysFunLib::SetStopLossRule(double distance, int priceMode, int slippageTicks, const String& symbol) {
  return RegisterStopRule(StopLoss, distance, 0.0, priceMode, slippageTicks, symbol);
}

int SysFunLib::SetTakeProfitRule(double distance, int priceMode, int slippageTicks, const String& symbol) {
  return RegisterStopRule(TakeProfit, distance, 0.0, priceMode, slippageTicks, symbol);
}

int SysFunLib::SetTrailingStopRule(double distance, double trailDistance, int priceMode,
                                   int slippageTicks, const String& symbol) {
  return RegisterStopRule(TrailingStop, distance, trailDistance, priceMode, slippageTicks, symbol);
}

void SysFunLib::AddOrUpdateStopRule(const String& symbol, int type, int priceMode, int slippageTicks,
                                    double distance, double trailDistance) {
  for (StopRule& rule : StopRules) {
    if (rule.Type == type && rule.Symbol.Str() == symbol.Str()) {
      rule.Distance = distance;
      rule.TrailDistance = trailDistance;
      rule.PriceMode = priceMode;
      rule.SlippageTicks = slippageTicks;
      return;
    }
  }
  AppendStopRule(symbol, type, priceMode, slippageTicks, distance, trailDistance);
}

void SysFunLib::AppendStopRule(const String& symbol, int type, int priceMode, int slippageTicks,
                               double distance, double trailDistance) {
  StopRule rule;
  rule.Symbol = symbol;
  rule.Type = type;
  rule.Distance = distance;
  rule.TrailDistance = trailDistance;
  rule.PriceMode = priceMode;
  rule.SlippageTicks = slippageTicks;
  StopRules.push_back(rule);
}
