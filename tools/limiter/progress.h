// A progress bar on standard error for renders long enough to wait for.
// It stays silent in a pipe, with --quiet, and for renders that finish
// before the bar would be worth drawing.
#pragma once

#include <chrono>
#include <cstdint>

namespace limiter_tool {

class Progress {
public:
    // enabled: the caller allows a bar (not --quiet); the bar still checks
    // that standard error is a terminal. pass: of a render done in several
    // (--loudness), named on the bar from the second on, so a bar that
    // starts over is not taken for a restart.
    Progress(int64_t totalFrames, bool enabled, int pass = 1);
    ~Progress(); // clears the bar's line

    void Update(int64_t doneFrames);

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool drawn_ = false;
    int64_t total_;
    int pass_;
    int drawnWidth_ = 0; // characters of the last bar drawn
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

} // namespace limiter_tool
