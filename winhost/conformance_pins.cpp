// Pins, pin counts, stream settings, the pin-type change, and the entries
// that keep the interface's defaults.
#include "winhost/conformance.h"

namespace winhost {
namespace {

// Fill value for the buffers and records handed to the effect; a byte that still holds it counts
// as not written.
constexpr uint8_t Untouched = 0xAA;
// The longest name, "UpDown Threshold", takes 17 bytes with its terminator, which leaves 15 to
// show a write that runs too far.
constexpr size_t NameBuffer = 32;

struct PinNameCase {
    int32_t index;
    int32_t direction;
    const char* name; // null: the buffer stays untouched
};

// The first three rows are the pins that exist, one input and two outputs. The last two ask for a
// second input and for a direction that is neither input nor output; GetPinName returns true for
// these as well but writes nothing.
constexpr PinNameCase PinNames[] = {
    {0, PinDirectionInput, "Input"},
    {0, PinDirectionOutput, "Output"},
    {1, PinDirectionOutput, "UpDown Threshold"},
    {1, PinDirectionInput, nullptr},
    {0, 2, nullptr},
};

// True for n = 0. A byte overwritten with the fill value itself cannot be told from one left
// alone.
bool AllUntouched(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != Untouched) return false;
    return true;
}

} // namespace

