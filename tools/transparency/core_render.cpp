#include "tools/transparency/core_render.h"

#include "analysis/test_signals.h"

namespace transparency {

std::vector<double> RenderCore(const std::vector<double>& input, int sampleRate, limiter_core::GainLaw law) {
    limiter_core::Limiter limiter;
    limiter.setThresholdDb(analysis::CeilingDb);
    limiter.setReleaseMs(analysis::ReleaseMs);
    limiter.setLookaheadMs(LookaheadMs);
    limiter.setBrickwall(true);
    limiter.setGainLaw(law);
    limiter.prepare(sampleRate, limiter_core::Reservation{});
    std::vector<double> padded = input;
    padded.resize(input.size() + static_cast<size_t>(limiter.latencySamples()), 0.0);
    std::vector<double> out(padded.size());
    constexpr size_t Chunk = 512; // a host's buffer
    for (size_t at = 0; at < padded.size(); at += Chunk) {
        const size_t n = padded.size() - at < Chunk ? padded.size() - at : Chunk;
        const double* in[] = {padded.data() + at};
        double* o[] = {out.data() + at};
        limiter.process(in, o, static_cast<int32_t>(n));
    }
    return out;
}

} // namespace transparency
