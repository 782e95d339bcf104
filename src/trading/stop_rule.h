// One registered stop rule, identified by (symbol text, type).
#pragma once

#include "../boundary/fml_string.h"

enum StopRuleType : int { StopLoss = 0, TakeProfit = 1, TrailingStop = 2 };

// Which price a close is sent at when the host's run mode is 2 or more.
enum ExitPriceMode : int { LastPrice = 0, OppositeQuote = 1, OwnQuote = 2, MarketOrder = 3, LimitPrice = 4 };

struct StopRule {
  String Symbol;  // empty: the formula's own symbol
  int Type = StopLoss;
  double Distance = 0.0;       // ticks
  double TrailDistance = 0.0;  // ticks; trailing stop only
  int PriceMode = LastPrice;
  int SlippageTicks = 0;
};
