#include "display_width.h"

namespace fmlhost {
namespace {

// The wide (W and F) blocks of Unicode's East Asian Width that a summary can
// hold: Hangul Jamo, CJK punctuation to Yi, Hangul syllables, compatibility
// ideographs, vertical and small forms, full-width forms, the supplementary
// ideographic planes. Written out here because wcwidth() answers only in a
// UTF-8 process locale, which fmlhost does not set and Windows lacks.
bool Wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

std::size_t DisplayWidth(std::string_view s) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    width += Wide(c) ? 2 : 1;
    i += n;
  }
  return width;
}

std::string PadToWidth(std::string_view s, std::size_t columns) {
  const std::size_t w = DisplayWidth(s);
  std::string out(s);
  if (w < columns) out.append(columns - w, ' ');
  return out;
}

}  // namespace fmlhost
