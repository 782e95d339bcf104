#include "daily_csv.h"

#include "text_format.h"
#include "trades_csv.h"

namespace fmlhost {

std::string DailyCsv(const std::vector<fmlabi::BarRecord>& bars, std::size_t firstBar,
                     const std::vector<EquityPoint>& eq, const std::vector<Trade>& trades,
                     const std::vector<int>& dates, Cents capital, LocalClock& clock,
                     const std::vector<SettlementPoint>& settlements) {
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
  std::string s =
      "trading_day,first_bar_time,last_bar_time,closed_profit,open_profit,equity,commission,lots_traded,margin,"
      "settlement_profit,settlement_equity\n";
  char b[kCentsRoom];
  char iso[LocalClock::kIsoTimeRoom];
  Cents closedBefore = 0, settledBefore = capital;
  std::size_t settlement = 0;  // the next settlement point, both in bar order
  for (const Day& d : days) {
    const std::size_t last = firstBar + d.Last;
    while (settlement < settlements.size() && static_cast<std::size_t>(settlements[settlement].Bar) < last) ++settlement;
    const Cents difference = settlement < settlements.size() && static_cast<std::size_t>(settlements[settlement].Bar) == last
                                 ? settlements[settlement].Difference
                                 : 0;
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
    s += ',';
    s.append(b, FormatCents(e.Margin, b));
    const Cents settled = capital + e.Closed + e.Open + difference;
    s += ',';
    s.append(b, FormatCents(settled - settledBefore, b));
    s += ',';
    s.append(b, FormatCents(settled, b));
    s += '\n';
    closedBefore = e.Closed;
    settledBefore = settled;
  }
  return s;
}

}  // namespace fmlhost
