// What a host reads from the plug-ins before and around processing: the
// descriptors, ports, parameters, latency and the saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "clap_plugin/tests/reference.h"
#include "core/limiter.h"

namespace clap_tests {
namespace {

using clap_limiter::Setting;
using test_host::Change;
using test_host::Instance;

constexpr double Rate = 48000.0;
constexpr uint32_t MaxFrames = 4096;

// Reads the parameters in index order. A get_info that fails is recorded as a test failure but
// does not stop the loop, since gtest's ASSERT macros cannot be used in a function that returns a
// value.
std::vector<clap_param_info_t> Infos(const Instance& instance) {
    std::vector<clap_param_info_t> infos(instance.params()->count(&instance.plugin()));
    for (uint32_t i = 0; i < infos.size(); ++i)
        EXPECT_TRUE(instance.params()->get_info(&instance.plugin(), i, &infos[i]));
    return infos;
}

// The values come in index order and include the read-only meter, so the vectors of two instances
// can be compared directly.
std::vector<double> Values(const Instance& instance) {
    std::vector<double> values;
    for (const clap_param_info_t& info : Infos(instance)) values.push_back(instance.value(info.id));
    return values;
}

// A refused conversion comes back as a visible marker, which then fails the caller's comparison
// with the text it expects.
std::string Text(const Instance& instance, clap_id id, double value) {
    char text[CLAP_NAME_SIZE] = {};
    if (!instance.params()->value_to_text(&instance.plugin(), id, value, text, sizeof text)) return "(none)";
    return text;
}

TEST(ClapEntry, OffersTheMonoAndTheStereoLimiter) {
    const clap_plugin_factory_t& factory = Plugins().factory();
    ASSERT_EQ(factory.get_plugin_count(&factory), 2u);
    struct Expected {
        const char* id;
        const char* name;
        const char* layout;
    };
    // The order matters: the loop below matches entry i with the factory's descriptor i, so the
    // mono limiter has to stay at index 0 and the stereo one at index 1.
    const Expected expected[] = {{MonoId, "Lookahead Limiter (mono)", CLAP_PLUGIN_FEATURE_MONO},
                                 {StereoId, "Lookahead Limiter (stereo)", CLAP_PLUGIN_FEATURE_STEREO}};
    for (uint32_t i = 0; i < 2; ++i) {
        const clap_plugin_descriptor_t* d = factory.get_plugin_descriptor(&factory, i);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
        EXPECT_STREQ(d->id, expected[i].id);
        EXPECT_STREQ(d->name, expected[i].name);
        EXPECT_STREQ(d->version, LIMITER_PROJECT_VERSION);
        std::vector<std::string> features;
        // CLAP ends the feature list with a null pointer instead of giving a count. Comparing the
        // whole vector afterwards also pins the order and rules out extra features.
        for (const char* const* f = d->features; *f != nullptr; ++f) features.push_back(*f);
        EXPECT_EQ(features, (std::vector<std::string>{CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_LIMITER,
                                                      expected[i].layout}));
    }
    // Index 2 is the first one past the end, and the id on the next line belongs to no plug-in;
    // both must give null.
    EXPECT_EQ(factory.get_plugin_descriptor(&factory, 2), nullptr);
    EXPECT_EQ(Instance::Create(Plugins(), "org.lookahead-limiter.surround"), nullptr);
}

TEST(ClapPorts, OneMainPortEachWayThatMayShareItsBuffers) {
    for (auto [id, channels] : {std::pair{MonoId, 1u}, std::pair{StereoId, 2u}}) {
        SCOPED_TRACE(id);
        auto instance = NewInstance(id);
        const clap_plugin_audio_ports_t* ports = instance->ports();
        ASSERT_NE(ports, nullptr);
        for (bool input : {true, false}) {
            EXPECT_EQ(ports->count(&instance->plugin(), input), 1u);
            clap_audio_port_info_t info{};
            ASSERT_TRUE(ports->get(&instance->plugin(), 0, input, &info));
            EXPECT_EQ(info.channel_count, channels);
            // Compared as a whole value, so a further flag would fail as surely as a missing one.
            EXPECT_EQ(info.flags, uint32_t{CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS});
            // The pair names the port on the other side that may share buffers with this one.
            // Checked in both directions, it means that input and output each name their own id as
            // the partner's.
            EXPECT_EQ(info.in_place_pair, info.id);
            EXPECT_STREQ(info.port_type, channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO);
            EXPECT_FALSE(ports->get(&instance->plugin(), 1, input, &info));
        }
    }
}

// Hosts save automation and sessions by parameter id: these never change.
// Every setting of the core's table is a parameter (the block time, a
// debugging aid, aside), with the table's label, range and default; the
// enabled setting is the host's bypass, the other way round.
TEST(ClapParams, AreTheSettingsTableWithIdsThatNeverChange) {
    // The ids are written out as literals and not computed with IdForSymbol, so a change to a
    // symbol or to the way ids are derived from it fails here.
    const std::pair<const char*, clap_id> pinned[] = {
        {"threshold", 0x4939f3f8u},      {"ratio", 0xc1121e84u},     {"brickwall", 0xbe1c0932u},
        {"release", 0x1036ae7eu},        {"lookahead", 0x681d2113u}, {"input_gain", 0x6beaf9cfu},
        {"bypass", 0x5dcb1cadu},         {"mode", 0xec6ee012u},      {"true_peak", 0x1033fa9du},
        {"gain_reduction", 0xd7ff520cu},
    };
    auto instance = NewInstance(StereoId);
    const std::vector<clap_param_info_t> infos = Infos(*instance);
    // Gives null for an unknown id. The pointer leads into `infos`, which must therefore stay
    // unchanged while results are in use.
    const auto find = [&](clap_id id) -> const clap_param_info_t* {
        for (const clap_param_info_t& info : infos)
            if (info.id == id) return &info;
        return nullptr;
    };
    // EXPECT lets the loop run on, so one run names all the pinned ids that are missing.
    for (const auto& [symbol, id] : pinned) EXPECT_NE(find(id), nullptr) << symbol;
    size_t offered = 0;
    for (const limiter_core::SettingInfo& s : limiter_core::Settings) {
        if (s.setting == Setting::BlockTime) continue;
        ++offered;
        SCOPED_TRACE(std::string(s.symbol));
        // The core stores enabled and the host sees bypass, so both the symbol and the default are
        // turned round: an enabled default of 1 must show as a bypass default of 0.
        const bool bypass = s.setting == Setting::Enabled;
        const clap_param_info_t* info = find(clap_limiter::IdForSymbol(bypass ? "bypass" : s.symbol));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(std::string(info->name), bypass ? std::string("Bypass") : std::string(s.label));
        EXPECT_EQ(info->min_value, s.minimum);
        EXPECT_EQ(info->max_value, s.maximum);
        EXPECT_EQ(info->default_value, bypass ? 1.0 - s.defaultValue : s.defaultValue);
        // The instance is new and nothing has been flushed to it, so each value read must still be
        // the declared default.
        EXPECT_EQ(instance->value(info->id), info->default_value);
        EXPECT_TRUE(info->flags & CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_EQ(bool(info->flags & CLAP_PARAM_IS_STEPPED), s.kind != limiter_core::SettingKind::Continuous);
        EXPECT_EQ(bool(info->flags & CLAP_PARAM_IS_ENUM), s.kind == limiter_core::SettingKind::Choice);
        EXPECT_EQ(bool(info->flags & CLAP_PARAM_IS_BYPASS), bypass);
    }
    // The one extra parameter is the gain reduction meter, which is an output and has no entry in
    // the settings table.
    EXPECT_EQ(infos.size(), offered + 1);
    // A set drops duplicates, so equal sizes prove that no two parameters share an id.
    std::set<clap_id> ids;
    for (const clap_param_info_t& info : infos) ids.insert(info.id);
    EXPECT_EQ(ids.size(), infos.size());
    const clap_param_info_t* meter = find(0xd7ff520cu);
    ASSERT_NE(meter, nullptr);
    EXPECT_STREQ(meter->name, "Gain Reduction");
    // Equality, not a bit test: the meter must be read-only and carry no other flag, automatable
    // included.
    EXPECT_EQ(meter->flags, uint32_t{CLAP_PARAM_IS_READONLY});
    EXPECT_EQ(instance->value(meter->id), 0.0);
    double unused = 0;
    // 12345 is no parameter's id, and asking for its value must be refused.
    EXPECT_FALSE(instance->params()->get_value(&instance->plugin(), 12345, &unused));
}

// Every parameter's text reads back as the value it shows, whatever the
// value, and typed text with or without its unit is understood.
TEST(ClapParams, TextRoundTripsWithUnits) {
    auto instance = NewInstance(MonoId);
    for (const clap_param_info_t& info : Infos(*instance)) {
        SCOPED_TRACE(info.name);
        // For stepped parameters some of these fractions fall between two steps, so the conversion
        // to text has to settle on one of them.
        for (double fraction : {0.0, 0.25, 0.5, 0.8, 1.0}) {
            const double v = info.min_value + fraction * (info.max_value - info.min_value);
            const std::string text = Text(*instance, info.id, v);
            // Starting from NAN catches a conversion that reports success without writing: NAN
            // fails both the equality and the nearness check below.
            double back = NAN;
            ASSERT_TRUE(instance->params()->text_to_value(&instance->plugin(), info.id, text.c_str(), &back)) << text;
            // Texts are compared here because a text is rounded, so the value read back may differ
            // slightly from v while still showing the same.
            EXPECT_EQ(Text(*instance, info.id, back), text);
            if (info.flags & CLAP_PARAM_IS_STEPPED) {
                EXPECT_EQ(back, std::trunc(back));
            } else {
                // Half a unit of the second decimal, which is the most that rounding to a text
                // such as "-6.50 dB" can move a value.
                EXPECT_NEAR(back, v, 0.005);
            }
        }
    }
    struct Typed {
        Setting setting;
        const char* text;
        double value; // NAN: refused
    };
    // Covers surrounding blanks, a unit in another case, a leading plus, a choice's name in lower
    // case and a switch given as a word or a number. A wrong unit, an unknown word and empty text
    // must be refused.
    const Typed typed[] = {
        {Setting::Threshold, "-6.5 dB", -6.5}, {Setting::Threshold, " -6.5 ", -6.5},
        {Setting::Threshold, "-6.5 DB", -6.5}, {Setting::Threshold, "+3", 3.0},
        {Setting::Threshold, "-6.5 ms", NAN},  {Setting::Threshold, "loud", NAN},
        {Setting::Threshold, "", NAN},         {Setting::Ratio, "12:1", 12.0},
        {Setting::Lookahead, "12.5 ms", 12.5}, {Setting::Mode, "Classic", 1.0},
        {Setting::Mode, "transparent", 0.0},   {Bypass, "on", 1.0},
        {Setting::TruePeak, "off", 0.0},       {Setting::Brickwall, "1", 1.0},
        {Setting::Mode, "loud", NAN},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text);
        // A value that no row expects, so a success that leaves it unwritten is caught by the
        // comparison below.
        double value = -12345.0;
        const bool read = instance->params()->text_to_value(&instance->plugin(), IdOf(t.setting), t.text, &value);
        // NAN marks the rows to be refused and equals nothing, itself included, so it has to be
        // tested with isnan.
        EXPECT_EQ(read, !std::isnan(t.value));
        if (read) {
            EXPECT_EQ(value, t.value);
        }
    }
    EXPECT_EQ(Text(*instance, IdOf(Setting::Threshold), -6.5), "-6.50 dB");
    EXPECT_EQ(Text(*instance, IdOf(Setting::Ratio), 12), "12.00:1");
    EXPECT_EQ(Text(*instance, IdOf(Setting::Mode), 1), "Classic");
    EXPECT_EQ(Text(*instance, IdOf(Bypass), 1), "On");
    EXPECT_EQ(Text(*instance, IdOf(Bypass), 0), "Off");
}

// The core's gate decides: a NaN changes nothing, a value past a bound
// stops at it.
TEST(ClapParams, FlushWhileInactiveGoesThroughTheCoresGate) {
    auto instance = NewInstance(StereoId);
    // Values are set explicitly first, so that the NaN check below can tell a threshold left alone
    // at -12.25 from one that was reset.
    instance->flush({At(0, Setting::Threshold, -12.25), At(0, Setting::Lookahead, 15), At(0, Setting::Mode, 1)});
    EXPECT_EQ(instance->value(IdOf(Setting::Threshold)), -12.25);
    EXPECT_EQ(instance->value(IdOf(Setting::Lookahead)), 15.0);
    EXPECT_EQ(instance->value(IdOf(Setting::Mode)), 1.0);
    // Infinity is handled like any value past the bound and ends at the maximum, while NaN is
    // dropped. The last change names an unknown id and must not disturb the others in the same
    // flush.
    instance->flush({At(0, Setting::Threshold, NAN), At(0, Setting::Lookahead, 1e9), At(0, Setting::Ratio, -1e9),
                     At(0, Setting::InputGain, INFINITY), Change{0, 12345, 1.0}});
    EXPECT_EQ(instance->value(IdOf(Setting::Threshold)), -12.25);
    EXPECT_EQ(instance->value(IdOf(Setting::Lookahead)), BoundsOf(limiter_core::Setting::Lookahead).maximum);
    EXPECT_EQ(instance->value(IdOf(Setting::Ratio)), BoundsOf(limiter_core::Setting::Ratio).minimum);
    EXPECT_EQ(instance->value(IdOf(Setting::InputGain)), BoundsOf(limiter_core::Setting::InputGain).maximum);
}

// The latency reported is the delay the core gives for the values; a
// change to it while active asks the host to restart the instance.
TEST(ClapLatency, IsTheRealDelayAndItsChangesAskForARestart) {
    // 8000 and 768000 are the ends of the accepted range; the refusals at the end of the test lie
    // 1 Hz outside them.
    for (double rate : {8000.0, 44100.0, 96000.0, 768000.0}) {
        SCOPED_TRACE(rate);
        auto instance = NewInstance(StereoId);
        ASSERT_TRUE(instance->activate(rate, MaxFrames));
        // Works out the expected delay from a separate core. The values are set before prepare, as
        // they are in an instance that is activated with them, and the reservation is for the two
        // channels of the stereo plug-in.
        auto coreLatency = [&](double lookaheadMs, bool truePeak) {
            limiter_core::Limiter core;
            core.setLookaheadMs(lookaheadMs);
            core.setTruePeak(truePeak);
            core.prepare(static_cast<int32_t>(rate), limiter_core::FullReservation(2));
            return static_cast<uint32_t>(core.latencySamples());
        };
        const auto latency = [&] { return instance->latency()->get(&instance->plugin()); };
        EXPECT_EQ(latency(), coreLatency(DefaultOf(limiter_core::Setting::Lookahead), false));
        // Once the input stops, what is left to come out is the delayed audio, so the tail is as
        // long as the latency.
        EXPECT_EQ(instance->tail()->get(&instance->plugin()), latency());
        float silence[2][64] = {};
        // Input and output are the same arrays here, so each call runs in place.
        float* io[2] = {silence[0], silence[1]};
        // A threshold moves no delay: no restart.
        instance->process<float>(io, io, 64, {At(10, Setting::Threshold, -3)});
        // The restart count is never reset in this test, so each expectation below is a running
        // total for this instance.
        EXPECT_EQ(instance->requests().restart, 0);
        instance->process<float>(io, io, 64, {At(10, Setting::Lookahead, 17)});
        EXPECT_EQ(instance->requests().restart, 1);
        EXPECT_EQ(latency(), coreLatency(17, false));
        // The detector's delay; none at the highest rates.
        instance->process<float>(io, io, 64, {At(3, Setting::TruePeak, 1)});
        // The total rises to 2 only where true peak detection changes the delay at this rate;
        // where both delays are equal no further request may come.
        EXPECT_EQ(instance->requests().restart, coreLatency(17, true) != coreLatency(17, false) ? 2 : 1);
        EXPECT_EQ(latency(), coreLatency(17, true));
        // The host restarts: the same delay, now reported from activation.
        instance->deactivate();
        ASSERT_TRUE(instance->activate(rate, MaxFrames));
        EXPECT_EQ(latency(), coreLatency(17, true));
    }
    auto instance = NewInstance(MonoId);
    EXPECT_FALSE(instance->activate(7999.0, MaxFrames));
    EXPECT_FALSE(instance->activate(768001.0, MaxFrames));
    // NaN compares false with both bounds, so a range check written as "below minimum or above
    // maximum" would let it through.
    EXPECT_FALSE(instance->activate(NAN, MaxFrames));
}

// Bypass is not in the list, so an instance given these values still runs its audio through the
// limiter.
std::vector<Change> NonDefaultValues() {
    return {At(0, Setting::Threshold, -7.25), At(0, Setting::Ratio, 12),       At(0, Setting::Brickwall, 0),
            At(0, Setting::Release, 60),      At(0, Setting::Lookahead, 12.5), At(0, Setting::InputGain, 3.5),
            At(0, Setting::Mode, 1),          At(0, Setting::TruePeak, 1)};
}

// A state saved by one instance loads into another, which then renders
// the same bits, whether the stream hands it over whole or byte by byte.
TEST(ClapState, LoadsIntoAnotherInstanceThatRendersTheSameBits) {
    const Channels input = Material(2, static_cast<int>(Rate), 0.5);
    auto first = NewInstance(StereoId);
    first->flush(NonDefaultValues());
    const std::vector<uint8_t> saved = first->save();
    ASSERT_FALSE(saved.empty());
    // The largest chunk lets the stream give all it has in one read; a chunk of 1 forces the
    // loader to gather the state over many reads.
    for (uint64_t chunk : {UINT64_MAX, uint64_t{1}}) {
        auto second = NewInstance(StereoId);
        ASSERT_TRUE(second->load(saved, chunk));
        EXPECT_EQ(Values(*second), Values(*first));
        // Saving again must give the same bytes, which shows that nothing was lost or rounded on
        // the way through.
        EXPECT_EQ(second->save(), saved);
        // The first instance is activated again in each pass and deactivated at the end of it,
        // because CLAP forbids activating an instance that is already active.
        ASSERT_TRUE(first->activate(Rate, MaxFrames));
        ASSERT_TRUE(second->activate(Rate, MaxFrames));
        const Channels a = test_host::Render(*first, input, {});
        EXPECT_EQ(test_host::Render(*second, input, {}), a);
        // Guards the comparison above, which two instances that merely passed the input through
        // would also satisfy.
        EXPECT_NE(a, input);
        first->deactivate();
    }
}

// A state loaded while the instance streams takes effect at its next
// process call and shows at once: before the first call, and between
// calls of one frame, which mostly only stage their sample.
TEST(ClapState, LoadsWhileActive) {
    auto source = NewInstance(MonoId);
    source->flush(NonDefaultValues());
    for (const uint32_t frames : {64u, 1u}) {
        SCOPED_TRACE(frames);
        auto instance = NewInstance(MonoId);
        ASSERT_TRUE(instance->activate(Rate, MaxFrames));
        float silence[64] = {};
        float* io[1] = {silence};
        // Five calls of one frame put the instance in the middle of its streaming before the state
        // arrives, whereas the 64-frame pass loads it before any call.
        if (frames == 1)
            for (int call = 0; call < 5; ++call) instance->process<float>(io, io, frames, {});
        ASSERT_TRUE(instance->load(source->save()));
        EXPECT_EQ(Values(*instance), Values(*source));
        // Loading alone must not ask for a restart. The request is expected only once the process
        // call below has taken up the new lookahead.
        EXPECT_EQ(instance->requests().restart, 0);
        instance->process<float>(io, io, frames, {});
        EXPECT_EQ(instance->save(), source->save());
        EXPECT_GE(instance->requests().restart, 1); // the lookahead moved the delay
    }
}

// Anything but a whole state of ours is refused and changes nothing.
TEST(ClapState, RefusesShortDamagedAndForeignStates) {
    auto source = NewInstance(MonoId);
    source->flush(NonDefaultValues());
    const std::vector<uint8_t> saved = source->save();
    auto instance = NewInstance(MonoId);
    // A threshold of -20 differs from the saved -7.25, so a refused state that was applied even in
    // part would show in `before`.
    instance->flush({At(0, Setting::Threshold, -20)});
    const std::vector<uint8_t> before = instance->save();
    // Refusal takes two things, a false result and an unchanged state; checking the result alone
    // would miss a loader that writes first and validates later.
    const auto refused = [&](const std::vector<uint8_t>& bytes) {
        const bool loaded = instance->load(bytes);
        return !loaded && instance->save() == before;
    };
    // Tries each proper prefix, from no bytes at all to all but the last one.
    for (size_t length = 0; length < saved.size(); ++length)
        EXPECT_TRUE(refused(std::vector<uint8_t>(saved.begin(), saved.begin() + length))) << "first " << length;
    for (size_t at = 0; at < saved.size(); ++at) {
        std::vector<uint8_t> damaged = saved;
        // The exclusive or flips a single bit, so the byte always differs from the original. One
        // byte at a time is damaged, which demands that a change at any position is noticed.
        damaged[at] ^= 0x10;
        EXPECT_TRUE(refused(damaged)) << "byte " << at;
    }
    std::vector<uint8_t> longer = saved;
    // The whole state is present and intact here; only the surplus byte may cause the refusal.
    longer.push_back(0);
    EXPECT_TRUE(refused(longer));
    EXPECT_TRUE(refused(std::vector<uint8_t>(1 << 16, 'x')));
    EXPECT_TRUE(refused(std::vector<uint8_t>{'{', '"', 'g', 'a', 'i', 'n', '"', ':', '1', '}'}));
    // A reader that fails half-way.
    clap_istream_t failing{};
    // A negative result is how a CLAP stream reports an error, as opposed to 0 for its end.
    failing.read = [](const clap_istream_t*, void*, uint64_t) -> int64_t { return -1; };
    EXPECT_FALSE(instance->state()->load(&instance->plugin(), &failing));
    EXPECT_EQ(instance->save(), before);
    // The intact bytes still load into the same instance, so the refusals came from the damage and
    // left the instance usable.
    EXPECT_TRUE(instance->load(saved));
}

} // namespace
} // namespace clap_tests
