// The nine parameters as the host sees them: registration records byte for
// byte, setting with its messages, and reading back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "module_fixture.h"

using namespace testing_host;

namespace {

// One row holds what a registration message must carry. The field a is compared with the message's
// own a, and the bounds are held maximum first, as in the info block. For the pin type row,
// valueSize gives way to sizeof(PinInfo) in the comparison.
struct Expected {
    int32_t index;
    const char* name;
    int32_t kind, valueSize, a;
    double maximum, minimum;
};

// Rows follow the order in which the descriptors are sent, not the index: row i is compared with
// message i. The ratio, index 3, comes first, and a later test relies on that by reading it from
// message 0.
const Expected Registration[9] = {
    {3, "Ratio X:1", 7, 8, 1, 20, 10},
    {8, "Brickwall Limiter", 9, 4, 1, 0, 0},
    {5, "Release [ms]", 7, 8, 1, 200, 40},
    {4, "Lookahead Time [ms]", 7, 8, 1, 20, 5},
    {2, "Threshold [dB]", 7, 8, 1, 10, -60},
    {1, "Input Gain [dB]", 7, 8, 1, 50, -50},
    {6, "Block Time [ms] (debug)", 7, 8, 1, 100, 0},
    {0, "Bypass", 9, 4, 0, 0, 0},
    {7, "Pin Type", 10, 60, 0, 0, 0},
};

// The range is half open, so AllZero(d, 281, 284) looks at bytes 281, 282 and 283. An empty range
// counts as zero. Nothing checks to against the size, so callers first assert how long the record
// is.
bool AllZero(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Copying the bytes avoids reading an int32_t through a pointer that may be misaligned. The caller
// must make sure that offset + 4 lies within the vector.
int32_t IntAt(const std::vector<uint8_t>& bytes, size_t offset) {
    int32_t v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Needs eight bytes from offset on; the bounds at 16 and 24 just fill a 32-byte info block.
double DoubleAt(const std::vector<uint8_t>& bytes, size_t offset) {
    double v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Clearing the log first leaves out whatever was sent before the action. The result is a copy, so
// later calls on the same host don't alter it.
std::vector<refhost::Message> MessagesAfter(refhost::HostInstance& host, const std::function<void()>& action) {
    host.messages.clear();
    action();
    return host.messages;
}

} // namespace

// Each message is checked in two parts: the descriptor itself, and the info block whose layout
// depends on the kind. Gaps between fields must be zero, so stray bytes fail the test as surely as
// wrong values.
TEST(Registration, NineDescriptorsInOrderWithZeroesEverywhereElse) {
    auto host = NewInstance();
    const auto m = MessagesAfter(*host, [&] { host->RegisterParameters(); });
    // Must stop the test on a mismatch, because the loop indexes m up to 8 without looking at its
    // size.
    ASSERT_EQ(m.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        const Expected& e = Registration[i];
        const auto& d = m[i].record;
        SCOPED_TRACE(e.name);
        EXPECT_EQ(m[i].code, MsgRegisterParameter);
        EXPECT_EQ(m[i].a, e.a);
        ASSERT_EQ(d.size(), sizeof(ParameterDescriptor));
        EXPECT_EQ(std::memcmp(d.data(), e.name, std::strlen(e.name) + 1), 0);
        // Starts at the name's terminator and runs to byte 280, so the rest of the name field has
        // to be cleared as well.
        EXPECT_TRUE(AllZero(d, std::strlen(e.name), 280));
        EXPECT_EQ(d[280], e.index == 3 ? 0 : 1); // the ratio is off while brickwall is on
        EXPECT_TRUE(AllZero(d, 281, 284));
        EXPECT_EQ(IntAt(d, 284), e.kind);
        // The pin record is 60 bytes with 32-bit pointers and wider beyond.
        EXPECT_EQ(IntAt(d, 288), e.kind == ParamKindPinType ? static_cast<int32_t>(sizeof(PinInfo)) : e.valueSize);
        EXPECT_EQ(IntAt(d, 292), e.index);
        const auto& info = m[i].info;
        if (e.kind == ParamKindContinuous) {
            ASSERT_EQ(info.size(), 32u);
            EXPECT_EQ(IntAt(info, 0), 1);
            EXPECT_EQ(IntAt(info, 4), 32);
            EXPECT_EQ(info[8], 1);
            EXPECT_TRUE(AllZero(info, 9, 16));
            EXPECT_EQ(DoubleAt(info, 16), e.maximum); // the upper bound first
            EXPECT_EQ(DoubleAt(info, 24), e.minimum);
        } else if (e.kind == ParamKindSwitch) {
            // The two texts sit 280 bytes apart, at 8 and 8 + 280 = 288. The second slot would end
            // at 568, which leaves four more bytes before 572; the last zero check below covers
            // those too.
            ASSERT_EQ(info.size(), 572u);
            EXPECT_EQ(IntAt(info, 0), 4);
            EXPECT_EQ(IntAt(info, 4), 572);
            EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + 8), "ON");
            EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + 288), "OFF");
            // Skips "ON" with its terminator, three bytes; "OFF" below takes four.
            EXPECT_TRUE(AllZero(info, 8 + 3, 288));
            EXPECT_TRUE(AllZero(info, 288 + 4, 572));
        } else {
            EXPECT_TRUE(info.empty());
            EXPECT_TRUE(AllZero(d, offsetof(ParameterDescriptor, info), d.size())); // info null
        }
    }
}

