#include "continuous_contract.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "csv_stream.h"
#include "message_text.h"
#include "price_grid_of_bars.h"
#include "utf8_path.h"

namespace fmlhost {
namespace {

struct Contract {
  std::string Path, Code;
  BarFile File;
  std::vector<std::int32_t> Day;  // each bar's trading day
  int Delivery = 0;               // y*100+m, 0 when the code names none
};

// A contract's code: its file's name without the extensions (.csv, .csv.gz).
std::string CodeOf(const std::string& path) {
  std::filesystem::path p = FsPath(path).filename();
  while (p.has_extension()) p = p.stem();
  return PathUtf8(p);
}

int MonthOf(std::int32_t day) {
  const CivilTime t = CivilFromDays(day);
  return t.Year * 100 + t.Month;
}

std::string DayText(std::int32_t day) {
  const CivilTime t = CivilFromDays(day);
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", t.Year, t.Month, t.Day);
  return b;
}

// The bars of `c` on trading day `day`: [first, end).
std::pair<std::size_t, std::size_t> DayBars(const Contract& c, std::int32_t day) {
  const auto b = std::lower_bound(c.Day.begin(), c.Day.end(), day);
  const auto e = std::upper_bound(b, c.Day.end(), day);
  return {static_cast<std::size_t>(b - c.Day.begin()), static_cast<std::size_t>(e - c.Day.begin())};
}

// A day's measure by the rule: the final open interest or the day's volume;
// -1 without bars that day, so that any trading contract exceeds it.
double Measure(const Contract& c, std::int32_t day, RollRule rule) {
  const auto [b, e] = DayBars(c, day);
  if (b == e) return -1;
  if (rule == RollRule::kVolume) {
    double v = 0;
    for (std::size_t i = b; i < e; ++i) v += c.File.Bars[i].Volume;
    return v;
  }
  return c.File.Bars[e - 1].OpenInterest;
}

// Prices as text: the decimals the real prices need (spread moves keep them
// on that grid), four more for ratio-scaled ones.
void AppendPrice(std::string* out, double v, int digits) {
  char b[48];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  *out += b;
}

struct DateRow {
  std::int32_t Day;
  std::string Code;
  long Line;
};

bool ReadDates(const std::string& path, LocalClock& clock, std::vector<DateRow>* rows, std::string* error) {
  CsvStream in;
  if (!in.Open(path, error)) return false;
  std::string e;
  const bool ok = in.Read(2, [&](const std::vector<CsvField>& f, std::size_t count, long line) {
    if (count == 1 && f[0].Text.empty()) return true;
    if (count < 2) return e = QuoteForMessage(path) + " line " + std::to_string(line) + ": expected a trading day and a contract", false;
    std::int64_t utc = 0;
    std::string why;
    if (!ParseRangeBound(std::string(f[0].Text), false, clock, &utc, &why)) {
      if (rows->empty() && line == 1) return true;  // a header
      return e = QuoteForMessage(path) + " line " + std::to_string(line) + ": " + why, false;
    }
    const std::int64_t local = utc + clock.OffsetAt(utc);
    rows->push_back({static_cast<std::int32_t>(local >= 0 ? local / 86400 : (local - 86399) / 86400), std::string(f[1].Text), line});
    return true;
  }, &e);
  if (!ok) *error = e.empty() ? *error : e;
  return ok;
}

}  // namespace

bool ParseRollRule(const std::string& text, ContinuousJob* job, std::string* error) {
  if (text == "open-interest") job->Roll = RollRule::kOpenInterest;
  else if (text == "volume") job->Roll = RollRule::kVolume;
  else if (text.starts_with("dates:") && text.size() > 6) job->Roll = RollRule::kDates, job->DatesPath = text.substr(6);
  else {
    *error = "--roll " + QuoteForMessage(text) + ": expected open-interest, volume or dates:FILE";
    return false;
  }
  return true;
}

bool ParsePriceAdjustment(const std::string& text, PriceAdjustment* adjust, std::string* error) {
  if (text == "none") *adjust = PriceAdjustment::kNone;
  else if (text == "spread") *adjust = PriceAdjustment::kSpread;
  else if (text == "ratio") *adjust = PriceAdjustment::kRatio;
  else {
    *error = "--adjust " + QuoteForMessage(text) + ": expected none, spread or ratio";
    return false;
  }
  return true;
}

bool ContractDeliveryMonth(const std::string& code, int fromYear, int* month) {
  // The digits at the end, after a letter (SHFE.rb2401 and x_rb2401 too).
  std::size_t i = code.size();
  while (i > 0 && code[i - 1] >= '0' && code[i - 1] <= '9') --i;
  const std::string digits = code.substr(i);
  if (i == 0 || !std::isalpha(static_cast<unsigned char>(code[i - 1])) || (digits.size() != 3 && digits.size() != 4))
    return false;
  const int m = std::stoi(digits.substr(digits.size() - 2));
  if (m < 1 || m > 12) return false;
  int y;
  if (digits.size() == 4) {
    y = 2000 + std::stoi(digits.substr(0, 2));
  } else {
    y = fromYear;
    while (y % 10 != digits[0] - '0') ++y;
  }
  *month = y * 100 + m;
  return true;
}

bool RunContinuousJob(const ContinuousJob& job, LocalClock& clock, ContinuousSummary* summary, RunError* error) {
  *summary = {};
  auto fail = [&](RunErrorKind kind, std::string message) {
    error->Kind = kind;
    error->Message = std::move(message);
    return false;
  };
  if (job.RollDays < 1) return fail(RunErrorKind::BadInput, "--roll-days must be 1 or more");
  // The per-contract files are minute or daily bars of a year or so each:
  // held whole, so that the roll rule can look across them day by day.
  std::vector<std::unique_ptr<Contract>> cs;
  for (const std::string& path : job.Contracts) {
    auto c = std::make_unique<Contract>();
    c->Path = path;
    c->Code = CodeOf(path);
    for (const auto& other : cs)
      if (other->Code == c->Code) return fail(RunErrorKind::BadInput, "--contracts: " + c->Code + " is given twice");
    std::string e;
    if (!ReadBarFile(path, clock, job.Read, &c->File, &e)) return fail(RunErrorKind::BadInput, e);
    std::vector<std::int64_t> local;
    LocalSeconds(c->File.Bars.data(), c->File.Bars.size(), clock, &local);
    TradingDays days;
    job.Sessions.Assign(local, &days);
    c->Day = std::move(days.Day);
    cs.push_back(std::move(c));
  }
  if (cs.empty()) return fail(RunErrorKind::BadInput, "--contracts: no contract files");
  // Ordered by expiry when every code names one; else as given.
  bool byExpiry = true;
  for (auto& c : cs) byExpiry = ContractDeliveryMonth(c->Code, CivilFromDays(c->Day.front()).Year, &c->Delivery) && byExpiry;
  if (byExpiry)
    std::stable_sort(cs.begin(), cs.end(), [](const auto& a, const auto& b) { return a->Delivery < b->Delivery; });
  else
    for (auto& c : cs) c->Delivery = 0;
  summary->ByExpiry = byExpiry;
  for (const auto& c : cs) summary->Order.push_back(c->Code);

  std::vector<DateRow> dates;
  if (job.Roll == RollRule::kDates) {
    std::string e;
    if (!ReadDates(job.DatesPath, clock, &dates, &e)) return fail(RunErrorKind::BadInput, e);
    std::stable_sort(dates.begin(), dates.end(), [](const DateRow& a, const DateRow& b) { return a.Day < b.Day; });
  }
  auto indexOf = [&](const std::string& code) {
    for (std::size_t j = 0; j < cs.size(); ++j)
      if (cs[j]->Code == code) return static_cast<int>(j);
    return -1;
  };

  // Every trading day of any contract, and the contract held on each.
  std::vector<std::int32_t> days;
  for (const auto& c : cs) days.insert(days.end(), c->Day.begin(), c->Day.end());
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  std::vector<int> held(days.size());
  std::vector<const char*> why(days.size(), "");
  int cur = 0;
  while (cur + 1 < static_cast<int>(cs.size()) && DayBars(*cs[cur], days[0]).first == DayBars(*cs[cur], days[0]).second) ++cur;
  std::vector<int> streak(cs.size(), 0);
  std::size_t nextDate = 0;
  for (std::size_t k = 0; k < days.size(); ++k) {
    held[k] = cur;
    if (k + 1 == days.size()) break;
    int next = cur;
    const char* reason = "";
    auto later = [&](int j) { return j > cur && Measure(*cs[j], days[k], job.Roll) >= 0; };
    if (job.Roll == RollRule::kDates) {
      for (; nextDate < dates.size() && dates[nextDate].Day <= days[k + 1]; ++nextDate) {
        const DateRow& r = dates[nextDate];
        const int j = indexOf(r.Code);
        if (j < 0) return fail(RunErrorKind::BadInput, QuoteForMessage(job.DatesPath) + " line " + std::to_string(r.Line) +
                                                           ": " + r.Code + " is none of --contracts");
        if (j < next)
          return fail(RunErrorKind::BadInput, QuoteForMessage(job.DatesPath) + " line " + std::to_string(r.Line) + ": " +
                                                  r.Code + " is before " + cs[next]->Code +
                                                  ": a continuous series never goes back to an earlier contract");
        if (j != next) next = j, reason = "dates";
      }
    } else {
      const double mine = Measure(*cs[cur], days[k], job.Roll);
      double best = -1;
      for (int j = cur + 1; j < static_cast<int>(cs.size()); ++j) {
        const double m = Measure(*cs[j], days[k], job.Roll);
        streak[j] = m > mine ? streak[j] + 1 : 0;
        if (streak[j] >= job.RollDays && m > best) best = m, next = j;
      }
      if (next != cur) reason = job.Roll == RollRule::kVolume ? "volume" : "open interest";
    }
    // Never into the delivery month: the last trading day before it is
    // already in a later contract.
    const int delivery = cs[next]->Delivery;
    if (delivery && (MonthOf(days[k + 1]) >= delivery || (k + 2 < days.size() && MonthOf(days[k + 2]) >= delivery))) {
      double best = -1;
      const int from = next;
      for (int j = from + 1; j < static_cast<int>(cs.size()); ++j)
        if (later(j) && Measure(*cs[j], days[k], job.Roll == RollRule::kVolume ? RollRule::kVolume : RollRule::kOpenInterest) > best)
          best = Measure(*cs[j], days[k], job.Roll == RollRule::kVolume ? RollRule::kVolume : RollRule::kOpenInterest), next = j;
      if (next == from && from + 1 < static_cast<int>(cs.size())) next = from + 1;
      if (next != from) reason = "delivery month";
    }
    if (next != cur) {
      std::fill(streak.begin(), streak.end(), 0);
      cur = next;
      why[k + 1] = reason;
    }
  }

  // The rolls: at the new contract's first bar on its first day.
  struct At {
    std::size_t Day;
    double Adjust;
  };
  int digits = 0;
  for (const auto& c : cs) digits = std::max(digits, TickFromPrices(c->File.Bars).Digits);
  const double scale = std::pow(10.0, digits);
  std::vector<std::size_t> rollDay;
  for (std::size_t k = 1; k < days.size(); ++k) {
    if (held[k] == held[k - 1]) continue;
    const Contract& from = *cs[static_cast<std::size_t>(held[k - 1])];
    const Contract& to = *cs[static_cast<std::size_t>(held[k])];
    const auto [b, e] = DayBars(to, days[k]);
    if (b == e) {  // the new contract has no bar that day: the roll is on its next one
      if (k + 1 < days.size()) held[k + 1] = held[k], why[k + 1] = why[k];
      held[k] = held[k - 1];
      continue;
    }
    ContractRoll r;
    r.TradingDay = days[k];
    r.Time = to.File.Bars[b].BarTime;
    r.From = from.Code;
    r.To = to.Code;
    r.ToPrice = to.File.Bars[b].Open;
    const auto& fb = from.File.Bars;
    const auto it = std::lower_bound(fb.begin(), fb.end(), r.Time,
                                     [](const fmlabi::BarRecord& x, std::int64_t t) { return x.BarTime < t; });
    if (it != fb.end() && it->BarTime == r.Time) r.FromPrice = it->Open;
    else if (it != fb.begin()) r.FromPrice = std::prev(it)->Close;
    else r.FromPrice = r.ToPrice;
    r.Adjustment = job.Adjust == PriceAdjustment::kSpread ? std::round((r.ToPrice - r.FromPrice) * scale) / scale
                   : job.Adjust == PriceAdjustment::kRatio && r.FromPrice != 0 ? r.ToPrice / r.FromPrice
                   : job.Adjust == PriceAdjustment::kRatio                     ? 1.0
                                                                                : 0.0;
    r.Why = why[k];
    summary->Rolls.push_back(r);
    rollDay.push_back(k);
  }

  // Written day by day; each bar moved by every roll after it.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(OpenUtf8(job.Out, "wb"), std::fclose);
  if (!out) return fail(RunErrorKind::Outputs, "cannot write " + QuoteForMessage(job.Out));
  std::string text = "datetime,contract,open,high,low,close,volume,openinterest,real_open,real_high,real_low,real_close\n";
  // The move of the bars before roll i: the rolls from i on, summed or
  // multiplied from the last back.
  std::vector<double> moves(summary->Rolls.size() + 1, job.Adjust == PriceAdjustment::kRatio ? 1.0 : 0.0);
  for (std::size_t i = summary->Rolls.size(); i-- > 0;)
    moves[i] = job.Adjust == PriceAdjustment::kRatio ? moves[i + 1] * summary->Rolls[i].Adjustment
                                                     : moves[i + 1] + summary->Rolls[i].Adjustment;
  std::size_t nextRoll = 0;
  bool written = true;
  char stamp[24];
  for (std::size_t k = 0; k < days.size(); ++k) {
    if (nextRoll < rollDay.size() && rollDay[nextRoll] == k) ++nextRoll;
    const double move = moves[nextRoll];
    const Contract& c = *cs[static_cast<std::size_t>(held[k])];
    const auto [b, e] = DayBars(c, days[k]);
    for (std::size_t i = b; i < e; ++i) {
      const fmlabi::BarRecord& x = c.File.Bars[i];
      *clock.Format(x.BarTime, stamp) = '\0';
      text += stamp;
      text += ',' + c.Code;
      for (float p : {x.Open, x.High, x.Low, x.Close}) {
        text += ',';
        if (job.Adjust == PriceAdjustment::kRatio) AppendPrice(&text, p * move, digits + 4);
        else AppendPrice(&text, p + move, digits);
      }
      text += ',' + std::to_string(x.Volume) + ',' + std::to_string(x.OpenInterest);
      for (float p : {x.Open, x.High, x.Low, x.Close}) text += ',', AppendPrice(&text, p, digits);
      text += '\n';
      ++summary->Bars;
      if (text.size() > (1 << 16)) {
        written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size() && written;
        text.clear();
      }
    }
  }
  written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size() && written;
  written = std::fclose(out.release()) == 0 && written;
  if (!written) return fail(RunErrorKind::Outputs, "cannot write " + QuoteForMessage(job.Out));

  summary->RollsPath = PathUtf8(FsPath(job.Out).parent_path() / "rolls.csv");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> rolls(OpenUtf8(summary->RollsPath, "wb"), std::fclose);
  if (!rolls) return fail(RunErrorKind::Outputs, "cannot write " + QuoteForMessage(summary->RollsPath));
  text = "trading_day,time,from,to,from_price,to_price,adjustment,reason\n";
  for (const ContractRoll& r : summary->Rolls) {
    *clock.Format(r.Time, stamp) = '\0';
    text += DayText(r.TradingDay) + ',' + stamp + ',' + r.From + ',' + r.To + ',';
    AppendPrice(&text, r.FromPrice, digits);
    text += ',';
    AppendPrice(&text, r.ToPrice, digits);
    text += ',';
    if (job.Adjust == PriceAdjustment::kSpread) AppendPrice(&text, r.Adjustment, digits);
    if (job.Adjust == PriceAdjustment::kRatio) {
      char b[32];
      std::snprintf(b, sizeof b, "%.10g", r.Adjustment);
      text += b;
    }
    text += std::string(",") + r.Why + "\n";
  }
  written = std::fwrite(text.data(), 1, text.size(), rolls.get()) == text.size();
  written = std::fclose(rolls.release()) == 0 && written;
  if (!written) return fail(RunErrorKind::Outputs, "cannot write " + QuoteForMessage(summary->RollsPath));
  return true;
}

std::string FormatContinuousSummary(const ContinuousJob& job, const ContinuousSummary& s, LocalClock&) {
  std::string order;
  for (const std::string& c : s.Order) order += (order.empty() ? "" : ", ") + c;
  std::string t = "contracts        " + order + (s.ByExpiry ? " (by the expiry in their codes)\n" : " (as given)\n");
  t += "rolls            " + std::to_string(s.Rolls.size()) + " (" + s.RollsPath + ")\n";
  for (const ContractRoll& r : s.Rolls) t += "  " + DayText(r.TradingDay) + " " + r.From + " -> " + r.To + " (" + r.Why + ")\n";
  t += "bars written     " + std::to_string(s.Bars) + " (" + job.Out + ")\n";
  return t;
}

}  // namespace fmlhost
