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
    // Two one-channel meters at the same frame of their streams (the input
    // and the output of a mono render, say), fed side by side: their
    // filters run in two lanes at about the cost of one, and each ends
    // exactly as if fed alone.
    static void AddSideBySide(LoudnessMeter& first, const double* firstFrames, LoudnessMeter& second,
                              const double* secondFrames, int64_t frames);
    // LUFS; -inf while no block passes the gates.
    double IntegratedLufs() const;

private:
    // The K-weighting (a high shelf, then a high pass) of one channel as
    // one fourth-order section, direct form II.
    struct ChannelState {
        std::array<double, 4> delay{}; // v[n-1] .. v[n-4]
        double squares = 0.0;          // of the filtered samples in the current step
    };
    void Filter(const double* interleaved, int64_t frames);
    // The filters of one or two channels side by side (k_weighting_lanes.h),
    // their samples where x says.
    template <class Frames>
    void FilterLanes(Frames x, ChannelState* const* states, int64_t frames) const;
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
