#include "text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace fmlhost {

namespace {
// Room for any double in fixed notation: the largest has 309 digits before
// the point, then a sign, the point and the decimals.
constexpr int kMaxDecimals = 17;
constexpr std::size_t kFixedRoom = 1 + 309 + 1 + kMaxDecimals;
}  // namespace

void AppendFixed(std::string& s, double v, int decimals) {
  char b[kFixedRoom];
  const auto r =
      std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, std::clamp(decimals, 0, kMaxDecimals));
  if (r.ec != std::errc()) {  // cannot happen with the room above; never append what was not written
    s += "nan";
    return;
  }
  s.append(b, r.ptr);
}

std::string Fixed(double v, int decimals) {
  std::string s;
  AppendFixed(s, v, decimals);
  return s;
}

void AppendInt(std::string& s, long long v) {
  char b[24];
  // 64-bit division is a library call on this target: ints take the 32-bit path.
  auto r = v >= INT32_MIN && v <= INT32_MAX ? std::to_chars(b, b + sizeof b, static_cast<std::int32_t>(v))
                                            : std::to_chars(b, b + sizeof b, v);
  s.append(b, r.ptr);
}

void AppendCsvText(std::string& s, const std::string& text) {
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  const std::string t = formula ? "'" + text : text;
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

std::string Percent(double v) { return Fixed(v * 100, 1) + " %"; }

std::string Money(double v) { return Fixed(v, 2); }

std::string Ratio(double v) { return std::isinf(v) ? "inf" : Fixed(v, 3); }

std::string Rate(double v) { return v >= 1e6 ? Fixed(v / 1e6, 2) + " million" : Fixed(v, 0); }

std::string ShellQuote(std::string_view word) {
  bool plain = !word.empty();
  for (char c : word) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("_-+./:=,@%").find(c) != std::string_view::npos;
    plain = plain && safe;
  }
  if (plain) return std::string(word);
  std::string q = "'";
  for (char c : word) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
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

std::string Shortest(double v) {
  char b[32];
  auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

std::string Shortest(float v) {
  char b[32];
  auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

}  // namespace fmlhost
