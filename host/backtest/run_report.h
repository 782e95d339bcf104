// report.html of a run: its candles started while the plug-in steps, the
// rest (lines, marks, trades, equity, the summary's rows) after the replay.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "money.h"
#include "plugin_abi.h"
#include "replay.h"
#include "report_data.h"
#include "run_facts.h"
#include "run_options.h"

namespace fmlhost {

class OutputFolder;
class ReportBlockWriter;

// The report's first part, the candles, which depend on the bars alone:
// encoded and deflated on a thread of its own from the moment the bars are
// read, while the plug-in steps. Does nothing without a report. (A failure
// on that thread is the host's, though the crash guard stands in the
// plug-in's phase on the thread that steps.)
class EarlyReport {
 public:
  EarlyReport(const RunOptions& options, const std::vector<fmlabi::BarRecord>& bars);
  ~EarlyReport();  // waits for the thread
  EarlyReport(const EarlyReport&) = delete;
  EarlyReport& operator=(const EarlyReport&) = delete;
  // Waits for the thread: the started block of these bars, or null.
  ReportBlockWriter* Wait();

 private:
  std::unique_ptr<ReportBlockWriter> writer_;
  std::thread thread_;
};

// The summary's rows, label and value, in the printed table's order.
using SummaryTable = std::vector<std::pair<std::string, std::string>>;

// The rows in the report's groups, the warning (when not empty) first; a row
// of no group is "Run".
std::vector<ReportStatGroup> ReportStats(SummaryTable rows, const std::string& warning);
// The same groups of the rows of `shown` (`rows` in another language, row
// for row), the group names in that language too; the warning stays English.
std::vector<ReportStatGroup> ReportStats(const SummaryTable& rows, const SummaryTable& shown,
                                         const std::string& warning);

// Builds the page and writes it as report.html into the open `outputs`.
// `stats` and `chinese` are asked for the statistics (in English and in
// Chinese) last, once everything else of the page is ready (they may wait
// for them).
bool AddRunReport(OutputFolder& outputs, const RunFacts& facts, const ReplayResult& replay, const PriceGrid& grid,
                  const std::function<std::vector<ReportStatGroup>()>& stats,
                  const std::function<std::vector<ReportStatGroup>()>& chinese, std::string* error);

}  // namespace fmlhost
