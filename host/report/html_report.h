// The backtest's report: one self-contained HTML file (chart library inlined)
// that opens offline.
#pragma once

#include <string>

#include "report_columns.h"
#include "report_data.h"

namespace fmlhost {

// The report page for `data`; false with the reason in `error` (when not
// null) if the page template is damaged.
bool BuildHtmlReport(const ReportData& data, std::string* page, std::string* error);
// The same with the data's block already started on its bars (see
// ReportBlockWriter): the same page.
bool BuildHtmlReport(const ReportData& data, ReportBlockWriter& started, std::string* page, std::string* error);
// Builds the page and writes it to `path` (UTF-8) as an OutputFiles set of
// one: the file appears under its name only when complete. On failure returns
// false, leaves no file behind and, when `error` is not null, says why there.
bool WriteHtmlReport(const ReportData& data, const std::string& path, std::string* error);

}  // namespace fmlhost
