// Pin names, pin records, the pin-type change and the stream settings.
#include <gtest/gtest.h>

#include <cstring>

#include "module_fixture.h"

using namespace testing_host;

// The call returns true even for pins that don't exist, so the buffer is the one sign of whether a
// name was found. Direction 0 has one pin, direction 1 has two, and other directions have none.
TEST(PinNames, ThreePinsAndNothingForTheRest) {
    auto host = NewInstance();
    struct Case {
        int32_t index, direction;
        const char* name; // null: the buffer stays as it was
    } cases[] = {{0, 0, "Input"}, {0, 1, "Output"}, {1, 1, "UpDown Threshold"}, {1, 0, nullptr},
                 {0, 2, nullptr}, {-1, 1, nullptr}, {2, 1, nullptr}};
    for (const auto& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_TRUE(host->GetPinName(c.index, c.direction, buffer));
        if (c.name != nullptr) {
            EXPECT_STREQ(buffer, c.name);
            // The byte after the terminator keeps its fill, so a name is written at its own length
            // and the buffer isn't padded.
            EXPECT_EQ(buffer[std::strlen(c.name) + 1], '#');
        } else {
            for (char ch : buffer) EXPECT_EQ(ch, '#');
        }
    }
}

// A valid direction is returned as the result, 0 for the input and 1 for the output. Direction 2
// returns -1 and must leave the record exactly as it was.
TEST(PinInfoRecords, DescribeSixtyFourBitPinsOfTheHostBlockSize) {
    auto host = NewInstance(); // block size 512
    for (int32_t direction : {0, 1, 2}) {
        PinInfo info;
        // The fill stands for the caller's own data: it shows which fields the call overwrites and
        // which it leaves alone.
        std::memset(&info, 0x5a, sizeof info);
        const int32_t result = host->GetPinInfo(0, direction, &info);
        if (direction == 2) {
            EXPECT_EQ(result, -1);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
            for (size_t i = 0; i < sizeof info; ++i) EXPECT_EQ(bytes[i], 0x5a);
            continue;
        }
        EXPECT_EQ(result, direction);
        EXPECT_EQ(info.format, 2);
        EXPECT_EQ(info.isInput, direction == 0 ? 1 : 0);
        EXPECT_EQ(info.length, 512);
        EXPECT_EQ(info.lengthCopy, 512);
        EXPECT_EQ(info.unused9[0], 0x5a); // other fields as the caller passed them
        EXPECT_EQ(info.unused20[39], 0x5a);
    }
}

TEST(PinType, ARecordWithoutBitsZeroOrOneIsIgnored) {
    auto host = NewInstance();
    host->messages.clear();
    PinInfo record{};
    // 0x20 has neither bit 0 nor bit 1 set. The call returns 0 just as it does for an accepted
    // record, so the empty message log is what tells the two apart.
    record.format = 0x20;
    record.length = 99;
    EXPECT_EQ(host->SetPinType(0, 0, &record), 0);
    EXPECT_TRUE(host->messages.empty());
}

// The expected order is message 6 for the input, then a query 130 before each output pin's message
// 7, a last 130 that ends the loop, and 29 to confirm. Two output pins therefore mean three
// queries.
TEST(PinType, IsAppliedToTheInputAndEveryOutputPinThenConfirmed) {
    refhost::HostAnswers answers;
    answers.outputPins = 2;
    auto host = NewInstance(answers);
    host->messages.clear();
    PinInfo record{};
    record.format = 0x02;
    record.length = 256;
    // Neither 0 nor 1, so the values seen later must have been set by the call.
    record.isInput = 7;
    EXPECT_EQ(host->SetPinType(0, 0, &record), 0);
    const auto& m = host->messages;
    EXPECT_EQ(Codes(m), (std::vector<int32_t>{6, 130, 7, 130, 7, 130, 29}));
    // The log keeps each record as it was when sent. That is why this one still reads 1 although
    // the same record, reused for the outputs, ends up as 0.
    EXPECT_EQ(m[0].As<PinInfo>().isInput, 1);
    EXPECT_EQ(m[2].a, 0);
    EXPECT_EQ(m[2].As<PinInfo>().isInput, 0);
    EXPECT_EQ(m[4].a, 1);
    EXPECT_EQ(m[6].a, 7);
    EXPECT_EQ(m[0].b, reinterpret_cast<intptr_t>(&record)); // the caller's own record, changed in place
    EXPECT_EQ(record.isInput, 0);

    // samplesPerCall follows the record: a 256-sample stream now runs.
    host->Start();
    // The output starts at -1 and silence goes in, so a zero in the last place shows that the
    // whole 256 samples were written.
    std::vector<double> in(256, 0.0), out(256, -1.0);
    refhost::HostPins pins(in.data(), out.data(), 0x02);
    host->Process(pins.inputs, pins.outputs);
    EXPECT_EQ(out[255], 0.0);
}