TEST(Registration, TheRatioIsEnabledWhenBrickwallIsOff) {
    auto host = NewInstance();
    // The switch is changed before registering, which shows that the descriptor's enabled byte
    // follows the current state and isn't a constant.
    host->SetInt(8, 0);
    const auto m = MessagesAfter(*host, [&] { host->RegisterParameters(); });
    EXPECT_EQ(m[0].record[280], 1);
}

// Covers values inside the range, beyond either end, on a bound and infinite. The ratio rows run
// with brickwall at its default of 1, so a parameter registered as disabled still accepts and
// confirms values.
TEST(SetParameter, ContinuousValuesAreClampedAndConfirmed) {
    struct Case {
        int32_t index;
        double value, stored;
    } cases[] = {
        {2, 20, 10},     {2, -100, -60},  {2, -60, -60},  {3, 5, 10},       {3, 25, 20},    {3, 12.5, 12.5},
        {1, 6, 6},       {1, -100, -50},  {1, 80, 50},    {4, 10, 10},      {4, 1, 5},      {4, 99, 20},
        {5, 1000, 200},  {5, 0, 40},      {6, 150, 100},  {6, 2.5, 2.5},
        {2, std::numeric_limits<double>::infinity(), 10}, {1, -std::numeric_limits<double>::infinity(), -50},
    };
    for (const auto& c : cases) {
        // A new instance for each case keeps the stored value at its default. No case's value
        // equals that default, which matters because an unchanged value would send no message.
        auto host = NewInstance();
        const auto m = MessagesAfter(*host, [&] { host->SetDouble(c.index, c.value); });
        EXPECT_EQ(host->GetDouble(c.index), c.stored) << c.index << " " << c.value;
        ASSERT_EQ(m.size(), 1u) << c.index << " " << c.value;
        EXPECT_EQ(m[0].code, MsgParameterChanged);
        EXPECT_EQ(m[0].a, c.index);
        EXPECT_EQ(m[0].b, 0);
    }
}

// The incoming value is compared with the stored one before it is clamped. Sending 20 stores 10,
// so a second 20 still differs and is confirmed again, while 10 matches and stays silent. The
// first call is silent because -1 is the default threshold.
TEST(SetParameter, AnUnchangedValueSendsNothingButAClampedOneIsSentAgain) {
    auto host = NewInstance();
    EXPECT_TRUE(MessagesAfter(*host, [&] { host->SetDouble(2, -1.0); }).empty());
    EXPECT_EQ(MessagesAfter(*host, [&] { host->SetDouble(2, 20.0); }).size(), 1u);
    EXPECT_EQ(MessagesAfter(*host, [&] { host->SetDouble(2, 20.0); }).size(), 1u); // 20 differs from the stored 10
    EXPECT_TRUE(MessagesAfter(*host, [&] { host->SetDouble(2, 10.0); }).empty());
}

