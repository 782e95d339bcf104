// The texts of run's printed summary and of the report's statistics in the
// user's language: each written in English where it is used, its Chinese
// looked up here. A text the table lacks stays English.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "language.h"

namespace fmlhost {

// `english` in `lang`.
std::string Say(Language lang, std::string_view english);
// `pattern` in `lang`, each {0}, {1}, ... replaced by that argument (the
// Chinese may put them in another order).
std::string Say(Language lang, std::string_view pattern, std::initializer_list<std::string> args);

}  // namespace fmlhost
