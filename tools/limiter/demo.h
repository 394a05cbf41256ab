// `limiter demo`: program material made on the spot, rendered with the
// effect's defaults, left in a folder with the plot, summarised.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/limiter/options.h"

namespace limiter_tool {

// Interleaved stereo at DemoSampleRate, full scale 1.0. The drum hits peak
// several dB above full scale (the file is 32-bit float), the way a hot
// floating-point mix bus does, so the limiter has real work.
inline constexpr int DemoSampleRate = 48000;
inline constexpr int DemoChannels = 2;
std::vector<double> GenerateDemoMaterial();

void RunDemo(const DemoOptions& options, std::FILE* out);

} // namespace limiter_tool
