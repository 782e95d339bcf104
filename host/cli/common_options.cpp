#include "common_options.h"

#include <CLI/CLI.hpp>
#include <cmath>

namespace fmlhost {
namespace {

// The options a product may give, noted when the command line gives them
// (what it gives overrides the product); noted while parsing, as optimize
// and slurm read their options far from their App.
CLI::Option* Noted(CLI::Option* option, MarketOptions* o) {
  const std::string name = option->get_name();
  return option->each([o, name](const std::string&) { o->Given.insert(name); });
}

// A fee rate: money per lot or per cent, an exact decimal (checked when the
// options are finished, so that the message names the option).
void AddFeeOptions(CLI::App* app, MarketOptions* o) {
  app->add_option("--commission", o->Commission,
                  "money per lot and fill, every fill alike (not with the six rates below; default 0)");
  app->add_option("--commission-pct", o->CommissionPct,
                  "percent of the traded value per fill, every fill alike (not with the six rates below; default 0)");
  const struct {
    const char* Name;
    std::string* Text;
    const char* Help;
  } six[] = {
      {"--commission-open", &o->CommissionOpen, "money per lot of an open (default 0)"},
      {"--commission-close", &o->CommissionClose, "money per lot of a close of earlier days' lots (default 0)"},
      {"--commission-close-today", &o->CommissionCloseToday,
       "money per lot of a close of lots opened the same trading day (default: the close rate)"},
      {"--commission-open-pct", &o->CommissionOpenPct, "percent of the traded value of an open (default 0)"},
      {"--commission-close-pct", &o->CommissionClosePct, "percent of the traded value of a close (default 0)"},
      {"--commission-close-today-pct", &o->CommissionCloseTodayPct,
       "percent of the traded value of a close-today (default: the close percentage)"},
  };
  for (const auto& r : six) app->add_option(r.Name, *r.Text, r.Help);
  app->add_option("--close-order", o->CloseOrderText,
                  "which lots a close takes: yesterday-first (earlier days' first), today-first or fifo (default "
                  "yesterday-first, or the product's)")
      ->check(CLI::IsMember({"yesterday-first", "today-first", "fifo"}));
  app->add_option("--product", o->Product,
                  "a product of the product table (data/products.csv, or --products): its tick, digits, multiplier, "
                  "sessions, fees, close order and limit percent for the options not given");
}

}  // namespace

void AddMarketOptions(CLI::App* app, MarketOptions* o) {
  HostConfig& h = o->Host;
  app->add_option("--symbol", h.Symbol, "the symbol's name (default: the bar file's name)");
  o->TickFromDataUnlessGiven = true;
  Noted(app->add_option("--tick", h.Tick, "minimum price move (default the largest every price is a multiple of)")
            ->capture_default_str(),
        o);
  Noted(app->add_option("--digits", h.Digits, "decimal digits of prices (default the prices')")
            ->capture_default_str(),
        o);
  Noted(app->add_option("--multiplier", h.Multiplier, "money per price unit and lot")->capture_default_str(), o);
  AddFeeOptions(app, o);
  app->add_option("--slippage", h.SlippageTicks, "ticks against every order's fill")->capture_default_str();
  app->add_option("--fill-price", o->FillPrice,
                  "bar: a price the bar did not trade fills at the bar's open; sent: at the price sent")
      ->check(CLI::IsMember({"bar", "sent"}))
      ->capture_default_str();
  app->add_option("--capital", h.Capital, "starting capital, for daily returns")->capture_default_str();
  Noted(app->add_option("--limit-pct", h.LimitPct,
                        "price limits where the file gives none: percent around the previous trading day's "
                        "settlement (its last close without a settlement column)")
            ->capture_default_str(),
        o);
  app->add_flag("--no-limit-lock", o->NoLimitLock,
                "fill orders on bars locked at a price limit (by default a bar locked at its upper limit fills no "
                "buy, at its lower no sell)");
  Noted(app->add_option("--margin-pct", h.MarginPct,
                        "margin, percent of the contract value (price x multiplier x lots); an open it cannot carry "
                        "is refused (0: no margin)")
            ->capture_default_str(),
        o);
  app->add_option("--margin-side", o->MarginSideRule,
                  "with --fill hedged: both sides charged, or only the larger")
      ->check(CLI::IsMember({"both", "larger"}))
      ->capture_default_str();
  app->add_option("--margin-call-pct", h.MarginCallPct,
                  "equity below this percent of the margin in use at a bar's close closes every position (0: never)")
      ->capture_default_str();
  app->add_option("--run-mode", h.RunMode, "what GetRunMode answers")->capture_default_str();
  app->add_option("--fill", o->Fill, "net: an open first closes the opposite side; hedged: both sides are held")
      ->check(CLI::IsMember({"net", "hedged"}))
      ->capture_default_str();
  app->add_option("--tz", o->TimeZone,
                  "zone of the file's times and of the plug-in's local time (on Windows POSIX style only, e.g. "
                  "CST-8)");
  Noted(app->add_option("--sessions", o->Sessions,
                  "trading sessions in --tz, in trading order, e.g. 21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00: "
                  "a night bar belongs to the next trading day, and --from/--to dates are trading days"),
        o);
  app->add_option("--outside-sessions", o->OutsideSessionsRule,
                  "a bar outside every session: keep (in the next session's trading day), drop, or refuse the file")
      ->check(CLI::IsMember({"keep", "drop", "refuse"}))
      ->capture_default_str();
  app->add_option("--period", o->Period,
                  "resample the bars on reading: Ns, Nm, Nh or 1d, within --sessions as `fmlhost bars --bars FILE "
                  "--period P` makes them (bars stamped at their end)");
  app->add_option("--extra", o->Extras, "SYMBOL=FILE: history of another symbol (repeatable)");
  app->add_option("--symbols", o->Symbols,
                  "CSV of other symbols traded: symbol,bars,tick,digits,multiplier or symbol,bars,product (bars "
                  "relative to the file)");
  app->add_option("--products", o->Products, "product table for --product and a --symbols file's product column");
}

CLI::Validator SecondsLimit(bool zeroIsNoLimit) {
  return CLI::Validator(
      [zeroIsNoLimit](std::string& text) -> std::string {
        double v = 0;
        const bool number = CLI::detail::lexical_cast(text, v) && std::isfinite(v);
        if (number && (v > 0 || (zeroIsNoLimit && v == 0))) return "";
        return "'" + text + "' must be a number of seconds above 0" + (zeroIsNoLimit ? " (0: no limit)" : "");
      },
      zeroIsNoLimit ? "SECONDS>=0" : "SECONDS>0");
}

void AddColoursOption(CLI::App* app, std::string* colours) {
  app->add_option("--colors", *colours,
                  "colours of the HTML page: cn, red up and profit, green down and loss (红涨绿跌), or intl, the "
                  "other way round (the page has a switch too)")
      ->check(CLI::IsMember({"cn", "intl"}))
      ->capture_default_str();
}

void AddBarReadOptions(CLI::App* app, BarReadFlags* f) {
  app->add_option("--columns", f->Columns,
                  "the columns of a bar file without a header line, e.g. date,time,open,high,low,close,volume "
                  "('-' skips one)");
  app->add_option("--date-format", f->DateFormat,
                  "order of dates with the year last: dmy (02/01/2024 is 2 January) or mdy; ymd is always read");
  app->add_flag("--adjusted", f->Adjusted,
                "scale open, high and low by adjusted close / close and trade the adjusted close");
  app->add_option("--from", f->From, "first bar stepped: a date or date and time in --tz (earlier bars not loaded)");
  app->add_option("--to", f->To, "last bar stepped: a date (the whole day) or date and time in --tz");
  app->add_option("--encoding", f->Encoding, "the bar file's text: utf-8, gbk, gb18030 or utf-16 (default: detected)");
  app->add_option("--night-dated", f->NightDated,
                  "how night bars are dated: calendar (default) or trading-day (a night-session bar dated with the "
                  "trading day it belongs to; needs --sessions)")
      ->check(CLI::IsMember({"trading-day", "calendar"}));
}

}  // namespace fmlhost
