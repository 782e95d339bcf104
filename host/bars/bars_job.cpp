#include "bars_job.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "bar_resample.h"
#include "csv_stream.h"
#include "message_text.h"
#include "tick_file.h"
#include "utf8_path.h"

namespace fmlhost {
namespace {

constexpr std::int64_t kDay = 86400;
// Ticks looked at before their volumes are told cumulative or per tick;
// held meanwhile, so that memory stays bounded.
constexpr std::size_t kDetectTicks = 4096;

// The output, written through a buffer of its own.
class BarWriter {
 public:
  // `floatPrices`: the prices come from bars, whose records hold floats:
  // written as the shortest text of the float (3499.4), not of the double
  // it widens to (3499.39990234375).
  BarWriter(bool dates, bool floatPrices) : dates_(dates), floatPrices_(floatPrices) {}
  ~BarWriter() {
    if (f_) std::fclose(f_);
  }
  bool Open(const std::string& path) {
    f_ = OpenUtf8(path, "wb");
    if (!f_) return false;
    buf_ = "datetime,open,high,low,close,volume,openinterest\n";
    return true;
  }
  bool Write(const AggregatedBar& b) {
    const std::int64_t day = b.Local >= 0 ? b.Local / kDay : (b.Local - kDay + 1) / kDay;
    const int sod = static_cast<int>(b.Local - day * kDay);
    // Civil date from days (Howard Hinnant's algorithm: the inverse of DaysFromCivil).
    const std::int64_t z = day + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
    char line[256];
    int n = dates_ ? std::snprintf(line, sizeof line, "%04lld-%02u-%02u", y, m, d)
                   : std::snprintf(line, sizeof line, "%04lld-%02u-%02u %02d:%02d:%02d", y, m, d, sod / 3600,
                                   sod / 60 % 60, sod % 60);
    char* p = line + n;
    char* end = line + sizeof line;
    for (double v : {b.Open, b.High, b.Low, b.Close}) {
      *p++ = ',';
      // The shortest text that reads back as the same number.
      p = floatPrices_ ? std::to_chars(p, end - 1, static_cast<float>(v)).ptr : std::to_chars(p, end - 1, v).ptr;
    }
    for (double v : {b.Volume, b.OpenInterest}) {
      *p++ = ',';
      p = std::to_chars(p, end - 1, v).ptr;
    }
    *p++ = '\n';
    buf_.append(line, p);
    if (buf_.size() < (1 << 16)) return true;
    return Flush();
  }
  bool Flush() {
    const bool ok = std::fwrite(buf_.data(), 1, buf_.size(), f_) == buf_.size();
    buf_.clear();
    return ok;
  }
  bool Close() {
    const bool ok = Flush() && std::fflush(f_) == 0;
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok && closed;
  }

 private:
  bool dates_, floatPrices_;
  std::FILE* f_ = nullptr;
  std::string buf_;
};

// Per-tick volumes rise and fall about as often; running totals only rise,
// but for a restart at each new trading day (hundreds of ticks apart).
bool LooksCumulative(const std::vector<Tick>& ticks) {
  int falls = 0, rises = 0;
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    falls += ticks[i].Volume < ticks[i - 1].Volume;
    rises += ticks[i].Volume > ticks[i - 1].Volume;
  }
  return rises > 0 && falls * 20 <= rises;
}

}  // namespace

