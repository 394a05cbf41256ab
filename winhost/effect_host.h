// The host's side of one effect module: the loaded library with its three
// exports, the callback with its log of messages, and instances driven
// entry by entry through the call probe. Every call into the module goes
// through ProbeCall, and every call whose stack or preserved registers do
// not come back as the convention promises is counted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "winhost/call_probe.h"
#include "winhost/wire_format.h"

namespace winhost {

// What the host answers to the effect's questions.
struct Answers {
    int32_t blockSize = 512;
    int32_t sampleRate = 48000;
    int32_t resolution = 1; // 2 would select the 32-bit integer scale
    int32_t inputCount = 1;
    int32_t outputCount = 2;
    PinRecord pinInfo{};    // what message 8 writes
};

// One callback as it arrived, with a copy of the record behind b taken
// during the call (messages 6, 7, 8, 27, 30) and, for 27, of the range or
// choice list behind the descriptor's info.
struct Recorded {
    const void* instance;
    int32_t code;
    int32_t a;
    uint32_t b;
    std::vector<uint8_t> record;
    std::vector<uint8_t> info;
};

// Every call into the module so far, and the ones that came back unbalanced.
struct StackLedger {
    int calls = 0;
    std::vector<std::string> unbalanced;
};

class EffectLibrary {
public:
    // Loads the module; ok() tells whether it and all three exports were found.
    explicit EffectLibrary(const std::string& path);
    ~EffectLibrary();
    EffectLibrary(const EffectLibrary&) = delete;
    EffectLibrary& operator=(const EffectLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    bool ok() const { return loadEffect_ && unloadEffect_ && defProps_; }
    const std::string& error() const { return error_; }

    // The exports, in the C convention.
    void DefProps(char* name, int32_t* number, int32_t* defaults);
    void* LoadEffect(uint32_t hostValueA, uint32_t hostValueB);
    int32_t UnLoadEffect(void* instance);

    // Calls a table entry of an instance in the member-function convention.
    uint32_t CallEntry(void* instance, int position, std::initializer_list<uint32_t> words);

    Answers answers;
    std::vector<Recorded> messages;
    StackLedger ledger;

    // The callback's own address, as the instance should store it.
    static const void* CallbackAddress();

private:
    uint32_t Call(Convention convention, const void* function, const void* self,
                  std::initializer_list<uint32_t> words, const std::string& what);
    int32_t Answer(const void* instance, int32_t code, int32_t a, uint32_t b);
    static int32_t __attribute__((cdecl)) Callback(const void* instance, int32_t code, int32_t a, uint32_t b);

    void* handle_ = nullptr;
    const void* loadEffect_ = nullptr;
    const void* unloadEffect_ = nullptr;
    const void* defProps_ = nullptr;
    std::string error_;
    uint32_t nextMisalignment_ = 0;
};

} // namespace winhost
