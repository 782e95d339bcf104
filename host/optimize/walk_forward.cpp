#include "walk_forward.h"

#include <algorithm>
#include <chrono>

#include "json_number.h"
#include "period_returns.h"
#include "sweep_hints.h"

namespace fmlhost::optimize {
namespace {

bool ParseLength(const std::string& t, WindowLength* w) {
  if (t.empty()) return false;
  std::size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  if (digits == 0 || digits > 12) return false;
  w->Count = std::stoll(t.substr(0, digits));
  const std::string unit = t.substr(digits);
  if (unit.empty() || unit == "b" || unit == "bars") w->Unit = 'b';
  else if (unit == "y") w->Unit = 'y';
  else if (unit == "m") w->Unit = 'm';
  else if (unit == "w") w->Unit = 'w';
  else if (unit == "d") w->Unit = 'd';
  else return false;
  return w->Count > 0;
}

// Days since 1970-01-01 of a trading day written y*10000+m*100+d.
std::int64_t DayNumber(int ymd) {
  using namespace std::chrono;
  const year_month_day d{year{ymd / 10000}, month{static_cast<unsigned>(ymd / 100 % 100)},
                         day{static_cast<unsigned>(ymd % 100)}};
  return sys_days{d}.time_since_epoch().count();
}

std::int64_t AddCalendar(std::int64_t dayNumber, const WindowLength& w) {
  using namespace std::chrono;
  if (w.Unit == 'w') return dayNumber + w.Count * 7;
  year_month_day ymd{sys_days{days{dayNumber}}};
  ymd = w.Unit == 'y' ? ymd + years{w.Count} : ymd + months{w.Count};
  if (!ymd.ok()) ymd = ymd.year() / ymd.month() / last;  // 31 Jan + 1 month: end of February
  return sys_days{ymd}.time_since_epoch().count();
}

// A window boundary. Calendar lengths are added to the unsnapped date, so
// that IS then OOS ends where STEP then IS does although weekends and
// holidays move each boundary to the next trading day's first bar.
struct Boundary {
  std::size_t Bar = 0;
  std::int64_t Day = 0;  // the calendar date aimed at, days since 1970-01-01
};

class Boundaries {
 public:
  explicit Boundaries(std::span<const int> dates) {
    for (std::size_t i = 0; i < dates.size(); ++i)
      if (i == 0 || dates[i] != dates[i - 1]) {
        starts_.push_back(i);
        days_.push_back(DayNumber(dates[i]));
      }
    end_ = dates.size();
  }
  std::size_t End() const { return end_; }
  Boundary First() const { return {0, days_.empty() ? 0 : days_[0]}; }

  // The boundary `length` after `from`; End() when past the file's end.
  Boundary Advance(const Boundary& from, const WindowLength& length) const {
    if (from.Bar >= End()) return {End(), from.Day};
    if (length.Unit == 'b') return Snapped(std::min(End(), from.Bar + static_cast<std::size_t>(length.Count)));
    if (length.Unit == 'd') {  // trading days, counted from the trading day `from` is in
      const std::size_t k = DayIndex(from.Bar) + static_cast<std::size_t>(length.Count);
      return k < starts_.size() ? Boundary{starts_[k], days_[k]} : Boundary{End(), from.Day};
    }
    const std::int64_t target = AddCalendar(from.Day, length);
    const auto it = std::lower_bound(days_.begin(), days_.end(), target);
    const std::size_t k = static_cast<std::size_t>(it - days_.begin());
    return {k < starts_.size() ? starts_[k] : End(), target};
  }

 private:
  // The trading day a bar is in, 0 for the file's first.
  std::size_t DayIndex(std::size_t bar) const {
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), bar) - starts_.begin()) - 1;
  }
  Boundary Snapped(std::size_t bar) const { return {bar, bar < End() ? days_[DayIndex(bar)] : 0}; }
  std::vector<std::size_t> starts_;  // each trading day's first bar
  std::vector<std::int64_t> days_;   // its date, days since 1970-01-01
  std::size_t end_ = 0;              // the bars
};

}  // namespace

bool ParseWalkForward(const std::string& text, WalkForwardPlan* plan, std::string* error) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(':', from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  if ((parts.size() != 2 && parts.size() != 3) || !ParseLength(parts[0], &plan->InSample) ||
      !ParseLength(parts[1], &plan->OutOfSample) || (parts.size() == 3 && !ParseLength(parts[2], &plan->Step))) {
    *error = "--walk-forward " + text +
             ": expected IS:OOS[:STEP], each a bar count or a length such as 2y, 6m (months), 3w, 10d";
    return false;
  }
  if (parts.size() == 2) plan->Step = plan->OutOfSample;
  return true;
}

bool OutOfSampleOverlaps(const std::vector<Window>& windows) {
  for (std::size_t i = 1; i < windows.size(); ++i)
    if (windows[i].OosFrom < windows[i - 1].OosTo) return true;
  return false;
}

std::vector<Window> MakeWindows(const WalkForwardPlan& plan, std::span<const int> dates) {
  std::vector<Window> windows;
  const Boundaries cut(dates);
  Boundary start = cut.First();
  while (start.Bar < cut.End()) {
    const Boundary isTo = cut.Advance(start, plan.InSample);
    const Boundary oosTo = cut.Advance(isTo, plan.OutOfSample);
    Window w{start.Bar, isTo.Bar, isTo.Bar, oosTo.Bar};
    if (w.IsTo >= cut.End() || w.OosTo <= w.OosFrom) break;
    w.IsFirstDay = dates[w.IsFrom];
    w.OosFirstDay = dates[w.OosFrom];
    w.OosLastDay = dates[w.OosTo - 1];
    windows.push_back(w);
    const Boundary next = cut.Advance(start, plan.Step);
    if (next.Bar <= start.Bar) break;
    start = next;
  }
  return windows;
}

}  // namespace fmlhost::optimize

