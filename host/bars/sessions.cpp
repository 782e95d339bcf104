#include "sessions.h"

#include <algorithm>
#include <chrono>

#include "message_text.h"

namespace fmlhost {
namespace {

constexpr int kDay = 86400;

// "HH:MM" (one or two hour digits); 24:00 only as an end. Returns seconds.
bool ParseClock(std::string_view t, bool end, int* seconds) {
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || t.size() != colon + 3) return false;
  int h = 0, m = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i == colon) continue;
    if (t[i] < '0' || t[i] > '9') return false;
    (i < colon ? h : m) = (i < colon ? h : m) * 10 + (t[i] - '0');
  }
  if (m > 59 || h > 24 || (h == 24 && (m != 0 || !end))) return false;
  *seconds = (h * 60 + m) * 60 % kDay;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void AppendClock(int seconds, std::string* out) {
  const int h = seconds / 3600, m = seconds / 60 % 60;
  out->push_back(static_cast<char>('0' + h / 10));
  out->push_back(static_cast<char>('0' + h % 10));
  out->push_back(':');
  out->push_back(static_cast<char>('0' + m / 10));
  out->push_back(static_cast<char>('0' + m % 10));
}

std::string SessionText(const Session& s) {
  std::string t;
  AppendClock(s.Start, &t);
  t.push_back('-');
  AppendClock(s.End, &t);
  return t;
}

std::string Named(std::size_t i, const Session& s) {
  return "session " + std::to_string(i + 1) + " (" + SessionText(s) + ")";
}

int Mod(int a) { return ((a % kDay) + kDay) % kDay; }

bool Contains(const Session& s, int t) {
  return s.Start < s.End ? t >= s.Start && t <= s.End : t >= s.Start || t <= s.End;
}

// The day of local seconds, rounded down before 1970 too. A 64-bit division
// is a library call on this target: callers divide once per day of bars.
std::int64_t DayOf(std::int64_t local) { return local / kDay - (local % kDay < 0 ? 1 : 0); }

}  // namespace

