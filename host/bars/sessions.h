// Trading sessions and the trading day of each bar, for markets whose day
// opens the evening before (a night session) and whose files carry no
// calendar of their own.
//
// Sessions are local times, listed in the order they trade within one
// trading day: "21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00". The first
// listed opens the trading day; a session may cross midnight (21:00-02:30).
//
// - A session is closed at both ends: 09:00-10:15 holds 09:00:00 and
//   10:15:00, so a file stamped at the bar's start (09:00 ... 14:59) and one
//   stamped at its end (09:01 ... 15:00) both fall inside.
// - The call auction: a bar stamped within the minute before a session's
//   start (from start - 60 s up to start, excluded; 20:59:00 to 20:59:59 for
//   21:00) belongs to that session. A time inside a session stays there.
// - Day sessions are the first listed one that starts between 06:00 and
//   18:00 and every one after it; they may not cross midnight. Sessions
//   listed before them are the night sessions.
// - The trading day of a day-session bar is its local date. A night-session
//   bar belongs to the trading day of the next day-session bar in the file:
//   a Friday night to Monday, the night before a holiday to the first day
//   after it, without a holiday calendar. A bar outside every session
//   belongs to the trading day of the next in-session bar.
// - A bar with no such later bar (the file ends at night, or after the
//   close) belongs to the first weekday whose first day session has not yet
//   begun at its time: the bar's date when it is stamped before that
//   session's start, else the day after, moved on to Monday from Saturday
//   and Sunday.
// - Without sessions every bar is in (session 0) and its trading day is its
//   local date.
//
// The trading days of a file never decrease from bar to bar, so the bars of
// a range of trading days are one run of bars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "local_time.h"
#include "plugin_abi.h"

namespace fmlhost {

inline constexpr std::int8_t kOutsideSessions = -1;
inline constexpr int kMaxSessions = 16;
inline constexpr int kAuctionSeconds = 60;      // the call auction's bar: this long before a session's start
inline constexpr int kDaySessionFrom = 6 * 3600;  // a day session starts at or after 06:00
inline constexpr int kDaySessionTo = 18 * 3600;   // and before 18:00

struct Session {
  int Start, End;  // seconds of the local day; End < Start: across midnight
};

// Each bar's trading day and session.
struct TradingDays {
  std::vector<std::int32_t> Day;     // days since 1970-01-01, a local date
  std::vector<std::int8_t> Session;  // index in the list, or kOutsideSessions
  long long Outside = 0;             // bars outside every session
  long long Auction = 0;             // bars in the minute before a session, given to it
  long long ByWeekday = 0;           // bars with no later day-session (or in-session) bar to name their day
};

class TradingSessions {
 public:
  // No sessions: every bar in, the trading day its local date.
  TradingSessions() = default;

  // Reads a list as above (empty or blank text: no sessions). On failure
  // `error` says which session is wrong and why.
  static bool Parse(std::string_view text, TradingSessions* out, std::string* error);

  bool Empty() const { return sessions_.empty(); }
  const std::vector<Session>& List() const { return sessions_; }
  // The index of the first day session (0 without night sessions).
  int FirstDaySession() const { return firstDay_; }
  // The list in its canonical form ("21:00-23:00,09:00-10:15").
  std::string Text() const;

  // The session of a second of the local day (0 to 86399), the call
  // auction's minute included, or kOutsideSessions; `auction` (may be null)
  // says whether it was the auction's minute.
  int SessionAt(int secondOfDay, bool* auction = nullptr) const;

  // Every bar's trading day and session from the bars' local times (seconds
  // since 1970-01-01 of the local clock, rising), in one pass from the last
  // bar back.
  void Assign(const std::int64_t* localSeconds, std::size_t n, TradingDays* out) const;
  void Assign(const std::vector<std::int64_t>& localSeconds, TradingDays* out) const {
    Assign(localSeconds.data(), localSeconds.size(), out);
  }

 private:
  struct Segment {  // [Lo, Hi) of the day with one answer
    int Lo, Hi;
    std::int8_t Session;
    bool Auction;
  };
  const Segment& SegmentAt(int secondOfDay) const;
  std::int32_t WeekdayAfter(std::int64_t date, int secondOfDay) const;

  std::vector<Session> sessions_;
  int firstDay_ = 0;
  std::vector<Segment> segments_;  // cover the whole day, in order
};

// The weekday before and after a day (days since 1970-01-01): with no
// holiday calendar, the trading day next to a night.
std::int64_t PreviousWeekday(std::int64_t day);
std::int64_t NextWeekday(std::int64_t day);

// The bars' times (UTC) as local seconds, by the reader's clock: two zone
// look-ups a day of bars (one an hour where the clocks change).
void LocalSeconds(const fmlabi::BarRecord* bars, std::size_t n, LocalClock& clock, std::vector<std::int64_t>* out);

// Bars stamped after 18:00 or before 06:00 local (midnight itself excluded:
// daily bars carry it). A file with such bars and no sessions probably
// trades at night: the summary can suggest --sessions.
long long BarsAtNight(const std::int64_t* localSeconds, std::size_t n);

// The bars of trading days `from` to `to` (days since 1970-01-01, both
// included) as [Begin, End); Begin == End when the file has none of them.
// --from D --to D is the one trading day D, its night session included.
struct BarRange {
  std::size_t Begin = 0, End = 0;
  bool operator==(const BarRange&) const = default;
};
BarRange TradingDayBars(const std::vector<std::int32_t>& days, std::int32_t from, std::int32_t to);

}  // namespace fmlhost
