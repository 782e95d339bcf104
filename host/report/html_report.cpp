#include "html_report.h"

#include <string_view>

#include "output_files.h"
#include "report_columns.h"

namespace fmlhost {
namespace embedded {
extern const unsigned char kChartLib[];
extern const std::size_t kChartLibSize;
extern const unsigned char kReportPage[];
extern const std::size_t kReportPageSize;
}  // namespace embedded

namespace {

std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '&': out.append("&amp;"); break;
      case '"': out.append("&quot;"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// The page template holds three slots, replaced in order: the title, the chart
// library and the data.
bool BuildHtmlReport(const ReportData& d, std::string* page, std::string* error) {
  std::string_view tpl(reinterpret_cast<const char*>(embedded::kReportPage), embedded::kReportPageSize);
  std::string_view lib(reinterpret_cast<const char*>(embedded::kChartLib), embedded::kChartLibSize);
  const std::string title = HtmlEscape(d.Title.empty() ? std::string("Backtest report") : d.Title);
  const std::string data = ReportDataLiteral(d);
  const std::pair<std::string_view, std::string_view> slots[] = {
      {"@@TITLE@@", title}, {"/*@@CHART_LIB@@*/", lib}, {"/*@@DATA@@*/null", data}};
  page->clear();
  page->reserve(tpl.size() + lib.size() + data.size() + title.size());
  std::size_t at = 0;
  for (const auto& [slot, text] : slots) {
    std::size_t pos = tpl.find(slot, at);
    if (pos == std::string_view::npos) {
      if (error) *error = "report template lacks the slot " + std::string(slot);
      return false;
    }
    page->append(tpl.substr(at, pos - at));
    page->append(text);
    at = pos + slot.size();
  }
  page->append(tpl.substr(at));
  return true;
}

bool WriteHtmlReport(const ReportData& data, const std::string& path, std::string* error) {
  std::string why = "no report path given", page;
  OutputFiles file;
  const bool ok = !path.empty() && BuildHtmlReport(data, &page, &why) && file.Add(path, page, &why) &&
                  file.Commit(&why);
  if (!ok && error) *error = why;
  return ok;
}

}  // namespace fmlhost
