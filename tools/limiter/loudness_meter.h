// Integrated loudness of a stream as ITU-R BS.1770 defines it: K-weighted
// mean square over 400 ms blocks that start every 100 ms, gated at
// -70 LUFS and then 10 LU under the mean of the blocks that passed. The
// channel weights and the block framing are libebur128's defaults, so the
// figure is the one libebur128 reports for the same stream (to rounding);
// this meter orders each filter step so that only its last operation waits
// for the step before, and runs channels side by side, which makes it
// several times faster.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/limiter/k_weighting_lanes.h"

namespace limiter_tool {

class LoudnessMeter {
public:
    LoudnessMeter(int channels, int sampleRate);

    // The next frames of the stream, channels interleaved, full scale 1.0.
    void Add(const double* interleaved, int64_t frames);
    // Where a call of AddSideBySide ends a piece of each meter's stream. A
    // meter sums the squares of a piece apart and adds the sum to its step
    // at the piece's end (every Add is one piece, or more where it crosses
    // a step), so that a meter fed side by side in the pieces it would have
    // been fed alone ends with the same bits.
    struct PiecesEnd {
        bool first, second;
    };
    // Two meters of one channel, or of two, at the same frame of their
    // streams (the input and the output of a render, say), fed side by
    // side: their filters run in the lanes of one register at about the
    // cost of one meter. Other meters are fed one after the other.
    static void AddSideBySide(LoudnessMeter& first, const double* firstFrames, LoudnessMeter& second,
                              const double* secondFrames, int64_t frames, PiecesEnd ends = {true, true});
    // Whether meters of so many channels share AddSideBySide's register.
    static bool SideBySide(int channels);
    // LUFS; -inf while no block passes the gates.
    double IntegratedLufs() const;

private:
    // The K-weighting (a high shelf, then a high pass) of one channel as
    // one fourth-order section, direct form II.
    struct ChannelState {
        std::array<double, 4> delay{}; // v[n-1] .. v[n-4]
        double squares = 0.0;          // of the filtered samples in the current step
        double open = 0.0;             // of those in the current piece, not yet in squares
    };
    void Filter(const double* interleaved, int64_t frames);
    // The filters of as many channels as Values has lanes, side by side
    // (k_weighting_lanes.h), their samples where x says.
    template <class Values, class Frames>
    void FilterLanes(Frames x, ChannelState* const* states, int64_t frames) const;
    void EndPiece(); // the open sums into the step's
    void CloseStep();
    void FlushSubnormals();

    int channels_;
    KWeighting k_;
    std::vector<double> weights_;
    std::vector<ChannelState> state_;
    int64_t stepFrames_;  // 100 ms
    int64_t blockFrames_; // 400 ms
    int64_t filled_ = 0;  // frames in the current step
    std::array<double, 4> steps_{}; // weighted energy of the last four steps
    int64_t stepsDone_ = 0;
    std::vector<double> blocks_; // mean square of each block over the absolute gate
};

} // namespace limiter_tool
