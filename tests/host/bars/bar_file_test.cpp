// The bar reader on files as users have them: the splitter's cases, every
// accepted format and every refusal as rows of tables, values the record
// cannot hold, daylight saving, and the --from/--to range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bar_file.h"
#include "bar_text.h"
#include "bar_text_fixtures.h"
#include "csv_fields.h"
#include "local_time.h"

namespace {

using bartext::Gzip;
using bartext::Utf16;

using fmlhost::BarFile;
using fmlhost::BarReadOptions;
using fmlhost::CsvField;
using fmlhost::CsvReader;

// ---- the splitter ----

TEST(CsvReader, SplitsAsRfc4180Reads) {
  using Records = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::string text;
    char delim;
    Records expected;
    std::vector<long> lines;  // each record's first line
  } cases[] = {
      {"plain, LF", "a,b\n1,2\n", ',', {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"CRLF and no final line end", "a,b\r\n1,2", ',', {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"CR alone", "a,b\r1,2\r", ',', {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"quoted delimiter and doubled quote", "\"x,y\",\"say \"\"hi\"\"\"\n", ',', {{"x,y", "say \"hi\""}}, {1}},
      {"line end inside quotes counts a line", "\"a\nb\",c\nd,e\n", ',', {{"a\nb", "c"}, {"d", "e"}}, {1, 3}},
      {"blank line is one empty field", "a\n\nb\n", ',', {{"a"}, {""}, {"b"}}, {1, 2, 3}},
      {"spaces around fields and quotes", " a , \"b\" ,c\n", ',', {{"a", "b", "c"}}, {1}},
      {"trailing delimiter", "a,b,\n", ',', {{"a", "b", ""}}, {1}},
      {"empty quoted field", "\"\",x\n", ',', {{"", "x"}}, {1}},
      {"tab keeps its meaning as delimiter", "a\tb\n", '\t', {{"a", "b"}}, {1}},
      {"many doubled-quote fields", "\"1\"\"\",\"2\"\"\",\"3\"\"\",\"4\"\"\",\"5\"\"\",\"6\"\"\",\"7\"\"\",\"8\"\"\",\"9\"\"\"\n",
       ',', {{"1\"", "2\"", "3\"", "4\"", "5\"", "6\"", "7\"", "8\"", "9\""}}, {1}},
      {"a quote inside an unquoted field is text", "a\"b,c\n", ',', {{"a\"b", "c"}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvReader r(c.text, c.delim);
    std::vector<CsvField> f;
    Records got;
    std::vector<long> lines;
    while (r.Next(SIZE_MAX, &f) == CsvReader::Status::kRecord) {
      got.emplace_back();
      for (const CsvField& x : f) got.back().emplace_back(x.Text);
      lines.push_back(r.Line());
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(CsvReader, NamesTheLineOfAFaultyQuote) {
  struct Case {
    std::string text;
    CsvReader::Status status;
    long line;
  } cases[] = {
      {"a,b\n1,\"2\n3,4\n", CsvReader::Status::kUnterminatedQuote, 2},
      {"a,b\n1,\"2\"x\n", CsvReader::Status::kTextAfterQuote, 2},
  };
  for (const Case& c : cases) {
    CsvReader r(c.text, ',');
    std::vector<CsvField> f;
    CsvReader::Status st;
    while ((st = r.Next(SIZE_MAX, &f)) == CsvReader::Status::kRecord) {
    }
    EXPECT_EQ(st, c.status) << c.text;
    EXPECT_EQ(r.FaultLine(), c.line) << c.text;
  }
}

TEST(CsvReader, DetectsTheDelimiterOutsideQuotes) {
  EXPECT_EQ(fmlhost::DetectDelimiter("date,time,open"), ',');
  EXPECT_EQ(fmlhost::DetectDelimiter("date;time;open"), ';');
  EXPECT_EQ(fmlhost::DetectDelimiter("date\ttime\topen"), '\t');
  EXPECT_EQ(fmlhost::DetectDelimiter("date|time|open"), '|');
  EXPECT_EQ(fmlhost::DetectDelimiter("\"a;b;c\",\"d\",\"e\"\n;;;;"), ',');
}

// ---- the formats ----

class Zone : public bartext::InZone {
 protected:
  bool Parse(const std::string& text, const BarReadOptions& o, BarFile* f, std::string* error) {
    fmlhost::LocalClock clock;
    return fmlhost::ParseBars("b.csv", text.data(), text.size(), clock, o, f, error);
  }
};

std::int64_t Utc(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  return fmlhost::DaysFromCivil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
}
// Local times at UTC+8.
std::int64_t Cst(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  return Utc(y, m, d, hh, mm, ss) - 8 * 3600;
}

// Two bars of 2024-03-01 at 09:30 and 09:31 (UTC+8), or of two days.
const std::int64_t kT0 = Cst(2024, 3, 1, 9, 30), kT1 = Cst(2024, 3, 1, 9, 31);
const std::int64_t kD0 = Cst(2024, 3, 1), kD1 = Cst(2024, 3, 4);

struct Accepted {
  const char* name;
  std::string text;
  std::int64_t t0, t1;
  float open0 = 3512.4f, high0 = 3513.0f, low0 = 3511.8f, close1 = 3514.0f;
  std::int32_t volume1 = 11;
  std::function<void(BarReadOptions&)> options = [](BarReadOptions&) {};
  std::vector<long> skipped = {};  // title and footer lines
};

const auto kSame = [](BarReadOptions&) {};

// --night-dated trading-day with a night session across midnight.
void NightDated(BarReadOptions& o) {
  std::string error;
  ASSERT_TRUE(fmlhost::TradingSessions::Parse("21:00-02:30,09:00-10:15,10:30-11:30,13:30-15:00", &o.NightSessions,
                                              &error))
      << error;
  o.NightDated = true;
}

// GB18030 bytes as iconv writes them (an independent encoder): a terminal's
// title, header and footer.
const std::string kGbTitle =  // 螺纹钢主连 (RB888) 1分钟线 前复权
    "\xC2\xDD\xCE\xC6\xB8\xD6\xD6\xF7\xC1\xAC (RB888) 1\xB7\xD6\xD6\xD3\xCF\xDF \xC7\xB0\xB8\xB4\xC8\xA8";
const std::string kGbHeader =  // 日期 时间 开盘价 最高价 最低价 收盘价 成交量(手) 持仓量 结算价, by tabs
    "\xC8\xD5\xC6\xDA\t\xCA\xB1\xBC\xE4\t\xBF\xAA\xC5\xCC\xBC\xDB\t\xD7\xEE\xB8\xDF\xBC\xDB\t\xD7\xEE\xB5\xCD\xBC\xDB\t"
    "\xCA\xD5\xC5\xCC\xBC\xDB\t\xB3\xC9\xBD\xBB\xC1\xBF(\xCA\xD6)\t\xB3\xD6\xB2\xD6\xC1\xBF\t\xBD\xE1\xCB\xE3\xBC\xDB";
const std::string kGbFooter = "\xCA\xFD\xBE\xDD\xC0\xB4\xD4\xB4:\xCD\xA8\xB4\xEF\xD0\xC5";  // 数据来源:通达信

std::vector<Accepted> AcceptedFormats() {
  const std::string ohlcv1 = "3512.4,3513.0,3511.8,3512.6,10";
  const std::string ohlcv2 = "3512.6,3514.2,3512.0,3514.0,11";
  std::vector<Accepted> v = {
      {"date only, every field quoted (R's write.csv)",
       "\"Date\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\n"
       "\"2024-03-01\",3512.4,3513.0,3511.8,3512.6,10\n\"2024-03-04\",3512.6,3514.2,3512.0,3514.0,11\n",
       kD0, kD1},
      {"Yahoo-style: the adjusted close ignored without --adjusted",
       "Date,Open,High,Low,Close,Adj Close,Volume\n2024-03-01,3512.4,3513.0,3511.8,3512.6,1756.3,10\n"
       "2024-03-04,3512.6,3514.2,3512.0,3514.0,1757.0,11\n",
       kD0, kD1},
      {"Yahoo-style with --adjusted: prices scaled by adjusted close / close",
       "Date,Open,High,Low,Close,Adj Close,Volume\n2024-03-01,100,110,90,100,50,10\n"
       "2024-03-04,100,110,90,100,25,11\n",
       kD0, kD1, 50.0f, 55.0f, 45.0f, 25.0f, 11, [](BarReadOptions& o) { o.Adjusted = true; }},
      {"RFC 4180: quoted delimiter, doubled quote, CRLF, BOM, blank lines, trailing delimiter",
       "\xEF\xBB\xBF" "name,date,time,open,high,low,close,volume,\r\n\r\n"
       "\"Acme, \"\"the\"\" Inc.\",2024-03-01,09:30:00," + ohlcv1 + ",\r\n\r\n"
       "\"Acme, \"\"the\"\" Inc.\",2024-03-01,09:31:00," + ohlcv2 + ",\r\n",
       kT0, kT1},
      {"semicolons", "date;time;open;high;low;close;volume\n2024-03-01;09:30;3512.4;3513.0;3511.8;3512.6;10\n"
                     "2024-03-01;09:31;3512.6;3514.2;3512.0;3514.0;11\n",
       kT0, kT1},
      {"tabs", "date\ttime\topen\thigh\tlow\tclose\tvolume\n2024-03-01\t09:30\t3512.4\t3513.0\t3511.8\t3512.6\t10\n"
               "2024-03-01\t09:31\t3512.6\t3514.2\t3512.0\t3514.0\t11\n",
       kT0, kT1},
      {"bars", "date|time|open|high|low|close|volume\n2024-03-01|09:30|3512.4|3513.0|3511.8|3512.6|10\n"
               "2024-03-01|09:31|3512.6|3514.2|3512.0|3514.0|11\n",
       kT0, kT1},
      {"angle-bracket export, times HHMMSS and HHMM",
       "<TICKER>,<PER>,<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\nX,1,20240301,093000," + ohlcv1 +
           "\nX,1,20240301,0931," + ohlcv2 + "\n",
       kT0, kT1},
      {"angle-bracket export of daily bars: time 0 is midnight",
       "<TICKER>,<PER>,<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\nX,D,20240301,0," + ohlcv1 +
           "\nX,D,20240304,000000," + ohlcv2 + "\n",
       kD0, kD1},
      {"charting-site export: time in Unix seconds",
       "time,open,high,low,close,Volume\n" + std::to_string(kT0) + "," + ohlcv1 + "\n" + std::to_string(kT1) + "," +
           ohlcv2 + "\n",
       kT0, kT1},
      {"ISO 8601 with an offset or Z, read as the instant",
       "datetime,open,high,low,close,volume\n2024-03-01T03:30:00+02:00," + ohlcv1 + "\n2024-03-01T01:31:00Z," +
           ohlcv2 + "\n",
       kT0, kT1},
      {"unix_ms", "unix_ms,open,high,low,close,volume\n" + std::to_string(kT0 * 1000) + "," + ohlcv1 + "\n" +
                      std::to_string(kT1 * 1000) + "," + ohlcv2 + "\n",
       kT0, kT1},
      {"timestamp holding plain milliseconds", "timestamp,open,high,low,close,volume\n" +
                                                   std::to_string(kT0 * 1000) + "," + ohlcv1 + "\n" +
                                                   std::to_string(kT1 * 1000 + 0) + "," + ohlcv2 + "\n",
       kT0, kT1},
      {"no header, --columns",
       "2024-03-01,09:30:00," + ohlcv1 + "\n2024-03-01,09:31:00," + ohlcv2 + "\n", kT0, kT1, 3512.4f, 3513.0f,
       3511.8f, 3514.0f, 11,
       [](BarReadOptions& o) { o.Columns = fmlhost::SplitColumnNames("date,time,open,high,low,close,volume"); }},
      {"no header, --columns skipping one with '-'",
       "X,2024.03.01,09:30," + ohlcv1 + "\nX,2024.03.01,09:31," + ohlcv2 + "\n", kT0, kT1, 3512.4f, 3513.0f,
       3511.8f, 3514.0f, 11,
       [](BarReadOptions& o) { o.Columns = fmlhost::SplitColumnNames("-, date, time, open, high, low, close, vol"); }},
      {"thousands separators inside quotes",
       "Date,Open,High,Low,Close,Volume\n\"2024-03-01\",\"3,512.4\",\"3,513.0\",\"3,511.8\",\"3,512.6\",\"10\"\n"
       "\"2024-03-04\",\"3,512.6\",\"3,514.2\",\"3,512.0\",\"3,514.0\",\"65,962,432\"\n",
       kD0, kD1, 3512.4f, 3513.0f, 3511.8f, 3514.0f, 65962432},
      {"decimal commas with semicolons",
       "date;time;open;high;low;close;volume\n2024-03-01;09:30;3512,4;3513,0;3511,8;3512,6;10\n"
       "2024-03-01;09:31;3512,6;3514,2;3512,0;3514,0;11\n",
       kT0, kT1},
      {"no volume column: volume 0",
       "date,time,open,high,low,close\n2024-03-01,09:30,3512.4,3513.0,3511.8,3512.6\n"
       "2024-03-01,09:31,3512.6,3514.2,3512.0,3514.0\n",
       kT0, kT1, 3512.4f, 3513.0f, 3511.8f, 3514.0f, 0},
      {"hours without a leading zero, 12-hour clock",
       "date,time,open,high,low,close,volume\n2024-03-01,9:30," + ohlcv1 + "\n2024-03-01,9:31 AM," + ohlcv2 + "\n",
       kT0, kT1},
      {"CR-only line ends",
       "date,time,open,high,low,close,volume\r2024-03-01,09:30," + ohlcv1 + "\r2024-03-01,09:31," + ohlcv2 + "\r",
       kT0, kT1},
      {"UTF-16 little-endian with BOM, tabs (a spreadsheet's Unicode text)",
       Utf16("date\ttime\topen\thigh\tlow\tclose\tvolume\r\n2024-03-01\t09:30\t3512.4\t3513.0\t3511.8\t3512.6\t10\r\n"
             "2024-03-01\t09:31\t3512.6\t3514.2\t3512.0\t3514.0\t11\r\n",
             true),
       kT0, kT1},
      {"UTF-16 big-endian with BOM",
       Utf16("date,time,open,high,low,close,volume\n2024-03-01,09:30," + ohlcv1 + "\n2024-03-01,09:31," + ohlcv2 + "\n",
             false),
       kT0, kT1},
      {"rows of empty fields skipped",
       "date,time,open,high,low,close,volume\n,,,,,,\n2024-03-01,09:30," + ohlcv1 + "\n,,,,,,\n2024-03-01,09:31," +
           ohlcv2 + "\n,,,,,,\n",
       kT0, kT1},
      {"--date-format dmy", "date,time,open,high,low,close,volume\n01/03/2024,09:30," + ohlcv1 +
                                "\n01/03/2024,09:31," + ohlcv2 + "\n",
       kT0, kT1, 3512.4f, 3513.0f, 3511.8f, 3514.0f, 11,
       [](BarReadOptions& o) { o.Dates = fmlhost::DateOrder::kDayFirst; }},
      {"--date-format mdy", "date,time,open,high,low,close,volume\n3/1/2024,09:30," + ohlcv1 + "\n3/1/2024,09:31," +
                                ohlcv2 + "\n",
       kT0, kT1, 3512.4f, 3513.0f, 3511.8f, 3514.0f, 11,
       [](BarReadOptions& o) { o.Dates = fmlhost::DateOrder::kMonthFirst; }},
      {"a spreadsheet's sep= line, Date/Time column",
       "sep=;\nDate/Time;Open;High;Low;Close;Volume\n2024-03-01 09:30;3512.4;3513.0;3511.8;3512.6;10\n"
       "2024-03-01 09:31;3512.6;3514.2;3512.0;3514.0;11\n",
       kT0, kT1},
      {"date column holding date and time", "Date,Open,High,Low,Close,Volume\n2024-03-01 09:30:00," + ohlcv1 +
                                                "\n2024-03-01 09:31:00," + ohlcv2 + "\n",
       kT0, kT1},
      {"GBK terminal export: title, Chinese names with units, dates with slashes, HHMM, footer",
       kGbTitle + "\r\n" + kGbHeader + "\r\n2024/03/01\t0930\t3512.4\t3513.0\t3511.8\t3512.6\t10\t500\t3512\r\n"
           "2024/03/01\t0931\t3512.6\t3514.2\t3512.0\t3514.0\t11\t501\t3512\r\n" + kGbFooter + "\r\n",
       kT0, kT1, 3512.4f, 3513.0f, 3511.8f, 3514.0f, 11, kSame, {1, 5}},
      {"the same export as --encoding gb18030 says, the footer after blank lines",
       kGbHeader + "\n2024/03/01\t0930\t3512.4\t3513.0\t3511.8\t3512.6\t10\t500\t3512\n"
           "2024/03/01\t0931\t3512.6\t3514.2\t3512.0\t3514.0\t11\t501\t3512\n\n\n" + kGbFooter + "\n" + kGbFooter,
       kT0, kT1, 3512.4f, 3513.0f, 3511.8f, 3514.0f, 11,
       [](BarReadOptions& o) { o.Encoding = fmlhost::TextEncoding::kGb18030; }, {6, 7}},
      {"UTF-8 Chinese names without \u4EF7, full-width units, HH:MM:SS",
       "\u4EE3\u7801,\u65E5\u671F,\u65F6\u95F4,\u5F00\u76D8,\u6700\u9AD8,\u6700\u4F4E,\u6536\u76D8,"
       "\u6210\u4EA4\u91CF\uFF08\u624B\uFF09,\u6210\u4EA4\u989D\uFF08\u5143\uFF09\n"
       "RB888,20240301,09:30:00," + ohlcv1 + ",351240\nRB888,20240301,09:31:00," + ohlcv2 + ",386320\n",
       kT0, kT1},
      {"\u65E5\u671F\u65F6\u95F4 (date and time) column, half-width unit",
       "\u65E5\u671F\u65F6\u95F4,\u5F00\u76D8\u4EF7,\u6700\u9AD8\u4EF7,\u6700\u4F4E\u4EF7,\u6536\u76D8\u4EF7,"
       "\u6210\u4EA4\u91CF(\u624B)\n2024-03-01 09:30:00," + ohlcv1 + "\n2024-03-01 09:31:00," + ohlcv2 + "\n",
       kT0, kT1},
      {"title above an English header (its commas are not the header's), footer in UTF-8",
       "RB888 1 minute, adjusted\n\ndate;time;open;high;low;close;volume\n2024-03-01;09:30:00;3512.4;3513.0;3511.8;"
       "3512.6;10\n2024-03-01;09:31:00;3512.6;3514.2;3512.0;3514.0;11\n\u6570\u636E\u6765\u6E90:\u901A\u8FBE\u4FE1\n",
       kT0, kT1, 3512.4f, 3513.0f, 3511.8f, 3514.0f, 11, kSame, {1, 6}},
      {"unix_us", "unix_us,open,high,low,close,volume\n" + std::to_string(kT0 * 1000000) + "," + ohlcv1 + "\n" +
                      std::to_string(kT1 * 1000000 + 999999) + "," + ohlcv2 + "\n",
       kT0, kT1},
      {"unix_ns", "unix_ns,open,high,low,close,volume\n" + std::to_string(kT0 * 1000000000) + "," + ohlcv1 + "\n" +
                      std::to_string(kT1 * 1000000000 + 5) + "," + ohlcv2 + "\n",
       kT0, kT1},
      {"timestamp holding plain microseconds", "timestamp,open,high,low,close,volume\n" +
                                                   std::to_string(kT0 * 1000000) + "," + ohlcv1 + "\n" +
                                                   std::to_string(kT1 * 1000000) + "," + ohlcv2 + "\n",
       kT0, kT1},
      {"time holding plain nanoseconds", "time,open,high,low,close,volume\n" + std::to_string(kT0 * 1000000000) +
                                             "," + ohlcv1 + "\n" + std::to_string(kT1 * 1000000000) + "," + ohlcv2 + "\n",
       kT0, kT1},
      {"UTF-16 without a byte-order mark, --encoding utf-16",
       Utf16("date,time,open,high,low,close,volume\n2024-03-01,09:30," + ohlcv1 + "\n2024-03-01,09:31," + ohlcv2 + "\n",
             true).substr(2),
       kT0, kT1, 3512.4f, 3513.0f, 3511.8f, 3514.0f, 11,
       [](BarReadOptions& o) { o.Encoding = fmlhost::TextEncoding::kUtf16; }},
      {"night bars after 21:00, compact date and HHMMSS",
       "date,time,open,high,low,close,volume\n20240301,210100," + ohlcv1 + "\n20240301,21:02:00," + ohlcv2 + "\n",
       Cst(2024, 3, 1, 21, 1), Cst(2024, 3, 1, 21, 2)},
      {"--night-dated trading-day, the file's first day a Monday: Friday 21:30, Saturday 01:00",
       "date,time,open,high,low,close,volume\n2024-03-04,21:30," + ohlcv1 + "\n2024-03-04,01:00," + ohlcv2 + "\n",
       Cst(2024, 3, 1, 21, 30), Cst(2024, 3, 2, 1, 0), 3512.4f, 3513.0f, 3511.8f, 3514.0f, 11, NightDated},
      {"--night-dated trading-day: the evening of the trading day before in the file, not the weekday before",
       "date,time,open,high,low,close,volume\n2024-03-01,09:30," + ohlcv1 + "\n2024-03-05,21:01," + ohlcv2 + "\n",
       kT0, Cst(2024, 3, 1, 21, 1), 3512.4f, 3513.0f, 3511.8f, 3514.0f, 11, NightDated},
      {"--night-dated trading-day in one field: the auction minute is the night's, a day bar stays",
       "datetime,open,high,low,close,volume\n2024-03-04 20:59:00," + ohlcv1 + "\n2024-03-04 09:31:00," + ohlcv2 + "\n",
       Cst(2024, 3, 1, 20, 59), Cst(2024, 3, 4, 9, 31), 3512.4f, 3513.0f, 3511.8f, 3514.0f, 11, NightDated},
      {"--night-dated trading-day: dates alone are days, not night bars",
       "date,open,high,low,close,volume\n2024-03-01," + ohlcv1 + "\n2024-03-04," + ohlcv2 + "\n", kD0, kD1, 3512.4f,
       3513.0f, 3511.8f, 3514.0f, 11, NightDated},
  };
  v.push_back({"gzip", Gzip(v[0].text), kD0, kD1});
  for (const Accepted& a : std::vector<Accepted>(v))
    if (std::string(a.name).rfind("UTF-16 little-endian", 0) == 0)
      v.push_back({"gzip of UTF-16", Gzip(a.text), kT0, kT1});
  return v;
}

TEST_F(Zone, ReadsEveryAcceptedFormat) {
  const std::vector<Accepted> formats = AcceptedFormats();
  ASSERT_EQ(formats.back().name, std::string("gzip of UTF-16"));
  for (const Accepted& c : formats) {
    SCOPED_TRACE(c.name);
    BarReadOptions o;
    c.options(o);
    BarFile f;
    std::string error;
    ASSERT_TRUE(Parse(c.text, o, &f, &error)) << error;
    ASSERT_EQ(f.Bars.size(), 2u);
    EXPECT_EQ(f.Bars[0].BarTime, c.t0);
    EXPECT_EQ(f.Bars[1].BarTime, c.t1);
    EXPECT_EQ(f.Bars[0].Open, c.open0);
    EXPECT_EQ(f.Bars[0].High, c.high0);
    EXPECT_EQ(f.Bars[0].Low, c.low0);
    EXPECT_EQ(f.Bars[1].Close, c.close1);
    EXPECT_EQ(f.Bars[1].Volume, c.volume1);
    EXPECT_EQ(f.SkippedLines, c.skipped);
  }
}

// Settlement, limit and turnover columns are kept beside the records, NaN
// where a field is empty; a file without them has no extras.
TEST_F(Zone, KeepsSettlementLimitsAndTurnoverBesideTheBars) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::string text;
    std::vector<fmlhost::BarExtra> expected;
  } cases[] = {
      {"English names", "date,open,high,low,close,settle,upper_limit,lower_limit,turnover\n"
                        "2024-03-01,1,2,1,2,1.5,2.2,0.8,1000000\n2024-03-04,1,2,1,2,,2.3,0.9,\n",
       {{1.5, 2.2, 0.8, 1000000}, {nan, 2.3, 0.9, nan}}},
      {"Chinese names", "\u65E5\u671F,\u5F00\u76D8,\u6700\u9AD8,\u6700\u4F4E,\u6536\u76D8,\u7ED3\u7B97\u4EF7,"
                        "\u6DA8\u505C\u4EF7,\u8DCC\u505C\u4EF7,\u6210\u4EA4\u989D\uFF08\u5143\uFF09\n"
                        "2024-03-01,1,2,1,2,1.5,2.2,0.8,1000000\n",
       {{1.5, 2.2, 0.8, 1000000}}},
      {"settlement only", "date,open,high,low,close,settlement\n2024-03-01,1,2,1,2,1.25\n", {{1.25, nan, nan, nan}}},
      {"none", "date,open,high,low,close\n2024-03-01,1,2,1,2\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarFile f;
    std::string error;
    ASSERT_TRUE(Parse(c.text, {}, &f, &error)) << error;
    ASSERT_EQ(f.Extras.size(), c.expected.size());
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_TRUE(same(f.Extras[i].Settle, c.expected[i].Settle)) << i;
      EXPECT_TRUE(same(f.Extras[i].UpperLimit, c.expected[i].UpperLimit)) << i;
      EXPECT_TRUE(same(f.Extras[i].LowerLimit, c.expected[i].LowerLimit)) << i;
      EXPECT_TRUE(same(f.Extras[i].Amount, c.expected[i].Amount)) << i;
    }
  }
}

// A continuous contract's contract and real prices are kept beside the
// records (the bar's own prices where the file has no real_* columns); a
// file without a contract column keeps none; 代码 stays a symbol's code.
// Bad fields are refused with the line.
TEST_F(Zone, KeepsTheContractAndItsRealPricesBesideTheBars) {
  using fmlhost::BarContract;
  struct Case {
    const char* name;
    std::string text;
    std::vector<BarContract> expected;
    const char* error;  // null: read
  } cases[] = {
      {"spliced by fmlhost bars", "datetime,contract,open,high,low,close,volume,openinterest,real_open,real_high,"
                                  "real_low,real_close\n2023-12-20 00:00:00,rb2401,4080,4085,4075,4082,50,90,3820,"
                                  "3825,3815,3822\n2023-12-21 00:00:00,rb2405,4090,4095,4085,4092,70,120,3930,3935,"
                                  "3925,3932\n",
       {{"rb2401", 3820, 3825, 3815, 3822}, {"rb2405", 3930, 3935, 3925, 3932}}, nullptr},
      {"the Chinese name of a contract, without real prices", "\u65E5\u671F,\u5408\u7EA6,open,high,low,close\n2024-03-01,SR501,5,6,4,5\n",
       {{"SR501", 5, 6, 4, 5}}, nullptr},
      {"a code is no contract", "\u65E5\u671F,\u4EE3\u7801,open,high,low,close\n2024-03-01,600000,5,6,4,5\n", {}, nullptr},
      {"an empty contract", "date,contract,open,high,low,close\n2024-03-01,,5,6,4,5\n", {},
       ":2: the contract field is empty"},
      {"a real price not a number", "date,contract,open,high,low,close,real_open\n2024-03-01,rb2401,5,6,4,5,x\n", {},
       ":2: real_open 'x' is not a number"},
      {"real prices inconsistent", "date,contract,open,high,low,close,real_open,real_high,real_low,real_close\n"
                                   "2024-03-01,rb2401,5,6,4,5,5,4,6,5\n",
       {}, ":2: the real prices are inconsistent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarFile f;
    std::string error;
    const bool read = Parse(c.text, {}, &f, &error);
    if (c.error) {
      EXPECT_FALSE(read);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_TRUE(f.Contracts.empty());
      continue;
    }
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(f.Contracts, c.expected);
  }
}

TEST_F(Zone, CountsWhatTheRecordCannotHold) {
  const std::string text =
      "date,time,open,high,low,close,volume,oi\n"
      "2024-03-01,09:30,1,2,1,2,0.65,1\n"       // rounded, not truncated
      "2024-03-01,09:31,1,2,1,2,2.5,1\n"        // halves away from zero
      "2024-03-01,09:32,1,2,1,2,10.4,1\n"
      "2024-03-01,09:33,1,2,1,2,3000000000,99999999999\n"  // both saturated
      "2024-03-01,09:34,1,2,1,2,2147483647,1\n";           // the limit itself is not
  BarFile f;
  std::string error;
  ASSERT_TRUE(Parse(text, {}, &f, &error)) << error;
  ASSERT_EQ(f.Bars.size(), 5u);
  EXPECT_EQ(f.Bars[0].Volume, 1);
  EXPECT_EQ(f.Bars[1].Volume, 3);
  EXPECT_EQ(f.Bars[2].Volume, 10);
  EXPECT_EQ(f.Bars[3].Volume, INT32_MAX);
  EXPECT_EQ(f.Bars[3].OpenInterest, INT32_MAX);
  EXPECT_EQ(f.Bars[4].Volume, INT32_MAX);
  EXPECT_EQ(f.Counts.Saturated, 2);
}

// Every refusal names the file, the line and what is wrong.
TEST_F(Zone, RefusesBrokenFilesSayingWhere) {
  const std::string h = "date,time,open,high,low,close,volume\n";
  const std::string ok = "2024-03-01,09:30:00,1,2,1,2,5\n";
  const auto utf8 = [](BarReadOptions& o) { o.Encoding = fmlhost::TextEncoding::kUtf8; };
  struct Case {
    std::string text;
    std::string expected;
    std::function<void(BarReadOptions&)> options = [](BarReadOptions&) {};
  } cases[] = {
      {h + ok + "2024-03-01,09:31:00,x,2,1,2,5\n", "b.csv:3: open 'x' is not a number"},
      {h + ok + "2024-03-01,09:31:00,nan,2,1,2,5\n", "b.csv:3: open 'nan' is not a number"},
      {"unix,open,high,low,close\n1709256600000,1,2,1,2\n", "b.csv:2: time '1709256600000' is Unix milliseconds, not seconds (name the column unix_ms)"},
      {h + ok + "2024-03-01,09:31:00,1,1,2,1,5\n", "b.csv:3: the prices are inconsistent"},
      {h + ok + "\n2024-03-01,09:30:00,1,2,1,2,5\n",
       "b.csv:4: time 2024-03-01 09:30:00 repeats the previous bar's 2024-03-01 09:30:00 (line 2)"},
      {h + ok + "2024-03-01,09:29:00,1,2,1,2,5\n",
       "b.csv:3: time 2024-03-01 09:29:00 goes back before the previous bar's 2024-03-01 09:30:00 (line 2)"},
      {h + ok + "2024-03-01,09:31:00,\"1,2,1,2,5\n2024-03-01,09:32:00,1,2,1,2,5\n",
       "b.csv:3: a quoted field opens here and is never closed"},
      {h + ok + "2024-03-01,09:31:00,1,2,1\n", "b.csv:3: expected 7 fields as in the header, found 5"},
      {ok, "b.csv:1: the header names no time column: found 2024-03-01, 09:30:00, 1, 2, 1, 2, 5 (accepted: date, "
           "time, datetime or timestamp, unix, unix_ms, unix_us, unix_ns; open, high, low, close, adj close, volume, "
           "open interest, settle, upper/lower limit, amount; or their Chinese names); a file without a header line "
           "needs --columns naming its columns"},
      {h + ok, "b.csv:1: time 'date time' is not a date and time (expected e.g. 2024-03-01 09:30:00, 2024-03-01, or "
               "Unix seconds) (with --columns the file has no header line: remove it, or leave out --columns)",
       [](BarReadOptions& o) { o.Columns = fmlhost::SplitColumnNames("date,time,open,high,low,close,volume"); }},
      {"Date,Open,High,Low,Volume\n", "b.csv:1: the header has no 'close' column: found Date, Open, High, Low, Volume (accepted: date, time"},
      {"Symbol,Open,High,Low,Close\n", "b.csv:1: the header names no time column: found Symbol, Open, High, Low, Close (accepted: date, time"},
      {h + "2024-03-01,09:30:00.250,1,2,1,2,5\n2024-03-01,09:30:00.750,1,2,1,2,5\n",
       "b.csv:3: this bar and the previous one (line 2) fall within the same second 2024-03-01 09:30:00: bar times "
       "have whole seconds"},
      {h + "02/01/2024,09:30,1,2,1,2,5\n", "b.csv:2: time '02/01/2024 09:30' is day-first or month-first: say which with --date-format dmy or mdy"},
      {h + ok, "--adjusted: the header has no adjusted-close column", [](BarReadOptions& o) { o.Adjusted = true; }},
      {"date,open,high,low,close,adj close\n2024-03-01,1e30,1e30,1e30,1e-10,1\n",
       "b.csv:2: open scaled by adjusted close / close is beyond a bar's price", [](BarReadOptions& o) { o.Adjusted = true; }},
      {ok, "--columns: 'clsoe' is not a column name",
       [](BarReadOptions& o) { o.Columns = fmlhost::SplitColumnNames("date,time,open,high,low,clsoe,volume"); }},
      {h + "2024-03-01,09:30:00,\"1\"x,2,1,2,5\n", "b.csv:2: text after a field's closing quote"},
      {h + "2024-03-01,25:30:00,1,2,1,2,5\n", "b.csv:2: time '2024-03-01 25:30:00' is not a date and time"},
      {h + ok, "--from 2024-03-02 is after --to 2024-03-01", [](BarReadOptions& o) { o.From = "2024-03-02", o.To = "2024-03-01"; }},
      {h + ok, "--from '2024-3-x' is not a date", [](BarReadOptions& o) { o.From = "2024-3-x"; }},
      {h + ok, "b.csv: no bars between --from and --to", [](BarReadOptions& o) { o.From = "2024-03-02"; }},
      {"\x1f\x8b\x08\x00\x00\x00\x00\x00", "b.csv: the compressed data ends early"},
      {Gzip(h + ok) + "garbage", "b.csv: the compressed data is followed by 7 bytes that are not gzip data"},
      // A field is quoted in part, escaped, never a megabyte of it.
      {h + "2024-03-01,09:30:00," + std::string(1000000, '7') + "x,2,1,2,5\n",
       "b.csv:2: open '" + std::string(80, '7') + "...' is not a number"},
      // Read as UTF-8 (as said), bytes that are not UTF-8 are escaped; detected, they are GBK (日) and shown as UTF-8.
      {h + "2024-03-01,09:30:00,\x01\xC8\xD5,2,1,2,5\n", "b.csv:2: open '\\x01\\xC8\\xD5' is not a number", utf8},
      {"\xC8\xD5\xC6\xDA,open,high,low,close\n", "b.csv:1: the header names no time column: found \\xC8\\xD5\\xC6\\xDA, open",
       utf8},
      // GB18030's four-byte codes (here U+20000), shown in UTF-8.
      {h + "2024-03-01,09:30:00,\x95\x32\x82\x36,2,1,2,5\n", "b.csv:2: open '\U00020000' is not a number"},
      // Not text: one line saying what it looks like, none of its bytes.
      {std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml",
       "b.csv: this is a zip archive, most likely an Excel workbook (.xlsx), not text: save it as CSV UTF-8"},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "b.csv: this is a legacy Excel workbook (.xls) or another Office file"},
      {"PAR1\x15\x04", "b.csv: this is a Parquet file, not text: convert it to CSV"},
      {h + std::string("2024-03-01,09:30:00,1\0\0,2,1,2,5\n", 32), "b.csv: this is binary data, not text (zero bytes"},
      {Utf16(h + ok, true).substr(2), "b.csv: this looks like UTF-16 text without a byte-order mark: read it with "
                                      "--encoding utf-16"},
      {Gzip(std::string("PK\x03\x04", 4)), "b.csv: this is a zip archive"},
      // Units plainly finer than the column says.
      {"unix_ms,open,high,low,close\n1709256600000000,1,2,1,2\n",
       "b.csv:2: time '1709256600000000' is Unix microseconds, not milliseconds (name the column unix_us)"},
      {"unix,open,high,low,close\n1709256600000000000,1,2,1,2\n",
       "b.csv:2: time '1709256600000000000' is Unix nanoseconds, not seconds (name the column unix_ns)"},
      {"unix_us,open,high,low,close\n1709256600000000000,1,2,1,2\n", "(name the column unix_ns)"},
      {"unix_ns,open,high,low,close\n1709256600000000000.5,1,2,1,2\n", "is not a count of Unix nanoseconds"},
      // A line that is not a row is a footer only after the last row.
      {h + ok + "\u6570\u636E\u6765\u6E90:\u901A\u8FBE\u4FE1\n2024-03-01,09:31:00,1,2,1,2,5\n",
       "b.csv:3: expected 7 fields as in the header, found 1"},
      {h + ok + "2024-03-01,09:31:00,1,2,1,2,5,\n" + "note: a\nnote: b\nnote: c\nnote: d\nnote: e\nnote: f\nnote: g\nnote: h\nnote: i\n",
       "b.csv:4: expected 7 fields as in the header, found 1"},
      {h + "source: somewhere\n", "b.csv:2: expected 7 fields as in the header, found 1"},
      {"title\n" + h + ok + "2024-03-01,09:31:00,1,2,1,2,5\n2024-03-01,09:29:00,1,2,1,2,5\n",
       "b.csv:5: time 2024-03-01 09:29:00 goes back before"},
      // A header is looked for on the first 17 lines that are not blank.
      {[&] {
         std::string t;
         for (int i = 1; i <= 17; ++i) t += "title " + std::to_string(i) + "\n";
         return t + h + ok;
       }(),
       "b.csv:1: the header names no time column: found title 1"},
      {"date,time,open,high,low,close,settle\n2024-03-01,09:30,1,2,1,2,x\n", "b.csv:2: settle 'x' is not a number"},
      {h + "2024-03-01,09:30:00,\x01\xC8\xD5,2,1,2,5\n", "b.csv:2: open '\\x01\u65E5' is not a number"},
      {h + ok, "--night-dated trading-day needs --sessions", [](BarReadOptions& o) { o.NightDated = true; }},
      // A night bar of the trading day after the day session it follows: read as the evening before, it goes back.
      {h + "2024-03-04,09:30:00,1,2,1,2,5\n2024-03-04,21:30:00,1,2,1,2,5\n",
       "b.csv:3: time 2024-03-01 21:30:00 goes back before the previous bar's 2024-03-04 09:30:00 (line 2)", NightDated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 200));
    BarReadOptions o;
    c.options(o);
    BarFile f;
    std::string error;
    EXPECT_FALSE(Parse(c.text, o, &f, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_LT(error.size(), 400u);
    EXPECT_TRUE(f.Bars.empty());
  }
}

TEST_F(Zone, FromAndToKeepOnlyTheBarsBetween) {
  const std::string text =
      "date,time,open,high,low,close\n"
      "2024-03-01,15:00,1,2,1,2\n2024-03-04,09:30,1,2,1,2\n2024-03-04,15:00,1,2,1,2\n"
      "2024-03-05,09:30,1,2,1,2\n2024-03-06,09:30,1,2,1,2\n";
  struct Case {
    const char* from;
    const char* to;
    std::vector<std::int64_t> times;
  } cases[] = {
      {"2024-03-04", "2024-03-04", {Cst(2024, 3, 4, 9, 30), Cst(2024, 3, 4, 15)}},  // a date as --to: the whole day
      {"2024-03-04 10:00", "2024-03-05 09:30", {Cst(2024, 3, 4, 15), Cst(2024, 3, 5, 9, 30)}},
      {"", "2024-03-01", {Cst(2024, 3, 1, 15)}},
      {"2024-03-06", "", {Cst(2024, 3, 6, 9, 30)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " .. " + c.to);
    BarReadOptions o;
    o.From = c.from;
    o.To = c.to;
    BarFile f;
    std::string error;
    ASSERT_TRUE(Parse(text, o, &f, &error)) << error;
    std::vector<std::int64_t> got;
    for (const auto& b : f.Bars) got.push_back(b.BarTime);
    EXPECT_EQ(got, c.times);
    EXPECT_EQ(f.Counts.OutsideRange, static_cast<long long>(5 - c.times.size()));
  }
}

// Zone rules by name need the platform's zone database; the Windows C
// runtime reads POSIX zones without rules only.
#if !defined(_WIN32)
TEST_F(Zone, RepeatedHourIsReadInOrderAndTheGapIsRefused) {
  Use("America/New_York");
  // 2024-11-03: 01:00-01:59 happens twice (EDT, UTC-4, then EST, UTC-5).
  const std::string h = "date,time,open,high,low,close\n";
  const std::string text = h +
                           "2024-11-03,00:30,1,2,1,2\n2024-11-03,01:00,1,2,1,2\n2024-11-03,01:30,1,2,1,2\n"
                           "2024-11-03,01:00,1,2,1,2\n2024-11-03,01:30,1,2,1,2\n2024-11-03,02:00,1,2,1,2\n";
  BarFile f;
  std::string error;
  ASSERT_TRUE(Parse(text, {}, &f, &error)) << error;
  std::vector<std::int64_t> got;
  for (const auto& b : f.Bars) got.push_back(b.BarTime);
  const std::int64_t first = Utc(2024, 11, 3, 4, 30);
  EXPECT_EQ(got, (std::vector<std::int64_t>{first, first + 1800, first + 3600, first + 5400, first + 7200,
                                            first + 9000}));
  EXPECT_EQ(f.Counts.RepeatedHourLater, 2);

  // 2024-03-10: 02:00-02:59 does not exist.
  const std::string gap = h + "2024-03-10,01:30,1,2,1,2\n2024-03-10,02:30,1,2,1,2\n";
  EXPECT_FALSE(Parse(gap, {}, &f, &error));
  EXPECT_NE(error.find("b.csv:3: time 2024-03-10 02:30:00 does not exist in zone America/New_York: the clocks went "
                       "forward that day, from UTC-05:00 to UTC-04:00"),
            std::string::npos)
      << error;
}
#else
TEST_F(Zone, RepeatedHourIsReadInOrderAndTheGapIsRefused) {
  GTEST_SKIP() << "the Windows C runtime has no zone database: zones by name are read in the Linux builds";
}
#endif

// From disk: a .gz file, under a UTF-8 name (on Windows too).
TEST_F(Zone, ReadsAGzipFileFromDiskByItsUtf8Name) {
  const std::string text = "date,open,high,low,close\n2024-03-01,1,2,1,2\n2024-03-04,1,2,1,2\n";
  const std::string path = ::testing::TempDir() + "\xE8\xA1\x8C\xE6\x83\x85 bars.csv.gz";  // 行情
  const std::filesystem::path native(std::u8string(path.begin(), path.end()));
  {
    std::ofstream out(native, std::ios::binary);
    out << Gzip(text);
  }
  fmlhost::LocalClock clock;
  BarFile f;
  std::string error;
  ASSERT_TRUE(fmlhost::ReadBarFile(path, clock, {}, &f, &error)) << error;
  ASSERT_EQ(f.Bars.size(), 2u);
  EXPECT_EQ(f.Bars[1].BarTime, kD1);
  std::filesystem::remove(native);
}

// A compressed file's text is sized before it is held: exact whether the
// trailer's length is right or belongs to the last of several members, one
// refusal past the limit whatever the trailer claims, and a trailer that
// lies is damage.
TEST(GzipText, SizedOnceWhateverTheTrailerSays) {
  const std::string text(5000, 'x');
  auto withTrailer = [](std::string gz, std::uint32_t isize) {
    for (int k = 0; k < 4; ++k) gz[gz.size() - 4 + k] = static_cast<char>(isize >> (8 * k));
    return gz;
  };
  const std::string tooLarge =
      "inflates to more than 0 MB of text, more than this 32-bit host reads at once: split the file or use "
      "--from/--to on smaller files";
  const std::string damaged = "the compressed data is damaged (zlib: incorrect length check)";
  struct Case {
    const char* Name;
    std::string Bytes;
    std::size_t Max;
    std::string Says;  // empty: read
  } cases[] = {
      {"trailer right", Gzip(text), 10000, ""},
      {"exactly the limit", Gzip(text), 5000, ""},
      {"two members", Gzip(text.substr(0, 2000)) + Gzip(text.substr(2000)), 10000, ""},
      {"zeros after the member", Gzip(text) + std::string(512, '\0'), 10000, ""},
      {"past the limit", Gzip(text), 4999, tooLarge},
      {"past the limit, trailer small", withTrailer(Gzip(text), 10), 4999, tooLarge},
      {"past the limit, trailer huge", withTrailer(Gzip(text), 0xFFFFFFFFu), 4999, tooLarge},
      {"trailer too small", withTrailer(Gzip(text), 10), 10000, damaged},
      {"trailer too large", withTrailer(Gzip(text), 9999), 10000, damaged},
      {"trailer past the limit", withTrailer(Gzip(text), 0xFFFFFFFFu), 10000, damaged},
  };
  for (const Case& c : cases) {
    std::string storage, error;
    std::string_view out;
    const bool ok = fmlhost::BarText(c.Bytes, fmlhost::TextEncoding::kDetect, &storage, &out, &error, c.Max);
    EXPECT_EQ(ok, c.Says.empty()) << c.Name << ": " << error;
    if (ok) EXPECT_TRUE(out == text) << c.Name;
    else EXPECT_EQ(error, c.Says) << c.Name;
  }
}

}  // namespace
