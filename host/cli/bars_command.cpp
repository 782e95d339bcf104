#include "bars_command.h"

#include <CLI/CLI.hpp>

#include "continuous_contract.h"
#include "exit_status.h"
#include "local_time.h"
#include "message_text.h"

namespace fmlhost {

void AddBarsCommand(CLI::App* app, BarsCommandLine* line) {
  CLI::App* c = app->add_subcommand("bars", "Make bars from ticks, or longer bars from bars");
  line->App = c;
  auto* ticks = c->add_option("--ticks", line->Ticks,
                              "tick file: a header naming the time (fractional seconds), last price, volume and open "
                              "interest, or a CTP export (TradingDay, ActionDay, UpdateTime, UpdateMillisec, ...)");
  auto* bars = c->add_option("--bars", line->Bars, "bar file to resample (the reader's formats)");
  ticks->excludes(bars);
  auto* contracts = c->add_option("--contracts", line->Contracts,
                                  "per-contract bar files (rb2401.csv rb2405.csv ...) spliced into one continuous series");
  contracts->excludes(ticks)->excludes(bars);
  c->add_option("--roll", line->Roll,
                "--contracts: the dominant contract by each trading day's final open-interest (default) or volume, "
                "or dates:FILE (rows of trading day and contract)");
  c->add_option("--roll-days", line->RollDays,
                "--contracts: trading days running another contract must lead before the series rolls to it")
      ->capture_default_str();
  c->add_option("--adjust", line->Adjust,
                "--contracts: earlier prices moved by each roll's difference (spread), scaled (ratio) or left (none)")
      ->check(CLI::IsMember({"none", "spread", "ratio"}))
      ->capture_default_str();
  c->add_option("--period", line->Period, "bar length: Ns, Nm, Nh (at most a day) or 1d (the trading day)");
  c->add_option("--out", line->Out, "bar file to write (datetime,open,high,low,close,volume,openinterest)")->required();
  c->add_option("--sessions", line->Sessions,
                "trading sessions in local time, in trading order, e.g. 21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00");
  c->add_option("--tz", line->TimeZone, "time zone of Unix times and of the output (default: the process's)");
  c->add_option("--stamp", line->Stamp, "a bar's time: its period's end (default) or start; --bars are read so too (else as their times show)")
      ->check(CLI::IsMember({"end", "start"}));
  c->add_option("--align", line->Align,
                "session: bars from each session's start, never across a break (default); trading-minutes: N trading "
                "minutes from the trading day's start, counted across the breaks")
      ->check(CLI::IsMember({"session", "trading-minutes"}));
  c->add_option("--volume", line->Volume, "tick volumes: auto (detected), cumulative or per-tick")
      ->check(CLI::IsMember({"auto", "cumulative", "per-tick"}));
  c->add_option("--date-format", line->DateFormat, "--bars dates with the year last: dmy or mdy");
  c->add_option("--encoding", line->Encoding, "the input's text: utf-8, gbk or gb18030 (default: detected)");
  c->add_option("--night-dated", line->NightDated,
                "--bars night bars dated calendar (default) or trading-day (with the trading day they belong to; needs "
                "--sessions)")
      ->check(CLI::IsMember({"trading-day", "calendar"}));
  c->footer(kExitStatusHelp);
}

namespace {

// --contracts: one continuous series and its rolls.
int RunContractsCommand(const BarsCommandLine& line, std::ostream& out, std::ostream& err) {
  auto bad = [&](const std::string& message) {
    err << "fmlhost bars: " << message << "\n";
    return kExitBadInput;
  };
  if (!line.Period.empty()) return bad("--contracts makes the series of the files' own bars: resample it with --bars afterwards");
  ContinuousJob job;
  job.Contracts = line.Contracts;
  job.Out = line.Out;
  job.RollDays = line.RollDays;
  std::string error;
  if (!ParseRollRule(line.Roll, &job, &error) || !ParsePriceAdjustment(line.Adjust, &job.Adjust, &error)) return bad(error);
  if (!TradingSessions::Parse(line.Sessions, &job.Sessions, &error)) return bad("--sessions: " + error);
  if (!line.TimeZone.empty() && !SetProcessTimeZone(line.TimeZone, &error)) return bad(error);
  if (!line.DateFormat.empty() && !ParseDateOrder(line.DateFormat, &job.Read.Dates, &error)) return bad(error);
  if (!line.Encoding.empty() && !ParseTextEncoding(line.Encoding, &job.Read.Encoding, &error)) return bad(error);
  if (!line.NightDated.empty() && !ParseNightDated(line.NightDated, &job.Read.NightDated, &error)) return bad(error);
  job.Read.NightSessions = job.Sessions;
  LocalClock clock;
  ContinuousSummary summary;
  RunError e;
  if (!RunContinuousJob(job, clock, &summary, &e)) {
    err << "fmlhost bars: " << e.Message << "\n";
    return ExitStatusOf(e.Kind);
  }
  out << FormatContinuousSummary(job, summary, clock);
  return kExitOk;
}

}  // namespace

int RunBarsCommand(const BarsCommandLine& line, std::ostream& out, std::ostream& err) {
  auto bad = [&](const std::string& message) {
    err << "fmlhost bars: " << message << "\n";
    return kExitBadInput;
  };
  if (!line.Contracts.empty()) return RunContractsCommand(line, out, err);
  if (line.Ticks.empty() == line.Bars.empty()) return bad("give --ticks FILE, --bars FILE or --contracts FILE...");
  if (line.Period.empty()) return bad("--period is required with --ticks and --bars");
  BarsJob job;
  job.Ticks = line.Ticks;
  job.Bars = line.Bars;
  job.Out = line.Out;
  std::string error;
  if (!ParsePeriod(line.Period, &job.PeriodSeconds, &error)) return bad(error);
  if (!TradingSessions::Parse(line.Sessions, &job.Sessions, &error)) return bad("--sessions: " + error);
  if (!line.TimeZone.empty() && !SetProcessTimeZone(line.TimeZone, &error)) return bad(error);
  if (!line.DateFormat.empty() && !ParseDateOrder(line.DateFormat, &job.BarOptions.Dates, &error)) return bad(error);
  if (!line.Encoding.empty() && !ParseTextEncoding(line.Encoding, &job.BarOptions.Encoding, &error)) return bad(error);
  if (!line.NightDated.empty() && !ParseNightDated(line.NightDated, &job.BarOptions.NightDated, &error)) return bad(error);
  if (job.BarOptions.NightDated && job.Sessions.Empty()) return bad(kNightDatedNeedsSessions);
  if (job.BarOptions.NightDated && !job.Ticks.empty())
    return bad("--night-dated reads --bars; a CTP tick export's TradingDay and ActionDay date its ticks");
  job.BarOptions.NightSessions = job.Sessions;
  job.StampStart = line.Stamp == "start";
  job.StampGiven = !line.Stamp.empty();
  job.TradingMinutes = line.Align == "trading-minutes";
  if (job.TradingMinutes && job.Sessions.Empty()) return bad("--align trading-minutes needs --sessions");
  job.Volume = line.Volume == "cumulative" ? VolumeMode::kCumulative
               : line.Volume == "per-tick" ? VolumeMode::kPerTick
                                           : VolumeMode::kDetect;
  LocalClock clock;
  BarsSummary summary;
  RunError e;
  if (!RunBarsJob(job, clock, &summary, &e)) {
    err << "fmlhost bars: " << e.Message << "\n";
    return ExitStatusOf(e.Kind);
  }
  out << FormatBarsSummary(job, summary);
  return kExitOk;
}

}  // namespace fmlhost
