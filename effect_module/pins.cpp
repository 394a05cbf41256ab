// Pins and stream settings: names, the pin description, the pin type, the
// sample rate and the host block size. Called on the host's thread, never
// while Process runs. Their only effect on processing is samplesPerCall
// and the stored sampleRate (which the limiter sizes its arrays by) and blockSize.
#include <cstring>

#include "effect_module/parameters.h"
#include "effect_module/plug_in.h"
#include "effect_module/sample_formats.h"

namespace {

// Bits 0 and 1 of PinInfo::format: the pin-type change acts only on these.
constexpr int32_t PinTypeChangeMask = 0x03;
// The format the instance offers for its pins: bit 1, 64-bit float.
constexpr int32_t OfferedPinFormat = 0x02;

const char* PinNameOf(int32_t index, int32_t direction) {
    if (direction == PinDirectionInput && index == 0) return "Input";
    if (direction == PinDirectionOutput && index == 0) return "Output";
    if (direction == PinDirectionOutput && index == 1) return "UpDown Threshold";
    return nullptr;
}

} // namespace

// Table entry 5: the name with its terminator; the buffer must hold 17 bytes.
// A pin that does not exist leaves the buffer alone and still answers true.
bool PlugIn::GetPinName(int32_t index, int32_t direction, char* name) {
    const char* pinName = PinNameOf(index, direction);
    if (pinName != nullptr && name != nullptr) std::memcpy(name, pinName, std::strlen(pinName) + 1);
    return true;
}

// Table entry 12: the pins take 64-bit floats, blockSize samples per call.
int32_t PlugIn::GetPinInfo(HostWord, int32_t direction, PinInfo* info) {
    if (direction != PinDirectionInput && direction != PinDirectionOutput) return -1;
    if (info == nullptr) return direction;
    info->format = OfferedPinFormat;
    info->isInput = direction == PinDirectionInput ? 1 : 0;
    info->length = blockSize;
    info->lengthCopy = blockSize;
    return direction;
}

// Table entry 19: stored for the next Start or block-time change.
void PlugIn::SetSampleRate(int32_t rate, int32_t selector) {
    if (selector != StreamSettingSelector || rate == sampleRate) return;
    ForgetShortCalls();
    sampleRate = rate;
    core_.setSampleRate(rate);
}

// Table entry 20: a new host block size; the host's pin record says how
// many samples each Process call now carries.
void PlugIn::SetBlockSize(int32_t size, int32_t selector) {
    if (selector != StreamSettingSelector || size == blockSize) return;
    ForgetShortCalls();
    blockSize = size;
    CallHost(MsgParameterChanged, ParamPinType, 0);
    PinInfo record;
    std::memset(&record, 0, sizeof record);
    CallHost(MsgGetPinInfo, 0, reinterpret_cast<intptr_t>(&record));
    samplesPerCall = record.length;
}

// Table entry 22.
int32_t PlugIn::SetPinType(HostWord, HostWord, PinInfo* info) {
    if (info != nullptr) ApplyPinType(*info);
    return 0;
}

// Tells the host to apply the record to the input pin and to every output
// pin, changing the caller's record in place (isInput ends at 0).
void PlugIn::ApplyPinType(PinInfo& record) {
    if ((record.format & PinTypeChangeMask) == 0) return;
    ForgetShortCalls();
    const intptr_t b = reinterpret_cast<intptr_t>(&record);
    record.isInput = 1;
    CallHost(MsgSetInputPinType, 0, b);
    record.isInput = 0;
    // The count is asked again after each pin: the host may change it.
    for (int32_t pin = 0; pin < GetOutputCount(); ++pin) CallHost(MsgSetOutputPinType, pin, b);
    samplesPerCall = record.length;
    CallHost(MsgParameterChanged, ParamPinType, 0);
}