bool RunBarsJob(const BarsJob& job, LocalClock& clock, BarsSummary* summary, RunError* error) {
  *summary = {};
  auto fail = [&](RunErrorKind kind, std::string message) {
    error->Kind = kind;
    error->Message = std::move(message);
    return false;
  };
  const bool ticks = !job.Ticks.empty();
  const std::string& input = ticks ? job.Ticks : job.Bars;
  CsvStream in;
  std::string e;
  if (!in.Open(input, &e)) return fail(RunErrorKind::BadInput, e);
  summary->SkippedLines.clear();

  AggregationOptions o;
  o.PeriodSeconds = job.PeriodSeconds;
  o.StampStart = job.StampStart;
  o.TradingMinutes = job.TradingMinutes;
  o.SetSessions(job.Sessions);
  BarWriter out(job.PeriodSeconds == 0, !ticks);
  if (!out.Open(job.Out)) return fail(RunErrorKind::Outputs, "cannot write " + QuoteForMessage(job.Out));
  bool written = true;
  std::unique_ptr<BarAggregator> agg;
  auto start = [&](bool cumulative) {
    o.CumulativeVolume = cumulative;
    summary->Cumulative = cumulative;
    agg = std::make_unique<BarAggregator>(o, [&](const AggregatedBar& b) {
      ++summary->Bars;
      written = out.Write(b) && written;
    });
  };
  const std::string name = QuoteForMessage(input);
  auto place = [&](long line) { return name + " line " + std::to_string(line) + ": "; };

  bool header = true;
  TickLayout tl;
  BarLayout bl;
  std::vector<Tick> held;  // while the volumes are told apart
  TickDays days;
  Tick last{INT64_MIN, 0, 0, 0, 0};
  long lastLine = 0;
  auto addTick = [&](const Tick& t, long line) {
    if (!agg->Add({t.Local, t.Price, t.Price, t.Price, t.Price, t.Volume, t.OpenInterest}, &e)) {
      e = place(line) + e;
      return false;
    }
    return true;
  };
  // Bars are held until their stamps are told (StampDetector) unless --stamp said.
  StampDetector stamps(o.Sessions);
  std::vector<std::pair<fmlabi::BarRecord, std::int64_t>> heldBars;  // a bar and its local time
  bool stampsTold = job.StampGiven;
  summary->InputStampStart = job.StampStart;
  auto releaseBars = [&]() {
    stampsTold = true;
    summary->InputStampStart = stamps.StartStamped();
    summary->InputStampDetected = stamps.Evident();
    for (const auto& [h, at] : heldBars)
      if (!agg->Add(InputOfBar(h, at, summary->InputStampStart), &e)) return false;  // bars rise: never
    heldBars.clear();
    return true;
  };
  auto addBar = [&](const fmlabi::BarRecord& b, std::int64_t local, long line) {
    if (!stampsTold) {
      stamps.See(local);
      heldBars.emplace_back(b, local);
      return !stamps.Decided() || releaseBars() || (e = place(line) + e, false);
    }
    return agg->Add(InputOfBar(b, local, summary->InputStampStart), &e) || (e = place(line) + e, false);
  };
  auto releaseHeld = [&]() {
    if (agg) return true;
    summary->VolumeDetected = job.Volume == VolumeMode::kDetect && !tl.Ctp;
    start(job.Volume == VolumeMode::kCumulative || (job.Volume == VolumeMode::kDetect && (tl.Ctp || LooksCumulative(held))));
    for (const Tick& t : held)
      if (!addTick(t, 0)) return false;
    held.clear();
    return true;
  };
  std::unique_ptr<BarTimeReader> times;
  std::string titleError;  // why the first line above the header is not one
  // Lines after the rows that are plainly not rows (a terminal's `数据来源:…`,
  // a count) are held back, a few at most, until the end of the file shows
  // they are footers; a row after them makes the first a refusal, as in the
  // middle. Holding only their line numbers keeps memory constant.
  std::vector<long> footers;
  std::string footerError;  // the first one's refusal
  auto notARow = [&](const std::vector<CsvField>& f, std::size_t count) {
    return ticks ? PlainlyNotATick(tl, f, count) : PlainlyNotABarRow(bl, f, count);
  };
  const CsvStream::Record record = [&](const std::vector<CsvField>& f, std::size_t count, long line) {
    // A blank line, or a row of empty fields, wherever it stands (as the bar reader).
    if (std::all_of(f.begin(), f.end(), [](const CsvField& x) { return x.Text.empty(); })) return true;
    if (header) {
      // Lines above the header that are not one (an instrument's name and
      // period) are titles, up to as many as the bar reader takes.
      std::string why;
      if (ticks ? !ReadTickHeader(f, &tl, &why) : !ReadBarHeader(f, job.BarOptions, &bl, &why)) {
        if (titleError.empty()) titleError = place(line) + why;
        if (summary->SkippedLines.size() == kMaxTitleLines) return e = titleError, false;
        summary->SkippedLines.push_back(line);
        return true;
      }
      header = false;
      if (!ticks) {
        bl.Delimiter = in.Delimiter();
        times = std::make_unique<BarTimeReader>(bl, job.BarOptions.Dates, clock);
        if (job.BarOptions.NightDated) times->SetNightDated(&job.BarOptions.NightSessions);
        start(false);
      }
      return true;
    }
    if (!footers.empty()) {
      if (footers.size() == kMaxFooterLines || !notARow(f, count)) return e = footerError, false;
      footers.push_back(line);
      return true;
    }
    // A row that does not read: refused, or held back when it may be a footer.
    auto refuse = [&](const std::string& why) {
      e = place(line) + why;
      if (!notARow(f, count)) return false;
      footerError = e;
      footers.push_back(line);
      return true;
    };
    const std::size_t need = ticks ? tl.Keep : bl.Fields;
    if (count < need) return refuse("expected " + std::to_string(need) + " fields, found " + std::to_string(count));
    if (ticks) {
      Tick t;
      if (!ParseTickRow(tl, f, clock, &days, &t, &e)) return refuse(e);
      ++summary->Inputs;
      if (t.Local < last.Local || (t.Local == last.Local && t.Nanos < last.Nanos))
        return e = place(line) + "the tick goes back in time from line " + std::to_string(lastLine) +
                   "'s; ticks are read in time order (equal times in file order)",
               false;
      last = t;
      lastLine = line;
      if (!agg) {
        held.push_back(t);
        return held.size() < kDetectTicks || releaseHeld();
      }
      return addTick(t, line);
    }
    std::int64_t utc = 0;
    fmlabi::BarRecord b{};
    BarExtra x{};
    BarReadCounts counts;
    if (!times->Read(f, line, &utc, &counts, &e) || !ParseBarRow(bl, job.BarOptions, f, &b, &x, &counts, &e))
      return refuse(e);
    ++summary->Inputs;
    return addBar(b, utc + clock.OffsetAt(utc), line);
  };
  const std::size_t keep = 1 << 10;  // the header's fields; rows need fewer
  in.SetEncoding(job.BarOptions.Encoding);
  bool ok = in.Read(keep, record, &e, job.ChunkBytes);
  if (ok && header) ok = (e = titleError.empty() ? name + ": no header line" : titleError, false);
  // Nothing but lines that are not rows: the first one's own refusal.
  if (ok && !footers.empty() && summary->Inputs == 0) ok = (e = footerError, false);
  if (ok) {
    summary->Titles = summary->SkippedLines.size();
    summary->SkippedLines.insert(summary->SkippedLines.end(), footers.begin(), footers.end());
  }
  if (ok && ticks) ok = releaseHeld();
  if (ok && !ticks && !stampsTold) ok = releaseBars();  // a file shorter than the detector's look
  summary->Bytes = in.Bytes();
  if (!ok) {
    std::error_code ec;
    out.Close();
    std::filesystem::remove(FsPath(job.Out), ec);
    return fail(RunErrorKind::BadInput, e);
  }
  agg->Finish();
  summary->Counts = agg->Counts();
  if (!out.Close() || !written) return fail(RunErrorKind::Outputs, "cannot write " + QuoteForMessage(job.Out));
  return true;
}

