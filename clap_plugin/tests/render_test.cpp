// The audio a host gets: the core's, bit for bit, in any block length,
// sample format and rate, with each parameter change at its sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/limiter.h"

#include "clap_plugin/tests/reference.h"

namespace clap_tests {
namespace {

using clap_limiter::Setting;
using test_host::Change;
using test_host::RenderOptions;

// Both the block limit given at activation and the longest block used in the renders.
constexpr uint32_t MaxFrames = 4096;

// Values that are flushed into the instance before activation and given to CoreRender as its
// initial ones, so both sides start alike.
struct SettingsCase {
    const char* name;
    std::vector<Change> values;
};

// The bypassed entry raises the input gain as well, so plug-in and core must also agree on what
// that gain does while bypassed.
const SettingsCase SettingsCases[] = {
    {"defaults", {}},
    {"limiting",
     {At(0, Setting::Threshold, -6.5), At(0, Setting::Release, 60), At(0, Setting::Lookahead, 12.5),
      At(0, Setting::InputGain, 3)}},
    {"ratio", {At(0, Setting::Threshold, -6.5), At(0, Setting::Brickwall, 0), At(0, Setting::Ratio, 12)}},
    {"classic", {At(0, Setting::Threshold, -6.5), At(0, Setting::Mode, 1)}},
    {"true peak", {At(0, Setting::Threshold, -3), At(0, Setting::TruePeak, 1)}},
    {"bypassed", {At(0, Setting::InputGain, 12), At(0, Bypass, 1)}},
};

TEST(ClapRender, IsTheCoresOutputInEveryFormatAndBuffering) {
    const int rate = 44100;
    for (const char* id : {MonoId, StereoId}) {
        // The comparison is between pointers, not texts. It works because the loop variable takes
        // its value from the very constant it is compared with.
        const Channels input = Material(id == MonoId ? 1 : 2, rate, 1.0);
        for (const SettingsCase& settings : SettingsCases) {
            // Computed once for each settings entry: the expected samples depend on neither the
            // sample format nor the buffer sharing, and that independence is what the inner loops
            // check.
            const Channels expected = CoreRender(rate, settings.values, input);
            for (bool doublePrecision : {false, true})
                for (bool inPlace : {false, true}) {
                    SCOPED_TRACE(std::string(id) + ", " + settings.name + (doublePrecision ? ", 64-bit" : ", 32-bit") +
                                 (inPlace ? ", in place" : ""));
                    auto instance = NewInstance(id);
                    // Flushed before activation, so that a lookahead or true peak setting is
                    // already part of the latency when streaming begins.
                    instance->flush(settings.values);
                    ASSERT_TRUE(instance->activate(rate, MaxFrames));
                    RenderOptions options;
                    // The lengths include the largest allowed block, a single frame and an empty
                    // call, so that state has to carry over between very unequal calls.
                    options.blocks = {MaxFrames, 1, 100, 0, 257};
                    options.doublePrecision = doublePrecision;
                    options.inPlace = inPlace;
                    // Exact equality of floats, with no tolerance: a difference in the last bit of
                    // one sample fails.
                    EXPECT_EQ(test_host::Render(*instance, input, options), expected);
                }
        }
        // Without this the test could pass on material that the limiter leaves untouched.
        EXPECT_NE(CoreRender(rate, {}, input), input); // the defaults limit the material
    }
}

// Every setting moving, at samples inside blocks: each change takes effect
// at its sample, however the host cuts the blocks.
TEST(ClapRender, AutomationTakesEffectAtItsSample) {
    const int rate = 48000;
    // The times avoid round numbers, so with the block lists below most changes land inside a
    // block. Two pairs share a sample, at 9007 and 40009. The last two carry a NaN and a value far
    // out of range, which plug-in and core must treat alike in mid-stream too.
    const std::vector<Change> automation = {
        At(1001, Setting::Threshold, -8),
        At(5003, Setting::InputGain, 4),
        At(9007, Setting::Ratio, 11),
        At(9007, Setting::Brickwall, 0),
        At(13001, Setting::Release, 45),
        At(17011, Setting::Mode, 1),
        At(20011, Setting::Threshold, -2),
        At(23003, Setting::TruePeak, 1),
        At(26777, Bypass, 1),
        At(29999, Bypass, 0),
        At(31013, Setting::Lookahead, 6),
        At(36001, Setting::Mode, 0),
        At(40009, Setting::Brickwall, 1),
        At(40009, Setting::Release, 190),
        At(44001, Setting::Threshold, NAN),
        At(44002, Setting::InputGain, 1e6),
    };
    for (const char* id : {MonoId, StereoId}) {
        const Channels input = Material(id == MonoId ? 1 : 2, rate, 1.0);
        const Channels expected = CoreRender(rate, {}, input, automation);
        // Shows that the automation alters the audio at all; otherwise a plug-in that ignored it
        // could still match.
        EXPECT_NE(expected, CoreRender(rate, {}, input));
        // The expected render is the same for each list, so any dependence on where the blocks are
        // cut appears as a mismatch. Blocks of one frame put each change at the start of a call,
        // while blocks of 4096 can hold several changes.
        for (const std::vector<uint32_t>& blocks :
             {std::vector<uint32_t>{MaxFrames}, {1}, {7, 0, 333}, {64, 4095, 2}, {480}}) {
            SCOPED_TRACE(std::string(id) + ", first block " + std::to_string(blocks[0]));
            auto instance = NewInstance(id);
            ASSERT_TRUE(instance->activate(rate, MaxFrames));
            RenderOptions options;
            options.blocks = blocks;
            options.automation = automation;
            EXPECT_EQ(test_host::Render(*instance, input, options), expected);
        }
    }
}

// The ends of the rate range, blocks of one sample and of the most the
// host asked for, and calls of no frames in between.
TEST(ClapRender, EveryRateAndBlockLength) {
    // At 0.05 seconds this gives 400 frames at 8000 Hz, less than one full block, and 38400 frames
    // at 768000 Hz, which need several.
    for (int rate : {8000, 22050, 192000, 768000}) {
        SCOPED_TRACE(rate);
        const Channels input = Material(2, rate, 0.05);
        const std::vector<Change> values = {At(0, Setting::Threshold, -4)};
        auto instance = NewInstance(StereoId);
        instance->flush(values);
        ASSERT_TRUE(instance->activate(rate, MaxFrames));
        RenderOptions options;
        // Starts with an empty call, so the instance meets a call of no frames before it has seen
        // any audio.
        options.blocks = {0, 1, 0, MaxFrames, 3};
        EXPECT_EQ(test_host::Render(*instance, input, options), CoreRender(rate, values, input));
    }
}

// The meter parameter shows the core's gain reduction and is sent to the
// host as it moves; a missing buffer is an error, not a crash.
TEST(ClapRender, ReportsTheGainReduction) {
    auto instance = NewInstance(MonoId);
    ASSERT_TRUE(instance->activate(48000, MaxFrames));
    Channels loud = Material(1, 48000, 0.2);
    float* io[1] = {loud[0].data()};
    std::vector<Change> sent;
    // Only whole blocks are processed: 0.2 seconds are 9600 frames, which make 18 blocks of 512
    // and leave 384 unused. Each block is overwritten in place.
    for (size_t at = 0; at + 512 <= loud[0].size(); at += 512) {
        io[0] = loud[0].data() + at;
        // Passing `sent` collects the events that the plug-in sends out; it is not cleared here,
        // so it gathers them over all the calls.
        EXPECT_EQ(instance->process<float>(io, io, 512, {}, &sent), CLAP_PROCESS_CONTINUE);
    }
    ASSERT_FALSE(sent.empty());
    for (const Change& c : sent) {
        EXPECT_EQ(c.id, clap_limiter::GainReductionId);
        // The meter is reported at the last frame of a block, which is 511 when counted from 0 in
        // a block of 512.
        EXPECT_EQ(c.time, 511u);
    }
    const double shown = instance->value(clap_limiter::GainReductionId);
    // Asks for more than 1 dB, so a meter that barely leaves zero does not pass.
    EXPECT_GT(shown, 1.0);
    // The host has two ways to learn the value, by asking and through the events, and the two must
    // agree.
    EXPECT_EQ(shown, sent.back().value);

    float* missing[1] = {nullptr};
    // The channel pointer itself is null although frames are to be processed. With no frames, as
    // in the next call, no buffer has to be read, so the same pointers are accepted.
    EXPECT_EQ(instance->process<float>(missing, missing, 64, {}), CLAP_PROCESS_ERROR);
    EXPECT_EQ(instance->process<float>(missing, missing, 0, {}), CLAP_PROCESS_CONTINUE);
}

// However the host cuts its blocks, the meter shows after each call the
// core's gain reduction over the same samples, and the host is sent each
// value it moves to.
TEST(ClapRender, TheMeterFollowsTheCoreAtEveryBlockLength) {
    const int rate = 48000;
    for (const char* id : {MonoId, StereoId}) {
        const int channels = id == MonoId ? 1 : 2;
        Channels audio = Material(channels, rate, 0.25);
        const size_t frames = audio[0].size();
        for (uint32_t block : {1u, 7u, 512u}) {
            SCOPED_TRACE(std::string(id) + ", blocks of " + std::to_string(block));
            // Set up in the same steps as in CoreRender, but stepped here by hand, because the
            // gain reduction has to be read after each block and not just the audio at the end.
            limiter_core::Limiter core;
            core.setFullScale(1.0);
            for (const clap_limiter::Parameter& p : clap_limiter::Parameters)
                clap_limiter::Set(core, p, p.defaultValue());
            core.prepare(rate, limiter_core::FullReservation(channels));
            auto instance = NewInstance(id);
            // The block length is also the declared maximum, so each pass covers an instance
            // activated for exactly that size.
            ASSERT_TRUE(instance->activate(rate, block));
            // The meter shows as far as its declared range.
            double most = 0.0;
            for (uint32_t i = 0; i < instance->params()->count(&instance->plugin()); ++i) {
                clap_param_info_t info{};
                if (instance->params()->get_info(&instance->plugin(), i, &info) &&
                    info.id == clap_limiter::GainReductionId)
                    most = info.max_value;
            }
            Channels in = audio, out = audio;
            // The core works on doubles and in place, so it gets its own widened copy of each
            // block and leaves the plug-in's buffers alone.
            std::vector<std::vector<double>> wide(channels, std::vector<double>(block));
            std::vector<Change> sent;
            int moves = 0;
            // A remainder shorter than a block is left out: 0.25 seconds are 12000 frames, and
            // blocks of 7 cover 11998 of them.
            for (size_t at = 0; at + block <= frames; at += block) {
                float *inPtr[2], *outPtr[2];
                double* widePtr[2];
                for (int c = 0; c < channels; ++c) {
                    inPtr[c] = in[c].data() + at;
                    outPtr[c] = out[c].data() + at;
                    std::copy_n(audio[c].begin() + static_cast<std::ptrdiff_t>(at), block, wide[c].begin());
                    widePtr[c] = wide[c].data();
                }
                // Read before the call, because the reading afterwards alone cannot tell whether
                // this block moved the gain.
                const double before = core.gainReductionDb();
                core.process(widePtr, widePtr, static_cast<int32_t>(block));
                // Emptied before each call, so the size checked below counts the events of this
                // block alone.
                sent.clear();
                ASSERT_EQ(instance->process<float>(inPtr, outPtr, block, {}, &sent), CLAP_PROCESS_CONTINUE);
                // The core's figure may go past what the parameter declares, and the meter then
                // stays at its maximum. With a maximum of 40, for example, a reduction of 43 dB
                // would show as 40.
                const double shown = std::min(core.gainReductionDb(), most);
                ASSERT_EQ(instance->value(clap_limiter::GainReductionId), shown) << "after frame " << at + block;
                if (core.gainReductionDb() != before) {
                    ++moves;
                    // One event for the whole block, however many samples within it changed the
                    // gain. The ASSERT also protects the access to sent[0] that follows.
                    ASSERT_EQ(sent.size(), 1u) << "after frame " << at + block;
                    EXPECT_EQ(sent[0].value, shown);
                }
            }
            // Keeps the checks in the branch above from being skipped unnoticed, as they would be
            // if the gain hardly moved.
            EXPECT_GT(moves, 10); // the material moves the gain, block after block
        }
    }
}

// A host that hands a malformed call between calls of one frame, while the
// plug-in streams them without its whole path: each is refused, writes
// nothing and leaves the audio as if it had not come. A frame in 64-bit or
// mixed buffers between them comes out as in float.
TEST(ClapRender, MalformedCallsBetweenOneFrameCallsAreRefusedAndTheAudioGoesOn) {
    using Spoil = std::function<void(clap_process_t&, clap_audio_buffer_t& in, clap_audio_buffer_t& out,
                                     float** withNull)>;
    // Each entry spoils one thing in an otherwise valid call, so a refusal can be traced to that
    // fault alone. `spoil` gets the call, its two ports and an array of channel pointers that ends
    // in null.
    const std::pair<const char*, Spoil> faults[] = {
        {"no input ports", [](clap_process_t& p, auto&, auto&, float**) { p.audio_inputs = nullptr; }},
        {"no output ports", [](clap_process_t& p, auto&, auto&, float**) { p.audio_outputs = nullptr; }},
        {"input port count 0", [](clap_process_t& p, auto&, auto&, float**) { p.audio_inputs_count = 0; }},
        {"output port count 0", [](clap_process_t& p, auto&, auto&, float**) { p.audio_outputs_count = 0; }},
        {"an input channel short", [](auto&, clap_audio_buffer_t& in, auto&, float**) { --in.channel_count; }},
        {"an output channel over", [](auto&, auto&, clap_audio_buffer_t& out, float**) { ++out.channel_count; }},
        {"no input buffers", [](auto&, clap_audio_buffer_t& in, auto&, float**) { in.data32 = nullptr; }},
        {"no output buffers", [](auto&, auto&, clap_audio_buffer_t& out, float**) { out.data32 = nullptr; }},
        {"a null input channel", [](auto&, clap_audio_buffer_t& in, auto&, float** n) { in.data32 = n; }},
        {"a null output channel", [](auto&, auto&, clap_audio_buffer_t& out, float** n) { out.data32 = n; }},
    };
    // An arbitrary marker that is put in the output before a call that must not write there.
    constexpr float Untouched = 12345.0f;
    const int rate = 48000;
    for (const char* id : {MonoId, StereoId}) {
        const int channels = id == MonoId ? 1 : 2;
        const Channels input = Material(channels, rate, 0.25);
        const size_t frames = input[0].size();
        auto reference = NewInstance(id);
        auto instance = NewInstance(id);
        // Two instances get the same frames, but only the second also gets the malformed calls.
        // Both are activated for one frame at most, so each sample is a call of its own.
        ASSERT_TRUE(reference->activate(rate, 1));
        ASSERT_TRUE(instance->activate(rate, 1));
        const test_host::InputEvents noEvents({});
        test_host::OutputEvents back(nullptr);
        Channels expected(channels, std::vector<float>(frames)), got = expected;
        for (size_t i = 0; i < frames; ++i) {
            float in[2], out[2], sentinel[2] = {Untouched, Untouched};
            double wideIn[2], wideOut[2];
            float *inPtr[2], *outPtr[2], *sentinelPtr[2], *withNull[2];
            double *wideInPtr[2], *wideOutPtr[2];
            for (int c = 0; c < channels; ++c) {
                in[c] = input[c][i];
                wideIn[c] = input[c][i];
                inPtr[c] = &in[c];
                outPtr[c] = &out[c];
                sentinelPtr[c] = &sentinel[c];
                wideInPtr[c] = &wideIn[c];
                wideOutPtr[c] = &wideOut[c];
                // Only the last channel is null. In stereo the first pointer is valid, so a check
                // that looks at channel 0 alone would let the call through.
                withNull[c] = c + 1 < channels ? &sentinel[c] : nullptr;
            }
            ASSERT_EQ(reference->process<float>(inPtr, outPtr, 1, noEvents, back), CLAP_PROCESS_CONTINUE);
            // Stored at once, since `out` is used again for the other instance further down.
            for (int c = 0; c < channels; ++c) expected[c][i] = out[c];

            // Every few frames, well inside the blocks, a malformed call first.
            if (i % 7 == 3) {
                // One fault each 7 frames, taken in turn: frame 3 gets the first, frame 10 the
                // second, and after 70 frames the ten entries start again.
                const auto& [name, spoil] = faults[(i / 7) % std::size(faults)];
                SCOPED_TRACE(std::string(id) + ", frame " + std::to_string(i) + ": " + name);
                clap_audio_buffer_t inPort{inPtr, nullptr, static_cast<uint32_t>(channels), 0, 0};
                // The output port leads to the sentinels, so anything written during the refused
                // call is seen right after it.
                clap_audio_buffer_t outPort{sentinelPtr, nullptr, static_cast<uint32_t>(channels), 0, 0};
                clap_process_t p = test_host::ProcessCall(inPort, outPort, 1, noEvents, back);
                spoil(p, inPort, outPort, withNull);
                // Calls the plug-in directly with the prepared record, because the helper that
                // takes buffers builds a well-formed call itself.
                ASSERT_EQ(instance->plugin().process(&instance->plugin(), &p), CLAP_PROCESS_ERROR);
                for (int c = 0; c < channels; ++c) ASSERT_EQ(sentinel[c], Untouched);
            }
            // The frame itself, now and then in 64 bits or mixed buffers.
            switch (i % 5) {
            case 1:
                ASSERT_EQ(instance->process<double>(wideInPtr, wideOutPtr, 1, noEvents, back), CLAP_PROCESS_CONTINUE);
                for (int c = 0; c < channels; ++c) out[c] = static_cast<float>(wideOut[c]);
                break;
            case 2:
            case 4: {
                // Zeroed first, so that in each port just one of data32 and data64 is set; the
                // pointer left null tells the plug-in which format that port has.
                clap_audio_buffer_t inPort{}, outPort{};
                inPort.channel_count = outPort.channel_count = static_cast<uint32_t>(channels);
                if (i % 5 == 2) {
                    inPort.data32 = inPtr;
                    outPort.data64 = wideOutPtr;
                } else {
                    inPort.data64 = wideInPtr;
                    outPort.data32 = outPtr;
                }
                clap_process_t p = test_host::ProcessCall(inPort, outPort, 1, noEvents, back);
                ASSERT_EQ(instance->plugin().process(&instance->plugin(), &p), CLAP_PROCESS_CONTINUE);
                // Only this mix writes to wideOut. For remainder 4 the plug-in has written to
                // `out` itself, and copying would replace it with stale values.
                if (i % 5 == 2)
                    for (int c = 0; c < channels; ++c) out[c] = static_cast<float>(wideOut[c]);
                break;
            }
            default: ASSERT_EQ(instance->process<float>(inPtr, outPtr, 1, noEvents, back), CLAP_PROCESS_CONTINUE);
            }
            for (int c = 0; c < channels; ++c) got[c][i] = out[c];
        }
        // Compared over the whole stream, so a malformed call that disturbed the delay line or the
        // gain would show in the frames that follow it.
        EXPECT_EQ(got, expected) << id;
    }
}

// A host that calls process on an instance that is not active (never
// activated, or deactivated since), which CLAP forbids: the call is refused
// and writes nothing, in every buffer length and format, rather than
// streaming into arrays that are not there.
TEST(ClapRender, ACallOnAnInactiveInstanceIsRefused) {
    constexpr float Untouched = 12345.0f;
    for (const char* id : {MonoId, StereoId}) {
        // The two ways of being inactive can differ inside the plug-in: one instance has never
        // been prepared, the other has been prepared and then shut down.
        for (const bool wasActive : {false, true}) {
            auto instance = NewInstance(id);
            if (wasActive) {
                ASSERT_TRUE(instance->activate(48000, 512));
                instance->deactivate();
            }
            const int channels = instance->channels();
            // None of the lengths exceeds the 512 frames of the earlier activation, so the
            // inactive state is the only reason to refuse.
            for (const uint32_t frames : {1u, 7u, 512u}) {
                SCOPED_TRACE(std::string(id) + (wasActive ? ", deactivated" : ", never activated") + ", " +
                             std::to_string(frames) + " frames");
                // The input is not silent, so output written by mistake could come from audio as
                // well as from zeros, and either would replace the marker.
                std::vector<std::vector<float>> in(channels, std::vector<float>(frames, 0.5f));
                std::vector<std::vector<float>> out(channels, std::vector<float>(frames, Untouched));
                float *inPtr[2], *outPtr[2];
                for (int c = 0; c < channels; ++c) {
                    inPtr[c] = in[c].data();
                    outPtr[c] = out[c].data();
                }
                EXPECT_EQ(instance->process<float>(inPtr, outPtr, frames, {}), CLAP_PROCESS_ERROR);
                // Each sample of each channel is checked, because a partial write before the
                // refusal would also break the rule.
                for (int c = 0; c < channels; ++c)
                    for (float v : out[c]) ASSERT_EQ(v, Untouched);
            }
        }
    }
}

} // namespace
} // namespace clap_tests
