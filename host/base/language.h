// The language of what a person reads of a run or a sweep: the report, the
// optimiser's page and run's printed summary. Messages (errors, warnings)
// are English whatever it is.
#pragma once

#include <string_view>

namespace fmlhost {

enum class Language { En, Zh };

// "en" or "zh", as --lang takes it and a page's lang attribute holds it.
std::string_view LanguageCode(Language lang);
// From "en" or "zh"; false for anything else.
bool ParseLanguage(std::string_view code, Language* lang);

// The language a POSIX locale names: Chinese for zh, zh_CN.UTF-8, zh-TW
// and the like, else English. The locale is the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty (null: unset).
Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);

// The user's language as the system says: on Windows the user's UI
// language, elsewhere the environment's locale as above.
Language SystemLanguage();

}  // namespace fmlhost
