/*
 * Draws a render as a PNG: input and output waveforms above the gain reduction, on one time axis.
 * Envelope::Add folds samples into columns as they arrive, and WritePlot later turns the finished
 * columns into the picture. It paints background, title, waveform, reduction and time axis in that
 * order on one cairo context, whose colour, dash and transform carry over from one step to the
 * next. The image then goes through a write callback to the descriptor passed in, and a failed
 * write ends in a ToolError.
 */
#include "tools/limiter/plot.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>

#include "tools/limiter/tool_error.h"

namespace limiter_tool {
namespace {

// Layout in pixels: a waveform panel above a gain-reduction panel, sharing
// the time axis.
constexpr int MarginLeft = 80;
constexpr int MarginRight = 20;
constexpr int MarginTop = 44;
constexpr int PanelGap = 36;
constexpr int WaveHeight = 380;
constexpr int ReductionHeight = 180;
constexpr int MarginBottom = 48;
// One pixel across for each plot column, so a column's index is its x offset from the left margin.
constexpr int Width = MarginLeft + PlotColumns + MarginRight;
constexpr int Height = MarginTop + WaveHeight + PanelGap + ReductionHeight + MarginBottom;
constexpr double FontSize = 13.0;
constexpr double DbPerDecade = 20.0;

struct Colour {
    double r, g, b;
};
constexpr Colour Background{1.0, 1.0, 1.0};
constexpr Colour Grid{0.88, 0.88, 0.88};
constexpr Colour Text{0.15, 0.15, 0.15};
constexpr Colour InputColour{0.62, 0.79, 0.88};
constexpr Colour OutputColour{0.85, 0.37, 0.05};
constexpr Colour ThresholdColour{0.80, 0.0, 0.0};
constexpr Colour ReductionColour{0.42, 0.24, 0.60};

void Use(cairo_t* cr, Colour c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// A step of 1, 2 or 5 times a power of ten that gives about `ticks` ticks.
double NiceStep(double span, int ticks) {
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // The step is never smaller than the raw one, so the span holds at most `ticks` steps. A span
    // of 13.2 with 4 ticks gives a raw step of 3.3 and a power of 1: 1 and 2 are too small, 5 is
    // taken.
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power) return m * power;
    return 10.0 * power;
}

// Places the inked box of the text: alignX 0 puts its left edge at x, 0.5 its centre and 1 its
// right edge, while y is its vertical middle. Subtracting the bearings is needed because cairo
// positions text by its origin, not by its ink.
void Label(cairo_t* cr, double x, double y, const char* text, double alignX) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    cairo_move_to(cr, x - alignX * e.width - e.x_bearing, y - e.height / 2 - e.y_bearing);
    cairo_show_text(cr, text);
}

void DrawColumn(cairo_t* cr, Colour colour, size_t x, float low, float high, double yOf0, double pixelsPerUnit) {
    const double top = yOf0 - high * pixelsPerUnit;
    const double bottom = yOf0 - low * pixelsPerUnit;
    Use(cr, colour);
    // Pixel rows grow downwards, so the high value gives the top edge. The minimum height of one
    // pixel keeps a silent column visible as a thin line.
    cairo_rectangle(cr, MarginLeft + static_cast<double>(x), top, 1.0, std::max(1.0, bottom - top));
    cairo_fill(cr);
}

// Input and output, column by column, the wider one behind: the limiter
// only lowers what it is given, but with an input gain the input it was
// given may be the quieter of the two, and would hide behind the output.
void DrawEnvelopes(cairo_t* cr, const Envelope& input, const Envelope& output, double yOf0, double pixelsPerUnit) {
    const size_t columns = std::min<size_t>(std::max(input.lows().size(), output.lows().size()), PlotColumns);
    for (size_t x = 0; x < columns; ++x) {
        const bool in = x < input.lows().size(), out = x < output.lows().size();
        // A column that one envelope lacks gets a negative span, which ranks it below a real one;
        // `draw` then skips it.
        const float inSpan = in ? input.highs()[x] - input.lows()[x] : -1.0f;
        const float outSpan = out ? output.highs()[x] - output.lows()[x] : -1.0f;
        const auto draw = [&](bool isInput) {
            const Envelope& e = isInput ? input : output;
            if (x < e.lows().size())
                DrawColumn(cr, isInput ? InputColour : OutputColour, x, e.lows()[x], e.highs()[x], yOf0,
                           pixelsPerUnit);
        };
        // One of these two calls draws the input and the other the output. With spans 0.8 and 0.5
        // the input goes first and the output on top of it; on equal spans the output also ends up
        // in front.
        draw(inSpan >= outSpan);
        draw(inSpan < outSpan);
    }
}

void DrawWaveform(cairo_t* cr, const PlotData& d) {
    const double top = MarginTop;
    // The scale never shrinks below full scale, so quiet material looks quiet, and it widens for
    // peaks over 1.0. A peak of 2.0 gives a range of 2.1 and about 90 pixels per unit.
    double peak = 1.0;
    for (const Envelope* e : {d.input, d.output})
        for (size_t i = 0; i < e->lows().size(); ++i)
            peak = std::max({peak, static_cast<double>(-e->lows()[i]), static_cast<double>(e->highs()[i])});
    const double range = peak * 1.05;
    const double yOf0 = top + WaveHeight / 2.0;
    const double pixelsPerUnit = WaveHeight / (2.0 * range);

    // Full scale and the axis.
    Use(cr, Grid);
    cairo_set_line_width(cr, 1.0);
    for (double v : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
        // A one-pixel line centred on a half coordinate fills one row; on a whole coordinate it
        // would blur over two.
        cairo_move_to(cr, MarginLeft, std::round(yOf0 - v * pixelsPerUnit) + 0.5);
        cairo_line_to(cr, MarginLeft + PlotColumns, std::round(yOf0 - v * pixelsPerUnit) + 0.5);
    }
    cairo_stroke(cr);
    Use(cr, Text);
    for (double v : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", v);
        Label(cr, MarginLeft - 8, yOf0 - v * pixelsPerUnit, text, 1.0);
    }

    // Drawn after the grid and before the threshold, so the columns cover the first and the dashed
    // lines stay visible over them.
    DrawEnvelopes(cr, *d.input, *d.output, yOf0, pixelsPerUnit);

    // The threshold, where the output's peaks should stop.
    const double threshold = std::pow(10.0, d.thresholdDbfs / DbPerDecade);
    Use(cr, ThresholdColour);
    const double dash[] = {6.0, 4.0};
    cairo_set_dash(cr, dash, 2, 0.0);
    cairo_set_line_width(cr, 1.5);
    for (double sign : {1.0, -1.0}) {
        cairo_move_to(cr, MarginLeft, yOf0 - sign * threshold * pixelsPerUnit);
        cairo_line_to(cr, MarginLeft + PlotColumns, yOf0 - sign * threshold * pixelsPerUnit);
    }
    cairo_stroke(cr);
    // The dash belongs to the context and would otherwise carry over to the grid lines of the
    // later panels.
    cairo_set_dash(cr, nullptr, 0, 0.0);

    // Legend along the top edge of the panel.
    struct Entry {
        Colour colour;
        std::string text;
    };
    const std::string thresholdText = ThresholdLegend(d);
    char inputText[64] = "input";
    if (d.inputGainDb != 0.0)
        std::snprintf(inputText, sizeof inputText, "input (before its %+.2f dB input gain)", d.inputGainDb);
    const Entry entries[] = {{InputColour, inputText}, {OutputColour, "output"}, {ThresholdColour, thresholdText}};
    double x = MarginLeft;
    for (const Entry& e : entries) {
        Use(cr, e.colour);
        cairo_rectangle(cr, x, top - 16, 14, 10);
        cairo_fill(cr);
        Use(cr, Text);
        Label(cr, x + 20, top - 11, e.text.c_str(), 0.0);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, e.text.c_str(), &ext);
        // The next entry starts after the swatch and its gap (20), the text's advance and 24
        // pixels of space.
        x += 20 + ext.x_advance + 24;
    }
    // Save and restore confine the moved origin and the quarter turn to this label, which reads
    // upwards.
    cairo_save(cr);
    cairo_translate(cr, 18, yOf0);
    cairo_rotate(cr, -M_PI / 2);
    Label(cr, 0, 0, "amplitude (full scale 1.0)", 0.5);
    cairo_restore(cr);
}

