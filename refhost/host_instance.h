// One effect instance driven as the host drives it.
//
// The host side of the callback: answers that the test or tool sets, and a
// log of every message with its arguments and a copy of the record behind
// b, as it was during the call. Every operation is a call by table
// position. The instance finds its HostInstance through hostValueA, which
// the effect keeps in its base part, so no global state is needed and any
// number of instances can live side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "effect/host_protocol.h"
#include "effect/host_records.h"
#include "refhost/effect_table.h"
#include "refhost/module.h"

namespace refhost {

// What the host answers. Changing a field affects the next question.
struct HostAnswers {
    int32_t blockSize = 512;
    int32_t sampleRate = 48000;
    int32_t resolution = 1; // 2 selects the 32-bit sample scale
    int32_t inputPins = 1;
    int32_t outputPins = 2;
    int32_t queryCountAnswer = 0; // messages 2 and 3
    bool writePinInfo = true;     // message 8 writes pinInfo whole when true
    PinInfo pinInfo{};            // what message 8 writes
};

struct Message {
    Instance instance;
    int32_t code;
    int32_t a;
    intptr_t b;
    // The record behind b as the effect passed it (for 6, 7, 8, 27, 30);
    // for message 27 also the range or choice list behind its info.
    std::vector<uint8_t> record;
    std::vector<uint8_t> info;

    // The record read as T (its first sizeof(T) bytes).
    template <typename T>
    T As() const;
};

class HostInstance {
public:
    // Creates the instance through LoadEffect; the module must outlive it.
    HostInstance(const Module& module, HostAnswers answers = {});
    ~HostInstance(); // UnLoadEffect, unless Unload ran already
    HostInstance(const HostInstance&) = delete;
    HostInstance& operator=(const HostInstance&) = delete;

    Instance instance() const { return instance_; }
    int32_t Unload();

    // A hook that sees each message after it is logged and before it is
    // answered; what it returns replaces the default answer when set.
    std::function<bool(Message&, int32_t& answer)> onMessage;

    HostAnswers answers;
    std::vector<Message> messages;

    // The 26 entries, by position.
    void* Destroy(uint32_t flags);
    void GetName(char* name);
    void Start();
    int32_t Process(PinInfo** inputs, PinInfo** outputs, Word reserved = 0);
    void Stop();
    bool GetPinName(int32_t index, int32_t direction, char* name);
    int32_t GetInputCount();
    int32_t GetOutputCount();
    int32_t QueryInputCount(int32_t a, Word b);
    int32_t QueryOutputCount(int32_t a, Word b);
    void SetParameter(int32_t index, void* value, Word extra = 0);
    int32_t GetParameter(int32_t index, void* value);
    int32_t GetPinInfo(Word unused, int32_t direction, PinInfo* info);
    int32_t ExtraQueryA();
    int32_t ExtraQueryB(Word w);
    int32_t ExtraQueryC(Word w1, Word w2, Word w3, Word w4, Word w5, Word w6, Word w7);
    int32_t ExtraQueryD(Word w1, Word w2);
    void ExtraNotifyA();
    void ExtraNotifyB();
    void SetSampleRate(int32_t rate, int32_t selector);
    void SetBlockSize(int32_t size, int32_t selector);
    void ExtraNotifyC(Word w1, Word w2, Word w3);
    int32_t SetPinType(Word w1, Word w2, PinInfo* info);
    int32_t ExtraQueryE(Word w1, Word w2, Word w3, Word w4, Word w5, Word w6, Word w7, Word w8, Word w9, Word w10,
                        Word w11);
    int32_t ExtraQueryF(Word w1, Word w2, Word w3, Word w4);
    void RegisterParameters();

    // Convenience setters for the two value types.
    void SetDouble(int32_t index, double value) { SetParameter(index, &value); }
    void SetInt(int32_t index, int32_t value) { SetParameter(index, &value); }
    double GetDouble(int32_t index);
    int32_t GetInt(int32_t index);

private:
    static int32_t QO_CALLBACK_CALL Callback(Instance instance, int32_t code, int32_t a, intptr_t b);
    int32_t Answer(Instance instance, int32_t code, int32_t a, intptr_t b);

    const Module& module_;
    Instance instance_ = nullptr;
};

template <typename T>
T Message::As() const {
    T value{};
    const size_t n = record.size() < sizeof(T) ? record.size() : sizeof(T);
    for (size_t i = 0; i < n; ++i) reinterpret_cast<uint8_t*>(&value)[i] = record[i];
    return value;
}

} // namespace refhost
