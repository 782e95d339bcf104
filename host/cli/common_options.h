// Option groups that several commands share, bound to the libraries' plain
// settings structs.
#pragma once

#include "bar_options.h"
#include "market_options.h"

#include <string>

namespace CLI {
class App;
class Validator;
}

namespace fmlhost {

// The market: symbol, tick, money, fills, limits, time zone, other symbols.
void AddMarketOptions(CLI::App* app, MarketOptions* options);
// A number of seconds for a limit: finite, above 0, or 0 too when 0 means
// no limit.
CLI::Validator SecondsLimit(bool zeroIsNoLimit);
// --colors cn|intl: which way the pages written colour up and down.
void AddColoursOption(CLI::App* app, std::string* colours);
// How the bar file is read and which of its bars are stepped.
void AddBarReadOptions(CLI::App* app, BarReadFlags* flags);

}  // namespace fmlhost
