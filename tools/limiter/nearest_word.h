// "Did you mean": the known word nearest to a mistyped one, so a user who
// types `limiter rendr` or `--threshhold` learns the right spelling.
#pragma once

#include <string>
#include <vector>

namespace limiter_tool {

// The candidate closest to `typed` by edit distance (insertions,
// deletions, substitutions, and swaps of neighbours), if it is close
// enough to be a slip of the fingers; empty otherwise.
std::string NearestWord(const std::string& typed, const std::vector<std::string>& candidates);

} // namespace limiter_tool
