// A lossy OUTPUT (Ogg Vorbis, Opus, MP3, ADPCM, u-law ...) does not hold
// the samples the limiter produced: the encoder reshapes the waveform and
// its peaks can rise over the threshold. The summary's "after" figures for
// such a file are measured on what it decodes to.
#pragma once

#include <string>

#include "tools/limiter/summary.h"

namespace limiter_tool {

// Whether a file of this libsndfile format gives back other samples than
// were written (beyond the rounding of integer PCM).
bool IsLossy(int format);
// The encoding's name for messages ("Vorbis", "Opus", "GSM 6.10" ...).
std::string EncodingName(int format);

// Levels of what the file at `path` decodes to; `name` is what messages
// call it. Throws ToolError.
Levels MeasureDecoded(const std::string& path, const std::string& name);

} // namespace limiter_tool
