// Writes the synthetic sample report (the picture in docs/report.md):
//   report_sample OUT.html [BARS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "html_report.h"
#include "report_fixture.h"
#include "text_format.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: report_sample OUT.html [BARS]\n");
    return 2;
  }
  std::size_t bars = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 400;
  fmlhost::ReportData d = reporttest::MakeReport(bars);
  d.Title = "双均线交易系统 · sample run";
  double net = 0, peak = 0, drawdown = 0;
  std::size_t wins = 0;
  for (const auto& t : d.Trades) {
    net += t.Profit;
    wins += t.Profit > 0;
  }
  for (const auto& e : d.Equity) {
    peak = std::max(peak, e.Closed + e.Open);
    drawdown = std::max(drawdown, peak - (e.Closed + e.Open));
  }
  d.Stats = {{"Returns", {{"Net profit", fmlhost::Money(net)}}},
             {"Risk", {{"Max drawdown", fmlhost::Money(drawdown)}}},
             {"Trades",
              {{"Trades", std::to_string(d.Trades.size())},
               {"Winning trades", std::to_string(wins)},
               {"Commission per trade", "2.35"}}},
             {"Run", {{"Bars", std::to_string(bars)}}}};
  std::string error;
  if (!fmlhost::WriteHtmlReport(d, argv[1], &error)) {
    std::fprintf(stderr, "report_sample: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