bool TradingSessions::Parse(std::string_view text, TradingSessions* out, std::string* error) {
  *out = TradingSessions();
  if (Trim(text).empty()) return true;
  std::vector<Session> list;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t comma = std::min(text.find(',', pos), text.size());
    const std::string_view item = Trim(text.substr(pos, comma - pos));
    pos = comma + 1;
    const std::string where = "session " + std::to_string(list.size() + 1);
    if (item.empty()) {
      *error = where + " is empty (sessions are HH:MM-HH:MM separated by commas)";
      return false;
    }
    if (list.size() == kMaxSessions) {
      *error = "more than " + std::to_string(kMaxSessions) + " sessions";
      return false;
    }
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
      *error = where + " " + QuoteForMessage(item) + " is not a range HH:MM-HH:MM";
      return false;
    }
    const std::string_view from = Trim(item.substr(0, dash)), to = Trim(item.substr(dash + 1));
    Session s{};
    for (int k = 0; k < 2; ++k) {
      const std::string_view t = k == 0 ? from : to;
      if (!ParseClock(t, k == 1, k == 0 ? &s.Start : &s.End)) {
        *error = where + " " + QuoteForMessage(item) + ": " + QuoteForMessage(t) +
                 " is not a time of day (HH:MM from 00:00 to 23:59; 24:00 as an end)";
        return false;
      }
    }
    if (s.Start == s.End) {
      *error = where + " " + QuoteForMessage(item) + " ends where it starts (a session lasts less than 24 hours)";
      return false;
    }
    list.push_back(s);
  }

  // Offsets from the first start, mod 24 h: each session starts after the
  // one before ends (closed ends: not at the same second), and the last ends
  // before the first starts again.
  const int origin = list[0].Start;
  int prevEnd = -1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const int a = Mod(list[i].Start - origin), e = a + Mod(list[i].End - list[i].Start);
    if (i > 0) {
      const int prevStart = Mod(list[i - 1].Start - origin);
      if (a < prevStart) {
        *error = Named(i, list[i]) + " starts before " + Named(i - 1, list[i - 1]) +
                 ": list the sessions in the order they trade, the first opening the trading day";
        return false;
      }
      if (a <= prevEnd) {
        *error = Named(i, list[i]) + " overlaps " + Named(i - 1, list[i - 1]) +
                 " (sessions include both ends: one must start after the one before ends)";
        return false;
      }
    }
    if (e >= kDay) {
      *error = Named(i, list[i]) + " runs into " + Named(0, list[0]) +
               " of the next trading day (the sessions of a day must fit in 24 hours without overlapping)";
      return false;
    }
    prevEnd = e;
  }

  std::size_t firstDay = list.size();
  for (std::size_t i = 0; i < list.size() && firstDay == list.size(); ++i)
    if (list[i].Start >= kDaySessionFrom && list[i].Start < kDaySessionTo) firstDay = i;
  if (firstDay == list.size()) {
    *error = "no day session (one starting between 06:00 and 18:00): a trading day is named by the date of its "
             "day session";
    return false;
  }
  for (std::size_t i = firstDay; i < list.size(); ++i)
    if (list[i].End < list[i].Start || list[i].Start < list[firstDay].Start) {
      *error = Named(i, list[i]) + " comes after the day sessions but trades past midnight: list the night " +
               "sessions first (they open the next trading day)";
      return false;
    }

  out->sessions_ = std::move(list);
  out->firstDay_ = static_cast<int>(firstDay);

  // The day cut where an answer may change: session starts and ends and the
  // auctions' minutes. Each piece takes the answer of its first second.
  std::vector<int> cuts{0, kDay};
  for (const Session& s : out->sessions_) {
    cuts.push_back(s.Start);
    cuts.push_back(s.End + 1);
    cuts.push_back(Mod(s.Start - kAuctionSeconds));
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    bool auction = false;
    const int session = out->SessionAt(cuts[i], &auction);
    Segment seg{cuts[i], cuts[i + 1], static_cast<std::int8_t>(session), auction};
    if (!out->segments_.empty() && out->segments_.back().Session == seg.Session &&
        out->segments_.back().Auction == seg.Auction)
      out->segments_.back().Hi = seg.Hi;
    else
      out->segments_.push_back(seg);
  }
  return true;
}

std::string TradingSessions::Text() const {
  std::string t;
  for (const Session& s : sessions_) {
    if (!t.empty()) t.push_back(',');
    t += SessionText(s);
  }
  return t;
}

int TradingSessions::SessionAt(int secondOfDay, bool* auction) const {
  if (auction) *auction = false;
  if (sessions_.empty()) return 0;
  for (std::size_t i = 0; i < sessions_.size(); ++i)
    if (Contains(sessions_[i], secondOfDay)) return static_cast<int>(i);
  for (std::size_t i = 0; i < sessions_.size(); ++i)
    if (const int before = Mod(sessions_[i].Start - secondOfDay); before >= 1 && before <= kAuctionSeconds) {
      if (auction) *auction = true;
      return static_cast<int>(i);
    }
  return kOutsideSessions;
}

const TradingSessions::Segment& TradingSessions::SegmentAt(int secondOfDay) const {
  std::size_t i = 0;
  while (segments_[i].Hi <= secondOfDay) ++i;  // a handful of segments: a scan beats a search
  return segments_[i];
}

std::int32_t TradingSessions::WeekdayAfter(std::int64_t date, int secondOfDay) const {
  using namespace std::chrono;
  std::int64_t d = date + (secondOfDay >= sessions_[firstDay_].Start ? 1 : 0);
  const unsigned wd = weekday{sys_days{std::chrono::days(static_cast<std::chrono::days::rep>(d))}}.c_encoding();
  if (wd == 6) d += 2;  // Saturday
  if (wd == 0) d += 1;  // Sunday
  return static_cast<std::int32_t>(d);
}

