// The callback through which an instance talks to the host, and its codes.
#pragma once

#include <cstdint>

#include "effect/calling_convention.h"
#include "effect/host_records.h"

class QoEffect;

// One call per query or notification: the calling instance, a message code,
// and two arguments; b may carry a pointer to a record.
using HostCallback = int32_t(QO_CALLBACK_CALL*)(QoEffect* instance, int32_t message, int32_t a,
                                                intptr_t b);

// The codes the effect sends. It sends no others.
enum HostMessage : int32_t {
    MsgQueryInputCount = 2,
    MsgQueryOutputCount = 3,
    MsgSetInputPinType = 6,
    MsgSetOutputPinType = 7,
    MsgGetPinInfo = 8,
    MsgGetStreamSetting = 11,
    MsgGetSampleResolution = 17,
    MsgRegisterParameter = 27,
    MsgParameterChanged = 29,
    MsgUpdateParameter = 30,
    MsgGetInputCount = 129,
    MsgGetOutputCount = 130,
};

// The a of MsgGetStreamSetting; its b is always StreamSettingSelector.
inline constexpr int32_t StreamSettingBlockSize = 0;
inline constexpr int32_t StreamSettingSampleRate = 1;
// The selector that both the stream queries and the host's stream setters use.
inline constexpr int32_t StreamSettingSelector = 1;

// MsgGetSampleResolution is asked with a = 1, b = 0; the answer 2 means
// 32-bit integer samples, anything else 16-bit.
inline constexpr int32_t SampleResolutionQuery = 1;
inline constexpr int32_t SampleResolution32Bit = 2;

// The a of MsgUpdateParameter.
inline constexpr int32_t UpdateParameterEnabled = 2;

// Parameter kinds, with the size of the value that travels with each.
enum ParameterKind : int32_t {
    ParamKindContinuous = 7, // a double
    ParamKindSwitch = 9,     // a 32-bit int, nonzero = on
    ParamKindPinType = 10,   // a PinInfo
};

// Pin directions of GetPinName and GetPinInfo.
inline constexpr int32_t PinDirectionInput = 0;
inline constexpr int32_t PinDirectionOutput = 1;
