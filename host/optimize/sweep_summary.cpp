#include "sweep_summary.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "forward_check.h"
#include "local_time.h"
#include "text_format.h"
#include "utf8_path.h"
#include "winner_checks.h"

namespace fmlhost::optimize {
namespace {

using Json = nlohmann::ordered_json;

// "Fast=3 Slow=20 ": the swept parameters only.
std::string SweptValues(const SweepInputs& in, const std::vector<double>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (in.Space.Axes()[i].Values.size() > 1) s += in.Space.Axes()[i].Name + "=" + ExactNumber(v[i]) + " ";
  return s;
}

void PrintBest(const SweepInputs& in, const std::vector<Row>& rows, const Json* checks, std::ostream& out) {
  const Row& w = rows[0];
  const std::string params = SweptValues(in, in.Space.Values(w.Id));
  // The rank and the combination's id (its grid index) are different numbers.
  out << "best               " << (params.empty() ? "(nothing swept) " : params) << "(rank 1 of " << rows.size()
      << ", combination " << w.Id << ")\n";
  char line[512];
  std::snprintf(line, sizeof line, "%-18s %s = %.6g\n", "objective", MetricName(in.Objective), w.Objective);
  out << line;
  std::snprintf(line, sizeof line, "%-18s %s, %d trades, win rate %.1f %%, max drawdown %s\n", "net profit",
                FormatCents(w.Total.NetProfit).c_str(), w.Total.Trades, w.Total.WinRatePct.value_or(0),
                FormatCents(w.Total.MaxDrawdown).c_str());
  out << line;
  if (w.Total.Trades < in.MinTrades) out << "warning            the best has fewer than --min-trades trades\n";
  for (const RangeEdge& e : WinnerRangeEdges(in, rows)) out << "warning            " << e.Text << "\n";
  out << "stability          " << WinnerStability(in, rows)->Text << "\n";
  PrintWinnerChecks(checks ? *checks : WinnerChecksJson(in, rows), out);
  PrintForwardCheck(ForwardCheckJson(in, rows), out);
}

}  // namespace

void PrintSummary(const SweepInputs& in, const std::vector<Row>& rows, bool incomplete, std::ostream& out,
                  const Json* checks) {
  std::map<std::string, int> counts;
  for (const Row& r : rows) ++counts[StatusName(r.Outcome)];
  char line[512];
  std::snprintf(line, sizeof line, "%-18s %zu (%s)%s\n", "combinations", rows.size(), MethodName(in.Search),
                incomplete ? ", INCOMPLETE: stopped early" : "");
  out << line;
  for (const char* s : {"failed", "crashed", "timeout"})
    if (counts[s]) out << "  " << s << std::string(16 - std::strlen(s), ' ') << " " << counts[s] << "\n";
  if (rows.empty() || rows[0].Outcome != Status::Ok) {
    out << "best               none (no combination ran to its end)\n";
    return;
  }
  PrintBest(in, rows, checks, out);
}

void PrintWalkForward(const SweepInputs& in, const Json& walk, std::size_t windows, std::size_t warmup,
                      std::ostream& out) {
  out << "walk-forward       " << windows << " windows, out-of-sample net profit "
      << Money(walk["oos_net_profit"].get<double>()) << ", efficiency "
      << (walk["efficiency"].is_null() ? std::string("n/a") : ExactNumber(walk["efficiency"].get<double>())) << "\n"
      << "  verdict          " << walk["verdict"].get<std::string>() << "\n";
  for (const Json& w : walk["windows"]) {
    const std::string winner =
        w["winner"].is_null() ? std::string("none") : SweptValues(in, w["winner"].get<std::vector<double>>());
    const std::string oos = w.contains("oos_net_profit") ? Money(w["oos_net_profit"].get<double>()) + " in " +
                                                               std::to_string(w["oos_trades"].get<int>()) + " trades"
                                                         : std::string(w.value("oos_status", "not run"));
    // The trading day: a night session's first bar is dated the evening before.
    out << "  out of sample from " << w["oos_first_trading_day"].get<std::string>() << ": " << winner
        << "-> " << oos << "\n";
  }
  if (warmup == 0)
    out << "warning            --warmup 0: each window starts the plug-in cold; give at least the longest "
           "look-back swept\n";
}

void PrintOutputs(const std::string& dir, std::ostream& out) {
  out << "outputs            " << DisplayPath(dir) << "\n";
  out << "page               " << DisplayPath(dir, "optimize.html") << "\n";
}

}  // namespace fmlhost::optimize
