// Sample peak, true peak (ITU-R BS.1770 oversampled peak) and integrated
// loudness of a stream, by the project's own meters.
#pragma once

namespace limiter_tool {

struct Levels {
    double samplePeakDbfs = 0.0;
    double truePeakDbfs = 0.0;
    double loudnessLufs = 0.0;
};

} // namespace limiter_tool
