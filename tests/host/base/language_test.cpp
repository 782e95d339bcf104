// The language a locale names, and the columns a printed text takes.
#include <gtest/gtest.h>

#include "display_width.h"
#include "language.h"

namespace {

using fmlhost::Language;

// LC_ALL before LC_MESSAGES before LANG, an empty value as unset; only a
// locale of the language zh is Chinese.
TEST(Language, OfTheLocaleTheEnvironmentNames) {
  struct Case {
    const char *all, *messages, *lang;
    Language want;
  } cases[] = {
      {nullptr, nullptr, nullptr, Language::En},
      {nullptr, nullptr, "C", Language::En},
      {nullptr, nullptr, "C.UTF-8", Language::En},
      {nullptr, nullptr, "POSIX", Language::En},
      {nullptr, nullptr, "zh_CN.UTF-8", Language::Zh},
      {nullptr, nullptr, "zh_TW.Big5", Language::Zh},
      {nullptr, nullptr, "zh", Language::Zh},
      {nullptr, nullptr, "zh-Hans", Language::Zh},
      {nullptr, nullptr, "zh_CN.GB18030@stroke", Language::Zh},
      {nullptr, nullptr, "zu_ZA.UTF-8", Language::En},   // Zulu is not Chinese
      {nullptr, nullptr, "zha_CN", Language::En},        // nor Zhuang
      {nullptr, nullptr, "en_US.UTF-8", Language::En},
      {"C", nullptr, "zh_CN.UTF-8", Language::En},        // LC_ALL wins
      {"", nullptr, "zh_CN.UTF-8", Language::Zh},         // empty: unset
      {nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", Language::En},
      {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", Language::Zh},
      {"zh_SG.UTF-8", "en_US.UTF-8", "en_US.UTF-8", Language::Zh},
      {"", "", "zh_HK.UTF-8", Language::Zh},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fmlhost::LanguageOfLocale(c.all, c.messages, c.lang), c.want)
        << (c.all ? c.all : "-") << " / " << (c.messages ? c.messages : "-") << " / " << (c.lang ? c.lang : "-");
}

TEST(Language, CodesReadBackAndNothingElseIsALanguage) {
  for (Language l : {Language::En, Language::Zh}) {
    Language back = l == Language::En ? Language::Zh : Language::En;
    EXPECT_TRUE(fmlhost::ParseLanguage(fmlhost::LanguageCode(l), &back));
    EXPECT_EQ(back, l);
  }
  Language untouched = Language::Zh;
  for (const char* bad : {"", "EN", "zh_CN", "cn", "chinese", "de"}) {
    EXPECT_FALSE(fmlhost::ParseLanguage(bad, &untouched)) << bad;
    EXPECT_EQ(untouched, Language::Zh);
  }
}

// A terminal gives a Chinese character (and full-width punctuation) two
// columns, everything else one; a label is padded to the columns asked.
TEST(DisplayWidth, CountsColumnsNotBytes) {
  struct Case {
    const char* text;
    std::size_t columns;
  } cases[] = {
      {"", 0},
      {"net profit", 10},
      {"净利润", 6},                      // 9 bytes
      {"系统质量指数 SQN", 16},
      {"K线数", 5},
      {"（全角）", 8},                    // full-width parentheses
      {"é", 1},                          // two bytes, one column
      {"\xF0\xA0\x80\x80", 2},           // U+20000, a supplementary ideograph
      {"€5", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(fmlhost::DisplayWidth(c.text), c.columns) << c.text;
  EXPECT_EQ(fmlhost::PadToWidth("净利润", 10), "净利润    ");
  EXPECT_EQ(fmlhost::PadToWidth("net profit", 18), "net profit        ");
  EXPECT_EQ(fmlhost::PadToWidth("移至开盘价的成交成交", 18), "移至开盘价的成交成交") << "wider than asked: as it is";
}

}  // namespace
