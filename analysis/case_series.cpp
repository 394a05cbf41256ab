/*
 * Lays many cases end to end in one signal, with silence between them, and records where each
 * begins.
 */
#include "analysis/case_series.h"

#include <stdexcept>

namespace analysis {

CaseSeries JoinCases(const std::vector<std::vector<double>>& cases, const std::vector<size_t>& offsets,
                     size_t gapSamples) {
    if (cases.size() != offsets.size()) throw std::invalid_argument("JoinCases: one offset per case");
    CaseSeries s;
    size_t at = 0;
    for (size_t k = 0; k < cases.size(); ++k) {
        // Rounds up to the grid: with at = 0 and gapSamples = 100, grid is 192, and an offset of
        // 100 then starts the case at 196.
        const size_t grid = (at + gapSamples + SeriesGridSamples - 1) / SeriesGridSamples * SeriesGridSamples;
        const size_t start = grid + offsets[k] % SeriesGridSamples;
        s.signal.resize(start, 0.0);
        s.starts.push_back(start);
        s.signal.insert(s.signal.end(), cases[k].begin(), cases[k].end());
        at = s.signal.size();
    }
    s.signal.resize(at + gapSamples, 0.0);
    return s;
}

} // namespace analysis
