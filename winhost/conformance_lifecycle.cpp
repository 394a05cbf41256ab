// The exports: the description before any instance, creation with its three
// questions and the base part it leaves behind, and both ways of destruction.
#include <cstdio>

#include "winhost/conformance.h"

namespace winhost {
namespace {

// Seven letters and five zeros make sizeof EffectName 12, so the comparison in NameWritten covers
// the zero padding as well as the text.
constexpr char EffectName[12] = {'L', 'i', 'm', 'i', 't', 'e', 'r', 0, 0, 0, 0, 0};
constexpr int32_t EffectNumber = 75;
// Name buffers are filled with this value first. It is neither zero nor a letter of the name, so a
// byte that still holds it was left alone.
constexpr uint8_t Untouched = 0xAA;
// Values the host hands to LoadEffect, kept in the base part for it.
constexpr uint32_t HostValueA = 0xA11CE5ED;
constexpr uint32_t HostValueB = 0x0B0E0B0E;

// Needs at least 13 bytes, filled with Untouched before the call under test. Byte 12 is the first
// one past the name, so a longer write that changes it makes the result false.
bool NameWritten(const uint8_t* buffer) {
    return std::memcmp(buffer, EffectName, sizeof EffectName) == 0 && buffer[12] == Untouched;
}

} // namespace

// CheckPinsAndSettings compares this text with a string it builds itself, so a change to the
// spacing or number format here breaks that check.
std::string Describe(const std::vector<Recorded>& messages) {
    std::string text;
    for (const Recorded& m : messages) {
        // With 32-bit fields the longest piece has 36 characters: a space, 11 for the code, 11 for
        // a, 10 for b and three punctuation marks. With the terminator that is 37 of the 48 bytes.
        char one[48];
        std::snprintf(one, sizeof one, "%s%d(%d,%u)", text.empty() ? "" : " ", m.code, m.a, m.b);
        text += one;
    }
    return text.empty() ? "none" : text;
}

void CheckDescription(EffectLibrary& library, Checks& checks) {
    checks.Section("description");
    uint8_t name[16];
    std::memset(name, Untouched, sizeof name);
    int32_t number = -1;
    // Byte offsets 0, 4 and 16 are elements 0, 1 and 4. The sevens tell an int that was left alone
    // from one set to 0 or 1.
    int32_t defaults[6] = {7, 7, 7, 7, 7, 7};
    library.DefProps(reinterpret_cast<char*>(name), &number, defaults);
    checks.Expect(NameWritten(name), "QoORVSDefProps writes \"Limiter\" and five zero bytes, nothing more");
    checks.Expect(number == EffectNumber, "QoORVSDefProps stores the number 75");
    checks.Expect(defaults[0] == 1 && defaults[1] == 1 && defaults[2] == 7 && defaults[3] == 7 && defaults[4] == 1 &&
                      defaults[5] == 7,
                  "QoORVSDefProps sets the ints at 0, 4 and 16 to 1 and leaves the rest");

    std::memset(name, Untouched, sizeof name);
    // Reset so that the 75 has to come from this second call.
    number = -1;
    library.DefProps(reinterpret_cast<char*>(name), &number, nullptr);
    checks.Expect(NameWritten(name) && number == EffectNumber, "QoORVSDefProps without defaults writes name and number");
    // This looks at the whole log, not the part since a mark, so the section must run before any
    // that makes the effect send.
    checks.Expect(library.messages.empty(), "the description sends no message");
}

void* CheckCreation(EffectLibrary& library, Checks& checks) {
    checks.Section("creation");
    const size_t mark = library.messages.size();
    void* instance = library.LoadEffect(HostValueA, HostValueB);
    if (!checks.Expect(instance != nullptr, "LoadEffect returns an instance")) return nullptr;

    const std::vector<Recorded> sent = Since(library, mark);
    // The size is settled first because the lines below index sent[0] to sent[2]. These messages
    // went out before LoadEffect returned, yet must already carry the pointer it returns.
    bool questions = sent.size() == 3;
    if (questions) {
        questions = sent[0].code == MessageGetStreamSetting && sent[0].a == 0 && sent[0].b == 1 &&
                    sent[1].code == MessageGetStreamSetting && sent[1].a == 1 && sent[1].b == 1 &&
                    sent[2].code == MessageGetSampleResolution && sent[2].a == 1 && sent[2].b == 0;
        for (const Recorded& m : sent) questions = questions && m.instance == instance;
    }
    checks.Expect(questions, "creation asks 11(0,1), 11(1,1), 17(1,0) with the new instance, got " + Describe(sent));

    const auto* base = static_cast<const uint8_t*>(instance);
    checks.Expect(ReadAt<const void*>(base, BaseTable) != nullptr, "the instance starts with its table");
    checks.Expect(ReadAt<const void*>(base, BaseCallback) == EffectLibrary::CallbackAddress(),
                  "the callback is kept at offset 4");
    checks.Expect(base[BaseFlag] == 0, "the base flag at offset 20 is false");
    checks.Expect(ReadAt<uint32_t>(base, BaseValueA) == HostValueA, "hostValueA is kept at offset 24");
    checks.Expect(ReadAt<int32_t>(base, BaseInts) == 0 && ReadAt<int32_t>(base, BaseInts + 4) == 0,
                  "the two base ints at 28 and 32 are 0");
    checks.Expect(ReadAt<uint32_t>(base, BaseValueB) == HostValueB, "hostValueB is kept at offset 36");
    checks.Expect(ReadAt<int32_t>(base, BaseTail) == 2, "the last base int at 40 is 2");
    const void* const* table = ReadAt<const void* const*>(base, BaseTable);
    bool filled = true;
    for (int i = 0; i < EntryCount; ++i) filled = filled && table[i] != nullptr;
    checks.Expect(filled, "all 26 table entries are set");

    Effect effect(library, instance);
    uint8_t name[16];
    std::memset(name, Untouched, sizeof name);
    const size_t before = library.messages.size();
    effect.Entry(EntryGetName, {Word(name)});
    checks.Expect(NameWritten(name), "GetName writes \"Limiter\" and five zero bytes, nothing more");
    checks.Expect(library.messages.size() == before, "GetName sends no message");
    return instance;
}

void CheckDestruction(EffectLibrary& library, void* instance, Checks& checks) {
    checks.Section("destruction");
    size_t mark = library.messages.size();
    checks.Expect(library.UnLoadEffect(instance) == 1, "UnLoadEffect returns 1");
    checks.Expect(library.UnLoadEffect(nullptr) == 1, "UnLoadEffect of null returns 1");
    checks.Expect(library.messages.size() == mark, "UnLoadEffect sends no message");

    // The host may also delete through entry 0, with bit 0 of the flags set,
    // as its compiler's delete does: the entry returns the instance.
    void* second = library.LoadEffect(0, 0);
    if (checks.Expect(second != nullptr, "a second instance loads")) {
        Effect effect(library, second);
        // Started and left without a Stop, so entry 0 has to destroy a started instance.
        effect.Entry(EntryStart);
        // Marked again here so that messages from loading and Start do not count against entry 0.
        mark = library.messages.size();
        const uint32_t returned = effect.Entry(EntryDestroy, {Word(uint32_t{1})});
        // The returned pointer is compared as a number and must not be followed, since the
        // instance is gone.
        checks.Expect(returned == Word(second), "entry 0 with flags 1 returns the instance it destroyed");
        checks.Expect(library.messages.size() == mark, "entry 0 sends no message");
    }
}

} // namespace winhost
