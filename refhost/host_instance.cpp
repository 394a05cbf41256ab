/*
 * Plays the host to one loaded effect. Calls go out through the effect's function table, each
 * wrapper pairing a table position with its function type. Messages come back through the static
 * Callback, which finds its HostInstance from a value stored in the effect; Answer then logs the
 * message, picks a reply from `answers` and lets onMessage replace it. The wrappers need a live
 * instance, so none may be called after Unload or a Destroy that frees it.
 */
#include "refhost/host_instance.h"

#include <cstring>

namespace refhost {
namespace {

// Copies the bytes, so the log stays valid after the sender's record is gone. A null address gives
// an empty vector; any other must be readable for `size` bytes.
std::vector<uint8_t> BytesAt(intptr_t address, size_t size) {
    if (address == 0) return {};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(address);
    return std::vector<uint8_t>(p, p + size);
}

// The record behind a message-27 descriptor's info, sized by its kind.
std::vector<uint8_t> InfoOf(const ParameterDescriptor& descriptor) {
    const intptr_t info = reinterpret_cast<intptr_t>(descriptor.info);
    // The kind decides which struct `info` points to, and so how much may be read. Other kinds
    // yield no bytes.
    if (descriptor.kind == ParamKindContinuous) return BytesAt(info, sizeof(ParameterRange));
    if (descriptor.kind == ParamKindSwitch) return BytesAt(info, sizeof(ChoiceList));
    return {};
}

} // namespace

HostInstance::HostInstance(const Module& module, HostAnswers initial) : answers(initial), module_(module) {
    // Loading is done in the body, when every member is built, because the effect may send
    // messages before loadEffect returns. It is handed `this` as a plain number, so the object
    // must stay at the same address while the effect lives.
    instance_ = module_.loadEffect(&HostInstance::Callback, reinterpret_cast<intptr_t>(this), 0);
}

HostInstance::~HostInstance() { Unload(); }

// Returns 1 without touching the module if nothing is loaded, so the destructor can follow an
// explicit Unload.
int32_t HostInstance::Unload() {
    if (instance_ == nullptr) return 1;
    const int32_t result = module_.unloadEffect(instance_);
    instance_ = nullptr;
    return result;
}

int32_t HostInstance::Callback(Instance instance, int32_t code, int32_t a, intptr_t b) {
    intptr_t self;
    // The offset is two pointers plus 16 bytes: 8 + 16 = 24 with 4-byte pointers, 16 + 16 = 32
    // with 8-byte ones. The instance comes from the argument, as instance_ is not yet set during
    // loading.
    std::memcpy(&self, reinterpret_cast<const uint8_t*>(instance) + HostValueAOffset, sizeof self);
    return reinterpret_cast<HostInstance*>(self)->Answer(instance, code, a, b);
}

int32_t HostInstance::Answer(Instance instance, int32_t code, int32_t a, intptr_t b) {
    Message message{instance, code, a, b, {}, {}};
    switch (code) {
    case MsgSetInputPinType:
    case MsgSetOutputPinType:
    case MsgGetPinInfo: message.record = BytesAt(b, sizeof(PinInfo)); break;
    case MsgRegisterParameter:
        message.record = BytesAt(b, sizeof(ParameterDescriptor));
        // The descriptor only points to its info, so that record is copied separately; the null
        // test guards the dereference.
        if (b != 0) message.info = InfoOf(*reinterpret_cast<const ParameterDescriptor*>(b));
        break;
    case MsgUpdateParameter: message.record = BytesAt(b, sizeof(ParameterDescriptor)); break;
    default: break;
    }
    // Logged before the reply is made: for MsgGetPinInfo the record then shows what the effect
    // sent, not the pin info written over it below.
    messages.push_back(message);

    int32_t answer = 0;
    switch (code) {
    case MsgGetStreamSetting:
        // Any other selector is answered with 0.
        answer = a == StreamSettingBlockSize ? answers.blockSize : a == StreamSettingSampleRate ? answers.sampleRate : 0;
        break;
    case MsgGetSampleResolution: answer = answers.resolution; break;
    case MsgGetInputCount: answer = answers.inputPins; break;
    case MsgGetOutputCount: answer = answers.outputPins; break;
    case MsgQueryInputCount:
    case MsgQueryOutputCount: answer = answers.queryCountAnswer; break;
    case MsgGetPinInfo:
        // Only the record is filled in; the answer itself stays 0.
        if (answers.writePinInfo && b != 0) std::memcpy(reinterpret_cast<void*>(b), &answers.pinInfo, sizeof(PinInfo));
        break;
    default: break;
    }
    if (onMessage) {
        // The hook sees the standard answer and may change it, but the change counts only if it
        // returns true.
        int32_t replaced = answer;
        if (onMessage(messages.back(), replaced)) answer = replaced;
    }
    return answer;
}

void* HostInstance::Destroy(uint32_t flags) {
    void* result = EntryAt<DestroyFn>(instance_, EntryDestroy)(instance_, flags);
    // Bit 0 set means the effect has freed itself. Forgetting the pointer keeps the destructor
    // from unloading it again; after Destroy(0) the instance is kept and is still unloaded later.
    if (flags & 1u) instance_ = nullptr;
    return result;
}
void HostInstance::GetName(char* name) { EntryAt<GetNameFn>(instance_, EntryGetName)(instance_, name); }
void HostInstance::Start() { EntryAt<VoidFn>(instance_, EntryStart)(instance_); }
int32_t HostInstance::Process(PinInfo** inputs, PinInfo** outputs, Word reserved) {
    // EntryAt casts without checking, so the function type and the table position must match here
    // and in every wrapper; a mismatch would still compile.
    return EntryAt<ProcessFn>(instance_, EntryProcess)(instance_, inputs, outputs, reserved);
}
void HostInstance::Stop() { EntryAt<VoidFn>(instance_, EntryStop)(instance_); }
bool HostInstance::GetPinName(int32_t index, int32_t direction, char* name) {
    return EntryAt<GetPinNameFn>(instance_, EntryGetPinName)(instance_, index, direction, name);
}
int32_t HostInstance::GetInputCount() { return EntryAt<CountFn>(instance_, EntryGetInputCount)(instance_); }
int32_t HostInstance::GetOutputCount() { return EntryAt<CountFn>(instance_, EntryGetOutputCount)(instance_); }
int32_t HostInstance::QueryInputCount(int32_t a, Word b) {
    return EntryAt<QueryCountFn>(instance_, EntryQueryInputCount)(instance_, a, b);
}
int32_t HostInstance::QueryOutputCount(int32_t a, Word b) {
    return EntryAt<QueryCountFn>(instance_, EntryQueryOutputCount)(instance_, a, b);
}
void HostInstance::SetParameter(int32_t index, void* value, Word extra) {
    EntryAt<SetParameterFn>(instance_, EntrySetParameter)(instance_, index, value, extra);
}
int32_t HostInstance::GetParameter(int32_t index, void* value) {
    return EntryAt<GetParameterFn>(instance_, EntryGetParameter)(instance_, index, value);
}
int32_t HostInstance::GetPinInfo(Word unused, int32_t direction, PinInfo* info) {
    return EntryAt<GetPinInfoFn>(instance_, EntryGetPinInfo)(instance_, unused, direction, info);
}
int32_t HostInstance::ExtraQueryA() { return EntryAt<Query0Fn>(instance_, EntryExtraQueryA)(instance_); }
int32_t HostInstance::ExtraQueryB(Word w) { return EntryAt<Query1Fn>(instance_, EntryExtraQueryB)(instance_, w); }
int32_t HostInstance::ExtraQueryC(Word w1, Word w2, Word w3, Word w4, Word w5, Word w6, Word w7) {
    return EntryAt<Query7Fn>(instance_, EntryExtraQueryC)(instance_, w1, w2, w3, w4, w5, w6, w7);
}
int32_t HostInstance::ExtraQueryD(Word w1, Word w2) {
    return EntryAt<Query2Fn>(instance_, EntryExtraQueryD)(instance_, w1, w2);
}
void HostInstance::ExtraNotifyA() { EntryAt<VoidFn>(instance_, EntryExtraNotifyA)(instance_); }
void HostInstance::ExtraNotifyB() { EntryAt<VoidFn>(instance_, EntryExtraNotifyB)(instance_); }
// Shares its function type with SetBlockSize, so only the table position, 19 or 20, tells the two
// apart.
void HostInstance::SetSampleRate(int32_t rate, int32_t selector) {
    EntryAt<StreamSettingFn>(instance_, EntrySetSampleRate)(instance_, rate, selector);
}
void HostInstance::SetBlockSize(int32_t size, int32_t selector) {
    EntryAt<StreamSettingFn>(instance_, EntrySetBlockSize)(instance_, size, selector);
}
void HostInstance::ExtraNotifyC(Word w1, Word w2, Word w3) {
    EntryAt<Notify3Fn>(instance_, EntryExtraNotifyC)(instance_, w1, w2, w3);
}
int32_t HostInstance::SetPinType(Word w1, Word w2, PinInfo* info) {
    return EntryAt<SetPinTypeFn>(instance_, EntrySetPinType)(instance_, w1, w2, info);
}
int32_t HostInstance::ExtraQueryE(Word w1, Word w2, Word w3, Word w4, Word w5, Word w6, Word w7, Word w8, Word w9,
                                  Word w10, Word w11) {
    return EntryAt<Query11Fn>(instance_, EntryExtraQueryE)(instance_, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11);
}
int32_t HostInstance::ExtraQueryF(Word w1, Word w2, Word w3, Word w4) {
    return EntryAt<Query4Fn>(instance_, EntryExtraQueryF)(instance_, w1, w2, w3, w4);
}
void HostInstance::RegisterParameters() { EntryAt<VoidFn>(instance_, EntryRegisterParameters)(instance_); }

// For parameters whose value is a double: the effect writes through an untyped pointer. The status
// is dropped, so 0.0 can also mean that nothing was written.
double HostInstance::GetDouble(int32_t index) {
    double value = 0.0;
    GetParameter(index, &value);
    return value;
}
// The same for 32-bit integers. The index must name such a parameter, as there is room for only
// four bytes.
int32_t HostInstance::GetInt(int32_t index) {
    int32_t value = 0;
    GetParameter(index, &value);
    return value;
}

} // namespace refhost
