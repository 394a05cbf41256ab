// The records that cross between the effect and the host, byte for byte.
//
// The host reads these through raw pointers, so every field sits at a fixed
// offset. On 32-bit targets the offsets are the host's; on 64-bit builds a
// pointer widens to 8 bytes and the fields after it move with natural
// alignment. Only fixed-width fields and explicit padding are used, because
// Linux -m32 and MinGW disagree on the alignment of a double inside a struct.
#pragma once

#include <cstddef>
#include <cstdint>

// One pin's buffer and sample format, as the host describes it.
struct PinInfo {
    void* data;           // the pin's sample buffer
    int32_t format;       // sample-format bits, all in the lowest byte
    uint8_t isInput;      // 1 for an input pin, 0 for an output pin
    uint8_t unused9[3];
    int32_t length;       // samples per call in the pin's buffer
    int32_t lengthCopy;   // written equal to `length` when the effect describes a pin
    uint8_t unused20[40]; // the host's; copied whole with the record
};

// The kind-specific record of a continuous parameter.
struct ParameterRange {
    int32_t infoKind;  // always ParameterRangeKind
    int32_t infoSize;  // sizeof(ParameterRange)
    uint8_t rangeFlag; // always 1
    uint8_t unused9[7];
    double maximum;    // the upper bound comes first
    double minimum;
};

inline constexpr int32_t ChoiceLabelLength = 280;

// The two labels of a switch parameter.
struct ChoiceList {
    int32_t infoKind; // always ChoiceListKind
    int32_t infoSize; // sizeof(ChoiceList)
    char labels[2][ChoiceLabelLength];
    uint8_t unused568[4];
};

inline constexpr int32_t ParameterNameLength = 280;

// What the host needs to build one control.
struct ParameterDescriptor {
    char name[ParameterNameLength];
    uint8_t enabled;
    uint8_t unused281[3];
    int32_t kind;
    int32_t valueSize;
    int32_t index;
    void* info; // ParameterRange, ChoiceList or null, by kind
};

// Filled by QoORVSDefProps before any instance exists.
struct EffectDefaults {
    int32_t values[5];
};

inline constexpr int32_t ParameterRangeKind = 1;
inline constexpr int32_t ChoiceListKind = 4;

#if INTPTR_MAX == INT32_MAX
// The host's own layout: 32-bit pointers. Checked for both 32-bit compilers.
static_assert(sizeof(PinInfo) == 60);
static_assert(offsetof(PinInfo, data) == 0);
static_assert(offsetof(PinInfo, format) == 4);
static_assert(offsetof(PinInfo, isInput) == 8);
static_assert(offsetof(PinInfo, length) == 12);
static_assert(offsetof(PinInfo, lengthCopy) == 16);
static_assert(offsetof(PinInfo, unused20) == 20);
static_assert(sizeof(ParameterDescriptor) == 300);
static_assert(offsetof(ParameterDescriptor, enabled) == 280);
static_assert(offsetof(ParameterDescriptor, kind) == 284);
static_assert(offsetof(ParameterDescriptor, valueSize) == 288);
static_assert(offsetof(ParameterDescriptor, index) == 292);
static_assert(offsetof(ParameterDescriptor, info) == 296);
#else
// 64-bit builds keep the field order with natural alignment.
static_assert(sizeof(PinInfo) == 64);
static_assert(offsetof(PinInfo, format) == 8);
static_assert(offsetof(PinInfo, isInput) == 12);
static_assert(offsetof(PinInfo, length) == 16);
static_assert(sizeof(ParameterDescriptor) == 304);
static_assert(offsetof(ParameterDescriptor, info) == 296);
#endif
// Records without pointers are the same everywhere.
static_assert(sizeof(ParameterRange) == 32);
static_assert(offsetof(ParameterRange, infoSize) == 4);
static_assert(offsetof(ParameterRange, rangeFlag) == 8);
static_assert(offsetof(ParameterRange, maximum) == 16);
static_assert(offsetof(ParameterRange, minimum) == 24);
static_assert(sizeof(ChoiceList) == 572);
static_assert(offsetof(ChoiceList, labels) == 8);
static_assert(offsetof(ChoiceList, unused568) == 568);
static_assert(sizeof(EffectDefaults) == 20);
