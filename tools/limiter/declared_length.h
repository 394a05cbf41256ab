// How long a file's header says its audio is. libsndfile trusts the file
// over the header: a WAV whose header declares 10 s but that holds 1 s
// (cut off by a failed copy or a full disk) opens as a 1 s file without a
// word. The render warns about such a file, so it needs the header's word.
#pragma once

#include <sndfile.h>

#include <cstdint>

namespace limiter_tool {

// The frames the header declares: more than info.frames when the header's
// audio data length exceeds what the file holds, info.frames otherwise
// (also for a length that a streaming writer left as "unknown").
int64_t DeclaredFrames(SNDFILE* file, const SF_INFO& info);

} // namespace limiter_tool
