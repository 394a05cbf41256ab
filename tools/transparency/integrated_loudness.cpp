/*
 * Feeds the whole signal to a one-channel libebur128 meter in a single call, then reads the
 * integrated loudness before the meter is destroyed; a failed start throws.
 */
#include "tools/transparency/integrated_loudness.h"

#include <ebur128.h>

#include <stdexcept>

namespace transparency {

double IntegratedLufs(const std::vector<double>& samples, int sampleRate) {
    ebur128_state* st = ebur128_init(1, static_cast<unsigned long>(sampleRate), EBUR128_MODE_I);
    if (st == nullptr) throw std::runtime_error("libebur128: cannot start a loudness meter");
    ebur128_add_frames_double(st, samples.data(), samples.size());
    double lufs = 0.0;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

} // namespace transparency
