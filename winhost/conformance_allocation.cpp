// Allocation failure inside the DLL. An exception cannot unwind from the
// MinGW-built DLL into a host built by another compiler, so on Windows a
// failed allocation stops at the table entry: the host gets control back,
// the instance is left with its arrays absent or whole, not running, and
// the changed value stored without its message 29. Process then writes
// silence. At the largest sample rate a 200 ms release needs 3.4 GB of
// ramps, which no 32-bit process can have, so the failure is certain.
#include "winhost/conformance.h"

namespace winhost {
namespace {

constexpr int32_t HugeSampleRate = 2147483647;
constexpr int32_t SamplesPerCall = 512;
constexpr uint8_t Stale = 0x7F;

// One Process call on a 64-bit float output filled with stale bytes.
bool ProcessWritesSilence(Effect& effect) {
    std::vector<double> in(SamplesPerCall, 1000.0);
    std::vector<uint8_t> out(SamplesPerCall * sizeof(double), Stale), threshold(out.size(), 0);
    PinSet pins(in.data(), out.data(), threshold.data(), FormatFloat64, SamplesPerCall);
    PinRecord** inputs = pins.inputs;
    PinRecord** outputs = pins.outputs;
    const uint32_t result = effect.Entry(EntryProcess, {Word(inputs), Word(outputs), 0});
    for (uint8_t b : out)
        if (b != 0) return false;
    return result == 1;
}

} // namespace

void CheckAllocationFailure(EffectLibrary& library, Effect& effect, Checks& checks) {
    checks.Section("allocation failure stays inside the DLL");
    effect.Entry(EntryStart);
    effect.Entry(EntrySetSampleRate, {Word(HugeSampleRate), 1});

    size_t mark = library.messages.size();
    effect.SetDouble(ParameterRelease, 200.0);
    checks.Expect(library.messages.size() == mark,
                  "a release change whose ramps cannot be had returns without message 29, got " +
                      Describe(Since(library, mark)));
    checks.Expect(effect.GetDouble(ParameterRelease) == 200.0, "the new release time is stored all the same");
    checks.Expect(ProcessWritesSilence(effect), "Process without its ramps writes silence");

    mark = library.messages.size();
    effect.Entry(EntryStart);
    checks.Expect(library.messages.size() == mark, "a Start that cannot allocate returns to the host");
    checks.Expect(ProcessWritesSilence(effect), "Process after the failed Start writes silence");

    // The instance recovers at a sane rate.
    effect.Entry(EntrySetSampleRate, {48000, 1});
    effect.SetDouble(ParameterRelease, 100.0);
    std::vector<double> impulse(2048, 0.0);
    impulse[500] = 1000.0;
    const std::vector<double> output = RenderStream(effect, FormatFloat64, impulse, checks);
    checks.Expect(output.size() == impulse.size() && output[980] > 999.999 && output[980] < 1000.001,
                  "after the failures a new Start streams again");
    effect.Entry(EntryStop);
}

} // namespace winhost
