// Writes the synthetic sample report: report_sample OUT.html [BARS]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "html_report.h"
#include "report_fixture.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: report_sample OUT.html [BARS]\n");
    return 2;
  }
  // A BARS text that does not start with a number parses as 0, so MakeReport is asked for no bars
  // rather than the default 400.
  std::size_t bars = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 400;
  std::string error;
  if (!fmlhost::WriteHtmlReport(reporttest::MakeReport(bars), argv[1], &error)) {
    std::fprintf(stderr, "report_sample: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
