// Many cases of one test in one file: each case starts a chosen number of
// samples past a block boundary, with silence between cases long enough for
// any limiter to let go. One render then covers every phase and alignment
// a test varies, instead of one short file (and one process) per case.
#pragma once

#include <cstddef>
#include <vector>

namespace analysis {

// The grid the cases are placed on: the core's default block (2 ms) at
// 48 kHz, and a multiple of the shorter blocks of other rates and settings.
inline constexpr size_t SeriesGridSamples = 96;

// A case's phase (radians, of its tone at its start) and where it starts
// past a block boundary (samples).
struct CaseVariant {
    double phase;
    size_t offset;
};

struct CaseSeries {
    std::vector<double> signal;
    // Where each case's sample 0 lies in the signal.
    std::vector<size_t> starts;
};

// The cases in order, each after at least gapSamples of silence, its
// start offsets[k] samples past a multiple of SeriesGridSamples; silence of
// gapSamples after the last.
CaseSeries JoinCases(const std::vector<std::vector<double>>& cases, const std::vector<size_t>& offsets,
                     size_t gapSamples);

} // namespace analysis
