// --lang of the commands that write pages and tables for a person.
#pragma once

#include <string>

#include "language.h"

namespace CLI {
class App;
}

namespace fmlhost {

// Adds --lang zh|en to `app`, the text given landing in `code`.
void AddLanguageOption(CLI::App* app, std::string* code);
// The language `code` names; the system's when none was given.
Language ChosenLanguage(const std::string& code);

}  // namespace fmlhost
