/*
 * Loads an effect module, resolves its three exports and calls into it while keeping a record of
 * what happens. The export wrappers and CallEntry all go through Call, which hands the work to
 * ProbeCall and notes calls that come back unbalanced. In the other direction the module calls the
 * static Callback, which finds the live library through activeLibrary and lets Answer log the
 * message and reply from the answers field. Pointers cross the boundary as 32-bit words, so host
 * and module must share a 32-bit address space.
 */
#include "winhost/effect_host.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace winhost {
namespace {

// The one library whose callback is live: the effect passes only its own
// instance back, and during LoadEffect the host does not know that yet.
EffectLibrary* activeLibrary = nullptr;

#if defined(_WIN32)
void* OpenLibrary(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }
const void* Export(void* handle, const char* name) {
    return reinterpret_cast<const void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
std::string LoadError() { return "LoadLibrary error " + std::to_string(GetLastError()); }
// Windows hosts promise only 4-byte stack alignment: rotate through all of them.
constexpr uint32_t MisalignmentStep = 4;
#else
// RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later call.
void* OpenLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
const void* Export(void* handle, const char* name) { return dlsym(handle, name); }
void CloseLibrary(void* handle) { dlclose(handle); }
std::string LoadError() {
    // dlerror returns null when no error is pending, and a std::string must not be built from
    // null.
    const char* e = dlerror();
    return e != nullptr ? e : "dlopen failed";
}
// The 32-bit Linux ABI promises 16-byte alignment at every call.
constexpr uint32_t MisalignmentStep = 0;
#endif

// Copies the bytes, so the log stays valid after the sender reuses its record. Address 0 gives an
// empty vector; any other address must have size readable bytes.
std::vector<uint8_t> BytesAt(uint32_t address, size_t size) {
    if (address == 0) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
    return std::vector<uint8_t>(p, p + size);
}

} // namespace

EffectLibrary::EffectLibrary(const std::string& path) {
    handle_ = OpenLibrary(path);
    if (handle_ == nullptr) {
        error_ = path + ": " + LoadError();
        return;
    }
    loadEffect_ = Export(handle_, "LoadEffect");
    unloadEffect_ = Export(handle_, "UnLoadEffect");
    defProps_ = Export(handle_, "QoORVSDefProps");
    if (!ok()) error_ = path + ": an export is missing";
    // Set even when an export is missing, but not after a failed load. A library constructed later
    // takes over the callbacks.
    activeLibrary = this;
}

EffectLibrary::~EffectLibrary() {
    // A newer library may have taken the slot, so only the current owner clears it.
    if (activeLibrary == this) activeLibrary = nullptr;
    if (handle_ != nullptr) CloseLibrary(handle_);
}

const void* EffectLibrary::CallbackAddress() { return reinterpret_cast<const void*>(&EffectLibrary::Callback); }

uint32_t EffectLibrary::Call(Convention convention, const void* function, const void* self,
                             std::initializer_list<uint32_t> words, const std::string& what) {
    const uint32_t misalignment = nextMisalignment_;
    // With a step of 4 the successive calls use 0, 4, 8, 12 and then 0 again; with a step of 0 the
    // value stays 0.
    nextMisalignment_ = (nextMisalignment_ + MisalignmentStep) % 16;
    const CallOutcome outcome = ProbeCall(convention, function, self, words, misalignment);
    ++ledger.calls;
    // An unbalanced call is only recorded; its result is still returned and the run goes on.
    if (!outcome.Balanced()) {
        char detail[160];
        std::snprintf(detail, sizeof detail, "%s: ESP off by %d bytes, ESI/EDI %s", what.c_str(),
                      static_cast<int>(outcome.stackError), outcome.registersKept ? "kept" : "clobbered");
        ledger.unbalanced.push_back(detail);
    }
    return outcome.result;
}

void EffectLibrary::DefProps(char* name, int32_t* number, int32_t* defaults) {
    Call(Convention::C, defProps_, nullptr, {Word(name), Word(number), Word(defaults)}, "QoORVSDefProps");
}

void* EffectLibrary::LoadEffect(uint32_t hostValueA, uint32_t hostValueB) {
    const uint32_t callback = Word(reinterpret_cast<const uint8_t*>(CallbackAddress()));
    const uint32_t instance = Call(Convention::C, loadEffect_, nullptr, {callback, hostValueA, hostValueB}, "LoadEffect");
    return reinterpret_cast<void*>(static_cast<uintptr_t>(instance));
}

int32_t EffectLibrary::UnLoadEffect(void* instance) {
    return static_cast<int32_t>(Call(Convention::C, unloadEffect_, nullptr, {Word(instance)}, "UnLoadEffect"));
}

uint32_t EffectLibrary::CallEntry(void* instance, int position, std::initializer_list<uint32_t> words) {
    // The table pointer is read from the instance on each call. The position is not range-checked,
    // so it must be below EntryCount.
    const void* const* table = ReadAt<const void* const*>(instance, BaseTable);
    return Call(Convention::Member, table[position], instance, words, "table entry " + std::to_string(position));
}

int32_t __attribute__((cdecl)) EffectLibrary::Callback(const void* instance, int32_t code, int32_t a, uint32_t b) {
    return activeLibrary != nullptr ? activeLibrary->Answer(instance, code, a, b) : 0;
}

int32_t EffectLibrary::Answer(const void* instance, int32_t code, int32_t a, uint32_t b) {
    // Logged before the reply is written, so for MessageGetPinInfo the copy shows the record as
    // the effect sent it.
    Recorded message{instance, code, a, b, {}, {}};
    switch (code) {
    case MessageSetInputPinType:
    case MessageSetOutputPinType:
    case MessageGetPinInfo: message.record = BytesAt(b, sizeof(PinRecord)); break;
    case MessageRegisterParameter:
    case MessageUpdateParameter:
        message.record = BytesAt(b, DescriptorSize);
        // The size test fails when b was 0 and the copy is empty, which keeps the field reads
        // below within bounds.
        if (code == MessageRegisterParameter && message.record.size() == DescriptorSize) {
            const int32_t kind = ReadAt<int32_t>(message.record.data(), DescriptorKind);
            const uint32_t info = ReadAt<uint32_t>(message.record.data(), DescriptorInfo);
            if (kind == KindContinuous) message.info = BytesAt(info, RangeSize);
            if (kind == KindSwitch) message.info = BytesAt(info, ChoiceListSize);
        }
        break;
    default: break;
    }
    messages.push_back(std::move(message));

    switch (code) {
    // Selector 0 asks for the block size; every other value gets the sample rate.
    case MessageGetStreamSetting: return a == 0 ? answers.blockSize : answers.sampleRate;
    case MessageGetSampleResolution: return answers.resolution;
    case MessageGetInputCount: return answers.inputCount;
    case MessageGetOutputCount: return answers.outputCount;
    case MessageGetPinInfo:
        if (b != 0) std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(b)), &answers.pinInfo, sizeof(PinRecord));
        return 0;
    default: return 0;
    }
}

} // namespace winhost
