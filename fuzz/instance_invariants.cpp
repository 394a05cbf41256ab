/*
 * Check() walks a table of rules, one per array, and compares each array's size in the allocation
 * ledger with the size its rule computes from the instance's own fields, read through EngineProbe.
 * The ledger's serial tells a rebuilt array from the one seen at the last check, and watches_
 * carries that memory between calls, so one InstanceInvariants must follow one instance. Only when
 * every array is present does it go on to the sizes in use and the counters.
 */
#include "fuzz/instance_invariants.h"

#include "fuzz/fuzz_check.h"
#include "tests/common/engine_probe.h"
#include "tests/failure/allocation_ledger.h"

namespace {

struct ArrayRule {
    const char* name;
    const void* (*field)(EngineProbe&);
    int64_t (*bytes)(EngineProbe&); // from the capacities reserved now
    int64_t (*needed)(EngineProbe&); // what the sizes in force use
};

// As int64_t these make each byte product 64-bit before a count is multiplied in, since the
// products evaluate left to right.
constexpr int64_t D = sizeof(double);
constexpr int64_t I = sizeof(int32_t);

// A release length of 0 or less still needs one element, so each ramp must hold at least
// sizeof(double) bytes.
int64_t RampCount(EngineProbe& e) { return e.releaseLength() > 1 ? e.releaseLength() : 1; }

const ArrayRule Rules[] = {
    {"inputBlock", [](EngineProbe& e) -> const void* { return e.inputBlock(); },
     [](EngineProbe& e) { return D * e.blockCapacity(); }, [](EngineProbe& e) { return D * e.blockLength(); }},
    {"outputBlock", [](EngineProbe& e) -> const void* { return e.outputBlock(); },
     [](EngineProbe& e) { return D * e.blockCapacity(); }, [](EngineProbe& e) { return D * e.blockLength(); }},
    {"previousBlock", [](EngineProbe& e) -> const void* { return e.previousBlock(); },
     [](EngineProbe& e) { return D * e.blockCapacity(); }, [](EngineProbe& e) { return D * e.blockLength(); }},
    {"overlapTail", [](EngineProbe& e) -> const void* { return e.overlapTail(); },
     [](EngineProbe& e) { return D * e.blockCapacity(); }, [](EngineProbe& e) { return D * e.blockLength(); }},
    {"window", [](EngineProbe& e) -> const void* { return e.window(); },
     [](EngineProbe& e) { return 2 * D * e.blockCapacity(); }, [](EngineProbe& e) { return D * e.frameLength(); }},
    {"frameQueue", [](EngineProbe& e) -> const void* { return e.frameQueue(); },
     [](EngineProbe& e) { return D * e.queueCapacity(); },
     [](EngineProbe& e) { return D * e.lookaheadFrames() * e.frameLength(); }},
    {"frameReduced", [](EngineProbe& e) -> const void* { return e.frameReducedArray(); },
     [](EngineProbe& e) { return I * e.flagCapacity(); }, [](EngineProbe& e) { return I * e.lookaheadFrames(); }},
    {"releaseRamp", [](EngineProbe& e) -> const void* { return e.releaseRamp(); },
     [](EngineProbe& e) { return D * e.rampCapacity(); }, [](EngineProbe& e) { return D * RampCount(e); }},
    {"releaseRampComplement", [](EngineProbe& e) -> const void* { return e.releaseRampComplement(); },
     [](EngineProbe& e) { return D * e.rampCapacity(); }, [](EngineProbe& e) { return D * RampCount(e); }},
};
// Check() uses one index for Rules and watches_, so the two must have the same length.
static_assert(sizeof Rules / sizeof Rules[0] == InstanceInvariants::ArrayCount);

} // namespace

void InstanceInvariants::Check(PlugIn& p) {
    EngineProbe e(p);

    bool allPresent = true;
    for (int i = 0; i < ArrayCount; ++i) {
        const ArrayRule& rule = Rules[i];
        const void* block = rule.field(e);
        Watch& watch = watches_[i];
        if (block == nullptr) {
            // Forgetting the old serial makes an array that appears later count as new.
            watch = Watch{};
            allPresent = false;
            continue;
        }
        const uint64_t serial = allocation_ledger::SerialOf(block);
        if (serial == 0) {
            std::fprintf(stderr, "%s: ", rule.name);
            FUZZ_CHECK(false, "a field points to a block that is not a live array");
        }
        // A new serial means another array, so its expected size comes from the capacities now.
        // The same serial keeps the size first recorded, even if a capacity field has changed
        // since.
        if (serial != watch.serial) watch = Watch{serial, rule.bytes(e)};
        if (allocation_ledger::SizeOf(block) != watch.expectedBytes) {
            std::fprintf(stderr, "%s: %lld bytes, rule gives %lld\n", rule.name,
                         static_cast<long long>(allocation_ledger::SizeOf(block)),
                         static_cast<long long>(watch.expectedBytes));
            FUZZ_CHECK(false, "an array keeps the capacity it was built with");
        }
    }
    // This fails both ways: ready() true with an array missing, or false with all of them present.
    FUZZ_CHECK(allPresent == e.ready(), "ready() sees every array");
    if (!allPresent) return;

    // An array may be larger than its use: with 8-byte doubles, a block capacity of 512 and a
    // block length of 256, inputBlock has 4096 bytes and needs 2048.
    for (const ArrayRule& rule : Rules) {
        if (rule.needed(e) > allocation_ledger::SizeOf(rule.field(e))) {
            std::fprintf(stderr, "%s: %lld bytes, the sizes now use %lld\n", rule.name,
                         static_cast<long long>(allocation_ledger::SizeOf(rule.field(e))),
                         static_cast<long long>(rule.needed(e)));
            FUZZ_CHECK(false, "every array process() uses holds the sizes it uses");
        }
    }
    FUZZ_CHECK(e.frameLength() == 2 * e.blockLength(), "a frame is two blocks");
    FUZZ_CHECK(e.lookaheadFrames() >= 1, "the queue has a slot");
    FUZZ_CHECK(e.blockLength() >= 2, "a block holds two samples");
    FUZZ_CHECK(e.blockFill() >= 0 && e.blockFill() < e.blockLength(), "blockFill lies inside the block");
    // The release reads ramp elements releasePosition onward while it is
    // below releaseLength, so it must not point before the ramps.
    FUZZ_CHECK(e.releasePosition() >= 0 || e.releasePosition() >= e.releaseLength(),
               "a release in progress starts inside the ramps");
}
