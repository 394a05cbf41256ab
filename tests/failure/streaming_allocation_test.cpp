// Streaming never allocates: this binary replaces every form of the global
// operator new and delete with counting ones, and interposes the C
// allocator (c_allocator_watch), armed only around the calls that stream. The module is loaded from its built file and driven by
// table position, as its host drives it; its own calls to new and delete
// resolve to the ones here. The core is driven through its public API with
// the settings moving within what it reserved.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/limiter.h"
#include "effect_module/parameters.h"
#include "refhost/host_instance.h"
#include "refhost/host_pins.h"
#include "refhost/module.h"
#include "refhost/pin_stream.h"
#include "tests/common/c_allocator_watch.h"

namespace {

std::atomic<bool> armed{false};
std::atomic<int64_t> calls{0};

void Note() {
    if (armed.load(std::memory_order_relaxed)) calls.fetch_add(1, std::memory_order_relaxed);
}

void* Allocate(std::size_t size) {
    Note();
    if (void* p = c_allocator_watch::Allocate(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    Note();
    const auto a = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = c_allocator_watch::AllocateAligned(a, rounded != 0 ? rounded : a)) return p;
    throw std::bad_alloc();
}

void Release(void* p) noexcept {
    Note();
    c_allocator_watch::Release(p);
}

// Counts every allocation and release made while armed, by operator new
// and delete or by the C allocator.
class Armed {
public:
    Armed() : before_(calls.load()) {
        armed = true;
        c_allocator_watch::Start();
    }
    ~Armed() {
        armed = false;
        c_allocator_watch::Stop();
    }
    int64_t count() const { return calls.load() - before_ + c_allocator_watch::Count(); }

private:
    int64_t before_;
};

} // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    Note();
    return c_allocator_watch::Allocate(n != 0 ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    Note();
    return c_allocator_watch::Allocate(n != 0 ? n : 1);
}
void* operator new(std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return AllocateAligned(n, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return AllocateAligned(n, a);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }

namespace {

TEST(CountingAllocator, SeesTheFormsItReplaces) {
    Armed watch;
    delete new int(1);
    delete[] new double[3];
    std::vector<int> v(5);
    v.clear();
    v.shrink_to_fit();
    const int64_t seen = watch.count();
    armed = false;
    EXPECT_EQ(seen, 6);
}

TEST(CountingAllocator, SeesTheCAllocator) {
    Armed watch;
    // Through volatile pointers, so the compiler keeps every call.
    void* volatile block = std::malloc(16);
    block = std::realloc(block, 64);
    std::free(block);
    void* volatile zeroed = std::calloc(4, 8);
    std::free(zeroed);
    void* volatile aligned = std::aligned_alloc(64, 128);
    std::free(aligned);
    EXPECT_EQ(watch.count(), 7);
}

// Loud material in the host range of the 16-bit scale: limited hard.
double LoudSample(int64_t i) { return 60000.0 * std::sin(0.013 * static_cast<double>(i)); }

constexpr int32_t Formats[] = {refhost::PinFloat64, refhost::PinFloat32, refhost::PinInt32, refhost::PinInt16,
                               refhost::PinUInt8};
constexpr int32_t HostBuffers[] = {1, 32, 512, 4096};
// Enough audio to fill the lookahead and release many times over.
constexpr int64_t StreamSamples = 48000;

// The settings a host may move while streaming without rebuilding any
// array. A brickwall change also updates the ratio control's record through
// the callback, and the reference host copies that record into its log:
// those changes run unwatched (the host allocates, not the module).
bool MoveControls(refhost::HostInstance& host, int64_t change) {
    switch (change % 5) {
    case 0: host.SetDouble(ParamThreshold, -6.0 - static_cast<double>(change % 7)); return true;
    case 1: host.SetDouble(ParamRatio, 10.0 + static_cast<double>(change % 11)); return true;
    case 2: host.SetDouble(ParamInputGain, static_cast<double>(change % 13) - 6.0); return true;
    case 3: host.SetInt(ParamBypass, static_cast<int32_t>(change / 5 % 3 == 0)); return true;
    default: host.SetInt(ParamBrickwall, static_cast<int32_t>(change / 5 % 2)); return false;
    }
}

class ModuleStream : public testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

TEST_P(ModuleStream, ProcessAndControlChangesAllocateNothing) {
    const auto [format, buffer] = GetParam();
    refhost::Module module(LIMITER_MODULE_PATH);
    refhost::HostAnswers answers;
    answers.blockSize = buffer;
    answers.pinInfo.format = format;
    answers.pinInfo.length = buffer;
    refhost::HostInstance host(module, answers);
    host.RegisterParameters();
    host.Start();

    const size_t bytes = static_cast<size_t>(buffer) * refhost::SampleBytes(format);
    std::vector<uint8_t> input(bytes), output(bytes), threshold(bytes);
    refhost::HostPins pins(input.data(), output.data(), format, buffer);
    pins.threshold.data = threshold.data();
    // The host's own message log must not grow while watched.
    host.messages.clear();
    host.messages.reserve(static_cast<size_t>(StreamSamples));

    int64_t allocations = 0;
    for (int64_t start = 0, call = 0; start < StreamSamples; start += buffer, ++call) {
        for (int32_t i = 0; i < buffer; ++i) refhost::EncodeSample(format, input.data(), i, LoudSample(start + i));
        {
            Armed watch;
            host.Process(pins.inputs, pins.outputs);
            allocations += watch.count();
        }
        if (call % 5 == 4) {
            Armed watch;
            if (MoveControls(host, call / 5)) allocations += watch.count();
        }
    }
    host.Stop();
    EXPECT_EQ(allocations, 0);
}

INSTANTIATE_TEST_SUITE_P(FormatsAndBuffers, ModuleStream,
                         testing::Combine(testing::ValuesIn(Formats), testing::ValuesIn(HostBuffers)));

class CoreStream : public testing::TestWithParam<int32_t> {};

// The core reserved for every lookahead and release: moving them (and every
// other setting) while streaming reuses the arrays.
TEST_P(CoreStream, EverySettingWithinTheReservationAllocatesNothing) {
    const int32_t buffer = GetParam();
    constexpr int32_t Channels = 2;
    constexpr int32_t Rate = 48000;
    limiter_core::Limiter l;
    l.setSampleRate(Rate);
    l.setFullScale(1.0);
    l.prepare(Rate, limiter_core::FullReservation(Channels));

    std::vector<double> left(static_cast<size_t>(buffer)), right(left.size());
    double* in[Channels] = {left.data(), right.data()};
    double* out[Channels] = {left.data(), right.data()}; // in place, as LV2 hosts may
    int64_t allocations = 0;
    // One change per ChangeSpacing samples, so blocks complete between them
    // at every buffer length (a block time change restarts the staging).
    constexpr int64_t ChangeSpacing = 1000;
    for (int64_t start = 0, call = 0; start < 2 * StreamSamples; start += buffer) {
        for (int32_t i = 0; i < buffer; ++i) {
            left[i] = LoudSample(start + i) / 32768.0;
            right[i] = 0.5 * left[i];
        }
        Armed watch;
        l.process(in, out, buffer);
        const bool change = (start + buffer) / ChangeSpacing != start / ChangeSpacing;
        switch (change ? call++ % 10 : -1) {
        case 0: l.setLookaheadMs(5.0 + static_cast<double>(call % 16)); break;
        case 1: l.setReleaseMs(40.0 + static_cast<double>(call % 161)); break;
        case 2: l.setBlockTimeMs(call % 2 == 0 ? 1.0 : 2.0); break;
        case 3: l.setThresholdDb(-static_cast<double>(call % 20)); break;
        case 4: l.setRatio(10.0 + static_cast<double>(call % 11)); break;
        case 5: l.setInputGainDb(static_cast<double>(call % 12)); break;
        case 6: l.setBrickwall(call % 2 == 0); break;
        case 7: l.setBypass(call % 4 == 0); break;
        case 8: l.reset(); break;
        case 9: l.setTruePeak(call % 3 != 0); break;
        default: break;
        }
        allocations += watch.count();
    }
    EXPECT_EQ(allocations, 0);
}

INSTANTIATE_TEST_SUITE_P(HostBuffers, CoreStream, testing::ValuesIn(HostBuffers));

} // namespace
