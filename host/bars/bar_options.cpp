/*
 * Turns the texts of the bar flags into reader options, and back into command-line arguments.
 */
#include "bar_options.h"


namespace fmlhost {

// Resets the options first, so NightSessions must be set after this call; on failure they stay
// partly filled.
bool BarReadFlags::Finish(BarReadOptions* o, std::string* error) const {
  *o = BarReadOptions{};
  if (!Columns.empty()) o->Columns = SplitColumnNames(Columns);
  if (!DateFormat.empty() && !ParseDateOrder(DateFormat, &o->Dates, error)) return false;
  o->Adjusted = Adjusted;
  o->From = From;
  o->To = To;
  if (!Encoding.empty() && !ParseTextEncoding(Encoding, &o->Encoding, error)) return false;
  if (!NightDated.empty() && !ParseNightDated(NightDated, &o->NightDated, error)) return false;
  return true;
}

std::vector<std::string> BarReadFlags::Arguments() const {
  std::vector<std::string> a;
  // An empty text adds nothing; otherwise name and value become two separate elements, unquoted.
  auto add = [&](const char* name, const std::string& v) {
    if (!v.empty()) a.insert(a.end(), {name, v});
  };
  add("--columns", Columns);
  add("--date-format", DateFormat);
  if (Adjusted) a.push_back("--adjusted");
  add("--from", From);
  add("--to", To);
  add("--encoding", Encoding);
  add("--night-dated", NightDated);
  return a;
}

}  // namespace fmlhost
