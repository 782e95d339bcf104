#include "contract_rolls.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <utility>

#include "utf8_path.h"

namespace fmlhost {
namespace {

// A price's room for float noise: a bar's prices are floats, so shifted
// ones differ from the real ones by their amount to about 1e-7 of the price.
double Slack(double price) { return 1e-5 * std::max(1.0, std::fabs(price)); }

bool ShiftedBar(const fmlabi::BarRecord& b, const BarContract& c) {
  const double d = static_cast<double>(b.Open) - c.RealOpen;
  const double slack = Slack(b.High);
  return std::fabs(static_cast<double>(b.High) - c.RealHigh - d) <= slack &&
         std::fabs(static_cast<double>(b.Low) - c.RealLow - d) <= slack &&
         std::fabs(static_cast<double>(b.Close) - c.RealClose - d) <= slack;
}

// rolls.csv as `fmlhost bars --contracts` writes it: plain fields (codes,
// dates and numbers, never quoted), so a split at commas reads it.
bool ReadRolls(const std::string& path, std::map<std::pair<std::string, std::string>, double>* from,
               std::string* error) {
  std::ifstream in(FsPath(path), std::ios::binary);
  std::string line;
  auto fields = [](const std::string& l) {
    std::vector<std::string> f;
    std::stringstream ss(l);
    for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
    if (!f.empty() && !f.back().empty() && f.back().back() == '\r') f.back().pop_back();
    return f;
  };
  if (!std::getline(in, line)) {
    *error = path + ": empty (expected rolls as fmlhost bars --contracts writes them)";
    return false;
  }
  const std::vector<std::string> head = fields(line);
  auto col = [&](const char* name) {
    return static_cast<int>(std::find(head.begin(), head.end(), name) - head.begin());
  };
  const int f = col("from"), t = col("to"), p = col("from_price");
  const int n = static_cast<int>(head.size());
  if (f == n || t == n || p == n) {
    *error = path + ":1: expected the columns from, to and from_price";
    return false;
  }
  for (long number = 2; std::getline(in, line); ++number) {
    const std::vector<std::string> row = fields(line);
    if (row.empty() || (row.size() == 1 && row[0].empty())) continue;
    double price;
    std::size_t used = 0;
    try {
      price = row.size() > static_cast<std::size_t>(p) ? std::stod(row[static_cast<std::size_t>(p)], &used) : 0;
    } catch (const std::exception&) {
      used = 0;
    }
    if (row.size() < head.size() || used == 0) {
      *error = path + ":" + std::to_string(number) + ": not a roll (from, to and a from_price)";
      return false;
    }
    (*from)[{row[static_cast<std::size_t>(f)], row[static_cast<std::size_t>(t)]}] = price;
  }
  return true;
}

}  // namespace

bool MakeContractSeries(const BarFile& file, const std::string& path, ContractSeries* out, std::string* error) {
  *out = ContractSeries{};
  if (file.Contracts.empty()) return true;
  const std::size_t n = file.Bars.size();
  out->Of.resize(n);
  out->Real.resize(n);
  out->Move.resize(n);
  out->RollFrom.assign(n, std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < n; ++i) {
    const BarContract& c = file.Contracts[i];
    auto it = std::find(out->Codes.begin(), out->Codes.end(), c.Code);
    if (it == out->Codes.end()) it = out->Codes.insert(out->Codes.end(), c.Code);
    out->Of[i] = static_cast<int>(it - out->Codes.begin());
    fmlabi::BarRecord r = file.Bars[i];
    r.Open = c.RealOpen, r.High = c.RealHigh, r.Low = c.RealLow, r.Close = c.RealClose;
    out->Real[i] = r;
    if (!ShiftedBar(file.Bars[i], c)) out->Ratio = true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const fmlabi::BarRecord& b = file.Bars[i];
    const BarContract& c = file.Contracts[i];
    out->Move[i] = !out->Ratio ? static_cast<double>(b.Open) - c.RealOpen
                   : c.RealOpen != 0 ? static_cast<double>(b.Open) / c.RealOpen
                                     : 1.0;
  }

  std::map<std::pair<std::string, std::string>, double> from;
  const std::string rolls = PathUtf8(FsPath(path).parent_path() / "rolls.csv");
  std::error_code ec;
  if (std::filesystem::is_regular_file(FsPath(rolls), ec)) {
    if (!ReadRolls(rolls, &from, error)) return false;
    out->RollsPath = rolls;
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (!out->RollsAt(i)) continue;
    const auto it = from.find({file.Contracts[i - 1].Code, file.Contracts[i].Code});
    if (it != from.end()) {
      out->RollFrom[i] = it->second;
    } else {
      out->RollFrom[i] = out->Real[i - 1].Close;
      ++out->RollsFromCloses;
    }
  }
  return true;
}

}  // namespace fmlhost
