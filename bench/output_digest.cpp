// A digest of every output byte of the benchmark material, per pin format
// and for a few settings beyond the defaults, so that a change meant to make
// Process faster can be shown to leave every output sample as it was: run
// it before and after and compare the lines.
#include <cstdio>
#include <vector>

#include "bench/program_material.h"
#include "bench/stream_driver.h"

namespace {

constexpr double MaterialSeconds = 4.0;

struct Change {
    size_t beforeCall;
    bench::Setting setting;
};

struct Configuration {
    const char* name;
    std::vector<bench::Setting> settings;
    // Changes while running: the rebuilds of queue, ramps and blocks.
    std::vector<Change> changes = {};
};

// FNV-1a over bytes: enough to tell two renders apart, and no dependency.
class Digest {
public:
    void Add(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) state_ = (state_ ^ b) * 0x100000001B3ULL;
    }
    uint64_t Value() const { return state_; }

private:
    uint64_t state_ = 0xCBF29CE484222325ULL;
};

} // namespace

int main() {
    const refhost::Module module(LIMITER_MODULE_PATH);
    const std::vector<double> material = bench::ProgramMaterial(bench::SampleRate, MaterialSeconds);
    const std::vector<Configuration> configurations = {
        {"defaults", {}},
        {"ratio", {{ParamBrickwall, 0, true}}},
        {"long-lookahead", {{ParamLookahead, 20.0}, {ParamRelease, 40.0}, {ParamThreshold, -12.0}}},
        {"short-lookahead-ratio",
         {{ParamBrickwall, 0, true},
          {ParamRatio, 20.0},
          {ParamLookahead, 5.0},
          {ParamRelease, 200.0},
          {ParamThreshold, -30.0}}},
        {"odd-block", {{ParamBlockTime, 2.7}, {ParamThreshold, -6.0}}},
        {"changes-while-running",
         {},
         {{60, {ParamLookahead, 13.0}},
          {120, {ParamRelease, 150.0}},
          {180, {ParamBlockTime, 3.1}},
          {240, {ParamBrickwall, 0, true}},
          {300, {ParamLookahead, 5.0}}}},
    };
    for (const Configuration& configuration : configurations) {
        for (const bench::FormatCase& format : bench::Formats) {
            bench::StreamDriver driver(module, format, material, configuration.settings);
            Digest digest;
            for (size_t call = 0; call < driver.CallsPerPass(); ++call) {
                for (const Change& change : configuration.changes)
                    if (change.beforeCall == call) driver.Apply(change.setting);
                driver.ProcessCall();
                digest.Add(driver.OutputBytes());
            }
            std::printf("%-22s %-4s %016llx\n", configuration.name, format.name,
                        static_cast<unsigned long long>(digest.Value()));
        }
    }
    return 0;
}
