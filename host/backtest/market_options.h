// The options that describe the market and the account, shared by every
// command that replays bars (run, optimize) so that they mean the same.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "run_options.h"
#include "sim_host.h"

namespace fmlhost {

struct MarketOptions {
  HostConfig Host;
  std::string TimeZone;             // empty: the process's zone as it is
  std::vector<std::string> Extras;  // SYMBOL=FILE
  std::string Symbols;              // --symbols FILE; empty: none
  std::string Products;             // --products FILE; empty: none
  std::string Fill = "net";         // net | hedged; Host.Hedged follows it in Finish
  std::string FillPrice = "bar";    // bar | sent; Host.Fill follows it in Finish
  std::string Sessions;             // trading sessions (TradingSessions' text); empty: none
  std::string OutsideSessionsRule = "keep";  // keep | drop | refuse
  std::string Period;               // --period: bars resampled on reading (ParsePeriod's text); empty: as read
  std::string MarginSideRule = "both";       // both | larger; Host.MarginSides follows it in Finish
  bool NoLimitLock = false;                  // Host.LimitLock follows it in Finish
  OutsideSessions Outside() const {
    return OutsideSessionsRule == "drop"     ? OutsideSessions::Drop
           : OutsideSessionsRule == "refuse" ? OutsideSessions::Refuse
                                             : OutsideSessions::Keep;
  }
  // ---- Fees and products (market_fees.cpp), as given: exact decimal texts,
  // empty when not given.
  std::string Commission, CommissionPct;  // every rate alike
  std::string CommissionOpen, CommissionClose, CommissionCloseToday;           // money per lot
  std::string CommissionOpenPct, CommissionClosePct, CommissionCloseTodayPct;  // per cent of the traded value
  std::string CloseOrderText;  // --close-order; empty: the product's, else yesterday-first
  std::string Product;         // --product NAME: its market from Products' table, or the shipped one
  std::set<std::string> Given;  // the market options the command line gave, by long name
  // Set by the command line's options: without --tick (and --product) each
  // bar file's tick is read from its prices, and its digits without
  // --digits; Finish decides. Options made in code keep Host's tick.
  bool TickFromDataUnlessGiven = false;
  bool TickFromData = false, DigitsFromData = false;
  // Call after parsing: derives what the text options decide, the product's
  // market for what the command line left out and the fees. False with
  // `error` naming the option when they make no market.
  bool Finish(std::string* error) {
    Host.Hedged = Fill == "hedged";
    Host.Fill = FillPrice == "sent" ? fmlhost::FillPrice::Sent : fmlhost::FillPrice::Bar;
    Host.MarginSides = MarginSideRule == "larger" ? MarginSide::Larger : MarginSide::Both;
    Host.LimitLock = !NoLimitLock;
    TickFromData = TickFromDataUnlessGiven && !Given.count("--tick") && Product.empty();
    DigitsFromData = TickFromDataUnlessGiven && !Given.count("--digits") && Product.empty();
    return FinishFees(error);
  }
  bool FinishFees(std::string* error);
  // The options again as command-line arguments (every one, values exact),
  // for a command that reproduces a run.
  std::vector<std::string> Arguments() const;
};

// The market's settings as JSON, appended to `j`: summary.json's settings
// (users and its goldens read these keys in this order) and the optimiser's
// worker setup. The limits and the margin are not among them: summary.json
// has them last, by MarginSettingsToJson.
void MarketSettingsToJson(const HostConfig& host, const std::string& timeZone, nlohmann::ordered_json* j);
// The margin and limit settings, appended to `j`: summary.json's last keys
// (after every older one) and the worker setup's.
void MarginSettingsToJson(const HostConfig& host, nlohmann::ordered_json* j);
// Reads back what MarketSettingsToJson wrote; throws nlohmann::json::exception
// on a missing key or a value of the wrong type.
void MarketSettingsFromJson(const nlohmann::json& j, HostConfig* host, std::string* timeZone);
// The same for MarginSettingsToJson.
void MarginSettingsFromJson(const nlohmann::json& j, HostConfig* host);

}  // namespace fmlhost
