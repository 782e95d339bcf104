#include "text_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace fmlhost {

void AppendFixed(std::string& s, double v, int decimals) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimals);
  s.append(b, r.ptr);
}

void AppendInt(std::string& s, long long v) {
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  s.append(b, r.ptr);
}

void AppendCsvText(std::string& s, const std::string& t) {
  if (t.find_first_of(",\";\n\r") == std::string::npos) {
    s += t;
    return;
  }
  s += '"';
  for (char c : t) {
    if (c == '"') s += '"';
    s += c;
  }
  s += '"';
}

std::string Percent(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f %%", v * 100);
  return b;
}

std::string Money(double v) {
  char b[48];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

std::string Ratio(double v) {
  if (std::isinf(v)) return "inf";
  char b[48];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

std::string Rate(double v) {
  char b[48];
  if (v >= 1e6) std::snprintf(b, sizeof b, "%.2f million", v / 1e6);
  else std::snprintf(b, sizeof b, "%.0f", v);
  return b;
}

std::string HashText(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

}  // namespace fmlhost
