/*
 * Draws gain curves with cairo into an in-memory image and saves it as a PNG. Two mappings,
 * milliseconds to x and decibels to y, place the grid, its labels and the curves, so these stay
 * aligned when the margins or ranges change. The grid is painted first so that the curves lie over
 * it, and each curve's legend entry is drawn right after it in the same colour.
 */
#include "tools/transparency/gain_plot.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace transparency {
namespace {

constexpr int Width = 1000, Height = 560;
constexpr double Left = 70, Right = 190, Top = 40, Bottom = 60;
constexpr double TopDb = 0.5, BottomDb = -8.0;
constexpr double MsPerSecond = 1000.0;
// Distinct colours in the order of the traces.
constexpr double Palette[][3] = {{0.80, 0.10, 0.10}, {0.05, 0.35, 0.85}, {0.10, 0.60, 0.20},
                                 {0.85, 0.55, 0.00}, {0.55, 0.20, 0.70}, {0.30, 0.30, 0.30}};

} // namespace

void PlotGainCurves(const std::string& path, const std::vector<GainTrace>& traces, double sampleRate,
                    size_t zeroSample, size_t fromSample, size_t toSample) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);

    const double plotW = Width - Left - Right, plotH = Height - Top - Bottom;
    // Both indices become double before the subtraction: as size_t, a start before zeroSample
    // would wrap to a huge number. At 48000 Hz, 960 samples before it gives -20 ms.
    const double fromMs = (static_cast<double>(fromSample) - static_cast<double>(zeroSample)) / sampleRate * MsPerSecond;
    const double toMs = (static_cast<double>(toSample) - static_cast<double>(zeroSample)) / sampleRate * MsPerSecond;
    auto x = [&](double ms) { return Left + (ms - fromMs) / (toMs - fromMs) * plotW; };
    // Image y grows downwards, so TopDb lands on the upper edge, 40, and BottomDb on the lower, 40
    // + 460 = 500.
    auto y = [&](double db) { return Top + (TopDb - db) / (TopDb - BottomDb) * plotH; };

    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_set_line_width(cr, 1);
    char label[32];
    for (double db = 0.0; db >= BottomDb; db -= 1.0) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, Left, y(db));
        cairo_line_to(cr, Left + plotW, y(db));
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        std::snprintf(label, sizeof label, "%.0f dB", db);
        cairo_move_to(cr, 20, y(db) + 4);
        cairo_show_text(cr, label);
    }
    const double stepMs = 20.0;
    // The first grid line is the first multiple of 20 ms inside the range: a start of -25 ms gives
    // ceil(-1.25) * 20 = -20.
    for (double ms = std::ceil(fromMs / stepMs) * stepMs; ms <= toMs; ms += stepMs) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, x(ms), Top);
        cairo_line_to(cr, x(ms), Top + plotH);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        std::snprintf(label, sizeof label, "%.0f", ms);
        cairo_move_to(cr, x(ms) - 8, Top + plotH + 18);
        cairo_show_text(cr, label);
    }
    cairo_move_to(cr, Left + plotW / 2 - 80, Height - 15);
    cairo_show_text(cr, "ms from the hit (60 Hz burst at +6 dBFS)");
    cairo_move_to(cr, Left, 25);
    cairo_show_text(cr, "Gain of each limiter, ceiling -1 dBFS, release 100 ms");

    cairo_set_line_width(cr, 1.6);
    for (size_t t = 0; t < traces.size(); ++t) {
        // The colours repeat after the sixth trace.
        const double* c = Palette[t % std::size(Palette)];
        cairo_set_source_rgb(cr, c[0], c[1], c[2]);
        bool drawing = false;
        for (size_t i = fromSample; i < toSample && i < traces[t].gain.size(); ++i) {
            const double g = traces[t].gain[i];
            // Written as a negation so that NaN is caught along with zero and negative gains, none
            // of which has a level to draw. The curve breaks here and the next known sample starts
            // a new stretch.
            if (!(g > 0.0)) {
                drawing = false;
                continue;
            }
            double db = 20.0 * std::log10(g);
            // Gains outside the scale run along its edge instead of over the labels.
            db = db > TopDb ? TopDb : (db < BottomDb ? BottomDb : db);
            const double ms = (static_cast<double>(i) - static_cast<double>(zeroSample)) / sampleRate * MsPerSecond;
            if (drawing)
                cairo_line_to(cr, x(ms), y(db));
            else
                cairo_move_to(cr, x(ms), y(db));
            drawing = true;
        }
        cairo_stroke(cr);
        cairo_move_to(cr, Left + plotW + 15, Top + 20 + 22 * static_cast<double>(t));
        cairo_line_to(cr, Left + plotW + 40, Top + 20 + 22 * static_cast<double>(t));
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, Left + plotW + 46, Top + 24 + 22 * static_cast<double>(t));
        cairo_show_text(cr, traces[t].name.c_str());
    }

    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    // The surface is released before the status is checked, so a failed write frees it too.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(path + ": " + cairo_status_to_string(status));
}

} // namespace transparency
