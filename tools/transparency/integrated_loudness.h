// The comparison's loudness figure: EBU R128 integrated loudness of a mono
// stream (libebur128), as every table reads it.
#pragma once

#include <vector>

namespace transparency {

double IntegratedLufs(const std::vector<double>& samples, int sampleRate);

} // namespace transparency
