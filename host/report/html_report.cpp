#include "html_report.h"

#include <string_view>

#include "output_files.h"
#include "page_template.h"
#include "report_columns.h"

namespace fmlhost {
namespace embedded {
extern const unsigned char kReportPage[];
extern const std::size_t kReportPageSize;
extern const unsigned char kReportScript[];
extern const std::size_t kReportScriptSize;
extern const unsigned char kReportWords[];
extern const std::size_t kReportWordsSize;
}  // namespace embedded

namespace {

// The page template holds seven slots, replaced in order: the language, the
// title, the script both pages share, the chart library, the data, the
// page's words and its own script. That script's file ends in a line break,
// so its slot takes the template's.
bool FillPage(const ReportData& d, const std::string& data, std::string* page, std::string* error) {
  std::string_view tpl(reinterpret_cast<const char*>(embedded::kReportPage), embedded::kReportPageSize);
  std::string_view script(reinterpret_cast<const char*>(embedded::kReportScript), embedded::kReportScriptSize);
  const std::string title = HtmlEscape(d.Title.empty() ? std::string("Backtest report") : d.Title);
  const std::string words = PageWords(embedded::kReportWords, embedded::kReportWordsSize);
  return FillSlots(tpl, {{"@@LANG@@", LanguageCode(d.Lang)},
                         {"@@TITLE@@", title},
                         {"/*@@PAGE_COMMON@@*/", PageCommonScript()},
                         {"/*@@CHART_LIB@@*/", ChartLibrary()},
                         {"/*@@DATA@@*/null", data},
                         {"/*@@PAGE_WORDS@@*/", words},
                         {"/*@@REPORT_SCRIPT@@*/\n", script}},
                   "report template", page, error);
}

}  // namespace

bool BuildHtmlReport(const ReportData& d, std::string* page, std::string* error) {
  return FillPage(d, ReportDataLiteral(d), page, error);
}

bool BuildHtmlReport(const ReportData& d, ReportBlockWriter& started, std::string* page, std::string* error) {
  return FillPage(d, started.Literal(d), page, error);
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
