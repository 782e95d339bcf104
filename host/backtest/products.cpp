#include "products.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <iterator>

#include "bar_text.h"
#include "csv_fields.h"
#include "message_text.h"

namespace fmlhost::embedded {
extern const unsigned char kProductTable[];
extern const std::size_t kProductTableSize;
}  // namespace fmlhost::embedded

namespace fmlhost {
namespace {

constexpr std::size_t kColumns = std::size(kProductColumns);
enum Column {
  kProduct, kName, kExchange, kTick, kDigits, kMultiplier, kSessions, kOpenPerLot, kOpenPct, kClosePerLot,
  kClosePct, kCloseTodayPerLot, kCloseTodayPct, kCloseOrder, kMarginPct, kLimitPct
};
static_assert(kLimitPct + 1 == kColumns);

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

// One row's fields by column, and where to say what is wrong.
class Row {
 public:
  Row(const std::vector<CsvField>& fields, const std::size_t* pos, std::string* error)
      : fields_(fields), pos_(pos), error_(error) {}

  std::string_view Text(Column c) const { return fields_[pos_[c]].Text; }

  bool Fail(Column c, const std::string& what) const {
    *error_ = std::string(kProductColumns[c]) + " " + QuoteForMessage(Text(c)) + " " + what;
    return false;
  }

  bool Decimal(Column c, ExactDecimal* d) const {
    std::string why;
    return ParseExactDecimal(Text(c), d, &why) || Fail(c, why);
  }

  // A per cent from 0 (or above 0) to 100.
  bool Percent(Column c, bool aboveZero, ExactDecimal* d) const {
    if (!Decimal(c, d)) return false;
    if (aboveZero && d->Units == 0) return Fail(c, "must be above 0");
    if (d->Units > 100 * PowerOfTen(d->Places)) return Fail(c, "must be at most 100 (per cent)");
    return true;
  }

 private:
  const std::vector<CsvField>& fields_;
  const std::size_t* pos_;
  std::string* error_;
};

bool ReadProduct(const Row& row, Product* p, std::string* error) {
  const std::string_view code = row.Text(kProduct);
  if (code.empty() || !std::all_of(code.begin(), code.end(), IsLetter))
    return row.Fail(kProduct, "must be letters, as a contract's symbol begins (rb for rb2505)");
  p->Code = code;
  p->Name = row.Text(kName);
  p->Exchange = row.Text(kExchange);

  if (!row.Decimal(kTick, &p->Tick)) return false;
  if (p->Tick.Units == 0) return row.Fail(kTick, "must be above 0");
  const std::string_view digits = row.Text(kDigits);
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), p->Digits);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || p->Digits < 0 || p->Digits > 10)
    return row.Fail(kDigits, "is not a whole number from 0 to 10");
  if (p->Tick.Places > p->Digits)
    return row.Fail(kDigits, "is fewer than the tick's " + std::to_string(p->Tick.Places) + " decimal places (tick " +
                                 FormatExactDecimal(p->Tick) + ")");
  if (!row.Decimal(kMultiplier, &p->Multiplier)) return false;
  if (p->Multiplier.Units == 0) return row.Fail(kMultiplier, "must be above 0");

  std::string why;
  if (!TradingSessions::Parse(row.Text(kSessions), &p->Sessions, &why)) return row.Fail(kSessions, "is refused: " + why);

  FeeRate* rates[] = {&p->Fees.Open, &p->Fees.Close, &p->Fees.CloseToday};
  for (int k = 0; k < 3; ++k) {
    if (!row.Decimal(static_cast<Column>(kOpenPerLot + 2 * k), &rates[k]->PerLot)) return false;
    if (!row.Decimal(static_cast<Column>(kOpenPct + 2 * k), &rates[k]->Percent)) return false;
  }
  FeeSchedule schedule;
  if (!FeeSchedule::Make(p->Fees, p->Tick, p->Multiplier, &schedule, &why)) {
    *error = "fees refused: " + why;
    return false;
  }
  if (!ParseCloseOrder(row.Text(kCloseOrder), &p->Close, &why)) {
    *error = why;
    return false;
  }
  return row.Percent(kMarginPct, true, &p->MarginPct) && row.Percent(kLimitPct, true, &p->LimitPct);
}

}  // namespace

