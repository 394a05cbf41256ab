// The interface through which the host drives every effect.
//
// The host knows an instance only as a QoEffect pointer and calls its
// operations by their position in the table, so the order of the virtual
// functions below is the protocol: 26 entries, none overloaded (a host
// compiler may group overloads), none added, none moved.
//
// Entry 0 is shaped like the single destructor entry of the host's compiler:
// it takes a flags word (bit 0: release the memory) and returns the
// instance. A C++ virtual destructor would take two slots under GCC
// (complete and deleting) and shift every later entry by one, so the real
// destructor is protected and non-virtual, and only entry 0 reaches it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effect/calling_convention.h"
#include "effect/host_protocol.h"

// Bit 0 of the flags of entry 0: release the instance's memory as well.
inline constexpr uint32_t DestroyReleasesMemory = 1;

// A word whose meaning belongs to the host; wide enough for a pointer.
using HostWord = intptr_t;

class QoEffect {
public:
    QoEffect(HostCallback callback, intptr_t hostValueA, intptr_t hostValueB);

    QoEffect(const QoEffect&) = delete;
    QoEffect& operator=(const QoEffect&) = delete;

    // 0: runs this class's clean-up, and with DestroyReleasesMemory frees it.
    virtual QoEffect* QO_TABLE_CALL Destroy(uint32_t flags);
    // 1: writes the effect's name into a 12-byte buffer.
    virtual void QO_TABLE_CALL GetName(char* name);
    // 2, 3, 4: streaming.
    virtual void QO_TABLE_CALL Start();
    virtual int32_t QO_TABLE_CALL Process(PinInfo** inputs, PinInfo** outputs, HostWord reserved);
    virtual void QO_TABLE_CALL Stop();
    // 5: the name of a pin; the result is a one-byte boolean.
    virtual bool QO_TABLE_CALL GetPinName(int32_t index, int32_t direction, char* name);
    // 6 to 9: pin counts; the defaults ask the host.
    virtual int32_t QO_TABLE_CALL GetInputCount();
    virtual int32_t QO_TABLE_CALL GetOutputCount();
    virtual int32_t QO_TABLE_CALL QueryInputCount(int32_t a, intptr_t b);
    virtual int32_t QO_TABLE_CALL QueryOutputCount(int32_t a, intptr_t b);
    // 10, 11: parameters by index.
    virtual void QO_TABLE_CALL SetParameter(int32_t index, void* value, HostWord extra);
    virtual int32_t QO_TABLE_CALL GetParameter(int32_t index, void* value);
    // 12: describes a pin.
    virtual int32_t QO_TABLE_CALL GetPinInfo(HostWord unused, int32_t direction, PinInfo* info);
    // 13 to 18: host operations the effect only answers with defaults.
    virtual int32_t QO_TABLE_CALL ExtraQueryA();
    virtual int32_t QO_TABLE_CALL ExtraQueryB(HostWord w1);
    virtual int32_t QO_TABLE_CALL ExtraQueryC(HostWord w1, HostWord w2, HostWord w3, HostWord w4,
                                              HostWord w5, HostWord w6, HostWord w7);
    virtual int32_t QO_TABLE_CALL ExtraQueryD(HostWord w1, HostWord w2);
    virtual void QO_TABLE_CALL ExtraNotifyA();
    virtual void QO_TABLE_CALL ExtraNotifyB();
    // 19, 20: stream settings from the host.
    virtual void QO_TABLE_CALL SetSampleRate(int32_t rate, int32_t selector);
    virtual void QO_TABLE_CALL SetBlockSize(int32_t size, int32_t selector);
    // 21: a notification the effect ignores.
    virtual void QO_TABLE_CALL ExtraNotifyC(HostWord w1, HostWord w2, HostWord w3);
    // 22: the host sets a pin's sample type.
    virtual int32_t QO_TABLE_CALL SetPinType(HostWord unused1, HostWord unused2, PinInfo* info);
    // 23, 24: more host queries answered with defaults.
    virtual int32_t QO_TABLE_CALL ExtraQueryE(HostWord w1, HostWord w2, HostWord w3, HostWord w4,
                                              HostWord w5, HostWord w6, HostWord w7, HostWord w8,
                                              HostWord w9, HostWord w10, HostWord w11);
    virtual int32_t QO_TABLE_CALL ExtraQueryF(HostWord w1, HostWord w2, HostWord w3, HostWord w4);
    // 25: announces the effect's parameters to the host.
    virtual void QO_TABLE_CALL RegisterParameters();

    // The base data, in the order the host lays it out.
    HostCallback hostCallback;
    uint32_t hostWords[3];     // never written or read by the effect
    bool hostFlag = false;     // never read by the effect
    intptr_t hostValueA;       // kept for the host
    int32_t hostInts[2] = {0, 0};
    intptr_t hostValueB;       // kept for the host
    int32_t hostTail = 2;      // never read by the effect

protected:
    // Reached only through entry 0.
    ~QoEffect() = default;

    int32_t CallHost(int32_t message, int32_t a, intptr_t b) { return hostCallback(this, message, a, b); }
};

inline constexpr int QoEffectTableEntries = 26;

#if INTPTR_MAX == INT32_MAX
// Where a 32-bit host finds the base data.
static_assert(sizeof(QoEffect) == 44);
#endif
