// The bar reader in pieces on several threads against the same reader in one
// pass: for every input, the whole result (bars byte for byte, the counts)
// or the whole refusal text must be the same. Tiny pieces put a piece
// boundary at every line, or every few lines, so each cross-row case below
// meets one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "bar_file.h"
#include "bar_text_fixtures.h"
#include "local_time.h"

namespace {

using bartext::Gzip;
using bartext::Utf16;

using fmlhost::BarFile;
using fmlhost::BarReadOptions;

struct Reading {
  bool Ok;
  std::string Error;
  BarFile File;
};

Reading Read(const std::string& text, const BarReadOptions& o) {
  Reading r;
  fmlhost::LocalClock clock;
  r.Ok = fmlhost::ParseBars("b.csv", text.data(), text.size(), clock, o, &r.File, &r.Error);
  return r;
}

void ExpectSame(const Reading& one, const Reading& pieces) {
  EXPECT_EQ(one.Ok, pieces.Ok);
  EXPECT_EQ(one.Error, pieces.Error);
  ASSERT_EQ(one.File.Bars.size(), pieces.File.Bars.size());
  EXPECT_TRUE(one.File.Bars.empty() || std::memcmp(one.File.Bars.data(), pieces.File.Bars.data(),
                                                   one.File.Bars.size() * sizeof(fmlabi::BarRecord)) == 0);
  ASSERT_EQ(one.File.Extras.size(), pieces.File.Extras.size());
  EXPECT_TRUE(one.File.Extras.empty() || std::memcmp(one.File.Extras.data(), pieces.File.Extras.data(),
                                                     one.File.Extras.size() * sizeof(fmlhost::BarExtra)) == 0);
  EXPECT_EQ(one.File.SkippedLines, pieces.File.SkippedLines);
  const auto& a = one.File.Counts;
  const auto& b = pieces.File.Counts;
  EXPECT_EQ(a.Saturated, b.Saturated);
  EXPECT_EQ(a.RepeatedHourLater, b.RepeatedHourLater);
  EXPECT_EQ(a.OutsideRange, b.OutsideRange);
  EXPECT_EQ(a.EmptyRows, b.EmptyRows);
}

// "YYYY-MM-DD,HH:MM:00" of minute `m` after 2024-03-01 09:00.
std::string Minute(int m) {
  char b[32];
  std::snprintf(b, sizeof b, "2024-03-%02d,%02d:%02d:00", 1 + m / 900, 9 + m % 900 / 60, m % 60);
  return b;
}

// Rows of minute bars from minute `first` on; `row(i, line)` may replace a
// row's text (the rows are numbered from 0).
std::string Rows(int count, int first = 0, const std::function<std::string(int, std::string)>& row = {}) {
  std::string r;
  for (int i = 0; i < count; ++i) {
    std::string line = Minute(first + i) + "," + std::to_string(100 + i % 7) + ",110,90,105," + std::to_string(i) + "\n";
    r += row ? row(i, line) : line;
  }
  return r;
}

using Pieces = bartext::InZone;

struct Case {
  const char* what;
  std::string text;
  const char* error = nullptr;  // part of the expected refusal; null: read
  std::function<void(BarReadOptions&)> options = [](BarReadOptions&) {};
};

void CheckAll(const Case* cases, std::size_t n) {
  const struct {
    std::size_t bytes;
    unsigned threads;
  } splits[] = {{1, 16}, {1, 1}, {64, 3}, {64, 16}, {500, 4}};
  for (std::size_t k = 0; k < n; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    BarReadOptions o;
    c.options(o);
    const Reading one = Read(c.text, o);
    EXPECT_EQ(one.Ok, c.error == nullptr) << one.Error;
    if (c.error) {
      EXPECT_NE(one.Error.find(c.error), std::string::npos) << one.Error;
    }
    for (const auto& s : splits) {
      SCOPED_TRACE("pieces of " + std::to_string(s.bytes) + " bytes on " + std::to_string(s.threads) + " threads");
      BarReadOptions p = o;
      p.PieceBytes = s.bytes;
      p.Threads = s.threads;
      ExpectSame(one, Read(c.text, p));
    }
  }
}

const std::string kHead = "date,time,open,high,low,close,volume\n";

TEST_F(Pieces, ReadAsOnePassDoes) {
  const auto bad = [](int at, const char* text) {
    return [at, text](int i, std::string line) { return i == at ? std::string(text) : line; };
  };
  const std::string noNewline = kHead + Rows(40);
  const Case cases[] = {
      {"plain", kHead + Rows(300)},
      {"an error in the first rows", kHead + Rows(300, 0, bad(1, "2024-03-01,09:01:00,x,110,90,105,1\n")),
       "b.csv:3: open 'x' is not a number"},
      {"an error in the middle", kHead + Rows(300, 0, bad(150, "2024-03-01,11:30:00,100,110,90,105\n")),
       "b.csv:152: expected 7 fields as in the header, found 6"},
      {"an error in the last row", kHead + Rows(300, 0, bad(299, "2024-03-01,13:59:00,100,80,90,105,1\n")),
       "b.csv:301: the prices are inconsistent"},
      {"the first of two errors",
       kHead + Rows(300, 0, [](int i, std::string line) {
         return i == 120 ? "2024-03-01,11:00:00,1,2,1,2,y\n" : i == 250 ? "garbage\n" : line;
       }),
       "b.csv:122: volume 'y' is not a number"},
      {"time going back at a boundary", kHead + Rows(200, 0, bad(100, "2024-03-01,09:30:00,1,2,1,2,3\n")),
       "b.csv:102: time 2024-03-01 09:30:00 goes back before the previous bar's 2024-03-01 10:39:00 (line 101)"},
      {"a time repeated at a boundary", kHead + Rows(200, 0, bad(100, Minute(99).append(",1,2,1,2,3\n").c_str())),
       "b.csv:102: time 2024-03-01 10:39:00 repeats the previous bar's 2024-03-01 10:39:00 (line 101)"},
      {"within one second", kHead + "2024-03-01,09:30:00.250,1,2,1,2,5\n2024-03-01,09:30:00.750,1,2,1,2,5\n",
       "b.csv:3: this bar and the previous one (line 2) fall within the same second"},
      {"after a blank stretch", kHead + Rows(50) + std::string(30, '\n') + ",,,,,,\n" + Rows(50, 40),
       "b.csv:83: time 2024-03-01 09:40:00 goes back before the previous bar's 2024-03-01 09:49:00 (line 51)"},
      {"empty rows and CRLF", kHead + Rows(200, 0, [](int i, std::string line) {
         line.insert(line.size() - 1, "\r");
         return i % 9 == 0 ? line + "\r\n , ,,,\t,,\r\n\n" : line;
       })},
      {"blank rows first", std::string(200, '\n') + kHead + std::string(100, '\n') + Rows(100)},
      {"no line end at the end", noNewline.substr(0, noNewline.size() - 1)},
      {"carriage returns alone", [] {
         std::string t = kHead + Rows(100);
         for (char& ch : t)
           if (ch == '\n') ch = '\r';
         return t;
       }()},
      {"some rows ending in CR alone", kHead + Rows(200, 0, [](int i, std::string line) {
         if (i % 4 == 0) line.back() = '\r';
         return i == 190 ? "2024-03-01,12:10:00,1,2,1,2,x\n" : line;
       }),
       "b.csv:192: volume 'x' is not a number"},
      {"quoted fields holding line ends",
       "date,time,open,high,low,close,volume,note\n" + Rows(200, 0, [](int i, std::string line) {
         line.pop_back();
         return line + (i % 5 == 0 ? ",\"a\n2024-01-01,00:00:00,1,2,3\nb\"\n" : ",\"\"\n");
       })},
      {"a quote never closed", kHead + Rows(100, 0, bad(60, "2024-03-01,10:00:00,\"1,2,1,2,3\n")),
       "b.csv:62: a quoted field opens here and is never closed"},
      {"--from and --to at boundaries", kHead + Rows(300), nullptr,
       [](BarReadOptions& o) { o.From = "2024-03-01 09:17", o.To = "2024-03-01 12:43"; }},
      {"--to before every bar", kHead + Rows(300), "b.csv: no bars between --from and --to",
       [](BarReadOptions& o) { o.To = "2024-02-29"; }},
      {"adjusted close", "date,time,open,high,low,close,adj close\n" + Rows(100, 0, [](int i, std::string line) {
         line.pop_back();
         return line + "," + std::to_string(50 + i % 11) + ".25\n";
       }),
       nullptr, [](BarReadOptions& o) { o.Adjusted = true; }},
      {"volumes beyond 32 bits", kHead + Rows(100, 0, [](int i, std::string line) {
         return i % 3 ? line : line.substr(0, line.rfind(',')) + ",99999999999\n";
       })},
      {"UTF-16", Utf16(kHead + Rows(150), true)},
      {"gzip", Gzip(kHead + Rows(150, 0, bad(140, "2024-03-01,11:20:00,1,2,1,2\n"))),
       "b.csv:142: expected 7 fields"},
      {"Unix seconds and offsets", "unix,open,high,low,close\n" + [] {
         std::string t;
         for (int i = 0; i < 150; ++i) t += std::to_string(1709256600 + 60 * i) + ",1,2,1,2\n";
         return t + "1709256600,1,2,1,2\n";
       }(),
       "b.csv:152: time 2024-03-01 09:30:00 goes back before the previous bar's"},
      {"date-times with offsets", "datetime,open,high,low,close\n" + [] {
         std::string t;
         // Local times, then the same clock read as UTC: eight hours later.
         for (int i = 0; i < 150; ++i) t += "2024-03-01T" + Minute(i).substr(11) + (i < 75 ? "+08:00" : "Z") + ",1,2,1,2\n";
         return t;
       }()},
      {"no header, with --columns", Rows(200), nullptr,
       [](BarReadOptions& o) { o.Columns = fmlhost::SplitColumnNames("date,time,open,high,low,close,volume"); }},
      {"--columns over a header after blank rows", std::string(100, '\n') + kHead + Rows(100),
       "b.csv:101: time 'date time' is not a date and time (expected e.g. 2024-03-01 09:30:00, 2024-03-01, or Unix "
       "seconds) (with --columns the file has no header line",
       [](BarReadOptions& o) { o.Columns = fmlhost::SplitColumnNames("date,time,open,high,low,close,volume"); }},
      {"--columns, a bad time later", Rows(200, 0, bad(130, "2024-03-0x,11:10:00,1,2,1,2,3\n")),
       "b.csv:131: time '2024-03-0x 11:10:00' is not a date and time (expected e.g. 2024-03-01 09:30:00, "
       "2024-03-01, or Unix seconds)",
       [](BarReadOptions& o) { o.Columns = fmlhost::SplitColumnNames("date,time,open,high,low,close,volume"); }},
      {"header only", kHead + "\n\n", "b.csv: no bars after the header"},
      {"settlement and limits, some empty",
       "date,time,open,high,low,close,volume,settle,upper_limit,lower_limit\n" + Rows(200, 0, [](int i, std::string line) {
         line.pop_back();
         return line + (i % 3 ? ",100.5,121," : ",,121,89") + "\n";
       })},
      {"a title and a footer", "RB888 1m\n" + kHead + Rows(200) + "\n\nsource: a terminal\n\n"},
      {"a footer line before the last row", kHead + Rows(100, 0, bad(90, "source: a terminal\n")),
       "b.csv:92: expected 7 fields as in the header, found 1"},
      {"night bars dated with their trading day, across a weekend and a holiday", kHead + [] {
         // Trading days Fri 1, Mon 4 and Wed 6 March (Tuesday a holiday): each
         // night's evening is the trading day before in the file.
         std::string t;
         for (const char* day : {"2024-03-01", "2024-03-04", "2024-03-06"}) {
           for (int m = 21 * 60; m < 26 * 60 + 30; m += 7) {
             char b[64];
             std::snprintf(b, sizeof b, "%s,%02d:%02d:00,1,2,1,2,3\n", day, m / 60 % 24, m % 60);
             t += b;
           }
           for (int m = 9 * 60; m < 10 * 60; m += 3) t += std::string(day) + "," + Minute(m - 9 * 60).substr(11) + ",1,2,1,2,3\n";
         }
         return t;
       }(),
       nullptr, [](BarReadOptions& o) {
         std::string error;
         fmlhost::TradingSessions::Parse("21:00-02:30,09:00-10:15", &o.NightSessions, &error);
         o.NightDated = true;
       }},
      {"more footer lines than are taken", kHead + Rows(100) + "note\nnote\nnote\nnote\nnote\nnote\nnote\nnote\nnote\n",
       "b.csv:102: expected 7 fields as in the header, found 1"},
  };
  CheckAll(cases, std::size(cases));
}

// Only the serial message carries the --columns hint when no time was read
// before: the hint must not appear for a bad time after good ones.
TEST_F(Pieces, TheColumnsHintOnlyBeforeAnyTime) {
  BarReadOptions o;
  o.Columns = fmlhost::SplitColumnNames("date,time,open,high,low,close,volume");
  o.PieceBytes = 1;
  const Reading r = Read(Rows(200, 0, [](int i, std::string line) { return i == 130 ? "x,y,1,2,1,2,3\n" : line; }), o);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error.find("with --columns"), std::string::npos) << r.Error;
}

