// The backtest's report: one self-contained HTML file (chart library inlined)
// that opens offline.
#pragma once

#include <cstddef>
#include <string>

#include "report_data.h"

namespace fmlhost {

// The report page for `data`; false with the reason in `error` (when not
// null) if the page template is damaged.
bool BuildHtmlReport(const ReportData& data, std::string* page, std::string* error);
// Builds the page and writes it to `path` (UTF-8) as an OutputFiles set of
// one: the file appears under its name only when complete. On failure returns
// false, leaves no file behind and, when `error` is not null, says why there.
bool WriteHtmlReport(const ReportData& data, const std::string& path, std::string* error);

// Above this many bars the chart shows bars aggregated into larger candles
// (and lines and equity sampled at the same candles), so that huge runs still
// open; the report says so.
inline constexpr std::size_t kReportMaxCandles = 200000;
// Trades drawn as markers; text marks drawn; rows of the trades table.
inline constexpr std::size_t kReportMaxTradeMarkers = 5000;
inline constexpr std::size_t kReportMaxTextMarks = 5000;
inline constexpr std::size_t kReportMaxTradeRows = 1000;

}  // namespace fmlhost
