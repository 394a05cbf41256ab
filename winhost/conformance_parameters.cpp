// Registration records byte for byte, and setting and reading parameters
// with the messages each change sends.
#include <cstdio>

#include "winhost/conformance.h"

namespace winhost {
namespace {

// One expected message 27. CheckRegistration turns each row into the descriptor and info bytes and
// compares them with what arrived. The maximum and minimum matter for continuous parameters alone;
// the switch and pin-type rows leave them 0.
struct Registration {
    int32_t index;
    const char* name;
    int32_t kind;
    int32_t valueSize;
    uint8_t enabled; // with brickwall on, as after creation
    double maximum;
    double minimum;
    // The first argument of the message itself, not a part of the descriptor.
    int32_t a;
};

// In the order the host receives them.
constexpr Registration Registrations[] = {
    {3, "Ratio X:1", KindContinuous, 8, 0, 20.0, 10.0, 1},
    {8, "Brickwall Limiter", KindSwitch, 4, 1, 0, 0, 1},
    {5, "Release [ms]", KindContinuous, 8, 1, 200.0, 40.0, 1},
    {4, "Lookahead Time [ms]", KindContinuous, 8, 1, 20.0, 5.0, 1},
    {2, "Threshold [dB]", KindContinuous, 8, 1, 10.0, -60.0, 1},
    {1, "Input Gain [dB]", KindContinuous, 8, 1, 50.0, -50.0, 1},
    {6, "Block Time [ms] (debug)", KindContinuous, 8, 1, 100.0, 0.0, 1},
    {0, "Bypass", KindSwitch, 4, 1, 0, 0, 0},
    {7, "Pin Type", KindPinType, 60, 1, 0, 0, 0},
};

// The descriptor as the host expects it, with the info pointer the effect
// sent (its value is the effect's business; null or not is checked apart).
std::vector<uint8_t> ExpectedDescriptor(const Registration& r, uint32_t info) {
    // Starting from zeros makes the comparison strict: a byte that no line below sets, such as the
    // rest of the name field, must arrive as 0.
    std::vector<uint8_t> d(DescriptorSize, 0);
    // Copies the letters without a terminator; the zero fill supplies it.
    std::memcpy(d.data() + DescriptorName, r.name, std::strlen(r.name));
    d[DescriptorEnabled] = r.enabled;
    WriteAt(d.data(), DescriptorKind, r.kind);
    WriteAt(d.data(), DescriptorValueSize, r.valueSize);
    WriteAt(d.data(), DescriptorIndex, r.index);
    WriteAt(d.data(), DescriptorInfo, info);
    return d;
}

// Builds the record behind the descriptor's info pointer: a range for a continuous parameter, two
// labels for a switch. A pin type has none, so the empty vector returned at the end must equal an
// empty m.info.
std::vector<uint8_t> ExpectedInfo(const Registration& r) {
    if (r.kind == KindContinuous) {
        std::vector<uint8_t> range(RangeSize, 0);
        WriteAt(range.data(), 0, RangeInfoKind);
        // Both kinds of info record begin with their kind at offset 0 and their own size in bytes
        // at offset 4.
        WriteAt(range.data(), 4, static_cast<int32_t>(RangeSize));
        range[RangeFlag] = 1;
        WriteAt(range.data(), RangeMaximum, r.maximum);
        WriteAt(range.data(), RangeMinimum, r.minimum);
        return range;
    }
    if (r.kind == KindSwitch) {
        std::vector<uint8_t> choices(ChoiceListSize, 0);
        WriteAt(choices.data(), 0, ChoiceInfoKind);
        WriteAt(choices.data(), 4, static_cast<int32_t>(ChoiceListSize));
        // The lengths 2 and 3 leave out the terminators, which the zero fill provides.
        std::memcpy(choices.data() + ChoiceFirstLabel, "ON", 2);
        std::memcpy(choices.data() + ChoiceSecondLabel, "OFF", 3);
        return choices;
    }
    return {};
}

// A message 30 descriptor: all zero but enabled and the ratio's index.
std::vector<uint8_t> ExpectedUpdate(uint8_t enabled) {
    std::vector<uint8_t> d(DescriptorSize, 0);
    d[DescriptorEnabled] = enabled;
    WriteAt(d.data(), DescriptorIndex, int32_t{ParameterRatio});
    return d;
}

// Message 29 names the parameter but does not carry the new value, so the checks read that back
// through GetDouble or GetInt.
bool IsChanged(const Recorded& m, int32_t index) {
    return m.code == MessageParameterChanged && m.a == index && m.b == 0;
}

} // namespace

void CheckRegistration(EffectLibrary& library, Effect& effect, Checks& checks) {
    checks.Section("registration");
    const size_t mark = library.messages.size();
    effect.Entry(EntryRegisterParameters);
    const std::vector<Recorded> sent = Since(library, mark);
    constexpr size_t count = sizeof Registrations / sizeof Registrations[0];
    // The loop pairs sent[i] with Registrations[i], so a wrong count ends the section here rather
    // than index past the log or report every later row as shifted.
    if (!checks.Expect(sent.size() == count, "RegisterParameters sends nine messages, got " + Describe(sent))) return;
    for (size_t i = 0; i < count; ++i) {
        const Registration& r = Registrations[i];
        const Recorded& m = sent[i];
        const std::string which = std::string("registration ") + std::to_string(i + 1) + " \"" + r.name + "\"";
        // The record size is checked before the info pointer is read out of the record. A row that
        // fails is skipped and the remaining rows are still compared.
        if (!checks.Expect(m.code == MessageRegisterParameter && m.a == r.a && m.record.size() == DescriptorSize,
                           which + " is message 27 with a = " + std::to_string(r.a)))
            continue;
        const uint32_t info = ReadAt<uint32_t>(m.record.data(), DescriptorInfo);
        // Both sides must agree: for "Pin Type" the right side is false, so info must be 0; for
        // the other rows it is true, so info must not be 0.
        checks.Expect((info != 0) == (r.kind != KindPinType), which + " has an info record exactly when it needs one");
        checks.Expect(m.record == ExpectedDescriptor(r, info), which + ": the 300 descriptor bytes");
        checks.Expect(m.info == ExpectedInfo(r), which + ": the bytes of its range or choice list");
    }
}

// Relies on the values the instance has after creation: threshold -1, brickwall on, bypass 0. It
// puts threshold, ratio and brickwall back at the end because the stream sections use the same
// instance, so a new check that changes another parameter must restore that one too.
void CheckParameters(EffectLibrary& library, Effect& effect, Checks& checks) {
    checks.Section("parameters");
    size_t mark = library.messages.size();
    effect.SetDouble(ParameterThreshold, -1.0);
    checks.Expect(library.messages.size() == mark, "setting the threshold to its current -1 sends nothing");

    effect.SetDouble(ParameterThreshold, 20.0);
    // The mark still dates from before the first SetDouble, so a message wrongly sent for -1 would
    // also make this count 2 instead of 1.
    std::vector<Recorded> sent = Since(library, mark);
    checks.Expect(sent.size() == 1 && IsChanged(sent[0], ParameterThreshold),
                  "threshold 20 sends 29(2,0), got " + Describe(sent));
    // The value is clamped to the registered range of -60 to 10, so 20 becomes 10.
    checks.Expect(effect.GetDouble(ParameterThreshold) == 10.0, "threshold 20 is stored as 10");
    mark = library.messages.size();
    effect.SetDouble(ParameterThreshold, 20.0);
    sent = Since(library, mark);
    checks.Expect(sent.size() == 1 && IsChanged(sent[0], ParameterThreshold),
                  "threshold 20 again sends 29 again, since 20 differs from the stored 10");

    // Clamping at the other end: the ratio's minimum is 10. Messages from this change are not
    // examined, and the next mark is taken after it.
    effect.SetDouble(ParameterRatio, 5.0);
    checks.Expect(effect.GetDouble(ParameterRatio) == 10.0, "ratio 5 is stored as 10");

    mark = library.messages.size();
    effect.SetInt(ParameterBrickwall, 0);
    sent = Since(library, mark);
    // The size test comes first so that sent[0] and sent[1] exist when they are read. The order is
    // part of the check: the change is reported before the ratio's new state.
    checks.Expect(sent.size() == 2 && IsChanged(sent[0], ParameterBrickwall) && sent[1].code == MessageUpdateParameter &&
                      sent[1].a == 2,
                  "brickwall 0 sends 29(8,0) then 30(2,...), got " + Describe(sent));
    if (sent.size() == 2)
        checks.Expect(sent[1].record == ExpectedUpdate(1), "message 30 enables the ratio: byte 280 = 1, index 3");
    checks.Expect(effect.GetInt(ParameterBrickwall) == 0, "brickwall reads back 0");

    mark = library.messages.size();
    // 5 is neither of the usual switch values. The ratio is disabled as it is for 1, yet 5 reads
    // back, so the stored value is not reduced to 1.
    effect.SetInt(ParameterBrickwall, 5);
    sent = Since(library, mark);
    checks.Expect(sent.size() == 2 && sent[1].record == ExpectedUpdate(0),
                  "brickwall 5 sends message 30 with the ratio disabled");
    checks.Expect(effect.GetInt(ParameterBrickwall) == 5, "brickwall reads back 5");

    mark = library.messages.size();
    // Unlike the threshold, which stays silent when given its stored value, this switch reports
    // every set, even 0 over 0.
    effect.SetInt(ParameterBypass, 0);
    sent = Since(library, mark);
    checks.Expect(sent.size() == 1 && IsChanged(sent[0], ParameterBypass),
                  "bypass set to its current value still sends 29(0,0)");

    mark = library.messages.size();
    // A value the effect has no reason to write. Both reads point at it, so finding 3.25
    // afterwards shows that neither stored anything.
    double place = 3.25;
    // 9 is one past the last index, 8, and -1 is one below the first. One mark covers the two
    // reads and the write that follows.
    const uint32_t result = effect.Entry(EntryGetParameter, {Word(int32_t{9}), Word(&place)});
    const uint32_t resultNegative = effect.Entry(EntryGetParameter, {Word(int32_t{-1}), Word(&place)});
    double value = 1.0;
    effect.Entry(EntrySetParameter, {Word(int32_t{9}), Word(&value), 0});
    checks.Expect(result == 0 && resultNegative == 0 && place == 3.25 && library.messages.size() == mark,
                  "index 9 and -1: nothing written, nothing sent, result 0");

    // Reading the pin type asks the host for the record and copies it whole.
    library.answers.pinInfo = PinRecord{};
    library.answers.pinInfo.format = FormatFloat64;
    library.answers.pinInfo.length = library.answers.blockSize;
    // The last byte of the 60-byte record. Being nonzero, it shows that the copy reaches the very
    // end.
    library.answers.pinInfo.unused20[39] = 0x5A;
    PinRecord read;
    // Differs from the bytes of the host's answer, which are mostly zero, so a byte the effect
    // fails to copy shows up in the comparison.
    std::memset(&read, 0xEE, sizeof read);
    mark = library.messages.size();
    effect.Entry(EntryGetParameter, {Word(int32_t{ParameterPinType}), Word(&read)});
    sent = Since(library, mark);
    checks.Expect(sent.size() == 1 && sent[0].code == MessageGetPinInfo && sent[0].a == 0,
                  "reading the pin type sends message 8, got " + Describe(sent));
    checks.Expect(std::memcmp(&read, &library.answers.pinInfo, sizeof read) == 0,
                  "reading the pin type copies the host's 60 bytes");

    // Back to the defaults for the streams.
    effect.SetDouble(ParameterThreshold, -1.0);
    effect.SetDouble(ParameterRatio, 15.0);
    effect.SetInt(ParameterBrickwall, 1);
    // Read back because the clamping seen above means that a set alone does not prove the value
    // was stored as given.
    checks.Expect(effect.GetDouble(ParameterThreshold) == -1.0 && effect.GetDouble(ParameterRatio) == 15.0 &&
                      effect.GetInt(ParameterBrickwall) == 1,
                  "the defaults are restored");
}

} // namespace winhost