void CheckPinsAndSettings(EffectLibrary& library, Effect& effect, Checks& checks) {
    checks.Section("pins");
    for (const PinNameCase& c : PinNames) {
        uint8_t buffer[NameBuffer];
        std::memset(buffer, Untouched, sizeof buffer);
        const uint32_t result = effect.Entry(EntryGetPinName, {Word(c.index), Word(c.direction), Word(buffer)});
        const std::string which = "GetPinName(" + std::to_string(c.index) + ", " + std::to_string(c.direction) + ")";
        // The result is a one-byte boolean: only AL carries it.
        checks.Expect((result & 0xFF) == 1, which + " returns true");
        if (c.name != nullptr) {
            // Counts the terminator: "Input" gives n = 6, so 6 bytes must match and the other 26
            // must be untouched.
            const size_t n = std::strlen(c.name) + 1;
            checks.Expect(std::memcmp(buffer, c.name, n) == 0 && AllUntouched(buffer + n, sizeof buffer - n),
                          which + " writes \"" + c.name + "\" with its terminator, nothing more");
        } else {
            checks.Expect(AllUntouched(buffer, sizeof buffer), which + " leaves the buffer alone");
        }
    }

    // 2 stands for an invalid direction, for which the record must stay as it was.
    for (int32_t direction : {PinDirectionInput, PinDirectionOutput, 2}) {
        PinRecord record;
        std::memset(&record, Untouched, sizeof record);
        // The register value is unsigned, so it is cast back to a signed int before the comparison
        // with -1.
        const int32_t result = static_cast<int32_t>(effect.Entry(EntryGetPinInfo, {0, Word(direction), Word(&record)}));
        const std::string which = "GetPinInfo direction " + std::to_string(direction);
        if (direction == 2) {
            checks.Expect(result == -1 && AllUntouched(reinterpret_cast<uint8_t*>(&record), sizeof record),
                          which + " returns -1 and leaves the record alone");
            continue;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        checks.Expect(result == direction, which + " returns the direction");
        checks.Expect(record.format == FormatFloat64 && record.isInput == (direction == PinDirectionInput ? 1 : 0) &&
                          record.length == library.answers.blockSize && record.lengthCopy == library.answers.blockSize,
                      which + " describes 64-bit float samples and the block size");
        // Bytes 0 to 3, 9 to 11 and 20 to 59 must keep the fill. That leaves 4 to 8 and 12 to 19
        // for format, isInput, length and lengthCopy, the fields the effect fills in.
        checks.Expect(AllUntouched(bytes, 4) && AllUntouched(bytes + 9, 3) && AllUntouched(bytes + 20, 40),
                      which + " leaves the other bytes as the host passed them");
    }

    size_t mark = library.messages.size();
    checks.Expect(effect.Entry(EntryGetInputCount) == 1 && effect.Entry(EntryGetOutputCount) == 2,
                  "the pin counts are the host's answers");
    // The argument words are arbitrary; the expected answers are the same pin counts as above.
    checks.Expect(static_cast<int32_t>(effect.Entry(EntryQueryInputCount, {5, 6})) == 1 &&
                      static_cast<int32_t>(effect.Entry(EntryQueryOutputCount, {7, 8})) == 2,
                  "QueryInputCount and QueryOutputCount answer with the pin counts");
    const std::vector<Recorded> counts = Since(library, mark);
    // Four calls were made, so four messages are expected, one for each. The loop condition tests
    // askedCounts first, which skips the indexing if the size is wrong and stops at the first
    // mismatch.
    bool askedCounts = counts.size() == 4;
    const int32_t expectedCodes[] = {MessageGetInputCount, MessageGetOutputCount, MessageGetInputCount,
                                     MessageGetOutputCount};
    for (size_t i = 0; askedCounts && i < counts.size(); ++i)
        askedCounts = counts[i].code == expectedCodes[i] && counts[i].a == 0 && counts[i].b == 0;
    checks.Expect(askedCounts, "the counts are asked with 129 and 130, never 2 or 3; got " + Describe(counts));

    checks.Section("entries with default behaviour");
    mark = library.messages.size();
    checks.Expect(effect.Entry(EntryExtraQueryA) == 0, "entry 13 returns 0");
    checks.Expect(effect.Entry(EntryExtraQueryB, {1}) == 0, "entry 14 returns 0");
    // The number of words matters though their values do not: under the member convention the
    // callee pops its own words, so a list of the wrong length would leave the stack pointer off.
    // The longest list here, 11 words for entry 23, is within MaxCallWords.
    checks.Expect(effect.Entry(EntryExtraQueryC, {1, 2, 3, 4, 5, 6, 7}) == 1, "entry 15 returns 1");
    checks.Expect(effect.Entry(EntryExtraQueryD, {1, 2}) == 1, "entry 16 returns 1");
    effect.Entry(EntryExtraNotifyA);
    effect.Entry(EntryExtraNotifyB);
    effect.Entry(EntryExtraNotifyC, {1, 2, 3});
    checks.Expect(effect.Entry(EntryExtraQueryE, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) == 0, "entry 23 returns 0");
    checks.Expect(effect.Entry(EntryExtraQueryF, {1, 2, 3, 4}) == 0, "entry 24 returns 0");
    checks.Expect(library.messages.size() == mark, "the default entries send no message");

    checks.Section("stream settings and pin type");
    // This mark serves the rest of the section. The calls up to the ignored pin type must send
    // nothing, so what is logged after it belongs to the accepted SetPinType alone.
    mark = library.messages.size();
    // Passes the rate the host has already answered with, so nothing changes; the block size on
    // the next line works the same way.
    effect.Entry(EntrySetSampleRate, {Word(library.answers.sampleRate), 1});
    effect.Entry(EntrySetBlockSize, {Word(library.answers.blockSize), 1});
    effect.Entry(EntrySetBlockSize, {1024, 2});
    checks.Expect(library.messages.size() == mark,
                  "unchanged settings and a selector other than 1 send nothing, got " + Describe(Since(library, mark)));

    PinRecord pin{};
    pin.format = FormatFloat32; // neither bit 0 nor bit 1: not a pin type the effect applies
    pin.length = 333;
    checks.Expect(effect.Entry(EntrySetPinType, {0, 0, Word(&pin)}) == 0 && library.messages.size() == mark,
                  "SetPinType ignores a record without bit 0 or 1 in its format");

    pin.format = FormatFloat64;
    pin.length = library.answers.blockSize;
    // Starts at 1 so that the 0 found at the end must have been written by the effect.
    pin.isInput = 1;
    const uint32_t result = effect.Entry(EntrySetPinType, {0, 0, Word(&pin)});
    const std::vector<Recorded> applied = Since(library, mark);
    checks.Expect(result == 0, "SetPinType returns 0");
    // Describe prints b as an unsigned decimal, the same form std::to_string gives the address.
    // Messages 6 and 7 must therefore carry the caller's own record, not a copy, and each is
    // followed by a question for the output count.
    checks.Expect(Describe(applied) == "6(0," + std::to_string(Word(&pin)) + ") 130(0,0) 7(0," +
                                           std::to_string(Word(&pin)) + ") 130(0,0) 7(1," + std::to_string(Word(&pin)) +
                                           ") 130(0,0) 29(7,0)",
                  "SetPinType sends 6, 130, 7(0), 130, 7(1), 130, 29(7); got " + Describe(applied));
    if (applied.size() == 7) {
        // Entries 0, 2 and 4 are message 6 and the two messages 7, and byte 8 of the record is
        // isInput. All three point at the same record, so the change from 1 to 0 shows only in the
        // bytes logged with each message, not in pin itself.
        checks.Expect(applied[0].record.size() == sizeof(PinRecord) && applied[0].record[8] == 1 &&
                          applied[2].record[8] == 0 && applied[4].record[8] == 0,
                      "the record says input for 6 and output for 7");
    }
    checks.Expect(pin.isInput == 0, "the caller's record ends with isInput 0");
}

} // namespace winhost
