/*
 * Moves a whole signal between memory and a WAV file through libsndfile, opening and closing the
 * file within each call and keeping no state between calls.
 */
#include "tools/transparency/wav_io.h"

#include <sndfile.h>

#include <stdexcept>

namespace transparency {

void WriteWav(const std::string& path, const std::vector<double>& samples, int sampleRate) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, a null argument gives the reason the last open failed.
    if (f == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    // Levels over full scale stay as they are: the tests go over 0 dBFS.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    const sf_count_t n = static_cast<sf_count_t>(samples.size());
    const sf_count_t written = sf_write_double(f, samples.data(), n);
    // Closed before the count is checked, so a short write throws without leaking the handle.
    sf_close(f);
    if (written != n) throw std::runtime_error(path + ": short write");
}

std::vector<double> ReadWav(const std::string& path, int* sampleRate) {
    // libsndfile wants the format zeroed before reading and fills in the rest from the header.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    // Float files are read as they are, not normalised.
    sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    std::vector<double> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_double(f, frames.data(), info.frames);
    sf_close(f);
    // Sized by the frames delivered, so a short read gives a shorter result, not trailing zeros.
    std::vector<double> first(static_cast<size_t>(got));
    // Channels are interleaved: in a stereo file first[3] is frames[6].
    for (size_t i = 0; i < first.size(); ++i) first[i] = frames[i * static_cast<size_t>(info.channels)];
    if (sampleRate != nullptr) *sampleRate = info.samplerate;
    return first;
}

} // namespace transparency
