// Renders a fixed set of cases through each plug-in of a .clap file with
// the host of our own and writes every output as raw 32-bit float, little
// endian, channels interleaved: <plug-in id>-<case>.f32 in OUT_DIR. The
// Linux build and the Windows build (under Wine) render the same material,
// made without the C library's maths, so their files must be equal byte
// for byte (scripts/test-clap-windows.sh compares them).
//
//   clap_render PLUGIN.clap OUT_DIR
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clap_plugin/parameters.h"
#include "clap_plugin/tests/clap_host.h"
#include "clap_plugin/tests/material.h"

namespace {

using clap_limiter::Setting;
using test_host::Change;

// The time is a sample position within the render, and IdOf turns the setting into the parameter
// id that a host event carries.
Change At(uint32_t time, Setting setting, double value) { return Change{time, clap_limiter::IdOf(setting), value}; }

// One render to make: `values` are flushed in before activation, so they hold from the first
// sample, while `options` shape the run itself through block lengths, sample format, buffer
// sharing and automation.
struct Case {
    const char* name;
    int rate;
    std::vector<Change> values;
    test_host::RenderOptions options;
};

// Builds the list afresh on each call. The limiting values are the base of three cases, and each
// variant extends its own copy, so what classic-ratio appends does not leak into true-peak.
std::vector<Case> Cases() {
    const std::vector<Change> limiting = {At(0, Setting::Threshold, -6.5), At(0, Setting::Release, 60),
                                          At(0, Setting::Lookahead, 12.5), At(0, Setting::InputGain, 3)};
    std::vector<Case> cases;
    cases.push_back({"defaults", 48000, {}, {}});
    cases.push_back({"limiting-44k1", 44100, limiting, {}});
    std::vector<Change> classic = limiting;
    classic.insert(classic.end(), {At(0, Setting::Mode, 1), At(0, Setting::Brickwall, 0), At(0, Setting::Ratio, 12)});
    cases.push_back({"classic-ratio", 48000, classic, {}});
    std::vector<Change> truePeak = limiting;
    truePeak.push_back(At(0, Setting::TruePeak, 1));
    cases.push_back({"true-peak", 96000, truePeak, {}});
    Case automation{"automation-64bit", 48000, {}, {}};
    // Odd, empty and full blocks are mixed; none may exceed the 4096 frames that main activates
    // with.
    automation.options.blocks = {7, 0, 333, 4096};
    automation.options.doublePrecision = true;
    automation.options.inPlace = true;
    // Kept in rising time order, as CLAP requires of events, with equal times for changes that
    // share a sample. The last one, at 70001, still falls within the 96000 frames of two seconds
    // at 48000 Hz. Enabled goes out as the bypass parameter, so its value 1 at 26777 bypasses and
    // 0 at 29999 brings the limiter back.
    automation.options.automation = {
        At(1001, Setting::Threshold, -8),  At(5003, Setting::InputGain, 4),  At(9007, Setting::Ratio, 11),
        At(9007, Setting::Brickwall, 0),   At(13001, Setting::Release, 45),  At(17011, Setting::Mode, 1),
        At(20011, Setting::Threshold, -2), At(23003, Setting::TruePeak, 1),  At(26777, Setting::Enabled, 1),
        At(29999, Setting::Enabled, 0),    At(31013, Setting::Lookahead, 6), At(36001, Setting::Mode, 0),
        At(60009, Setting::Brickwall, 1),  At(60009, Setting::Release, 190), At(70001, Setting::Threshold, -12),
    };
    cases.push_back(automation);
    return cases;
}

// Needs at least one channel, because the first one's length sets the frame count, and the others
// must be at least as long.
bool WriteRaw(const std::string& path, const test_host::Channels& audio) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < audio[0].size(); ++i)
        for (const auto& channel : audio) {
            // Copying the bits keeps each sample exact, and shifting them out lowest byte first
            // gives the same file whatever the machine's byte order: 1.0f is 0x3F800000 and goes
            // out as 00 00 80 3F.
            uint32_t bits = 0;
            static_assert(sizeof bits == sizeof(float));
            std::memcpy(&bits, &channel[i], sizeof bits);
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
        }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close stands first in the expression so that it also happens after a short write. Its
    // own failure counts too, because buffered bytes may reach the file only then.
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: clap_render PLUGIN.clap OUT_DIR\n");
        return 2;
    }
    std::string error;
    const auto library = test_host::Library::Open(argv[1], &error);
    if (library == nullptr) {
        std::fprintf(stderr, "clap_render: %s\n", error.c_str());
        return 1;
    }
    const clap_plugin_factory_t& factory = library->factory();
    int written = 0;
    // A failure ends the run with status 1 and leaves the files already written in place; status 2
    // is kept for wrong usage.
    for (uint32_t k = 0; k < factory.get_plugin_count(&factory); ++k) {
        const std::string id = factory.get_plugin_descriptor(&factory, k)->id;
        for (const Case& c : Cases()) {
            // A fresh instance for each case keeps the settings and audio history of one out of
            // the next.
            auto instance = test_host::Instance::Create(*library, id);
            if (instance == nullptr) {
                std::fprintf(stderr, "clap_render: %s makes no instance\n", id.c_str());
                return 1;
            }
            instance->flush(c.values);
            if (!instance->activate(c.rate, 4096)) {
                std::fprintf(stderr, "clap_render: %s does not activate at %d Hz\n", id.c_str(), c.rate);
                return 1;
            }
            const test_host::Channels input = clap_tests::Material(instance->channels(), c.rate, 2.0);
            // fopen makes no directories, so OUT_DIR has to exist already.
            const std::string path = std::string(argv[2]) + "/" + id + "-" + c.name + ".f32";
            if (!WriteRaw(path, test_host::Render(*instance, input, c.options))) {
                std::fprintf(stderr, "clap_render: cannot write %s\n", path.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("%d renders written to %s\n", written, argv[2]);
    return 0;
}
