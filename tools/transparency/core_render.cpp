/*
 * Runs a signal through the limiter in 512-frame pieces, as a plugin host would, with silence
 * added at the end to flush the delay. The single-channel call wraps its input as one channel and
 * shares the same path.
 */
#include "tools/transparency/core_render.h"

#include "analysis/test_signals.h"

namespace transparency {

// Channels must share one length, since input[0] sets it for the rest.
std::vector<std::vector<double>> RenderCoreChannels(const std::vector<std::vector<double>>& input, int sampleRate,
                                                    limiter_core::GainLaw law) {
    limiter_core::Limiter limiter;
    limiter.setThresholdDb(analysis::CeilingDb);
    limiter.setReleaseMs(analysis::ReleaseMs);
    limiter.setLookaheadMs(LookaheadMs);
    limiter.setBrickwall(true);
    limiter.setGainLaw(law);
    limiter_core::Reservation reservation;
    reservation.channels = static_cast<int32_t>(input.size());
    limiter.prepare(sampleRate, reservation);
    const size_t length = input.empty() ? 0 : input[0].size();
    // The latency is asked for after prepare, once rate and lookahead are fixed. With 1000 input
    // frames and a latency of 400, 1400 frames are rendered.
    const size_t padded = length + static_cast<size_t>(limiter.latencySamples());
    std::vector<std::vector<double>> in(input), out(input.size(), std::vector<double>(padded));
    for (std::vector<double>& c : in) c.resize(padded, 0.0);
    constexpr size_t Chunk = 512; // a host's buffer
    std::vector<const double*> inAt(in.size());
    std::vector<double*> outAt(in.size());
    for (size_t at = 0; at < padded; at += Chunk) {
        // The last piece may be short: 1400 frames go as 512, 512 and 376.
        const size_t n = padded - at < Chunk ? padded - at : Chunk;
        for (size_t c = 0; c < in.size(); ++c) {
            inAt[c] = in[c].data() + at;
            outAt[c] = out[c].data() + at;
        }
        limiter.process(inAt.data(), outAt.data(), static_cast<int32_t>(n));
    }
    return out;
}

std::vector<double> RenderCore(const std::vector<double>& input, int sampleRate, limiter_core::GainLaw law) {
    return RenderCoreChannels({input}, sampleRate, law)[0];
}

} // namespace transparency
