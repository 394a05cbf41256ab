// The boundary as this host knows it from the outside: table positions,
// message codes and the byte layout of every record. Nothing here comes
// from the plug-in's headers, so a layout that drifted on the plug-in's
// side shows up as a byte that differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace winhost {

// Table positions of the effect's 26 entries.
enum Entry : int {
    EntryDestroy = 0,
    EntryGetName = 1,
    EntryStart = 2,
    EntryProcess = 3,
    EntryStop = 4,
    EntryGetPinName = 5,
    EntryGetInputCount = 6,
    EntryGetOutputCount = 7,
    EntryQueryInputCount = 8,
    EntryQueryOutputCount = 9,
    EntrySetParameter = 10,
    EntryGetParameter = 11,
    EntryGetPinInfo = 12,
    EntryExtraQueryA = 13,
    EntryExtraQueryB = 14,
    EntryExtraQueryC = 15,
    EntryExtraQueryD = 16,
    EntryExtraNotifyA = 17,
    EntryExtraNotifyB = 18,
    EntrySetSampleRate = 19,
    EntrySetBlockSize = 20,
    EntryExtraNotifyC = 21,
    EntrySetPinType = 22,
    EntryExtraQueryE = 23,
    EntryExtraQueryF = 24,
    EntryRegisterParameters = 25,
    EntryCount = 26,
};

// Message codes the effect sends.
enum Message : int32_t {
    MessageQueryInputCount = 2,
    MessageQueryOutputCount = 3,
    MessageSetInputPinType = 6,
    MessageSetOutputPinType = 7,
    MessageGetPinInfo = 8,
    MessageGetStreamSetting = 11,
    MessageGetSampleResolution = 17,
    MessageRegisterParameter = 27,
    MessageParameterChanged = 29,
    MessageUpdateParameter = 30,
    MessageGetInputCount = 129,
    MessageGetOutputCount = 130,
};

// The instance's base part, by byte offset.
inline constexpr size_t BaseTable = 0;
inline constexpr size_t BaseCallback = 4;
inline constexpr size_t BaseFlag = 20;
inline constexpr size_t BaseValueA = 24;
inline constexpr size_t BaseInts = 28;
inline constexpr size_t BaseValueB = 36;
inline constexpr size_t BaseTail = 40;

// The 60-byte pin record.
struct PinRecord {
    void* data;
    int32_t format;
    uint8_t isInput;
    uint8_t unused9[3];
    int32_t length;
    int32_t lengthCopy;
    uint8_t unused20[40];
};
static_assert(sizeof(PinRecord) == 60);

// The records and pointer tables one Process call gets: "Input", "Output"
// and "UpDown Threshold", all of one format and length.
struct PinSet {
    PinRecord input{}, output{}, threshold{};
    PinRecord* inputs[1] = {&input};
    PinRecord* outputs[2] = {&output, &threshold};
    PinSet(void* in, void* out, void* thresholdData, int32_t format, int32_t length) {
        input.data = in;
        input.format = format;
        input.isInput = 1;
        input.length = length;
        output = input;
        output.data = out;
        output.isInput = 0;
        threshold = output;
        threshold.data = thresholdData;
    }
    PinSet(const PinSet&) = delete; // the tables point into this object
    PinSet& operator=(const PinSet&) = delete;
};
static_assert(offsetof(PinRecord, format) == 4 && offsetof(PinRecord, isInput) == 8 &&
              offsetof(PinRecord, length) == 12 && offsetof(PinRecord, lengthCopy) == 16);

inline constexpr int32_t PinDirectionInput = 0;
inline constexpr int32_t PinDirectionOutput = 1;

// Sample-format bits of PinRecord::format.
enum SampleFormat : int32_t {
    FormatFloat64 = 0x02,
    FormatFloat32 = 0x20,
    FormatInt32 = 0x04,
    FormatInt16 = 0x08,
    FormatUInt8 = 0x10,
};

// The parameter descriptor of messages 27 and 30, by byte offset.
inline constexpr size_t DescriptorSize = 300;
inline constexpr size_t DescriptorName = 0;
inline constexpr size_t DescriptorEnabled = 280;
inline constexpr size_t DescriptorKind = 284;
inline constexpr size_t DescriptorValueSize = 288;
inline constexpr size_t DescriptorIndex = 292;
inline constexpr size_t DescriptorInfo = 296;

// The range record of a continuous parameter.
inline constexpr size_t RangeSize = 32;
inline constexpr size_t RangeFlag = 8;
inline constexpr size_t RangeMaximum = 16;
inline constexpr size_t RangeMinimum = 24;

// The choice list of a switch parameter.
inline constexpr size_t ChoiceListSize = 572;
inline constexpr size_t ChoiceFirstLabel = 8;
inline constexpr size_t ChoiceSecondLabel = 288;

inline constexpr int32_t KindContinuous = 7;
inline constexpr int32_t KindSwitch = 9;
inline constexpr int32_t KindPinType = 10;
inline constexpr int32_t RangeInfoKind = 1;
inline constexpr int32_t ChoiceInfoKind = 4;

// Little-endian fields inside byte records.
template <typename T>
T ReadAt(const void* record, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}
template <typename T>
void WriteAt(void* record, size_t offset, T value) {
    std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

} // namespace winhost
