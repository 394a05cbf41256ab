/*
 * Fills a table of edit distances for each candidate and keeps the lowest one that fits a budget
 * growing with the typed word's length, or returns an empty string.
 */
#include "tools/limiter/nearest_word.h"

#include <algorithm>

namespace limiter_tool {
namespace {

// A slip: a third of the word, and at least two edits for short words.
constexpr size_t MinimumAllowedEdits = 2;
constexpr size_t CharactersPerAllowedEdit = 3;

// Optimal string alignment distance.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two swapped neighbours count as one edit instead of two substitutions, so "rendre"
            // is at distance 1 from "render".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

std::string NearestWord(const std::string& typed, const std::vector<std::string>& candidates) {
    // Eight characters allow 2 edits, nine allow 3.
    const size_t allowed = std::max(MinimumAllowedEdits, typed.size() / CharactersPerAllowedEdit);
    std::string best;
    // Starting one past the budget lets the strict comparison accept a distance equal to it; on a
    // tie the earlier candidate stays.
    size_t bestDistance = allowed + 1;
    for (const std::string& c : candidates) {
        const size_t distance = EditDistance(typed, c);
        if (distance < bestDistance) {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace limiter_tool
