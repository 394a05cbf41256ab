// The plug-ins give what `limiter render` gives for the same settings,
// sample for sample: the tool runs as a process on a float WAV file, the
// plug-in in our host on the same samples, its latency cut.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "clap_plugin/tests/reference.h"

#ifndef LIMITER_TOOL_PATH
#error "LIMITER_TOOL_PATH: the build names the tool under test"
#endif

namespace clap_tests {
namespace {

using clap_limiter::Setting;
using test_host::Change;

// Both sides must run at one rate: it goes into the WAV header for the tool and into activate()
// for the plug-in.
constexpr int Rate = 48000;

// A folder of its own for each run, removed with its contents at scope end, also when an ASSERT
// leaves the test early.
class Scratch {
public:
    Scratch() {
        // mkdtemp writes the unique name over the six X's in place, so the string must be writable
        // and path_ is taken only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "clap-test.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
        path_ = pattern;
    }
    ~Scratch() {
        // The overload with an error code does not throw, as an exception leaving a destructor
        // would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Needs at least one channel, and every channel as long as the first. It returns void because
// ASSERT_NE does a plain return, which leaves this function but not the caller.
void WriteFloatWav(const std::string& path, const Channels& audio) {
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = static_cast<int>(audio.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> frames;
    // Interleaves by frame: two channels go out as L0 R0 L1 R1.
    for (size_t i = 0; i < audio[0].size(); ++i)
        for (const auto& channel : audio) frames.push_back(channel[i]);
    EXPECT_EQ(sf_writef_float(file, frames.data(), static_cast<sf_count_t>(audio[0].size())),
              static_cast<sf_count_t>(audio[0].size()));
    sf_close(file);
}

// A file that cannot be opened gives no channels, which the caller's channel count check turns
// into a failure.
Channels ReadFloatWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<float> frames(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    Channels audio(static_cast<size_t>(info.channels));
    // Undoes the interleaving: with two channels, sample 5 goes to channel 1 (5 % 2) as its third
    // value.
    for (size_t i = 0; i < frames.size(); ++i) audio[i % audio.size()].push_back(frames[i]);
    return audio;
}

// One setup told twice: options and values must describe the same settings, or the comparison
// means nothing.
struct ToolCase {
    const char* name;
    std::string options;        // the tool's
    std::vector<Change> values; // the plug-in's
};

TEST(ClapAndTool, RenderTheSameSamples) {
    const std::string limiting = " --threshold -6.5 --release 60 --lookahead 12.5 --input-gain 3";
    const std::vector<Change> limitingValues = {At(0, Setting::Threshold, -6.5), At(0, Setting::Release, 60),
                                                At(0, Setting::Lookahead, 12.5), At(0, Setting::InputGain, 3)};
    // Takes its list by value and puts the shared limiting values in front, so a case's own
    // changes follow them.
    auto with = [&](std::vector<Change> more) {
        more.insert(more.begin(), limitingValues.begin(), limitingValues.end());
        return more;
    };
    const ToolCase cases[] = {
        {"defaults", "", {}},
        {"limiting", limiting, limitingValues},
        {"ratio", limiting + " --brickwall off --ratio 12",
         with({At(0, Setting::Brickwall, 0), At(0, Setting::Ratio, 12)})},
        {"classic", limiting + " --mode classic", with({At(0, Setting::Mode, 1)})},
        {"true peak", limiting + " --true-peak", with({At(0, Setting::TruePeak, 1)})},
        {"bypass", " --input-gain 6 --bypass", {At(0, Setting::InputGain, 6), At(0, Bypass, 1)}},
    };
    for (const char* id : {MonoId, StereoId}) {
        const Channels input = Material(id == MonoId ? 1 : 2, Rate, 2.0);
        Scratch folder;
        WriteFloatWav(folder / "in.wav", input);
        for (const ToolCase& c : cases) {
            SCOPED_TRACE(std::string(id) + ", " + c.name);
            // The single quotes keep paths with spaces whole in the shell.
            const std::string command = std::string("'") + LIMITER_TOOL_PATH + "' render '" + (folder / "in.wav") +
                                        "' '" + (folder / "tool.wav") + "' --quiet" + c.options +
                                        // The plug-in judges samples unless told; the tool, true peaks.
                                        (c.options.find("--true-peak") == std::string::npos ? " --sample-peak" : "") +
                                        " 2>'" +
                                        (folder / "err.txt") + "'";
            // Must end the test: tool.wav is reused within the folder, so after a failed run the
            // previous case's output could be read instead.
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            const Channels viaTool = ReadFloatWav(folder / "tool.wav");

            // A new instance for each case, so no setting or audio state carries over; the values
            // are flushed before activation.
            auto instance = NewInstance(id);
            instance->flush(c.values);
            ASSERT_TRUE(instance->activate(Rate, 1024));
            test_host::RenderOptions options;
            options.blocks = {1024, 100};
            const Channels viaPlugin = test_host::Render(*instance, input, options);
            ASSERT_EQ(viaTool.size(), input.size());
            // Exact equality with no tolerance, lengths included.
            EXPECT_EQ(viaPlugin, viaTool);
            // Two sides that both passed the input through would also agree, so outside bypass the
            // output must differ from the input. The case is picked by its name, so renaming it
            // changes this check.
            if (std::string(c.name) != "bypass") {
                EXPECT_NE(viaTool, input);
            }
        }
    }
}

} // namespace
} // namespace clap_tests
