// The interface's table layout and defaults, and what creation stores.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "tests/common/engine_probe.h"
#include "refhost/effect_table.h"

using namespace engine_testing;

namespace {

// GCC's pointer to a virtual member holds 1 + the entry's byte offset in
// the table: a way to read each operation's position at run time.
template <typename Member>
long SlotOf(Member member) {
    ptrdiff_t raw;
    // Only the first word of the member pointer is copied, so this guards the memcpy against
    // reading past a smaller representation.
    static_assert(sizeof(member) >= sizeof raw);
    std::memcpy(&raw, &member, sizeof raw);
    // Removing the 1 leaves the byte offset, and dividing by the pointer size turns it into an
    // index: with 8-byte pointers a raw value of 17 gives 16 / 8 = entry 2.
    return static_cast<long>((raw - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

// Overrides nothing, so each call in the tests below reaches QoEffect's own implementation. The
// inherited constructors take the callback, the host value and the last argument unchanged.
struct BareEffect : QoEffect {
    using QoEffect::QoEffect;
};

} // namespace

// A virtual member inserted, removed or moved in QoEffect shifts the entries after it, so a
// mistake in the middle of the class shows up here as a run of failures starting at the first
// displaced operation.
TEST(Table, EveryOperationSitsAtItsPosition) {
    EXPECT_EQ(SlotOf(&QoEffect::Destroy), refhost::EntryDestroy);
    EXPECT_EQ(SlotOf(&QoEffect::GetName), refhost::EntryGetName);
    EXPECT_EQ(SlotOf(&QoEffect::Start), refhost::EntryStart);
    EXPECT_EQ(SlotOf(&QoEffect::Process), refhost::EntryProcess);
    EXPECT_EQ(SlotOf(&QoEffect::Stop), refhost::EntryStop);
    EXPECT_EQ(SlotOf(&QoEffect::GetPinName), refhost::EntryGetPinName);
    EXPECT_EQ(SlotOf(&QoEffect::GetInputCount), refhost::EntryGetInputCount);
    EXPECT_EQ(SlotOf(&QoEffect::GetOutputCount), refhost::EntryGetOutputCount);
    EXPECT_EQ(SlotOf(&QoEffect::QueryInputCount), refhost::EntryQueryInputCount);
    EXPECT_EQ(SlotOf(&QoEffect::QueryOutputCount), refhost::EntryQueryOutputCount);
    EXPECT_EQ(SlotOf(&QoEffect::SetParameter), refhost::EntrySetParameter);
    EXPECT_EQ(SlotOf(&QoEffect::GetParameter), refhost::EntryGetParameter);
    EXPECT_EQ(SlotOf(&QoEffect::GetPinInfo), refhost::EntryGetPinInfo);
    EXPECT_EQ(SlotOf(&QoEffect::ExtraQueryA), refhost::EntryExtraQueryA);
    EXPECT_EQ(SlotOf(&QoEffect::ExtraQueryB), refhost::EntryExtraQueryB);
    EXPECT_EQ(SlotOf(&QoEffect::ExtraQueryC), refhost::EntryExtraQueryC);
    EXPECT_EQ(SlotOf(&QoEffect::ExtraQueryD), refhost::EntryExtraQueryD);
    EXPECT_EQ(SlotOf(&QoEffect::ExtraNotifyA), refhost::EntryExtraNotifyA);
    EXPECT_EQ(SlotOf(&QoEffect::ExtraNotifyB), refhost::EntryExtraNotifyB);
    EXPECT_EQ(SlotOf(&QoEffect::SetSampleRate), refhost::EntrySetSampleRate);
    EXPECT_EQ(SlotOf(&QoEffect::SetBlockSize), refhost::EntrySetBlockSize);
    EXPECT_EQ(SlotOf(&QoEffect::ExtraNotifyC), refhost::EntryExtraNotifyC);
    EXPECT_EQ(SlotOf(&QoEffect::SetPinType), refhost::EntrySetPinType);
    EXPECT_EQ(SlotOf(&QoEffect::ExtraQueryE), refhost::EntryExtraQueryE);
    EXPECT_EQ(SlotOf(&QoEffect::ExtraQueryF), refhost::EntryExtraQueryF);
    EXPECT_EQ(SlotOf(&QoEffect::RegisterParameters), refhost::EntryRegisterParameters);
    EXPECT_EQ(QoEffectTableEntries, refhost::TableEntryCount);
}

TEST(BaseData, SitsWhereTheHostLooksForIt) {
    TestHost host;
    auto effect = NewPlugIn(host);
    // The cast to the base comes before the cast to bytes, so offsets count from the QoEffect part
    // even if PlugIn's layout were to place it elsewhere.
    const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<QoEffect*>(effect.get()));
    intptr_t valueA;
    // Reads through the raw byte offset rather than a member name, because the offset itself is
    // what is being tested; memcpy avoids alignment and aliasing trouble.
    std::memcpy(&valueA, bytes + refhost::HostValueAOffset, sizeof valueA);
    EXPECT_EQ(valueA, reinterpret_cast<intptr_t>(&host));
    // The callback follows directly after one pointer's worth of data, the table pointer at the
    // front of the object.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&effect->hostCallback) - bytes, static_cast<ptrdiff_t>(sizeof(void*)));
    EXPECT_FALSE(effect->hostFlag);
    EXPECT_EQ(effect->hostInts[0], 0);
    EXPECT_EQ(effect->hostInts[1], 0);
    EXPECT_EQ(effect->hostTail, 2);
}

TEST(BareInterface, DefaultsAnswerWithConstantsOrAskTheHost) {
    TestHost host;
    auto* bare = new BareEffect(&TestHost::Callback, reinterpret_cast<intptr_t>(&host), 0);
    // The x marks show whether a call writes to the buffer: GetName must leave it alone here.
    char name[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(bare->GetPinName(0, 0, name));
    bare->GetName(name);
    EXPECT_EQ(name[0], 'x');
    EXPECT_EQ(bare->Process(nullptr, nullptr, 0), 1);
    // A recognisable starting value proves that GetParameter returns 0 without storing anything.
    double value = 3.0;
    EXPECT_EQ(bare->GetParameter(2, &value), 0);
    EXPECT_EQ(value, 3.0);
    EXPECT_EQ(bare->ExtraQueryC(1, 2, 3, 4, 5, 6, 7), 1);
    EXPECT_EQ(bare->ExtraQueryD(1, 2), 1);
    EXPECT_EQ(bare->GetPinInfo(0, 0, nullptr), 0);
    EXPECT_EQ(bare->ExtraQueryA(), 0);
    EXPECT_EQ(bare->ExtraQueryB(9), 0);
    EXPECT_EQ(bare->SetPinType(0, 0, nullptr), 0);
    EXPECT_EQ(bare->ExtraQueryE(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), 0);
    EXPECT_EQ(bare->ExtraQueryF(1, 2, 3, 4), 0);
    // Has to stay ahead of the calls below: messages accumulate in the host, and this shows that
    // the constant answers above were given without asking it.
    EXPECT_TRUE(host.messages.empty());

    // Seven differs from the constant answers above, so getting it back from GetOutputCount proves
    // that the host supplied it.
    host.outputPins = 7;
    EXPECT_EQ(bare->QueryInputCount(5, 6), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].code, MsgQueryInputCount);
    EXPECT_EQ(host.messages[0].a, 5);
    EXPECT_EQ(host.messages[0].b, 6);
    EXPECT_EQ(bare->GetOutputCount(), 7);
    EXPECT_EQ(host.messages[1].code, MsgGetOutputCount);
    // The object came from a plain new with no smart pointer, so Destroy with the release bit both
    // ends its life and frees it; nothing may touch it afterwards.
    bare->Destroy(DestroyReleasesMemory);
}

TEST(Destroy, WithoutTheReleaseBitRunsTheCleanUpButKeepsTheMemory) {
    TestHost host;
    // Stack storage that Destroy must not try to free. It needs PlugIn's own alignment for the
    // placement new below.
    alignas(PlugIn) unsigned char storage[sizeof(PlugIn)];
    auto* effect = new (storage) PlugIn(&TestHost::Callback, reinterpret_cast<intptr_t>(&host), 0);
    // Starting first gives the instance arrays to hold, so the clean-up has something to release.
    effect->Start();
    EXPECT_EQ(effect->Destroy(0), effect); // the arrays go; the leak check sees any that stay
    // The count covers construction and Start together.
    EXPECT_TRUE(host.messages.size() == 3u); // destruction sends nothing
}

TEST(Creation, StoresTheHostAnswersAndTheDefaults) {
    struct Case {
        int32_t blockSize, sampleRate, resolution;
        int32_t samplesPerCall, blockLength;
        double outputScale;
    } cases[] = {
        {512, 48000, 2, 512, 96, 2147483392.0},
        {0, 44100, 1, 4096, 88, 32768.0},
        {-64, 48000, 0, -64, 96, 32768.0},
        {256, 48000, 3, 256, 96, 32768.0},
        {256, 48000, -1, 256, 96, 32768.0},
    };
    for (const auto& c : cases) {
        TestHost host;
        host.blockSize = c.blockSize;
        host.sampleRate = c.sampleRate;
        host.resolution = c.resolution;
        auto effect = NewPlugIn(host);
        EXPECT_EQ(EngineProbe(*effect).blockSize(), c.blockSize);
        EXPECT_EQ(EngineProbe(*effect).samplesPerCall(), c.samplesPerCall);
        // The 8 ms lookahead holds four 2 ms blocks, and one more block is added: 5 * 96 = 480
        // samples at 48000, 5 * 88 = 440 at 44100.
        EXPECT_EQ(EngineProbe(*effect).latencySamples(), (4 + 1) * c.blockLength);
        EXPECT_EQ(EngineProbe(*effect).outputScale(), c.outputScale);
        EXPECT_EQ(EngineProbe(*effect).inputScale(), 1.0 / c.outputScale);
        EXPECT_EQ(EngineProbe(*effect).thresholdDb(), -1.0);
        EXPECT_EQ(EngineProbe(*effect).ratio(), 15.0);
        EXPECT_EQ(EngineProbe(*effect).releaseMs(), 100.0);
        EXPECT_EQ(EngineProbe(*effect).lookaheadMs(), 8.0);
        EXPECT_EQ(EngineProbe(*effect).blockTimeMs(), 2.0);
        EXPECT_EQ(EngineProbe(*effect).brickwallSetting(), 1);
        EXPECT_EQ(EngineProbe(*effect).bypassSetting(), 0);
        EXPECT_EQ(EngineProbe(*effect).inputGain(), 1.0);
        // Creation only stores values; the instance is neither running nor ready before Start.
        EXPECT_FALSE(EngineProbe(*effect).running());
        EXPECT_FALSE(EngineProbe(*effect).ready());
    }
}
