#include "tools/limiter/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tools/limiter/interrupt.h"

namespace limiter_tool {
namespace {

// A render that is done within this never shows a bar.
constexpr auto FirstDrawAfter = std::chrono::milliseconds(500);
constexpr auto RedrawEvery = std::chrono::milliseconds(100);
constexpr int BarWidth = 40;

} // namespace

Progress::Progress(int64_t totalFrames, bool enabled)
    : enabled_(enabled && isatty(STDERR_FILENO) == 1 && totalFrames > 0), total_(totalFrames),
      start_(Clock::now()), lastDraw_(start_) {}

Progress::~Progress() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", BarWidth + 16, "");
    std::fflush(stderr);
    SetProgressLineOpen(false);
}

void Progress::Update(int64_t doneFrames) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < FirstDrawAfter || (drawn_ && now - lastDraw_ < RedrawEvery)) return;
    lastDraw_ = now;
    drawn_ = true;
    SetProgressLineOpen(true);
    const double share = std::clamp(static_cast<double>(doneFrames) / static_cast<double>(total_), 0.0, 1.0);
    const int full = static_cast<int>(share * BarWidth);
    char bar[BarWidth + 1];
    for (int i = 0; i < BarWidth; ++i) bar[i] = i < full ? '#' : '.';
    bar[BarWidth] = '\0';
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar, static_cast<int>(share * 100.0));
    std::fflush(stderr);
}

} // namespace limiter_tool
