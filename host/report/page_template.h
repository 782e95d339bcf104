// What the report library's two pages (a run's report, an optimisation's)
// share in turning their embedded templates into a page.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace fmlhost {

// The chart library, and the script both pages run first (their render state
// for the browser tests, and how a time zone is read), as compiled in.
std::string_view ChartLibrary();
std::string_view PageCommonScript();
// The script that sets a page's language (page_language.js) followed by the
// page's own table of words (`size` bytes at `words`).
std::string PageWords(const unsigned char* words, std::size_t size);

// Text safe inside an HTML element or a quoted attribute.
std::string HtmlEscape(std::string_view s);

// `tpl` with each slot replaced by its text, the slots in the order given.
// On a missing slot says so in `error` (naming the template by `what`).
bool FillSlots(std::string_view tpl, std::initializer_list<std::pair<std::string_view, std::string_view>> slots,
               const char* what, std::string* page, std::string* error);

}  // namespace fmlhost
