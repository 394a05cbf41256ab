/*
 * Tells from a libsndfile format whether its encoding preserves samples, names that encoding, and
 * measures levels by decoding a written file block by block through a LevelMeter.
 */
#include "tools/limiter/decoded_output.h"

#include <sndfile.h>

#include <vector>

#include "tools/limiter/audio_file.h"
#include "tools/limiter/tool_error.h"

namespace limiter_tool {
namespace {

// Frames decoded at a time.
constexpr int64_t DecodeFrames = 8192;

// Encodings that give back the samples written (FLAC's subtypes are the
// PCM ones; the delta and lossless codecs decode exactly).
constexpr int ExactSubtypes[] = {
    SF_FORMAT_PCM_S8,  SF_FORMAT_PCM_16,  SF_FORMAT_PCM_24,  SF_FORMAT_PCM_32,  SF_FORMAT_PCM_U8,
    SF_FORMAT_FLOAT,   SF_FORMAT_DOUBLE,  SF_FORMAT_DWVW_12, SF_FORMAT_DWVW_16, SF_FORMAT_DWVW_24,
    SF_FORMAT_DWVW_N,  SF_FORMAT_DPCM_8,  SF_FORMAT_DPCM_16, SF_FORMAT_ALAC_16, SF_FORMAT_ALAC_20,
    SF_FORMAT_ALAC_24, SF_FORMAT_ALAC_32,
};

} // namespace

// The mask drops the container and byte order, leaving the encoding. One that is not listed counts
// as lossy, so a new exact encoding has to be added to the list.
bool IsLossy(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    for (int exact : ExactSubtypes)
        if (subtype == exact) return false;
    return true;
}

std::string EncodingName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_SUBMASK;
    // This query is about the library, not a file, so the handle may be null; 0 means success.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr) return info.name;
    return "this encoding";
}

Levels MeasureDecoded(const std::string& path, const std::string& name) {
    try {
        InputFile decoded(path);
        LevelMeter meter(decoded.channels(), decoded.sampleRate());
        std::vector<double> buffer(static_cast<size_t>(DecodeFrames * decoded.channels()));
        // Read returns the frames it got, and the last block may be short, so the meter is given
        // `got` rather than the buffer's size.
        for (int64_t got; (got = decoded.Read(buffer.data(), DecodeFrames)) > 0;) meter.Add(buffer.data(), got);
        return meter.Result();
    } catch (const ToolError& e) {
        // Rethrown under `name`, so the message shows the caller's name for the file and at which
        // stage it failed.
        throw ToolError(name + ": cannot read back what was written to measure it: " + e.what());
    }
}

} // namespace limiter_tool
