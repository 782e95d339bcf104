#include "walk_forward.h"

#include <algorithm>
#include <chrono>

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

std::int64_t AddCalendar(std::int64_t utc, const WindowLength& w) {
  using namespace std::chrono;
  if (w.Unit == 'd' || w.Unit == 'w') return utc + w.Count * (w.Unit == 'w' ? 7 : 1) * 86400;
  const sys_seconds t{seconds{utc}};
  const sys_days day = floor<days>(t);
  const seconds inDay = t - day;
  year_month_day ymd{day};
  ymd = w.Unit == 'y' ? ymd + years{w.Count} : ymd + months{w.Count};
  if (!ymd.ok()) ymd = ymd.year() / ymd.month() / last;  // 31 Jan + 1 month: end of February
  return (sys_days{ymd} + inDay).time_since_epoch().count();
}

// The bar `length` after bar `from`; bars.size() when past the end.
std::size_t Advance(const std::vector<fmlabi::BarRecord>& bars, std::size_t from, const WindowLength& length) {
  if (from >= bars.size()) return bars.size();
  if (length.Unit == 'b') return std::min(bars.size(), from + static_cast<std::size_t>(length.Count));
  const std::int64_t target = AddCalendar(bars[from].BarTime, length);
  auto it = std::lower_bound(bars.begin() + static_cast<std::ptrdiff_t>(from), bars.end(), target,
                             [](const fmlabi::BarRecord& b, std::int64_t t) { return b.BarTime < t; });
  return static_cast<std::size_t>(it - bars.begin());
}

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

std::vector<Window> MakeWindows(const WalkForwardPlan& plan, const std::vector<fmlabi::BarRecord>& bars) {
  std::vector<Window> windows;
  std::size_t start = 0;
  while (start < bars.size()) {
    Window w;
    w.IsFrom = start;
    w.IsTo = Advance(bars, start, plan.InSample);
    w.OosFrom = w.IsTo;
    w.OosTo = Advance(bars, w.IsTo, plan.OutOfSample);
    if (w.IsTo >= bars.size() || w.OosTo <= w.OosFrom) break;
    windows.push_back(w);
    const std::size_t next = Advance(bars, start, plan.Step);
    if (next <= start) break;
    start = next;
  }
  return windows;
}

}  // namespace fmlhost::optimize
