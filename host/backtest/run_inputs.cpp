#include "run_inputs.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "bar_resample.h"
#include "config_check.h"
#include "crash_guard.h"
#include "products.h"
#include "symbols_file.h"
#include "text_format.h"
#include "utf8_path.h"

namespace fmlhost {

namespace {

// Reads a bar file and, with --period, resamples it; the bounds then apply
// to the new bars.
bool ReadBars(const std::string& path, const BarReadOptions& read, const AggregationOptions* period,
              LocalClock& clock, BarFile* f, std::string* error) {
  if (!period) return ReadBarFile(path, clock, read, f, error);
  BarReadOptions whole = read;
  whole.From.clear();
  whole.To.clear();
  std::int64_t from = INT64_MIN, to = INT64_MAX;
  if (!read.From.empty() && !ParseRangeBound(read.From, false, clock, &from, error)) {
    *error = "--from " + *error;
    return false;
  }
  if (!read.To.empty() && !ParseRangeBound(read.To, true, clock, &to, error)) {
    *error = "--to " + *error;
    return false;
  }
  if (!ReadBarFile(path, clock, whole, f, error)) return false;
  if (!f->Contracts.empty()) {
    // A bar of two contracts has no real prices: each contract resamples alone.
    *error = path + ": --period cannot resample a file with a contract column; resample each contract's file "
                    "and splice the results with fmlhost bars --contracts";
    return false;
  }
  if (!ResampleBarFile(*period, from, to, clock, f, nullptr, error)) return false;
  if (f->Bars.empty()) {
    *error = path + (f->Counts.OutsideRange ? ": no bars between --from and --to" : ": no bars within the sessions");
    return false;
  }
  return true;
}

bool DateOnly(const std::string& text) { return !text.empty() && text.find_first_of(" Tt") == std::string::npos; }

// The local date a bound of a date alone names, as days since 1970-01-01.
bool BoundDay(const std::string& text, const char* option, LocalClock& clock, std::int32_t* day,
              std::string* error) {
  std::int64_t utc = 0;
  if (!ParseRangeBound(text, false, clock, &utc, error)) {
    *error = std::string(option) + " " + *error;
    return false;
  }
  const std::int64_t local = utc + clock.OffsetAt(utc);
  *day = static_cast<std::int32_t>(local >= 0 ? local / 86400 : (local - 86399) / 86400);
  return true;
}

// Keeps the bars whose `keep` is set, with their extras and trading days.
void KeepBars(const std::vector<char>& keep, BarFile* f, TradingDays* d) {
  std::size_t n = 0;
  const bool extras = !f->Extras.empty(), contracts = !f->Contracts.empty();
  for (std::size_t i = 0; i < keep.size(); ++i) {
    if (!keep[i]) continue;
    f->Bars[n] = f->Bars[i];
    if (extras) f->Extras[n] = f->Extras[i];
    if (contracts) f->Contracts[n] = f->Contracts[i];
    d->Day[n] = d->Day[i];
    d->Session[n] = d->Session[i];
    ++n;
  }
  f->Bars.resize(n);
  if (extras) f->Extras.resize(n);
  if (contracts) f->Contracts.resize(n);
  d->Day.resize(n);
  d->Session.resize(n);
}

// Each bar's trading day, --from/--to as trading days and the rule for bars
// outside the sessions. The whole file is read first when a bound is a
// trading day: a night bar's day is known only from the bars after it.
bool AssignTradingDays(const RunOptions& o, std::int32_t from, std::int32_t to, bool byDay, LocalClock& clock,
                       RunInputs* in, std::string* error) {
  BarFile& f = in->Bars;
  std::vector<std::int64_t> local;
  LocalSeconds(f.Bars.data(), f.Bars.size(), clock, &local);
  TradingDays days;
  in->Sessions.Assign(local, &days);
  if (in->Sessions.Empty()) in->NightBars = BarsAtNight(local.data(), local.size());
  BarRange range = byDay ? TradingDayBars(days.Day, from, to) : BarRange{0, f.Bars.size()};
  if (byDay && from != std::numeric_limits<std::int32_t>::min() && range.Begin < range.End) {
    in->WarmupBars = std::min(o.Warmup, range.Begin);
    range.Begin -= in->WarmupBars;
  }
  std::vector<char> keep(f.Bars.size(), 0);
  for (std::size_t i = range.Begin; i < range.End; ++i) {
    const bool outside = days.Session[i] == kOutsideSessions;
    if (outside && o.Outside == OutsideSessions::Refuse) {
      *error = "the bar at " + clock.Format(f.Bars[i].BarTime) + " is outside every session of --sessions " +
               in->Sessions.Text() + " (--outside-sessions keep or drop takes such bars)";
      return false;
    }
    in->OutsideSessions += outside;
    keep[i] = !(outside && o.Outside == OutsideSessions::Drop);
  }
  f.Counts.OutsideRange += static_cast<long long>(f.Bars.size() - (range.End - range.Begin));
  if (byDay || o.Outside == OutsideSessions::Drop) KeepBars(keep, &f, &days);
  in->Dates.resize(days.Day.size());
  for (std::size_t i = 0; i < days.Day.size(); ++i) in->Dates[i] = DateOfDay(days.Day[i]);
  return true;
}

// Another symbol's trading days (y*10000+m*100+d a bar) by its sessions:
// the days its lots are opened and closed on, for close-today fees.
std::vector<int> TradingDatesOf(const BarFile& f, const TradingSessions& sessions, LocalClock& clock) {
  std::vector<std::int64_t> local;
  LocalSeconds(f.Bars.data(), f.Bars.size(), clock, &local);
  TradingDays days;
  sessions.Assign(local, &days);
  std::vector<int> dates(days.Day.size());
  for (std::size_t i = 0; i < days.Day.size(); ++i) dates[i] = DateOfDay(days.Day[i]);
  return dates;
}

// Drops the bars before `from` but the `warmup` just before it.
bool KeepWarmup(std::int64_t from, std::size_t warmup, const std::string& path, RunInputs* in, std::string* error) {
  BarFile& f = in->Bars;
  const auto first = std::lower_bound(f.Bars.begin(), f.Bars.end(), from,
                                      [](const fmlabi::BarRecord& b, std::int64_t t) { return b.BarTime < t; });
  const std::size_t at = static_cast<std::size_t>(first - f.Bars.begin());
  if (at == f.Bars.size()) {
    // The reader's own words when it applies --from itself.
    *error = path + ": no bars between --from and --to";
    return false;
  }
  in->WarmupBars = std::min(warmup, at);
  const std::size_t drop = at - in->WarmupBars;
  f.Bars.erase(f.Bars.begin(), f.Bars.begin() + static_cast<std::ptrdiff_t>(drop));
  if (!f.Extras.empty()) f.Extras.erase(f.Extras.begin(), f.Extras.begin() + static_cast<std::ptrdiff_t>(drop));
  if (!f.Contracts.empty())
    f.Contracts.erase(f.Contracts.begin(), f.Contracts.begin() + static_cast<std::ptrdiff_t>(drop));
  f.Counts.OutsideRange += static_cast<long long>(drop);
  return true;
}

}  // namespace

int DateOfDay(std::int64_t day) {
  const std::chrono::year_month_day d{std::chrono::sys_days{std::chrono::days{day}}};
  return static_cast<int>(d.year()) * 10000 + static_cast<int>(static_cast<unsigned>(d.month())) * 100 +
         static_cast<int>(static_cast<unsigned>(d.day()));
}

std::vector<ExtraSymbol> RunInputs::Extras() const {
  std::vector<ExtraSymbol> out;
  for (std::size_t i = 0; i < ExtraFiles.size(); ++i)
    out.push_back({ExtraFiles[i].first, &ExtraFiles[i].second.Bars, i < ExtraDates.size() ? &ExtraDates[i] : nullptr,
                   &ExtraFiles[i].second.Extras});
  return out;
}

bool LoadRunInputs(const RunOptions& o, LocalClock& clock, RunInputs* in, RunError* error) {
  error->Kind = RunErrorKind::BadInput;
  SetHostPhase("while reading the bars");
  if (!o.TimeZone.empty() && !SetProcessTimeZone(o.TimeZone, &error->Message)) return false;
  std::string why;
  if (!TradingSessions::Parse(o.Sessions, &in->Sessions, &why)) {
    error->Message = "--sessions " + o.Sessions + ": " + why;
    return false;
  }
  // With sessions a date alone is a trading day, taken from the whole file.
  BarReadOptions read = o.Read;
  if (read.NightDated) read.NightSessions = in->Sessions;
  std::int32_t from = std::numeric_limits<std::int32_t>::min(), to = std::numeric_limits<std::int32_t>::max();
  bool byDay = false;
  if (!in->Sessions.Empty() && DateOnly(read.From)) {
    if (!BoundDay(read.From, "--from", clock, &from, &error->Message)) return false;
    read.From.clear();
    byDay = true;
  }
  if (!in->Sessions.Empty() && DateOnly(read.To)) {
    if (!BoundDay(read.To, "--to", clock, &to, &error->Message)) return false;
    read.To.clear();
    byDay = true;
  }
  if (from > to) {
    error->Message = "--from " + o.Read.From + " is after --to " + o.Read.To;
    return false;
  }
  AggregationOptions period;
  if (!o.Period.empty()) {
    if (!ParsePeriod(o.Period, &period.PeriodSeconds, &error->Message)) return false;
    period.SetSessions(in->Sessions);
  }
  const AggregationOptions* resample = o.Period.empty() ? nullptr : &period;
  // For a warm-up the reader keeps the bars before --from, cut here to the
  // Warmup bars just before its first bar.
  std::int64_t fromUtc = INT64_MIN;
  if (o.Warmup > 0 && !read.From.empty()) {
    if (!ParseRangeBound(read.From, false, clock, &fromUtc, &error->Message)) {
      error->Message = "--from " + error->Message;
      return false;
    }
    std::int64_t toUtc = INT64_MAX;
    if (!read.To.empty() && ParseRangeBound(read.To, true, clock, &toUtc, &error->Message) && fromUtc > toUtc) {
      error->Message = "--from " + read.From + " is after --to " + read.To;
      return false;
    }
    read.From.clear();
  }
  if (!ReadBars(o.BarsPath, read, resample, clock, &in->Bars, &error->Message)) return false;
  if (fromUtc != INT64_MIN && !KeepWarmup(fromUtc, o.Warmup, o.BarsPath, in, &error->Message)) return false;
  if (!AssignTradingDays(o, from, to, byDay, clock, in, &error->Message)) return false;
  if (!MakeContractSeries(in->Bars, o.BarsPath, &in->Contracts, &error->Message)) return false;
  // Another symbol's history stays whole: it is looked up as of each bar.
  BarReadOptions extraRead = read;
  extraRead.From.clear();
  extraRead.To.clear();
  in->Host = o.Host;
  in->TickSource = o.TickSource;
  if (in->Host.Symbol.empty()) in->Host.Symbol = PathUtf8(FsPath(o.BarsPath).stem());
  if (!o.TickGiven) {
    // A continuous contract's tick is its contracts' (ratio-adjusted prices are off every grid).
    const TickOfPrices found = TickFromPrices(in->Contracts.Empty() ? in->Bars.Bars : in->Contracts.Real);
    if (found.Found) {
      in->Host.Tick = found.Tick;
      in->TickSource = "the data";
      if (!o.DigitsGiven) in->Host.Digits = found.Digits;
    } else {
      in->TickSource = "the default (no price to read it from)";
    }
  }
  in->OffGrid = PricesOffGrid(in->Contracts.Empty() ? in->Bars.Bars : in->Contracts.Real, in->Host.Tick);
  for (const std::string& e : o.Extras) {
    const std::size_t eq = e.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == e.size()) {
      error->Message = "--extra " + e + ": expected SYMBOL=FILE";
      return false;
    }
    BarFile f;
    if (!ReadBars(e.substr(eq + 1), extraRead, resample, clock, &f, &error->Message)) return false;
    in->ExtraDates.push_back(TradingDatesOf(f, in->Sessions, clock));
    in->ExtraFiles.emplace_back(e.substr(0, eq), std::move(f));
  }
  if (o.SymbolsPath.empty()) return CheckHostFees(in->Host, &error->Message);
  // A product column looks in --products, else the shipped table.
  ProductTable products;
  if (!ReadChosenProductTable(o.ProductsPath, &products, &error->Message)) return false;
  const ProductMarket marketOf = [&products](std::string_view name, SymbolMarket* m, std::string* why) {
    const Product* p = nullptr;
    if (!LookUpProduct(products, name, &p, why)) return false;
    *m = {ToDouble(p->Tick), p->Digits, ToDouble(p->Multiplier), true, p->Fees, p->Close};
    m->MarginPct = ToDouble(p->MarginPct);
    return true;
  };
  std::vector<SymbolEntry> symbols;
  if (!ReadSymbolsFile(o.SymbolsPath, in->Host.Symbol, marketOf, &symbols, &error->Message)) return false;
  for (SymbolEntry& s : symbols) {
    for (const auto& [name, file] : in->ExtraFiles)
      if (name == s.Symbol) {
        error->Message = o.SymbolsPath + ":" + std::to_string(s.Line) + ": symbol " + s.Symbol + " is also an --extra";
        return false;
      }
    BarFile f;
    if (!ReadBars(s.BarsPath, extraRead, resample, clock, &f, &error->Message)) {
      error->Message = o.SymbolsPath + ":" + std::to_string(s.Line) + ": " + error->Message;
      return false;
    }
    in->Host.Markets[s.Symbol] = s.Market;
    // The row's own sessions name its trading days, else its product's, else the run's.
    const Product* product = s.Product.empty() ? nullptr : FindProduct(products, s.Product);
    const TradingSessions& sessions = !s.Sessions.Empty() ? s.Sessions : product ? product->Sessions : in->Sessions;
    in->ExtraDates.push_back(TradingDatesOf(f, sessions, clock));
    in->ExtraFiles.emplace_back(std::move(s.Symbol), std::move(f));
  }
  return CheckHostFees(in->Host, &error->Message);
}

}  // namespace fmlhost
