#include "equity_csv.h"

#include <charconv>
#include <cstdio>

#include "money.h"
#include "output_folder.h"

namespace fmlhost {

bool WriteEquityCsv(const std::vector<fmlabi::BarRecord>& bars, std::size_t firstBar,
                    const std::vector<EquityPoint>& eq, Cents capital, LocalClock& clock,
                    const std::function<bool(std::string_view)>& write) {
  constexpr std::size_t kPiece = 1 << 20;
  // A row: bar, time, position and four amounts, each with its comma.
  constexpr std::size_t kRow = 12 + LocalClock::kIsoTimeRoom + 12 + 4 * kCentsRoom;
  std::string s = "bar,time,position,closed,open_profit,pnl,equity\n";
  std::size_t used = s.size();
  s.resize(kPiece + kRow);
  for (std::size_t i = 0; i < eq.size(); ++i) {
    char* const row = s.data() + used;
    char* p = std::to_chars(row, row + 12, static_cast<unsigned>(firstBar + i)).ptr;
    *p++ = ',';
    p = clock.FormatIso(bars[firstBar + i].BarTime, p);
    *p++ = ',';
    p = std::to_chars(p, p + 12, eq[i].Position).ptr;
    *p++ = ',';
    p = FormatCents(eq[i].Closed, p);
    *p++ = ',';
    p = FormatCents(eq[i].Open, p);
    *p++ = ',';
    p = FormatCents(eq[i].Closed + eq[i].Open, p);
    *p++ = ',';
    p = FormatCents(capital + eq[i].Closed + eq[i].Open, p);
    *p++ = '\n';
    used += static_cast<std::size_t>(p - row);
    if (used >= kPiece) {
      if (!write(std::string_view(s.data(), used))) return false;
      used = 0;
    }
  }
  return write(std::string_view(s.data(), used));
}

std::string EquityCsv(const std::vector<fmlabi::BarRecord>& bars, std::size_t firstBar,
                      const std::vector<EquityPoint>& eq, Cents capital, LocalClock& clock) {
  std::string all;
  WriteEquityCsv(bars, firstBar, eq, capital, clock, [&](std::string_view piece) {
    all += piece;
    return true;
  });
  return all;
}

bool AddEquityCsv(OutputFolder& outputs, const std::vector<fmlabi::BarRecord>& bars, std::size_t firstBar,
                  const std::vector<EquityPoint>& equity, Cents capital, LocalClock& clock, std::string* error,
                  std::string_view prefix) {
  return outputs.AddStreamed(
      "equity.csv",
      [&](std::FILE* f) {
        return (prefix.empty() || std::fwrite(prefix.data(), 1, prefix.size(), f) == prefix.size()) &&
               WriteEquityCsv(bars, firstBar, equity, capital, clock, [f](std::string_view piece) {
          return std::fwrite(piece.data(), 1, piece.size(), f) == piece.size();
        });
      },
      error);
}

}  // namespace fmlhost
