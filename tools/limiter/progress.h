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
    // that standard error is a terminal.
    Progress(int64_t totalFrames, bool enabled);
    ~Progress(); // clears the bar's line

    void Update(int64_t doneFrames);

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool drawn_ = false;
    int64_t total_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

} // namespace limiter_tool
