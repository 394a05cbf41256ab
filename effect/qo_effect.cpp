// The defaults of the effect interface. Four of them pass the question on to
// the host; every other one ignores its arguments and returns a constant.
#include "effect/qo_effect.h"

#include <new>

QoEffect::QoEffect(HostCallback callback, intptr_t valueA, intptr_t valueB)
    : hostCallback(callback), hostValueA(valueA), hostValueB(valueB) {}

// A bare interface has nothing to release; a derived effect replaces this
// entry with one that runs its own clean-up first.
QoEffect* QoEffect::Destroy(uint32_t flags) {
    this->QoEffect::~QoEffect();
    if (flags & DestroyReleasesMemory) ::operator delete(this);
    return this;
}

void QoEffect::GetName(char*) {}
void QoEffect::Start() {}
int32_t QoEffect::Process(PinInfo**, PinInfo**, HostWord) { return 1; }
void QoEffect::Stop() {}
bool QoEffect::GetPinName(int32_t, int32_t, char*) { return false; }
int32_t QoEffect::GetInputCount() { return CallHost(MsgGetInputCount, 0, 0); }
int32_t QoEffect::GetOutputCount() { return CallHost(MsgGetOutputCount, 0, 0); }
int32_t QoEffect::QueryInputCount(int32_t a, intptr_t b) { return CallHost(MsgQueryInputCount, a, b); }
int32_t QoEffect::QueryOutputCount(int32_t a, intptr_t b) { return CallHost(MsgQueryOutputCount, a, b); }
void QoEffect::SetParameter(int32_t, void*, HostWord) {}
int32_t QoEffect::GetParameter(int32_t, void*) { return 0; }
int32_t QoEffect::GetPinInfo(HostWord, int32_t, PinInfo*) { return 0; }
int32_t QoEffect::ExtraQueryA() { return 0; }
int32_t QoEffect::ExtraQueryB(HostWord) { return 0; }
int32_t QoEffect::ExtraQueryC(HostWord, HostWord, HostWord, HostWord, HostWord, HostWord, HostWord) { return 1; }
int32_t QoEffect::ExtraQueryD(HostWord, HostWord) { return 1; }
void QoEffect::ExtraNotifyA() {}
void QoEffect::ExtraNotifyB() {}
void QoEffect::SetSampleRate(int32_t, int32_t) {}
void QoEffect::SetBlockSize(int32_t, int32_t) {}
void QoEffect::ExtraNotifyC(HostWord, HostWord, HostWord) {}
int32_t QoEffect::SetPinType(HostWord, HostWord, PinInfo*) { return 0; }
int32_t QoEffect::ExtraQueryE(HostWord, HostWord, HostWord, HostWord, HostWord, HostWord, HostWord, HostWord,
                              HostWord, HostWord, HostWord) {
    return 0;
}
int32_t QoEffect::ExtraQueryF(HostWord, HostWord, HostWord, HostWord) { return 0; }
void QoEffect::RegisterParameters() {}
