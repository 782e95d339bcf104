/*
 * Joins compiled-in assets and run-time texts into one page. FillSlots makes a single forward pass
 * over a template, copying the stretches between markers and putting each text where its marker
 * stood; the other functions prepare such texts.
 */
#include "page_template.h"

namespace fmlhost {
namespace embedded {
extern const unsigned char kChartLib[];
extern const std::size_t kChartLibSize;
extern const unsigned char kPageCommon[];
extern const std::size_t kPageCommonSize;
extern const unsigned char kPageLanguage[];
extern const std::size_t kPageLanguageSize;
}  // namespace embedded

std::string_view ChartLibrary() {
  return {reinterpret_cast<const char*>(embedded::kChartLib), embedded::kChartLibSize};
}

std::string_view PageCommonScript() {
  return {reinterpret_cast<const char*>(embedded::kPageCommon), embedded::kPageCommonSize};
}

std::string PageWords(const unsigned char* words, std::size_t size) {
  std::string out(reinterpret_cast<const char*>(embedded::kPageLanguage), embedded::kPageLanguageSize);
  out.append(reinterpret_cast<const char*>(words), size);
  return out;
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  // One pass over the input, so the ampersand of an entity just written is not escaped again.
  for (char c : s) {
    switch (c) {
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '&': out.append("&amp;"); break;
      case '"': out.append("&quot;"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

bool FillSlots(std::string_view tpl, std::initializer_list<std::pair<std::string_view, std::string_view>> slots,
               const char* what, std::string* page, std::string* error) {
  // An upper bound: the markers' own lengths are not taken off.
  std::size_t size = tpl.size();
  for (const auto& [slot, text] : slots) size += text.size();
  std::string out;
  out.reserve(size);
  std::size_t at = 0;
  for (const auto& [slot, text] : slots) {
    // Searches the template only, from behind the previous marker. Inserted text that contains a
    // marker is therefore left alone, and a marker out of order counts as missing.
    const std::size_t pos = tpl.find(slot, at);
    if (pos == std::string_view::npos) {
      if (error) *error = std::string(what) + " lacks the slot " + std::string(slot);
      return false;
    }
    out.append(tpl.substr(at, pos - at));
    out.append(text);
    at = pos + slot.size();
  }
  out.append(tpl.substr(at));
  *page = std::move(out);
  return true;
}

}  // namespace fmlhost
