// Golden files: a committed expected output, compared line by line, and one
// switch to rewrite every golden from the current build after an intended
// change: DUALMA_UPDATE_GOLDEN=1.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace hosttest {

// True when DUALMA_UPDATE_GOLDEN=1 asks the goldens to be rewritten.
bool UpdatingGoldens();

// The file's bytes; false when it cannot be read. Under wine a Unix path is
// tried through the drive that maps "/" as well.
bool ReadGolden(const std::string& path, std::string* text);
bool WriteGolden(const std::string& path, const std::string& text);

// Success when `actual` has the same lines as the golden file `path`;
// otherwise names the first differing line of the file and shows both.
::testing::AssertionResult MatchesGolden(const std::string& actual, const std::string& path);

}  // namespace hosttest
