#include "optimize_report.h"

namespace fmlhost {

// Placeholder until the page lands: the data as a preformatted block.
bool BuildOptimizePage(const std::string& data, std::string* page, std::string* error) {
  if (data.empty() || data.front() != '{') {
    if (error) *error = "optimiser data is not a JSON object";
    return false;
  }
  std::string escaped;
  for (char c : data) {
    if (c == '<') escaped += "&lt;";
    else if (c == '&') escaped += "&amp;";
    else escaped += c;
  }
  *page = "<!doctype html><meta charset=utf-8><title>optimisation</title><pre>" + escaped + "</pre>\n";
  return true;
}

}  // namespace fmlhost