// The hour the clocks repeat when they go back, met at piece boundaries: a
// piece starting in its second pass reads it as the first when it starts from
// no previous bar, and must be read again from the true one.
TEST_F(Pieces, TheRepeatedHourAcrossBoundaries) {
  Use("EST5EDT");
  const std::string h = "date,time,open,high,low,close\n";
  std::string night;  // 2024-11-03 00:00 to 03:00, 01:00-01:59 twice, every 10 minutes
  for (int pass = 0; pass < 2; ++pass)
    for (int m = pass ? 60 : 0; m < (pass ? 120 : 120); m += 10) {
      char b[64];
      std::snprintf(b, sizeof b, "2024-11-03,%02d:%02d,1,2,1,2\n", m / 60, m % 60);
      night += b;
    }
  night += "2024-11-03,02:00,1,2,1,2\n2024-11-03,02:30,1,2,1,2\n";
  const Case cases[] = {
      {"the repeated hour", h + night},
      {"a second pass that goes back", h + night + "2024-11-03,01:40,1,2,1,2\n", "b.csv:"},
      {"--to inside the second pass", h + night, nullptr, [](BarReadOptions& o) { o.To = "2024-11-03 01:30"; }},
      {"the gap in spring", h + "2024-03-10,01:30,1,2,1,2\n2024-03-10,01:50,1,2,1,2\n2024-03-10,02:30,1,2,1,2\n",
       "b.csv:"},
  };
#if defined(_WIN32)
  // The Windows C runtime's rules for this zone may differ from the zone
  // database's: the pieces must still read as one pass does.
  for (const Case& c : cases) {
    BarReadOptions o;
    c.options(o);
    const Reading one = Read(c.text, o);
    for (std::size_t bytes : {std::size_t{1}, std::size_t{40}}) {
      o.PieceBytes = bytes;
      o.Threads = 8;
      ExpectSame(one, Read(c.text, o));
    }
  }
#else
  const Reading one = Read(h + night, {});
  ASSERT_TRUE(one.Ok) << one.Error;
  EXPECT_EQ(one.File.Counts.RepeatedHourLater, 6);
  Case checked[std::size(cases)] = {cases[0], cases[1], cases[2], cases[3]};
  checked[1].error = "b.csv:22: time 2024-11-03 01:40:00 goes back before the previous bar's 2024-11-03 02:30:00";
  checked[3].error = "b.csv:4: time 2024-03-10 02:30:00 does not exist";
  CheckAll(checked, std::size(checked));
#endif
}

}  // namespace