std::string FormatBarsSummary(const BarsJob& job, const BarsSummary& s) {
  std::string t = std::string(job.Ticks.empty() ? "bars read        " : "ticks read       ") + std::to_string(s.Inputs) + "\n";
  t += "bars written     " + std::to_string(s.Bars) + " (" + job.Out + ")\n";
  if (!job.Ticks.empty())
    t += std::string("volumes          ") + (s.Cumulative ? "cumulative" : "per tick") + (s.VolumeDetected ? " (detected)" : "") + "\n";
  if (!job.Sessions.Empty()) {
    t += "outside sessions " + std::to_string(s.Counts.Outside) + " dropped\n";
    t += "call auction     " + std::to_string(s.Counts.Auction) + " into their session's first bar\n";
  }
  if (job.Ticks.empty() && !job.Sessions.Empty())
    t += std::string("input stamps     ") + (s.InputStampStart ? "bar starts" : "bar ends") +
         (job.StampGiven ? " (--stamp)" : s.InputStampDetected ? " (detected from the session times)" : " (the default)") + "\n";
  // Titles, then footers, each with their lines.
  for (const bool above : {true, false}) {
    const std::size_t from = above ? 0 : s.Titles, to = above ? s.Titles : s.SkippedLines.size();
    if (from == to) continue;
    std::string lines;
    for (std::size_t i = from; i < to; ++i) lines += (lines.empty() ? "" : ", ") + std::to_string(s.SkippedLines[i]);
    t += "skipped lines    " + std::to_string(to - from) +
         (above ? " above the header, not a header (line " : " after the last row, not a row (line ") + lines + ")\n";
  }
  if (s.Counts.VolumeRestarts)
    t += "volume restarts  " + std::to_string(s.Counts.VolumeRestarts) + " (a running total fell within a trading day)\n";
  return t;
}

}  // namespace fmlhost
