// What the report library's two pages (a run's report, an optimisation's)
// share in turning their embedded templates into a page.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace fmlhost {

// Text safe inside an HTML element or a quoted attribute.
std::string HtmlEscape(std::string_view s);

// `tpl` with each slot replaced by its text, the slots in the order given.
// On a missing slot says so in `error` (naming the template by `what`).
bool FillSlots(std::string_view tpl, std::initializer_list<std::pair<std::string_view, std::string_view>> slots,
               const char* what, std::string* page, std::string* error);

}  // namespace fmlhost
