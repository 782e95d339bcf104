// equity.csv: a row a traded bar, the position, the closed and the open
// profit, their sum (pnl) and the equity (capital + pnl), money in cents.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "local_time.h"
#include "money.h"
#include "plugin_abi.h"
#include "sim_host.h"

namespace fmlhost {

class OutputFolder;

std::string EquityCsv(const std::vector<fmlabi::BarRecord>& bars, std::size_t firstBar,
                      const std::vector<EquityPoint>& equity, Cents capital, LocalClock& clock);
// The same text in pieces of about a megabyte, each handed to `write` (false
// stops), so that a run never holds it whole.
bool WriteEquityCsv(const std::vector<fmlabi::BarRecord>& bars, std::size_t firstBar,
                    const std::vector<EquityPoint>& equity, Cents capital, LocalClock& clock,
                    const std::function<bool(std::string_view)>& write);
// Writes it as equity.csv into the open `outputs`, a piece at a time.
bool AddEquityCsv(OutputFolder& outputs, const std::vector<fmlabi::BarRecord>& bars, std::size_t firstBar,
                  const std::vector<EquityPoint>& equity, Cents capital, LocalClock& clock, std::string* error,
                  std::string_view prefix = {});

}  // namespace fmlhost
