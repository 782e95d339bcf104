// daily.csv: a row a trading day of the traded bars, money in cents.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "local_time.h"
#include "money.h"
#include "plugin_abi.h"
#include "sim_host.h"

namespace fmlhost {

// `equity` holds a point per traded bar from bar `firstBar` on; `dates` is
// every bar's trading day (y*10000+m*100+d) by the bars' index. A trade's
// commission counts on the day it closed (where closed profit counts it),
// its lots on the day of each of its two fills.
//
// Marked to the settlement, as a broker's daily statement is kept: the
// day's end equity with the open positions valued at the day's settlement
// (`settlements`, by the day's last bar; a day without one at its last
// close), and the day's settlement profit, that equity less the day
// before's (the first day's less the capital): trades closed against the
// previous settlement, open positions marked at today's. `margin` is the
// margin in use at the day's end, marked at the settlement.
std::string DailyCsv(const std::vector<fmlabi::BarRecord>& bars, std::size_t firstBar,
                     const std::vector<EquityPoint>& equity, const std::vector<Trade>& trades,
                     const std::vector<int>& dates, Cents capital, LocalClock& clock,
                     const std::vector<SettlementPoint>& settlements = {});

}  // namespace fmlhost