void DrawReduction(cairo_t* cr, const PlotData& d) {
    const double top = MarginTop + WaveHeight + PanelGap;
    // Reductions are stored as positive decibels, so the highs hold the largest ones.
    const std::vector<float>& series = d.reductionDb->highs();
    double largest = 0.0;
    for (float v : series) largest = std::max(largest, static_cast<double>(v));
    // At least 1 dB of span keeps the divisions below valid when nothing was reduced. A largest
    // reduction of 12 dB gives a span of 13.2 and ticks at 0, -5 and -10.
    const double span = std::max(1.0, largest * 1.1);
    const double step = NiceStep(span, 4);
    const double pixelsPerDb = ReductionHeight / span;

    Use(cr, Grid);
    cairo_set_line_width(cr, 1.0);
    // The small allowance keeps a last tick that accumulated rounding would push just past the
    // span.
    for (double db = 0.0; db <= span + 1e-9; db += step) {
        cairo_move_to(cr, MarginLeft, std::round(top + db * pixelsPerDb) + 0.5);
        cairo_line_to(cr, MarginLeft + PlotColumns, std::round(top + db * pixelsPerDb) + 0.5);
    }
    cairo_stroke(cr);
    Use(cr, Text);
    for (double db = 0.0; db <= span + 1e-9; db += step) {
        char text[16];
        // Reductions are shown as the negative gains they are; 0 has no sign.
        std::snprintf(text, sizeof text, step < 1.0 ? "%.1f" : "%.0f", db > 0.0 ? -db : 0.0);
        Label(cr, MarginLeft - 8, top + db * pixelsPerDb, text, 1.0);
    }

    // Each column shows the largest reduction of its stretch of time.
    Use(cr, ReductionColour);
    const size_t columns = std::min<size_t>(series.size(), PlotColumns);
    for (size_t x = 0; x < columns; ++x)
        if (series[x] > 0.0f) cairo_rectangle(cr, MarginLeft + static_cast<double>(x), top, 1.0, series[x] * pixelsPerDb);
    // The bars hang down from the panel's top edge and were gathered into one path, so a single
    // fill paints them.
    cairo_fill(cr);

    Use(cr, Text);
    cairo_save(cr);
    cairo_translate(cr, 18, top + ReductionHeight / 2.0);
    cairo_rotate(cr, -M_PI / 2);
    Label(cr, 0, 0, "gain reduction (dB)", 0.5);
    cairo_restore(cr);
}

