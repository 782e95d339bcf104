#include "bar_aggregation.h"

#include <algorithm>
#include <charconv>

#include "message_text.h"

namespace fmlhost {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr int kAuction = 60;  // the call auction's minute before a session

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }
std::int64_t Mod(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

bool Contains(const Session& s, std::int64_t t) {
  return s.Start <= s.End ? t >= s.Start && t <= s.End : t >= s.Start || t <= s.End;
}

}  // namespace

bool ParsePeriod(const std::string& text, std::int64_t* seconds, std::string* error) {
  long long n = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  auto r = std::from_chars(b, e, n);
  const char unit = r.ptr + 1 == e ? *r.ptr : '\0';
  const long long per = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 0 : -1;
  if (r.ec != std::errc() || per < 0 || n < 1 || (per == 0 && n != 1) || (per > 0 && n > kDay / per)) {
    *error = "--period " + QuoteForMessage(text) + ": expected Ns, Nm or Nh (at most a day) or 1d, e.g. 1m, 15m, 1h";
    return false;
  }
  *seconds = n * per;
  return true;
}

BarAggregator::BarAggregator(const AggregationOptions& options, Sink sink) : o_(options), sink_(std::move(sink)) {
  std::int64_t total = 0;
  for (const Session& s : o_.Sessions) {
    lengths_.push_back(static_cast<int>(Mod(s.End - s.Start, kDay)));
    before_.push_back(total);
    total += lengths_.back();
  }
  if (o_.Sessions.empty() || o_.PeriodSeconds == 0) o_.TradingMinutes = false;
}

std::int64_t BarAggregator::Occurrence(int k, int ref, std::int64_t refStart) const {
  const auto& to = o_.Sessions[static_cast<std::size_t>(k)];
  const auto& from = o_.Sessions[static_cast<std::size_t>(ref)];
  // Between a night and a day session lies a weekend or a holiday as often
  // as not: the day is the next weekday, the night the one before.
  if (k > ref && ref < o_.FirstDaySession && k >= o_.FirstDaySession)
    return NextWeekday(FloorDiv(refStart, kDay)) * kDay + to.Start;
  if (k < ref && k < o_.FirstDaySession && ref >= o_.FirstDaySession)
    return PreviousWeekday(FloorDiv(refStart, kDay)) * kDay + to.Start;
  if (k >= ref) return refStart + Mod(to.Start - from.Start, kDay);
  return refStart - Mod(from.Start - to.Start, kDay);
}

std::int64_t BarAggregator::AtOffset(std::int64_t offset, bool end, int ref, std::int64_t refStart) const {
  std::size_t k = 0;
  while (k + 1 < o_.Sessions.size() && (end ? offset > before_[k] + lengths_[k] : offset >= before_[k] + lengths_[k]))
    ++k;
  return Occurrence(static_cast<int>(k), ref, refStart) + (offset - before_[k]);
}

bool BarAggregator::Locate(std::int64_t local, Place* p) {
  const std::int64_t day = FloorDiv(local, kDay);
  const std::int64_t sod = local - day * kDay;
  const std::int64_t period = o_.PeriodSeconds;
  if (o_.Sessions.empty()) {
    p->Session = -1;
    p->SessionStart = day * kDay;
    p->BarStart = period ? day * kDay + sod / period * period : day * kDay;
    p->BarEnd = std::min(p->BarStart + (period ? period : kDay), (day + 1) * kDay);
    return true;
  }
  int found = -1;
  bool auction = false;
  for (std::size_t i = 0; i < o_.Sessions.size() && found < 0; ++i)
    if (lengths_[i] > 0 && Contains(o_.Sessions[i], sod)) found = static_cast<int>(i);
  for (std::size_t i = 0; i < o_.Sessions.size() && found < 0; ++i)
    if (lengths_[i] > 0 && Mod(o_.Sessions[i].Start - sod, kDay) <= kAuction && o_.Sessions[i].Start != sod)
      found = static_cast<int>(i), auction = true;
  if (found < 0) return false;
  const Session& s = o_.Sessions[static_cast<std::size_t>(found)];
  const int length = lengths_[static_cast<std::size_t>(found)];
  // This occurrence's start: the next one for the auction, else the last one.
  const std::int64_t start = auction ? local + Mod(s.Start - sod, kDay) : local - Mod(sod - s.Start, kDay);
  if (auction) ++counts_.Auction;
  p->Session = found;
  p->SessionStart = start;
  if (period == 0) {
    p->BarStart = p->BarEnd = 0;
    return true;
  }
  // The session's end is in its last bar.
  const std::int64_t offset = std::clamp<std::int64_t>(local - start, 0, length - 1);
  if (o_.TradingMinutes) {
    // BarStart and BarEnd as trading seconds of the trading day here; the
    // stamp is found when the bar is handed out.
    const std::int64_t total = before_.back() + lengths_.back();
    p->Offset = before_[static_cast<std::size_t>(found)] + offset;
    p->BarStart = p->Offset / period * period;
    p->BarEnd = std::min(p->BarStart + period, total);
    return true;
  }
  p->BarStart = start + offset / period * period;
  p->BarEnd = std::min(p->BarStart + period, start + length);
  return true;
}

