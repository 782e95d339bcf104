// Number and text formatting of the run's outputs: CSV fields, money,
// percentages and ratios as the summary prints them.
#pragma once

#include <string>
#include <string_view>

namespace fmlhost {

// Any double, of any size, in fixed notation with 0 to 17 decimals (more are
// cut to 17); "nan", "inf" and "-inf" as such.
void AppendFixed(std::string& s, double v, int decimals);
std::string Fixed(double v, int decimals);
// The shortest text that reads back as the same double ("5", "0.25").
std::string Shortest(double v);
std::string Shortest(float v);
// Before a CSV file's text for spreadsheet programs that read a file without
// it in the system's code page (Excel on Windows), so the Chinese texts show.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";  // as a float reads back: 3504.8, not 3504.800048828125
void AppendInt(std::string& s, long long v);
// A CSV field, quoted when it holds a delimiter, a quote or a line break.
// Text that a spreadsheet would run as a formula (starting with = + - @, a
// tab or a carriage return: a symbol or a plug-in's order label) gets a
// leading apostrophe, which spreadsheets show as text.
void AppendCsvText(std::string& s, const std::string& t);

std::string Percent(double fraction);  // 0.125 -> "12.5 %"
std::string Money(double v);           // two decimals
std::string Ratio(double v);           // three decimals, "inf" when infinite
std::string Rate(double v);            // a count per second, "1.25 million" from a million

// One word for a POSIX shell: as it is when it holds nothing the shell
// interprets, else in single quotes.
std::string ShellQuote(std::string_view word);

// FNV-1a, 64 bits, as 16 hex digits: the trade list's fingerprint.
std::string HashText(const std::string& text);

}  // namespace fmlhost