TEST(SetParameter, NotANumberIsRefusedWithoutAMessage) {
    auto host = NewInstance();
    for (int32_t index = 1; index <= 6; ++index) {
        const double before = host->GetDouble(index);
        EXPECT_TRUE(MessagesAfter(*host, [&] { host->SetDouble(index, std::numeric_limits<double>::quiet_NaN()); }).empty());
        // This also proves that no NaN was stored, since NaN compares unequal even to itself.
        EXPECT_EQ(host->GetDouble(index), before) << index;
    }
}

// Two samples last 2000 / rate milliseconds, about 0.0417 at 48000 Hz. At 10 Hz that would be 200
// ms, beyond the maximum, so 100 is expected; a rate of 0, where the quotient has no finite value,
// must end at 100 as well.
TEST(SetParameter, TheBlockTimeKeepsTwoSamplesPerBlockAtTheCurrentRate) {
    struct Case {
        int32_t sampleRate;
        double value;
        double atLeast;
    } cases[] = {{48000, 0.0, 2000.0 / 48000}, {48000, 0.01, 2000.0 / 48000}, {44100, 0.0, 2000.0 / 44100},
                 {10, 0.5, 100.0}, {0, 0.5, 100.0}};
    for (const auto& c : cases) {
        refhost::HostAnswers answers;
        answers.sampleRate = c.sampleRate;
        auto host = NewInstance(answers);
        host->SetDouble(6, c.value);
        const double stored = host->GetDouble(6);
        EXPECT_GE(stored, c.atLeast * (1 - 1e-12)) << c.sampleRate;
        EXPECT_LE(stored, 100.0);
        // 20 Hz is the lowest rate at which two samples fit into the 100 ms maximum: 2000 / 20 =
        // 100.
        if (c.sampleRate >= 20) {
            EXPECT_GE(std::floor(stored / 1000 * c.sampleRate), 2.0) << c.sampleRate;
        }
    }
}

TEST(SetParameter, InputGainInDecibelsBecomesALinearGainForTheAudio) {
    // +6 dB doubles the level; the threshold is raised out of the way.
    auto host = NewInstance();
    host->SetDouble(2, 10.0);
    // This is about 6.0206 dB, chosen so that the linear gain is 2 and the impulse of 1000 must
    // come out as 2000. It appears at 580: position 100 plus 480 samples of latency at the default
    // settings.
    host->SetDouble(1, 20.0 * std::log10(2.0));
    host->Start();
    std::vector<double> input(2048, 0.0);
    input[100] = 1000.0;
    const auto output = refhost::ProcessStream(*host, input, {});
    EXPECT_NEAR(output[580], 2000.0, 1e-6);
}

// Unlike the continuous parameters, a switch is neither compared with its stored value nor reduced
// to 0 or 1: setting bypass to 0 again is confirmed, and 42 reads back as 42.
TEST(SetParameter, SwitchesAreStoredAsGivenAndAlwaysConfirmed) {
    auto host = NewInstance();
    auto m = MessagesAfter(*host, [&] { host->SetInt(0, 0); }); // bypass already 0
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].code, 29);
    EXPECT_EQ(m[0].a, 0);
    host->SetInt(0, 42);
    EXPECT_EQ(host->GetInt(0), 42);

    // The 5 shows that any nonzero value tried here counts as on while still being stored
    // unchanged.
    for (int32_t brickwall : {0, 5, 1}) {
        m = MessagesAfter(*host, [&] { host->SetInt(8, brickwall); });
        EXPECT_EQ(host->GetInt(8), brickwall);
        ASSERT_EQ(Codes(m), (std::vector<int32_t>{29, 30}));
        EXPECT_EQ(m[0].a, 8);
        EXPECT_EQ(m[1].a, 2);
        // The second message carries a descriptor that is zero apart from the ratio's enabled byte
        // at 280 and its index, 3, at 292. Brickwall 0 enables the ratio; 5 and 1 disable it.
        std::vector<uint8_t> expected(sizeof(ParameterDescriptor), 0);
        expected[280] = brickwall == 0 ? 1 : 0;
        expected[292] = 3;
        EXPECT_EQ(m[1].record, expected) << brickwall;
    }
}

