/*
 * Redraws one line on standard error in place: Update overwrites it at a limited rate, and the
 * destructor blanks it if it was ever drawn.
 */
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

// A total of zero or less disables the bar, which also keeps Update from dividing by zero.
Progress::Progress(int64_t totalFrames, bool enabled, int pass)
    : enabled_(enabled && isatty(STDERR_FILENO) == 1 && totalFrames > 0), total_(totalFrames), pass_(pass),
      start_(Clock::now()), lastDraw_(start_) {}

Progress::~Progress() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", drawnWidth_, "");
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
    // The render counts whole chunks, so doneFrames can pass the total; the clamp then holds the
    // bar at 40 marks and 100%.
    const double share = std::clamp(static_cast<double>(doneFrames) / static_cast<double>(total_), 0.0, 1.0);
    const int full = static_cast<int>(share * BarWidth);
    char bar[BarWidth + 1];
    for (int i = 0; i < BarWidth; ++i) bar[i] = i < full ? '#' : '.';
    bar[BarWidth] = '\0';
    char label[32] = "rendering";
    if (pass_ > 1) std::snprintf(label, sizeof label, "rendering, pass %d", pass_);
    const int width = std::fprintf(stderr, "\r%s [%s] %3d%%", label, bar, static_cast<int>(share * 100.0));
    // A first pass gives 58 - 1 = 57 columns; the maximum keeps the earlier width if fprintf fails
    // and returns a negative number.
    drawnWidth_ = std::max(drawnWidth_, width - 1); // the carriage return takes no column
    std::fflush(stderr);
}

} // namespace limiter_tool
