// The stop-rule pass after each bar: fire, close, label, drop flat symbols.
#include <cstddef>

#include "../syslib/sys_fun_lib.h"

namespace {
const char* const kLabels[3] = {
    "\xD6\xB9\xCB\xF0",                  // stop loss
    "\xD6\xB9\xD3\xAE",                  // take profit
    "\xB8\xFA\xD7\xD9\xD6\xB9\xCB\xF0",  // trailing stop
};
}  // namespace

void SysFunLib::AfterBar() {
  std::size_t i = 0;
  while (i < StopRules.size()) {
    if (IsFlat(StopRules[i].Symbol)) {
      StopRules.erase(StopRules.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // In place: evaluating changes no rule, and the array changes only below.
    const StopRule& rule = StopRules[i];
    int flat = 0;
    switch (rule.Type) {
      case StopLoss: flat = EvaluateStopLoss(rule); break;
      case TakeProfit: flat = EvaluateTakeProfit(rule); break;
      case TrailingStop: flat = EvaluateTrailingStop(rule); break;
      default: break;
    }
    if (flat) StopRules.erase(StopRules.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
}

double SysFunLib::TickValue(const String& symbol) {
  // Own symbol with its info cached: no host call either way, so the value
  // is a function of the cached tick size and digits alone.
  const bool memo = symbol.IsEmpty() && SymbolInfoCached;
  double tickSize = 0.0;
  std::int32_t digits = 0;
  if (memo) {
    tickSize = ReadField<double>(&SymbolInfoCache, offsetof(SymbolInfo, TickSize));
    digits = ReadField<std::int32_t>(&SymbolInfoCache, offsetof(SymbolInfo, PriceDigits));
    if (TickMemo.Valid && TickMemo.TickSize == tickSize && TickMemo.Digits == digits) return TickMemo.Value;
  }
  const int minMove = SymbolMinMoveOf(symbol);
  const double tick = minMove * SymbolPriceUnitOf(symbol);
  if (memo) TickMemo = {true, tickSize, digits, tick};
  return tick;
}

bool SysFunLib::OpenedOnThisBar(const String& symbol) { return GetEntryBarIndex(symbol) == BarIndex; }

namespace {
// x <= y ? x : y and its mirror, with NaN taken as is (the rule then cannot fire).
double Lower(double a, double b) { return b < a ? b : a; }
double Higher(double a, double b) { return b > a ? b : a; }
}  // namespace

double SysFunLib::LowSinceEntryOrBar(const String& symbol, bool opened) {
  const double low = GetLowSinceEntry(symbol);
  if (opened) return low;  // the bar's own low may come from before the entry
  return Lower(low, SeriesOfSymbol(symbol.Str(), kPriceLow)->ValueAt(0));
}

double SysFunLib::HighSinceEntryOrBar(const String& symbol, bool opened) {
  const double high = GetHighSinceEntry(symbol);
  if (opened) return high;
  return Higher(high, SeriesOfSymbol(symbol.Str(), kPriceHigh)->ValueAt(0));
}

// The run mode is asked only once a side fires, and the stop price computed
// only when it is used: it may read another symbol's history.
template <class StopPrice>
void SysFunLib::FireSide(const StopRule& rule, bool longSide, const StopPrice& stopPrice, bool clearMark) {
  const int runMode = HostEnv ? HostEnv->GetRunMode() : 0;
  const double price = runMode < kRunModeMarketExits
                           ? stopPrice()
                           : StopExitPrice(rule.Symbol, rule.PriceMode, !longSide, rule.SlippageTicks);
  if (longSide) PlaceCloseLong(price, rule.Symbol);
  else PlaceCloseShort(price, rule.Symbol);
  if (clearMark) ClearTextMark();
  ShowTextMark(0, price, String(kLabels[rule.Type]));
}

// Stop loss and take profit: per side a distance in price, compared in ticks
// (divided) against the rule's distance. Every test below is written so that
// NaN fails it; infinities are numbers and compare as such (a Low of -inf is
// as far below the entry as a price can be), and a zero tick makes the
// quotient infinite or NaN, which the same tests then decide.
int SysFunLib::EvaluateFixedRule(const StopRule& rule, bool stopLoss) {
  const String& sym = rule.Symbol;
  bool marked = false;
  for (const bool longSide : {true, false}) {
    if ((longSide ? GetLongQuantity(sym) : GetShortQuantity(sym)) <= 0) continue;
    // The long stop loss and the short take profit measure against the low.
    const bool againstLow = stopLoss == longSide;
    const double entry = GetEntryPrice(sym);
    const bool opened = OpenedOnThisBar(sym);
    const double extreme = againstLow ? LowSinceEntryOrBar(sym, opened) : HighSinceEntryOrBar(sym, opened);
    const double tick = TickValue(sym);
    const double distance = againstLow ? entry - extreme : extreme - entry;
    if (!(distance / tick >= rule.Distance)) continue;
    FireSide(
        rule, longSide,
        [&] { return againstLow ? entry - rule.Distance * tick : entry + rule.Distance * tick; }, !marked);
    marked = true;
  }
  return IsFlat(sym) ? 1 : 0;
}

int SysFunLib::EvaluateStopLoss(const StopRule& rule) { return EvaluateFixedRule(rule, true); }
int SysFunLib::EvaluateTakeProfit(const StopRule& rule) { return EvaluateFixedRule(rule, false); }

// Trailing stop: activation and give-back compared in price (multiplied);
// ties pass; NaN fails, infinities compare as numbers.
int SysFunLib::EvaluateTrailingStop(const StopRule& rule) {
  const String& sym = rule.Symbol;
  bool marked = false;
  for (const bool longSide : {true, false}) {
    if ((longSide ? GetLongQuantity(sym) : GetShortQuantity(sym)) <= 0) continue;
    const double entry = GetEntryPrice(sym);
    const bool opened = OpenedOnThisBar(sym);
    const double extreme = longSide ? HighSinceEntryOrBar(sym, opened) : LowSinceEntryOrBar(sym, opened);
    const double tick = TickValue(sym);
    const double activation = rule.Distance * tick;
    const double giveBack = rule.TrailDistance * tick;
    if (!((longSide ? extreme - entry : entry - extreme) >= activation)) continue;
    const double reference = opened ? SeriesOfSymbol(sym.Str(), kPriceClose)->ValueAt(0)
                                    : SeriesOfSymbol(sym.Str(), longSide ? kPriceLow : kPriceHigh)->ValueAt(0);
    if (!((longSide ? extreme - reference : reference - extreme) >= giveBack)) continue;
    // A bar that lies entirely beyond the level exits where it opened.
    auto price = [&](int type) { return SeriesOfSymbol(sym.Str(), type)->ValueAt(0); };
    auto stopPrice = [&] {
      if (longSide) {
        const double level = extreme - giveBack;
        return level > price(kPriceHigh) ? price(kPriceOpen) : level;
      }
      const double level = extreme + giveBack;
      return level < price(kPriceLow) ? price(kPriceOpen) : level;
    };
    FireSide(rule, longSide, stopPrice, !marked);
    marked = true;
  }
  return IsFlat(sym) ? 1 : 0;
}

double SysFunLib::StopExitPrice(const String& symbol, int priceMode, bool buying, int slippageTicks) {
  auto close = [&] { return SeriesOfSymbol(symbol.Str(), kPriceClose)->ValueAt(0); };
  double base;
  switch (priceMode) {
    case LastPrice: base = close(); break;
    case OppositeQuote: base = buying ? AskPrice(symbol, 1) : BidPrice(symbol, 1); break;
    case OwnQuote: base = buying ? BidPrice(symbol, 1) : AskPrice(symbol, 1); break;
    case MarketOrder: return 0.0;
    case LimitPrice: return buying ? UpperLimitPrice(symbol) : LowerLimitPrice(symbol);
    default: return close();
  }
  if (base == 0.0) return close();  // a missing quote
  const double tick = TickValue(symbol);
  return buying ? base + slippageTicks * tick : base - slippageTicks * tick;
}