// Zero and negative counts both end the loop at the first query. The input pin is still told and
// the change is still confirmed.
TEST(PinType, NoOutputPinsMeansNoOutputMessages) {
    for (int32_t pins : {0, -3}) {
        refhost::HostAnswers answers;
        answers.outputPins = pins;
        auto host = NewInstance(answers);
        host->messages.clear();
        PinInfo record{};
        record.format = 0x01;
        host->SetPinType(0, 0, &record);
        EXPECT_EQ(Codes(host->messages), (std::vector<int32_t>{6, 130, 29}));
    }
}

TEST(PinType, TheOutputCountIsAskedAgainAfterEachPin) {
    auto host = NewInstance();
    int32_t asked = 0;
    host->onMessage = [&](refhost::Message& m, int32_t& answer) {
        if (m.code != MsgGetOutputCount) return false;
        // The answers are 5, 5 and then 0, so pins 0 and 1 get their message and the third query
        // stops the loop. A count read once at the start would have produced five messages of code
        // 7.
        answer = ++asked < 3 ? 5 : 0; // the host drops its pins midway
        return true;
    };
    host->messages.clear();
    PinInfo record{};
    record.format = 0x03;
    host->SetPinType(0, 0, &record);
    EXPECT_EQ(Codes(host->messages), (std::vector<int32_t>{6, 130, 7, 130, 7, 130, 29}));
}

// A new size is confirmed under index 7, and then the host is asked for its pin record with
// message 8. Repeating the size, or passing a selector other than 1, adds no message, so the count
// stays at two.
TEST(BlockSize, ConfirmsThenAsksForThePinRecordOncePerChange) {
    refhost::HostAnswers answers;
    answers.pinInfo.length = 1024;
    answers.pinInfo.format = 0x02;
    auto host = NewInstance(answers);
    host->messages.clear();
    host->SetBlockSize(1024, 1);
    EXPECT_EQ(Codes(host->messages), (std::vector<int32_t>{29, 8}));
    EXPECT_EQ(host->messages[0].a, 7);
    EXPECT_EQ(host->messages[1].a, 0);
    const auto sent = host->messages[1].record; // zero-filled before the host writes it
    EXPECT_EQ(sent, std::vector<uint8_t>(sizeof(PinInfo), 0));
    host->SetBlockSize(1024, 1); // the same size again
    host->SetBlockSize(2048, 0); // another selector
    EXPECT_EQ(host->messages.size(), 2u);
}

TEST(BlockSize, AHostThatWritesNoRecordLeavesTheCallEmpty) {
    refhost::HostAnswers answers;
    answers.writePinInfo = false;
    auto host = NewInstance(answers);
    host->SetBlockSize(1024, 1);
    host->Start();
    // Four samples are enough because the record stays zeroed and its length of 0 becomes the call
    // length. A call of any usual block length would run past this buffer.
    std::vector<double> out(4, -1.0);
    refhost::HostPins pins(out.data(), out.data(), 0x02);
    EXPECT_EQ(host->Process(pins.inputs, pins.outputs), 1); // samplesPerCall 0: nothing read or written
    EXPECT_EQ(out[0], -1.0);
}

// A new rate is stored silently and takes effect at the next Start. The default 2 ms block and
// four frames of lookahead give 5 * 96 = 480 samples at 48000 Hz and 5 * 192 = 960 at 96000 Hz.
TEST(SampleRate, IsStoredForTheNextStartOnly) {
    auto host = NewInstance(); // 48000 Hz: blocks of 96
    host->Start();
    host->SetSampleRate(96000, 1);
    host->SetSampleRate(44100, 2); // another selector: ignored
    EXPECT_EQ(host->messages.size(), 3u);
    // The running blocks keep their length: an impulse still takes 480 samples.
    std::vector<double> input(2048, 0.0);
    input[10] = 1000.0;
    refhost::StreamOptions options;
    const auto output = refhost::ProcessStream(*host, input, options);
    EXPECT_NEAR(output[490], 1000.0, 1e-9);
    host->Start(); // now at 96000 Hz: blocks of 192, latency 960
    const auto restarted = refhost::ProcessStream(*host, input, options);
    // The impulse at 10 now arrives at 10 + 960. This also shows that the 44100 passed with
    // selector 2 was not stored.
    EXPECT_NEAR(restarted[970], 1000.0, 1e-9);
}
