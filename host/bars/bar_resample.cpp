#include "bar_resample.h"

#include <cmath>

namespace fmlhost {
namespace {

constexpr std::int64_t kDay = 86400;

// A count as the reader stores the writer's text of it: 32 bits, the limits
// for what is beyond them.
std::int32_t Count32(double v, long long* saturated) {
  if (v > 2147483647.0) return ++*saturated, INT32_MAX;
  if (v < -2147483648.0) return ++*saturated, INT32_MIN;
  return static_cast<std::int32_t>(std::llround(v));
}

}  // namespace

void StampDetector::See(std::int64_t local) {
  if (seen_ >= kBars) return;
  ++seen_;
  const std::int64_t sod = (local % kDay + kDay) % kDay;
  for (const Session& s : *sessions_) {
    starts_ += sod == s.Start;
    ends_ += sod == s.End % kDay;
  }
}

AggregationInput InputOfBar(const fmlabi::BarRecord& b, std::int64_t local, bool stampStart) {
  return {local - (stampStart ? 0 : 1), b.Open, b.High, b.Low, b.Close, static_cast<double>(b.Volume),
          static_cast<double>(b.OpenInterest)};
}

bool ResampleBarFile(const AggregationOptions& options, std::int64_t from, std::int64_t to, LocalClock& clock,
                     BarFile* file, AggregationCounts* counts, std::string* error) {
  std::vector<fmlabi::BarRecord> out;
  out.reserve(file->Bars.size() / 2 + 1);
  std::int64_t previous = INT64_MIN;
  bool ok = true;
  BarAggregator agg(options, [&](const AggregatedBar& a) {
    if (!ok) return;
    // The local stamp back to UTC as the reader reads it: the first pass
    // of a repeated hour unless that goes back to the bar before.
    const std::int64_t day = a.Local >= 0 ? a.Local / kDay : (a.Local - kDay + 1) / kDay;
    const int sod = static_cast<int>(a.Local - day * kDay);
    CivilTime t = CivilFromDays(day);
    t.Hour = sod / 3600, t.Minute = sod / 60 % 60, t.Second = sod % 60;
    std::int64_t all[2];
    const int n = clock.ToUtcAll(t, all);
    if (n == 0) {
      ok = false;
      *error = "--period: a bar would end at " + std::to_string(t.Hour) + ":" + (t.Minute < 10 ? "0" : "") +
               std::to_string(t.Minute) + " on a day the clocks skip that time";
      return;
    }
    const std::int64_t utc = n == 2 && all[0] <= previous ? all[1] : all[0];
    if (n == 2 && all[0] <= previous) ++file->Counts.RepeatedHourLater;
    previous = utc;
    if (utc < from || utc > to) {
      ++file->Counts.OutsideRange;
      return;
    }
    fmlabi::BarRecord b{};
    b.BarTime = utc;
    b.Open = static_cast<float>(a.Open);
    b.High = static_cast<float>(a.High);
    b.Low = static_cast<float>(a.Low);
    b.Close = static_cast<float>(a.Close);
    b.Volume = Count32(a.Volume, &file->Counts.Saturated);
    b.OpenInterest = Count32(a.OpenInterest, &file->Counts.Saturated);
    out.push_back(b);
  });
  StampDetector stamps(options.Sessions);
  for (std::size_t i = 0; i < file->Bars.size() && !stamps.Decided(); ++i)
    stamps.See(file->Bars[i].BarTime + clock.OffsetAt(file->Bars[i].BarTime));
  // Bars rise strictly (the reader's check), so no input goes back in time.
  std::string never;
  for (const fmlabi::BarRecord& b : file->Bars)
    agg.Add(InputOfBar(b, b.BarTime + clock.OffsetAt(b.BarTime), stamps.StartStamped()), &never);
  agg.Finish();
  if (counts) *counts = agg.Counts();
  if (!ok) return false;
  file->Bars.swap(out);
  file->Extras.clear();
  return true;
}

}  // namespace fmlhost
