#include "tools/transparency/partner_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/transparency/core_render.h"
#include "tools/transparency/figure_format.h"
#include "tools/transparency/integrated_loudness.h"

namespace transparency {
namespace {

constexpr double MsPerSecond = 1000.0;
// The reduction a partner adds (or takes away, negative), read as the best
// constant gain of the channel's output against its mono output over each
// SegmentMs; the largest either way.
constexpr double SegmentMs = 1.0;

struct Partner {
    const char* name;
    double dc;
    bool identical;
};
// Constants from a trace of offset to most of full scale, of either sign:
// none has a cycle, so none may hold the other channel's gain.
constexpr Partner Partners[] = {{"silent", 0.0, false},  {"identical", 0.0, true}, {"DC 0.001", 1e-3, false},
                                {"DC 0.2", 0.2, false},  {"DC 0.5", 0.5, false},   {"DC -0.5", -0.5, false},
                                {"DC 0.85", 0.85, false}};

// "bit for bit", or how far `left` is from `mono`.
std::string Difference(const std::vector<double>& left, const std::vector<double>& mono, int sampleRate) {
    double diff = 0.0, energy = 0.0;
    size_t differing = 0;
    for (size_t i = 0; i < mono.size(); ++i) {
        differing += left[i] != mono[i];
        diff += (left[i] - mono[i]) * (left[i] - mono[i]);
        energy += mono[i] * mono[i];
    }
    if (differing == 0) return "bit for bit";
    const size_t segment = static_cast<size_t>(std::lround(SegmentMs / MsPerSecond * sampleRate));
    double most = 0.0;
    for (size_t at = 0; at + segment <= mono.size(); at += segment) {
        double xy = 0.0, xx = 0.0;
        for (size_t i = at; i < at + segment; ++i) {
            xy += left[i] * mono[i];
            xx += mono[i] * mono[i];
        }
        if (xx <= 0.0 || xy <= 0.0) continue;
        const double db = -20.0 * std::log10(xy / xx);
        if (std::fabs(db) > std::fabs(most)) most = db;
    }
    return Fmt("%.1f", 10.0 * std::log10(diff / energy)) + " dB, " + Fmt("%+.2f", most) + " dB, " +
           Fmt("%+.3f", IntegratedLufs(left, sampleRate) - IntegratedLufs(mono, sampleRate)) + " LU";
}

} // namespace

void PrintPartnerTable(const std::vector<std::pair<std::string, std::vector<double>>>& materials, int sampleRate) {
    constexpr std::pair<const char*, limiter_core::GainLaw> Laws[] = {{"classic", limiter_core::GainLaw::Classic},
                                                                      {"transparent", limiter_core::GainLaw::Transparent}};
    std::printf("\n**A partner channel: the left channel beside it against the left channel alone (difference re the "
                "mono output; the most reduction it adds over any 1 ms, negative where it takes some away; loudness)**\n\n| |");
    for (const auto& law : Laws) std::printf(" %s |", law.first);
    std::printf("\n|---|");
    for (size_t i = 0; i < std::size(Laws); ++i) std::printf("---|");
    std::printf("\n");
    for (const auto& [name, material] : materials) {
        std::vector<std::vector<double>> mono;
        for (const auto& law : Laws) mono.push_back(RenderCore(material, sampleRate, law.second));
        for (const Partner& p : Partners) {
            std::printf("| %s, partner %s |", name.c_str(), p.name);
            const std::vector<double> partner = p.identical ? material : std::vector<double>(material.size(), p.dc);
            for (size_t k = 0; k < std::size(Laws); ++k) {
                const auto out = RenderCoreChannels({material, partner}, sampleRate, Laws[k].second);
                std::printf(" %s |", Difference(out[0], mono[k], sampleRate).c_str());
            }
            std::printf("\n");
        }
    }
}

} // namespace transparency