void TradingSessions::Assign(const std::int64_t* local, std::size_t n, TradingDays* out) const {
  out->Day.resize(n);
  out->Session.resize(n);
  out->Outside = out->Auction = out->ByWeekday = 0;
  if (n == 0) return;
  std::int32_t* day = out->Day.data();
  std::int8_t* session = out->Session.data();

  // The day of the bar last looked at: later bars are the common case, so a
  // day is divided out once rather than per bar.
  std::int64_t date = DayOf(local[n - 1]);
  std::int64_t dayStart = date * kDay;
  auto locate = [&](std::int64_t t) {
    if (t < dayStart || t >= dayStart + kDay) {
      date = t >= dayStart - kDay && t < dayStart ? date - 1 : DayOf(t);
      dayStart = date * kDay;
    }
    return static_cast<int>(t - dayStart);
  };

  if (sessions_.empty()) {
    for (std::size_t i = n; i-- > 0;) {
      locate(local[i]);
      day[i] = static_cast<std::int32_t>(date);
      session[i] = 0;
    }
    return;
  }

  constexpr std::int32_t kNone = INT32_MIN;
  std::int32_t nextDaySession = kNone;  // the trading day of the next day-session bar
  std::int32_t nextInSession = kNone;   // of the next bar in any session
  const Segment* seg = &segments_[0];
  long long outside = 0, auction = 0, byWeekday = 0;
  for (std::size_t i = n; i-- > 0;) {
    const int tod = locate(local[i]);
    if (tod < seg->Lo || tod >= seg->Hi) seg = &SegmentAt(tod);
    const int s = seg->Session;
    std::int32_t d;
    if (s >= firstDay_) {
      d = static_cast<std::int32_t>(date);
      nextDaySession = nextInSession = d;
    } else {
      const std::int32_t next = s == kOutsideSessions ? nextInSession : nextDaySession;
      if (next != kNone) {
        d = next;
      } else {
        d = WeekdayAfter(date, tod);
        ++byWeekday;
      }
      if (s == kOutsideSessions)
        ++outside;
      else
        nextInSession = d;
    }
    auction += seg->Auction;
    day[i] = d;
    session[i] = seg->Session;
  }
  out->Outside = outside;
  out->Auction = auction;
  out->ByWeekday = byWeekday;
}

void LocalSeconds(const fmlabi::BarRecord* bars, std::size_t n, LocalClock& clock, std::vector<std::int64_t>* out) {
  out->resize(n);
  std::int64_t* o = out->data();
  // The offset holds over [from, from + span): a whole day when the zone
  // has the same offset at its first and last hour (no zone changes twice
  // within a day), else the one UTC hour, as ToLocal takes it.
  std::int64_t from = 0, span = 0, offset = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t t = bars[i].BarTime;
    if (i == 0 || t < from || t - from >= span) {
      from = t - ((t % 3600) + 3600) % 3600;
      offset = clock.OffsetAt(from);
      span = clock.OffsetAt(from + kDay - 3600) == offset ? kDay : 3600;
    }
    o[i] = t + offset;
  }
}

namespace {
bool Weekend(std::int64_t day) {
  const std::int64_t w = ((day + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday (4)
  return w == 0 || w == 6;
}
}  // namespace

std::int64_t PreviousWeekday(std::int64_t day) {
  do --day;
  while (Weekend(day));
  return day;
}

std::int64_t NextWeekday(std::int64_t day) {
  do ++day;
  while (Weekend(day));
  return day;
}

long long BarsAtNight(const std::int64_t* local, std::size_t n) {
  long long count = 0;
  std::int64_t dayStart = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 || local[i] < dayStart || local[i] - dayStart >= kDay) dayStart = DayOf(local[i]) * kDay;
    const int tod = static_cast<int>(local[i] - dayStart);
    count += tod > kDaySessionTo || (tod > 0 && tod < kDaySessionFrom);
  }
  return count;
}

BarRange TradingDayBars(const std::vector<std::int32_t>& days, std::int32_t from, std::int32_t to) {
  if (from > to) return {};
  const auto b = std::lower_bound(days.begin(), days.end(), from);
  const auto e = std::upper_bound(b, days.end(), to);
  return {static_cast<std::size_t>(b - days.begin()), static_cast<std::size_t>(e - days.begin())};
}

}  // namespace fmlhost
