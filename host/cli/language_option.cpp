#include "language_option.h"

#include <CLI/CLI.hpp>

namespace fmlhost {

void AddLanguageOption(CLI::App* app, std::string* code) {
  app->add_option("--lang", *code,
                  "zh or en: the language of the page and the printed summary (absent: the system's, zh for a "
                  "Chinese locale or Windows display language, else en); messages stay English")
      ->check(CLI::IsMember({"zh", "en"}));
}

Language ChosenLanguage(const std::string& code) {
  Language lang = Language::En;
  return ParseLanguage(code, &lang) ? lang : SystemLanguage();
}

}  // namespace fmlhost
