// The effect's table as a foreign host sees it: 26 positions, each called
// through a function pointer of its own exact type, read from the table the
// instance points to. Nothing here knows the plug-in's C++ classes, so a
// call through these proves the layout instead of assuming it.
#pragma once

#include <cstdint>

#include "effect/calling_convention.h"
#include "effect/host_protocol.h"
#include "effect/host_records.h"

namespace refhost {

// The instance, as the host holds it: an opaque pointer to a table pointer.
using Instance = QoEffect*;
using Word = intptr_t;

enum TableEntry : int {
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
    TableEntryCount = 26,
};

// One type per entry: the instance first, then the entry's own words.
using DestroyFn = void*(QO_TABLE_CALL*)(Instance, uint32_t flags);
using GetNameFn = void(QO_TABLE_CALL*)(Instance, char* name);
using VoidFn = void(QO_TABLE_CALL*)(Instance);
using ProcessFn = int32_t(QO_TABLE_CALL*)(Instance, PinInfo** inputs, PinInfo** outputs, Word reserved);
using GetPinNameFn = bool(QO_TABLE_CALL*)(Instance, int32_t index, int32_t direction, char* name);
using CountFn = int32_t(QO_TABLE_CALL*)(Instance);
using QueryCountFn = int32_t(QO_TABLE_CALL*)(Instance, int32_t a, Word b);
using SetParameterFn = void(QO_TABLE_CALL*)(Instance, int32_t index, void* value, Word extra);
using GetParameterFn = int32_t(QO_TABLE_CALL*)(Instance, int32_t index, void* value);
using GetPinInfoFn = int32_t(QO_TABLE_CALL*)(Instance, Word unused, int32_t direction, PinInfo* info);
using Query0Fn = int32_t(QO_TABLE_CALL*)(Instance);
using Query1Fn = int32_t(QO_TABLE_CALL*)(Instance, Word);
using Query2Fn = int32_t(QO_TABLE_CALL*)(Instance, Word, Word);
using Query4Fn = int32_t(QO_TABLE_CALL*)(Instance, Word, Word, Word, Word);
using Query7Fn = int32_t(QO_TABLE_CALL*)(Instance, Word, Word, Word, Word, Word, Word, Word);
using Query11Fn = int32_t(QO_TABLE_CALL*)(Instance, Word, Word, Word, Word, Word, Word, Word, Word, Word, Word,
                                          Word);
using Notify3Fn = void(QO_TABLE_CALL*)(Instance, Word, Word, Word);
using StreamSettingFn = void(QO_TABLE_CALL*)(Instance, int32_t value, int32_t selector);
using SetPinTypeFn = int32_t(QO_TABLE_CALL*)(Instance, Word, Word, PinInfo* info);

// The function at a table position, typed by the caller.
template <typename Fn>
Fn EntryAt(Instance instance, int position) {
    void* const* table = *reinterpret_cast<void* const* const*>(instance);
    return reinterpret_cast<Fn>(table[position]);
}

// Where the base part keeps hostValueA: after the table pointer, the
// callback, three words and a boolean padded to a word.
inline constexpr size_t HostValueAOffset = sizeof(void*) == 4 ? 24 : 32;

} // namespace refhost
