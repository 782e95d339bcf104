#include "language.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fmlhost {

std::string_view LanguageCode(Language lang) { return lang == Language::Zh ? "zh" : "en"; }

bool ParseLanguage(std::string_view code, Language* lang) {
  if (code == "en") return *lang = Language::En, true;
  if (code == "zh") return *lang = Language::Zh, true;
  return false;
}

Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  const char* locale = "";
  for (const char* v : {lcAll, lcMessages, lang})
    if (v && *v) {
      locale = v;
      break;
    }
  const std::string_view l(locale);
  const bool zh = l.substr(0, 2) == "zh" && (l.size() == 2 || l[2] == '_' || l[2] == '-' || l[2] == '.' || l[2] == '@');
  return zh ? Language::Zh : Language::En;
}

Language SystemLanguage() {
#if defined(_WIN32)
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? Language::Zh : Language::En;
#else
  return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
#endif
}

}  // namespace fmlhost