void DrawTimeAxis(cairo_t* cr, double seconds) {
    const double bottom = MarginTop + WaveHeight + PanelGap + ReductionHeight;
    // For 30 seconds the raw step of 3 becomes 5, giving ticks from 0 to 30.
    const double step = NiceStep(seconds, 10);
    const double pixelsPerSecond = PlotColumns / seconds;
    for (double t = 0.0; t <= seconds + 1e-9; t += step) {
        const double x = std::round(MarginLeft + t * pixelsPerSecond) + 0.5;
        // Line and label alternate, so the colour is set anew for both on each turn. The lines run
        // through both panels and the gap, over what is already drawn there.
        Use(cr, Grid);
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, x, MarginTop);
        cairo_line_to(cr, x, bottom);
        cairo_stroke(cr);
        char text[32];
        std::snprintf(text, sizeof text, step < 1.0 ? "%.2f" : "%.0f", t);
        Use(cr, Text);
        Label(cr, x, bottom + 14, text, 0.5);
    }
    Label(cr, MarginLeft + PlotColumns / 2.0, bottom + 34, "time (s)", 0.5);
}

// Carries the descriptor into cairo's callback and the errno back out, since cairo's status says
// only that a write failed.
struct PngSink {
    int fd;
    int error; // errno of the failed write, 0 while none failed
};

cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<PngSink*>(closure);
    // write may take part of the data, so the loop goes on with the rest. A return of 0 counts as
    // an I/O error; otherwise the loop could spin without progress.
    while (length > 0) {
        const ssize_t n = write(sink->fd, data, length);
        if (n <= 0) {
            sink->error = n < 0 ? errno : EIO;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += n;
        length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

// Folds all channels of a frame into one low and one high. Both start at 0, so a frame of 0.2 and
// 0.4 adds 0 and 0.4, and one of 0.3 and -0.5 adds -0.5 and 0.3. position_ runs on between calls,
// so a stream can arrive in blocks of any size.
void Envelope::Add(const double* interleaved, int channels, int64_t frames) {
    for (int64_t f = 0; f < frames; ++f, ++position_) {
        float low = 0.0f, high = 0.0f;
        for (int c = 0; c < channels; ++c) {
            const float v = static_cast<float>(interleaved[f * channels + c]);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        columns_.Add(position_, 1, low);
        columns_.Add(position_, 1, high);
    }
}

bool HasPngExtension(const std::string& path) {
    // Only the last path component counts, so a dot in a directory name is not taken for an
    // extension.
    const std::string name = std::filesystem::path(path).filename().string();
    const size_t dot = name.find_last_of('.');
    // A leading dot marks a hidden file: ".png" has no extension, while "a.PNG" passes after
    // lowering its case.
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "png";
}

std::string ThresholdLegend(const PlotData& data) {
    char text[64];
    std::snprintf(text, sizeof text, data.truePeak ? "true-peak ceiling %.1f dBTP" : "threshold %.1f dBFS",
                  data.thresholdDbfs);
    return text;
}

// Writes to `fd` without closing it; `name` serves the error messages only.
void WritePlot(int fd, const std::string& name, const PlotData& d) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height);
    cairo_t* cr = cairo_create(surface);
    Use(cr, Background);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, FontSize);

    // The envelopes' columns set the time scale of both panels.
    const double seconds = static_cast<double>(d.input->framesPerColumn()) * PlotColumns / d.sampleRate;
    Use(cr, Text);
    Label(cr, MarginLeft, 14, d.title.c_str(), 0.0);
    DrawWaveform(cr, d);
    DrawReduction(cr, d);
    DrawTimeAxis(cr, seconds);

    cairo_destroy(cr);
    PngSink sink{fd, 0};
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, WriteToFd, &sink);
    cairo_surface_destroy(surface);
    // The sink's errno comes first because it gives the system's reason; cairo's status covers
    // failures outside the writes. The surface is already released, so neither throw leaks it.
    if (sink.error != 0) throw ToolError(name + ": cannot write the plot: " + std::strerror(sink.error));
    if (status != CAIRO_STATUS_SUCCESS)
        throw ToolError(name + ": cannot write the plot: " + cairo_status_to_string(status));
}

} // namespace limiter_tool
