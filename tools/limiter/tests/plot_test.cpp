// The plot a render draws: the whole picture whatever else the command
// line asks for.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tools/limiter/plot.h"
#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

// Pixels of the plot in the input envelope's colour (the legend's swatch
// holds 140 of them).
int InputPixels(const std::string& png) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << png;
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    int count = 0;
    for (int y = 0; y < cairo_image_surface_get_height(image); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(image); ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, data + y * stride + x * 4, 4);
            // 0.62, 0.79, 0.88 of full intensity, whichever way it rounds.
            const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            if (std::abs(r - 158) <= 1 && std::abs(g - 201) <= 1 && std::abs(b - 224) <= 1) ++count;
        }
    cairo_surface_destroy(image);
    return count;
}

// A quiet input brought up to a loudness target is smaller than the output
// it became: it is drawn in front of the output, not hidden behind it.
TEST(Plot, QuietInputOfALoudnessRenderIsInSight) {
    ScratchFolder folder;
    Audio quiet = LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2.0);
    for (double& v : quiet.samples) v *= 0.03;
    WriteAudio(folder / "in.wav", quiet);
    const RunResult run =
        RunTool({"render", folder / "in.wav", folder / "out.wav", "--loudness", "-14", "--plot", folder / "plot.png", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GT(InputPixels(folder / "plot.png"), 1000);
}

// --quiet silences the terminal, not the picture: the envelopes are drawn
// as without it, pixel for pixel.
TEST(Plot, QuietDrawsTheSamePicture) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0));
    for (const char* quiet : {"", "-q"}) {
        std::vector<std::string> args{"render", folder / "in.wav", folder / "out.wav", "--plot",
                                      folder / (std::string("plot") + quiet + ".png")};
        if (*quiet != '\0') args.push_back(quiet);
        const RunResult run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(ReadText(folder / "plot-q.png"), ReadText(folder / "plot.png"));
}

// The dashed line is the level the output's peaks stop at, named in the
// unit that level is held in.
TEST(Plot, LegendNamesTheCeilingInItsUnit) {
    limiter_tool::PlotData data;
    data.thresholdDbfs = -1.0;
    data.truePeak = true;
    EXPECT_EQ(limiter_tool::ThresholdLegend(data), "true-peak ceiling -1.0 dBTP");
    data.truePeak = false;
    EXPECT_EQ(limiter_tool::ThresholdLegend(data), "threshold -1.0 dBFS");
}

} // namespace
} // namespace tool_tests
