// Mono float WAV files for the comparison: what the peers read and write.
#pragma once

#include <string>
#include <vector>

namespace transparency {

// Writes 32-bit float samples; throws std::runtime_error naming the file.
void WriteWav(const std::string& path, const std::vector<double>& samples, int sampleRate);
// Reads the first channel; throws std::runtime_error naming the file.
std::vector<double> ReadWav(const std::string& path, int* sampleRate = nullptr);

} // namespace transparency
