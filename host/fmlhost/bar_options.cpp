#include "bar_options.h"

#include <CLI/CLI.hpp>

namespace fmlhost {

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
}

bool BarReadFlags::Finish(BarReadOptions* o, std::string* error) const {
  *o = BarReadOptions{};
  if (!Columns.empty()) o->Columns = SplitColumnNames(Columns);
  if (!DateFormat.empty() && !ParseDateOrder(DateFormat, &o->Dates, error)) return false;
  o->Adjusted = Adjusted;
  o->From = From;
  o->To = To;
  return true;
}

std::vector<std::string> BarReadFlags::Arguments() const {
  std::vector<std::string> a;
  auto add = [&](const char* name, const std::string& v) {
    if (!v.empty()) a.insert(a.end(), {name, v});
  };
  add("--columns", Columns);
  add("--date-format", DateFormat);
  if (Adjusted) a.push_back("--adjusted");
  add("--from", From);
  add("--to", To);
  return a;
}

}  // namespace fmlhost