bool ParseProductTable(const std::string& name, std::string_view text, ProductTable* out, std::string* error) {
  *out = ProductTable();
  out->Source = name;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The comments that open the table say what its figures are (their date,
  // that they are examples): kept as written for the listing.
  for (std::string_view rest = text; !rest.empty() && rest[0] == '#';) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out->Notes.emplace_back(line);
  }
  CsvReader reader(text, ',');
  std::vector<CsvField> fields;
  std::size_t pos[kColumns];
  bool header = false;
  auto fail = [&](long line, const std::string& what) {
    *error = name + ":" + std::to_string(line) + ": " + what;
    return false;
  };
  for (;;) {
    const CsvReader::Status status = reader.Next(SIZE_MAX, &fields);
    if (status == CsvReader::Status::kEnd) break;
    if (status == CsvReader::Status::kUnterminatedQuote) return fail(reader.FaultLine(), "a quote is not closed");
    if (status == CsvReader::Status::kTextAfterQuote)
      return fail(reader.FaultLine(), "text after a closing quote (a quoted field ends at its quote)");
    const long line = reader.Line();
    if (fields.size() == 1 && fields[0].Text.empty() && !fields[0].Quoted) continue;  // a blank line
    if (!fields[0].Quoted && !fields[0].Text.empty() && fields[0].Text[0] == '#') {
      continue;
    }

    if (!header) {
      std::fill(std::begin(pos), std::end(pos), SIZE_MAX);
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto known = std::find_if(std::begin(kProductColumns), std::end(kProductColumns),
                                        [&](const char* c) { return fields[i].Text == c; });
        if (known == std::end(kProductColumns)) {
          std::string all;
          for (const char* c : kProductColumns) all += (all.empty() ? "" : ", ") + std::string(c);
          return fail(line, "unknown column " + QuoteForMessage(fields[i].Text) + " (the columns are " + all + ")");
        }
        const std::size_t c = static_cast<std::size_t>(known - std::begin(kProductColumns));
        if (pos[c] != SIZE_MAX) return fail(line, "column '" + std::string(*known) + "' named twice");
        pos[c] = i;
      }
      for (std::size_t c = 0; c < kColumns; ++c)
        if (pos[c] == SIZE_MAX) return fail(line, "no column '" + std::string(kProductColumns[c]) + "'");
      header = true;
      continue;
    }

    if (fields.size() != kColumns)
      return fail(line, std::to_string(fields.size()) + " fields, the header names " + std::to_string(kColumns) +
                            " columns (a field holding commas, such as the sessions, needs double quotes)");
    Product p;
    std::string why;
    if (!ReadProduct(Row(fields, pos, &why), &p, &why)) return fail(line, why);
    for (const Product& q : out->Products)
      if (SameLetters(q.Code, p.Code))
        return fail(line, "product " + QuoteForMessage(p.Code) + " again (first on line " + std::to_string(q.Line) +
                              "; codes are told apart regardless of case)");
    p.Line = line;
    out->Products.push_back(std::move(p));
  }
  if (!header) {
    *error = name + ": no header line naming the columns";
    return false;
  }
  if (out->Products.empty()) {
    *error = name + ": no products";
    return false;
  }
  return true;
}

bool ReadProductTable(const std::string& path, ProductTable* out, std::string* error) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  return ParseProductTable(path, bytes, out, error);
}

bool ReadChosenProductTable(const std::string& path, ProductTable* out, std::string* error) {
  if (!path.empty()) return ReadProductTable(path, out, error);
  const std::string_view text(reinterpret_cast<const char*>(embedded::kProductTable), embedded::kProductTableSize);
  return ParseProductTable("data/products.csv", text, out, error);
}

const Product* FindProduct(const ProductTable& table, std::string_view symbol) {
  std::size_t n = 0;
  while (n < symbol.size() && IsLetter(symbol[n])) ++n;
  const std::string_view code = symbol.substr(0, n);
  for (const Product& p : table.Products)
    if (SameLetters(p.Code, code)) return &p;
  return nullptr;
}

bool LookUpProduct(const ProductTable& table, std::string_view symbol, const Product** out, std::string* error) {
  *out = FindProduct(table, symbol);
  if (*out) return true;
  std::vector<std::string> codes;
  for (const Product& p : table.Products) codes.push_back(p.Code);
  std::sort(codes.begin(), codes.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
  });
  std::string known;
  for (const std::string& c : codes) known += (known.empty() ? "" : ", ") + c;
  *error = "unknown product " + QuoteForMessage(symbol) + " (" + table.Source + " has " + known + ")";
  return false;
}

}  // namespace fmlhost
