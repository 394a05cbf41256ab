// The conformance scenario: what a host may rely on at the boundary, run
// against a built module, one section per file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "winhost/checks.h"
#include "winhost/effect_host.h"
#include "winhost/wire_format.h"

namespace winhost {

// One instance, with each table entry called by position.
class Effect {
public:
    Effect(EffectLibrary& library, void* instance) : library_(library), instance_(instance) {}

    void* instance() const { return instance_; }
    uint32_t Entry(int position, std::initializer_list<uint32_t> words = {}) {
        return library_.CallEntry(instance_, position, words);
    }

    void SetDouble(int32_t index, double value) { Entry(EntrySetParameter, {Word(index), Word(&value), 0}); }
    void SetInt(int32_t index, int32_t value) { Entry(EntrySetParameter, {Word(index), Word(&value), 0}); }
    double GetDouble(int32_t index) {
        double value = -12345.0;
        Entry(EntryGetParameter, {Word(index), Word(&value)});
        return value;
    }
    int32_t GetInt(int32_t index) {
        int32_t value = -12345;
        Entry(EntryGetParameter, {Word(index), Word(&value)});
        return value;
    }

private:
    EffectLibrary& library_;
    void* instance_;
};

// Parameter indexes.
enum Parameter : int32_t {
    ParameterBypass = 0,
    ParameterInputGain = 1,
    ParameterThreshold = 2,
    ParameterRatio = 3,
    ParameterLookahead = 4,
    ParameterRelease = 5,
    ParameterBlockTime = 6,
    ParameterPinType = 7,
    ParameterBrickwall = 8,
};

// Messages since a mark in the log.
inline std::vector<Recorded> Since(const EffectLibrary& library, size_t mark) {
    return std::vector<Recorded>(library.messages.begin() + static_cast<std::ptrdiff_t>(mark), library.messages.end());
}

// "code(a,b) code(a,b) ..." for reports and comparisons.
std::string Describe(const std::vector<Recorded>& messages);

// Restarts the instance (Start) and feeds the input through Process in
// buffers of 512 samples of the format; returns the output decoded to double.
std::vector<double> RenderStream(Effect& effect, SampleFormat format, const std::vector<double>& input, Checks& checks);

// Each returns after its checks; all share the library's log and ledger.
void CheckDescription(EffectLibrary& library, Checks& checks);
void* CheckCreation(EffectLibrary& library, Checks& checks); // the instance the later sections use
void CheckPinsAndSettings(EffectLibrary& library, Effect& effect, Checks& checks);
void CheckRegistration(EffectLibrary& library, Effect& effect, Checks& checks);
void CheckParameters(EffectLibrary& library, Effect& effect, Checks& checks);
void CheckStreams(EffectLibrary& library, Effect& effect, Checks& checks);
void CheckAllocationFailure(EffectLibrary& library, Effect& effect, Checks& checks);
void CheckDestruction(EffectLibrary& library, void* instance, Checks& checks);

} // namespace winhost
