// Every table entry called by its position, as the host calls it.
#include <gtest/gtest.h>

#include <cstring>

#include "module_fixture.h"

using namespace testing_host;

// The seven letters are followed by five zero bytes, which makes twelve. Byte 12 must keep its
// fill, so a host that offers exactly twelve bytes isn't overrun.
TEST(TablePositions, NameAtEntryOneIsTwelveBytes) {
    auto host = NewInstance();
    char name[16];
    std::memset(name, '#', sizeof name);
    host->GetName(name);
    EXPECT_EQ(std::memcmp(name, "Limiter\0\0\0\0\0", 12), 0);
    EXPECT_EQ(name[12], '#');
}

TEST(TablePositions, PinCountsComeFromMessages129And130) {
    refhost::HostAnswers answers;
    // Different counts for the two directions make a swapped pair of table entries fail.
    answers.inputPins = 3;
    answers.outputPins = 5;
    auto host = NewInstance(answers);
    host->messages.clear();
    EXPECT_EQ(host->GetInputCount(), 3);
    EXPECT_EQ(host->GetOutputCount(), 5);
    EXPECT_EQ(host->QueryInputCount(11, 12), 3);  // entry 8: a and b ignored
    EXPECT_EQ(host->QueryOutputCount(13, 14), 5); // entry 9
    EXPECT_EQ(Codes(host->messages), (std::vector<int32_t>{MsgGetInputCount, MsgGetOutputCount, MsgGetInputCount,
                                                           MsgGetOutputCount}));
    // The arguments 11 to 14 must not reach the host: the queries go out with zeros, just like
    // those of the plain getters.
    for (const auto& m : host->messages) {
        EXPECT_EQ(m.a, 0);
        EXPECT_EQ(m.b, 0);
    }
}

// The arguments are arbitrary, because the answers don't depend on them. The empty log at the end
// shows that none of these entries calls back into the host.
TEST(TablePositions, TheDefaultEntriesAnswerWithTheirConstants) {
    auto host = NewInstance();
    host->messages.clear();
    EXPECT_EQ(host->ExtraQueryA(), 0);
    EXPECT_EQ(host->ExtraQueryB(1), 0);
    EXPECT_EQ(host->ExtraQueryC(1, 2, 3, 4, 5, 6, 7), 1);
    EXPECT_EQ(host->ExtraQueryD(1, 2), 1);
    host->ExtraNotifyA();
    host->ExtraNotifyB();
    host->ExtraNotifyC(1, 2, 3);
    EXPECT_EQ(host->ExtraQueryE(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), 0);
    EXPECT_EQ(host->ExtraQueryF(1, 2, 3, 4), 0);
    EXPECT_TRUE(host->messages.empty());
}

TEST(TablePositions, EntryTwentyFiveRegistersAndEntryZeroDestroys) {
    auto host = NewInstance();
    host->messages.clear();
    host->RegisterParameters();
    EXPECT_EQ(host->messages.size(), 9u);
    for (const auto& m : host->messages) EXPECT_EQ(m.code, MsgRegisterParameter);
    // Destroying straight after Start, with no Stop between, makes the clean-up deal with buffers
    // that are still in use.
    host->Start();
    // Entry 0 with bit 0 set: the clean-up runs and the memory goes (the
    // sanitizer build's leak check would see anything left).
    EXPECT_NE(host->Destroy(1), nullptr);
    EXPECT_EQ(host->instance(), nullptr);
}

TEST(TablePositions, StartProcessStopByPosition) {
    auto host = NewInstance();
    host->Start();
    // The constant 100 cannot appear at the start of the output, since the default latency is 480
    // samples. out[0] must therefore be 0, and the -1 fill shows that it was really written.
    std::vector<double> in(512, 100.0), out(512, -1.0);
    refhost::HostPins pins(in.data(), out.data(), 0x02);
    EXPECT_EQ(host->Process(pins.inputs, pins.outputs, 0), 1);
    EXPECT_EQ(out[0], 0.0);
    host->Stop();
    EXPECT_EQ(host->messages.size(), 3u); // streaming talks to nobody
}
