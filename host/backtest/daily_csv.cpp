#include "daily_csv.h"

#include "text_format.h"
#include "trades_csv.h"

namespace fmlhost {

std::string DailyCsv(const std::vector<fmlabi::BarRecord>& bars, std::size_t firstBar,
                     const std::vector<EquityPoint>& eq, const std::vector<Trade>& trades,
                     const std::vector<int>& dates, Cents capital, LocalClock& clock) {
  // The days in order, each with its bars [first, last] (indices of `eq`).
  struct Day {
    std::size_t First, Last;
    Cents Commission = 0;
    long long Lots = 0;
  };
  std::vector<Day> days;
  std::vector<std::size_t> dayOf(eq.size());
  for (std::size_t i = 0; i < eq.size(); ++i) {
    if (i == 0 || dates[firstBar + i] != dates[firstBar + i - 1]) days.push_back({i, i});
    days.back().Last = i;
    dayOf[i] = days.size() - 1;
  }
  // Fills outside the traded bars cannot happen (warm-up bars fill nothing);
  // such a trade would count nowhere rather than on a wrong day.
  auto day = [&](int bar) -> Day* {
    const std::size_t b = static_cast<std::size_t>(bar);
    return b >= firstBar && b - firstBar < eq.size() ? &days[dayOf[b - firstBar]] : nullptr;
  };
  for (const Trade& t : trades) {
    if (Day* d = day(t.EntryBar)) d->Lots += t.Lots;
    if (Day* d = day(t.ExitBar)) {
      d->Lots += t.Lots;
      d->Commission += t.Commission;
    }
  }
  std::string s = "trading_day,first_bar_time,last_bar_time,closed_profit,open_profit,equity,commission,lots_traded\n";
  char b[kCentsRoom];
  char iso[LocalClock::kIsoTimeRoom];
  Cents closedBefore = 0;
  for (const Day& d : days) {
    const EquityPoint& e = eq[d.Last];
    AppendTradingDay(s, dates[firstBar + d.First]);
    s += ',';
    s.append(iso, clock.FormatIso(bars[firstBar + d.First].BarTime, iso));
    s += ',';
    s.append(iso, clock.FormatIso(bars[firstBar + d.Last].BarTime, iso));
    s += ',';
    s.append(b, FormatCents(e.Closed - closedBefore, b));
    s += ',';
    s.append(b, FormatCents(e.Open, b));
    s += ',';
    s.append(b, FormatCents(capital + e.Closed + e.Open, b));
    s += ',';
    s.append(b, FormatCents(d.Commission, b));
    s += ',';
    AppendInt(s, d.Lots);
    s += '\n';
    closedBefore = e.Closed;
  }
  return s;
}

}  // namespace fmlhost
