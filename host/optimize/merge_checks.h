// What `fmlhost merge` checks of a shard's file beyond its inputs: that it
// is whole, that each row is a combination of the sweep's space with figures
// a run can produce, and that the shard holds exactly the combinations its
// index gives it (recomputed from the space, the constraints and the seed).
// A shard edited by hand or cut short is refused with the file and the row,
// instead of ranking a combination the sweep never ran.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sweep.h"

namespace fmlhost::optimize {

// The file ends as WriteShard ends it (the closing brace and a newline): a
// file cut by as little as its last byte, which still parses, is not whole.
bool ShardTextWhole(const std::string& text);

// One row of shard.json as written: its id a whole number below the space's
// size, its status known, a figures array per bar file when it is ok (none
// otherwise), each array with whole cents and counts where they are whole,
// the profit of each of the file's periods, and figures that agree with
// each other (net = gross profit - gross loss, wins and losses within the
// trades, the ratios those of the counts). `why` says what is wrong.
bool CheckShardRow(const nlohmann::ordered_json& row, const SweepInputs& in, std::string* why);

// The shard's rows are exactly shard `index` of `count`'s share: every
// combination its grid or random share holds, or that its genetic islands
// ask for when replayed on its own results, once; none of another shard's
// and none the constraints exclude. Problems go to `problems`, each naming
// `file` and the row.
void CheckShardCombinations(const ShardResult& shard, const std::string& file, std::vector<std::string>* problems);

}  // namespace fmlhost::optimize
