// The report's data in the compact form the page decodes: a JS object literal
// with the texts and counts, and one block of columns of numbers, deflated and
// in base64. For a million bars this is a few megabytes where text arrays of
// numbers were tens, and the page decodes it in tens of milliseconds.
//
// Block layout (every number a LEB128 varint; "z" = zigzag-coded signed;
// prices as integers at 10^scale, money in cents; "delta" = from the previous
// value of the same column, starting at 0):
//   candles (n): t z-delta | o z-delta from the previous close | c-o z |
//                h-max(o,c) z | min(o,c)-l z            (each a column of n)
//   each line (m points): candle index delta | value: 0 = gap, else z-delta+1
//                                              at the line's own scale
//   equity (m points):   candle index delta | closed z-delta | open z-delta
//                        (no index column when the header says the points
//                        are dense: one on each candle, in order)
//   trades (m):  side (0 long, 1 short) | lots z | entry time z-delta |
//                exit time - entry time z | entry price z-delta | exit-entry z
//                | exit reason (index into `reasons`) | profit z (cents) |
//                moved fills (1 entry, 2 exit: filled at the bar's open) |
//                commission z (cents, both fills')
//   marks (m):   time z-delta | price: 0 = none, else z-delta+1 | text index
//   only with other symbols traded (header `others`): each one's candles
//                as the own ones, then the trades' symbols (0 own, k the
//                k-th of `others`), a column of m
//   only with trading days (header `days`, m): the candle holding each
//                day's first bar, delta | its date (y*10000+m*100+d) z-delta
// Candles are the bars in time order, bars sharing a time merged; a line or
// equity point lands on the candle holding its time, the last one winning.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report_data.h"

namespace fmlhost {

struct ReportBlock {
  std::string Header;  // JS object literal without the block's text, e.g. {title:"..",...}
  std::string Bytes;   // the block, not yet deflated
};

ReportBlock EncodeReport(const ReportData& data);
// The data as the page's script reads it: the header with `blob:"<base64 of
// the deflated block>"` added.
std::string ReportDataLiteral(const ReportData& data);

// The same literal in two steps. The block starts with the candles, which
// depend on the bars alone: a caller that has the bars long before the rest
// (fmlhost run, before its replay) encodes and deflates them first, perhaps
// on another thread, and finishes once the lines, equity and trades are known.
class ReportBlockWriter {
 public:
  explicit ReportBlockWriter(const std::vector<ReportBar>& bars);
  ~ReportBlockWriter();
  ReportBlockWriter(const ReportBlockWriter&) = delete;
  ReportBlockWriter& operator=(const ReportBlockWriter&) = delete;
  // ReportDataLiteral(data) for a `data` whose Bars are the bars given above;
  // once only.
  std::string Literal(const ReportData& data);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Smallest number of decimals (0..8) at which every finite value is, within
// the precision of a 32-bit float, an integer: bar prices reach the host as
// floats, so 3504.8 arrives as 3504.800049.
int GridDecimals(const double* values, std::size_t n);

}  // namespace fmlhost