TEST(SetParameter, UnknownIndexesDoNothing) {
    auto host = NewInstance();
    for (int32_t index : {9, -1, 1000}) {
        double value = 3.0;
        EXPECT_TRUE(MessagesAfter(*host, [&] { host->SetParameter(index, &value); }).empty());
        // The return value of 0 says nothing here, as reading a known index returns 0 too. The
        // untouched 77 is what shows that nothing was written.
        double place = 77.0;
        EXPECT_EQ(host->GetParameter(index, &place), 0);
        EXPECT_EQ(place, 77.0);
    }
}

// Setting index 7 takes the same path as SetPinType: the message codes match those of a direct
// call with two output pins. The record is modified in place and was last marked for an output,
// hence isInput 0 at the end.
TEST(SetParameter, PinTypeRunsThePinTypeChange) {
    auto host = NewInstance();
    PinInfo record{};
    record.format = 0x02;
    record.length = 128;
    const auto m = MessagesAfter(*host, [&] { host->SetParameter(7, &record); });
    EXPECT_EQ(Codes(m), (std::vector<int32_t>{6, 130, 7, 130, 7, 130, 29}));
    EXPECT_EQ(m.back().a, 7);
    EXPECT_EQ(record.isInput, 0);
}

TEST(GetParameter, ReturnsTheStoredValuesAndThePinRecordFromTheHost) {
    refhost::HostAnswers answers;
    answers.pinInfo.format = 0x08;
    answers.pinInfo.length = 333;
    // A marker in a field with no meaning to the test shows that the record is passed on whole,
    // not just its format and length.
    answers.pinInfo.unused20[39] = 0x77;
    auto host = NewInstance(answers);
    // Entry 0 is a filler so that defaults[index] lines up with indexes 1 to 6.
    const double defaults[] = {0, 0.0, -1.0, 15.0, 8.0, 100.0, 2.0};
    for (int32_t index = 1; index <= 6; ++index) EXPECT_EQ(host->GetDouble(index), defaults[index]);
    EXPECT_EQ(host->GetInt(0), 0);
    EXPECT_EQ(host->GetInt(8), 1);

    PinInfo place;
    // The fill makes any byte that the call fails to write show up in the comparison below.
    std::memset(&place, 0x11, sizeof place);
    const auto m = MessagesAfter(*host, [&] { EXPECT_EQ(host->GetParameter(7, &place), 0); });
    ASSERT_EQ(Codes(m), (std::vector<int32_t>{8}));
    EXPECT_EQ(m[0].a, 0);
    EXPECT_EQ(std::memcmp(&place, &answers.pinInfo, sizeof place), 0);
}

TEST(SetParameter, LookaheadAndBlockTimeGiveTheirQueueLength) {
    // lookaheadFrames is seen through the latency: (frames + 1) * blockLength.
    struct Case {
        // The frames are lookahead over block time, rounded up. At 48000 Hz a 2 ms block has 96
        // samples, so 9 / 2 = 4.5 gives 5 frames and a latency of 6 * 96. With 2.5 ms, 8 / 2.5 =
        // 3.2 gives 4 frames and 5 * 120. The 150 ms entry is clamped to 100 ms, or 4800 samples,
        // and gives 1 frame.
        double lookaheadMs, blockTimeMs;
        size_t latency;
    } cases[] = {{10, 2, 6 * 96}, {9, 2, 6 * 96}, {5, 2, 4 * 96}, {8, 150, 2 * 4800}, {8, 2.5, 5 * 120}};
    for (const auto& c : cases) {
        auto host = NewInstance();
        host->SetDouble(4, c.lookaheadMs);
        host->SetDouble(6, c.blockTimeMs);
        host->Start();
        std::vector<double> input(c.latency + 1024, 0.0);
        input[3] = 500.0;
        const auto output = refhost::ProcessStream(*host, input, {});
        EXPECT_NEAR(output[3 + c.latency], 500.0, 1e-9) << c.lookaheadMs << " " << c.blockTimeMs;
        // The sample just before the impulse must be exactly zero, which rules out an output that
        // arrives early or is smeared.
        EXPECT_EQ(output[2 + c.latency], 0.0);
    }
}