bool BarAggregator::NewTradingDay(const Place& p) const {
  if (!anyDay_) return true;
  if (o_.Sessions.empty()) return p.SessionStart != lastSessionStart_;
  if (p.Session == lastSession_ && p.SessionStart == lastSessionStart_) return false;
  if (p.Session <= lastSession_) return true;
  // A later session: the same trading day when it follows as the list says,
  // or when a night is followed by a day session (after a weekend or a
  // holiday the day comes days later).
  const auto& from = o_.Sessions[static_cast<std::size_t>(lastSession_)];
  const auto& to = o_.Sessions[static_cast<std::size_t>(p.Session)];
  if (p.SessionStart - lastSessionStart_ == Mod(to.Start - from.Start, kDay)) return false;
  return !(lastSession_ < o_.FirstDaySession && p.Session >= o_.FirstDaySession);
}

void BarAggregator::Emit() {
  if (!open_) return;
  if (o_.PeriodSeconds == 0) {
    // A day's bar is stamped with its trading day's date: that of its last
    // day session, or for a night alone the weekday after it.
    std::int64_t date = FloorDiv(lastSessionStart_, kDay);
    if (!o_.Sessions.empty() && lastSession_ < o_.FirstDaySession) date = NextWeekday(date);
    bar_.Local = date * kDay;
  } else if (o_.TradingMinutes) {
    // The start from the bar's first input's session, the end from its last.
    bar_.Local = o_.StampStart ? AtOffset(barStart_, false, firstSession_, firstSessionStart_)
                               : AtOffset(barEnd_, true, lastSession_, lastSessionStart_);
  } else {
    bar_.Local = o_.StampStart ? barStart_ : barEnd_;
  }
  sink_(bar_);
  open_ = false;
}

bool BarAggregator::Add(const AggregationInput& in, std::string* error) {
  if (in.Local < lastLocal_) {
    *error = "goes back in time";
    return false;
  }
  lastLocal_ = in.Local;
  Place p{};
  if (!Locate(in.Local, &p)) {
    ++counts_.Outside;
    return true;
  }
  const bool newDay = NewTradingDay(p);
  double volume = in.Volume;
  if (o_.CumulativeVolume) {
    if (newDay) cumulative_ = 0;
    volume = in.Volume - cumulative_;
    if (volume < 0) {
      ++counts_.VolumeRestarts;
      volume = in.Volume;
    }
    cumulative_ = in.Volume;
  }
  const bool newBar = !open_ || newDay || (o_.PeriodSeconds != 0 && p.BarStart != barStart_);
  if (newBar) {
    Emit();
    open_ = true;
    firstSession_ = p.Session;
    firstSessionStart_ = p.SessionStart;
    barStart_ = p.BarStart;
    barEnd_ = p.BarEnd;
    bar_ = {0, in.Open, in.High, in.Low, in.Close, volume, in.OpenInterest, 1};
  } else {
    bar_.High = std::max(bar_.High, in.High);
    bar_.Low = std::min(bar_.Low, in.Low);
    bar_.Close = in.Close;
    bar_.Volume += volume;
    bar_.OpenInterest = in.OpenInterest;
    ++bar_.Inputs;
  }
  anyDay_ = true;
  lastSession_ = p.Session;
  lastSessionStart_ = p.SessionStart;
  return true;
}

void BarAggregator::Finish() { Emit(); }

}  // namespace fmlhost