namespace fmlhost::optimize {
namespace {

using Json = nlohmann::ordered_json;
using Bars = std::span<const fmlabi::BarRecord>;

double Years(const Bars& bars, std::size_t from, std::size_t to) {
  return to > from ? static_cast<double>(bars[to - 1].BarTime - bars[from].BarTime) / (365.25 * 86400) : 0.0;
}

// What the windows add up to: out-of-sample profit against in-sample profit,
// both per year, and the winners' out-of-sample equity chained.
class Walk {
 public:
  void Add(const Bars& bars, const Window& w, Cents isNet, const TaskResult& oos) {
    ++windows_;
    oosNet_ += oos.Figures.NetProfit;
    isNet_ += isNet;
    oosYears_ += Years(bars, w.OosFrom, w.OosTo);
    isYears_ += Years(bars, w.IsFrom, w.IsTo);
    // About 500 points a window: enough for the page's chart.
    const std::vector<EquitySample>& e = oos.Equity;
    const std::size_t stride = std::max<std::size_t>(1, e.size() / 500);
    for (std::size_t i = 0; i < e.size(); ++i)
      if (i % stride == 0 || i + 1 == e.size()) {
        times_.push_back(e[i].Time);
        values_.push_back(FromCents(chained_ + e[i].Value));
      }
    if (!e.empty()) chained_ += e.back().Value;
  }
  Json ToJson(const std::string& plan, std::size_t warmup, const Json& windows) const {
    Json j;
    j["plan"] = plan;
    j["warmup"] = warmup;
    const std::optional<double> efficiency = WalkForwardEfficiency(oosNet_, oosYears_, isNet_, isYears_);
    j["efficiency"] = JsonOrNull(efficiency, 1e-6);
    j["oos_net_profit"] = FromCents(oosNet_);
    j["verdict"] = WalkForwardVerdictOf(windows_, oosNet_, efficiency).Text;
    j["windows"] = windows;
    j["equity"] = {{"times", times_}, {"values", values_}};
    return j;
  }

 private:
  int windows_ = 0;  // windows whose winner ran out of sample
  Cents oosNet_ = 0, isNet_ = 0, chained_ = 0;
  double oosYears_ = 0, isYears_ = 0;
  Json times_ = Json::array(), values_ = Json::array();
};

Json WindowJson(const Bars& bars, const Window& w) {
  Json j;
  j["is_from"] = bars[w.IsFrom].BarTime;
  j["is_to"] = bars[w.IsTo - 1].BarTime;
  j["oos_from"] = bars[w.OosFrom].BarTime;
  j["oos_to"] = bars[w.OosTo - 1].BarTime;
  j["is_first_trading_day"] = PeriodLabel(w.IsFirstDay, ReturnPeriod::Day);
  j["oos_first_trading_day"] = PeriodLabel(w.OosFirstDay, ReturnPeriod::Day);
  j["oos_last_trading_day"] = PeriodLabel(w.OosLastDay, ReturnPeriod::Day);
  return j;
}

// Runs the in-sample winner `best` on the window's out-of-sample bars, into
// the window's JSON and the walk; false when it was stopped before it ran.
bool TestOutOfSample(const SearchContext& c, const Bars& bars, const Window& w, std::size_t warmup, const Row& best,
                     Walk* walk, Json* wj) {
  Task t;
  t.Bars = {w.OosFrom, w.OosTo, warmup};
  t.Equity = true;
  t.Values = c.In->Space.Values(best.Id);
  const TaskResult r = c.Pool->Run({t}, nullptr, c.Stop)[0];
  (*wj)["winner"] = t.Values;
  (*wj)["winner_id"] = best.Id;
  (*wj)["is_objective"] = JsonOrNull(best.Objective, 1e-6);
  if (r.Outcome != Status::Ok) {
    (*wj)["oos_status"] = StatusName(r.Outcome);
    return r.Outcome != Status::NotRun;
  }
  const RunFigures& s = r.Figures;
  (*wj)["oos_status"] = "ok";
  (*wj)["oos_objective"] = JsonOrNull(MetricOf(c.In->Objective, s), 1e-6);
  (*wj)["oos_net_profit"] = FromCents(s.NetProfit);
  (*wj)["oos_trades"] = s.Trades;
  walk->Add(bars, w, best.Total.NetProfit, r);
  return true;
}

}  // namespace

SearchOutcome WalkForward(const SearchContext& c, const std::vector<Window>& windows, Bars bars,
                          const std::string& plan, std::size_t warmup) {
  SearchOutcome out;
  Walk walk;
  Json wins = Json::array();
  for (const Window& w : windows) {
    Evaluations ev(c);
    const Span inSample{w.IsFrom, w.IsTo, warmup};
    ev.Search(&inSample);
    out.Evaluated += ev.Rows.size();
    if (ev.Stopped) {
      out.Stopped = true;
      break;
    }
    out.Rows = ev.Ranked();
    Json wj = WindowJson(bars, w);
    const bool haveWinner = !out.Rows.empty() && out.Rows[0].Outcome == Status::Ok;
    if (!haveWinner) wj["winner"] = nullptr;
    const bool ran = !haveWinner || TestOutOfSample(c, bars, w, warmup, out.Rows[0], &walk, &wj);
    wins.push_back(wj);
    if (!ran) {
      out.Stopped = true;
      break;
    }
  }
  out.WalkForward = walk.ToJson(plan, warmup, wins);
  return out;
}

}  // namespace fmlhost::optimize
