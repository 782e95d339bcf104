// How many columns a terminal gives a UTF-8 text: two for a Chinese
// character, one for the rest. For lining up a printed table whose labels
// may be Chinese.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fmlhost {

std::size_t DisplayWidth(std::string_view utf8);
// `utf8` followed by spaces up to `columns` columns (none when it is as wide).
std::string PadToWidth(std::string_view utf8, std::size_t columns);

}  // namespace fmlhost
