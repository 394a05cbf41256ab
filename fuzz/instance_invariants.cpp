#include "fuzz/instance_invariants.h"

#include "fuzz/fuzz_check.h"
#include "tests/failure/allocation_ledger.h"

namespace {

struct ArrayRule {
    const char* name;
    const void* (*field)(const PlugIn&);
    int64_t (*bytes)(const PlugIn&); // from the sizes current now
};

constexpr int64_t D = sizeof(double);

int64_t RampCount(const PlugIn& p) { return p.releaseLength > 1 ? p.releaseLength : 1; }

const ArrayRule Rules[] = {
    {"inputBlock", [](const PlugIn& p) -> const void* { return p.inputBlock; },
     [](const PlugIn& p) { return D * p.blockLength; }},
    {"outputBlock", [](const PlugIn& p) -> const void* { return p.outputBlock; },
     [](const PlugIn& p) { return D * p.blockLength; }},
    {"previousBlock", [](const PlugIn& p) -> const void* { return p.previousBlock; },
     [](const PlugIn& p) { return D * p.blockLength; }},
    {"overlapTail", [](const PlugIn& p) -> const void* { return p.overlapTail; },
     [](const PlugIn& p) { return D * p.blockLength; }},
    {"scratchFrame", [](const PlugIn& p) -> const void* { return p.scratchFrame; },
     [](const PlugIn& p) { return D * p.frameLength; }},
    {"frame", [](const PlugIn& p) -> const void* { return p.frame; },
     [](const PlugIn& p) { return D * p.frameLength; }},
    {"window", [](const PlugIn& p) -> const void* { return p.window; },
     [](const PlugIn& p) { return D * p.frameLength; }},
    {"frameQueue", [](const PlugIn& p) -> const void* { return p.frameQueue; },
     [](const PlugIn& p) { return D * p.lookaheadFrames * p.frameLength; }},
    {"frameReduced", [](const PlugIn& p) -> const void* { return p.frameReduced; },
     [](const PlugIn& p) { return int64_t{sizeof(int32_t)} * p.lookaheadFrames; }},
    {"releaseRamp", [](const PlugIn& p) -> const void* { return p.releaseRamp; },
     [](const PlugIn& p) { return D * RampCount(p); }},
    {"releaseRampComplement", [](const PlugIn& p) -> const void* { return p.releaseRampComplement; },
     [](const PlugIn& p) { return D * RampCount(p); }},
};
static_assert(sizeof Rules / sizeof Rules[0] == 11);

} // namespace

void InstanceInvariants::Check(const PlugIn& p) {
    FUZZ_CHECK(p.callPosition == 0, "callPosition is 0 between calls");
    FUZZ_CHECK(p.frameLength == 2 * p.blockLength, "a frame is two blocks");
    FUZZ_CHECK(p.lookaheadFrames >= 1, "the queue has a slot");

    bool allPresent = true;
    for (int i = 0; i < ArrayCount; ++i) {
        const ArrayRule& rule = Rules[i];
        const void* block = rule.field(p);
        Watch& watch = watches_[i];
        if (block == nullptr) {
            watch = Watch{};
            allPresent = false;
            continue;
        }
        const uint64_t serial = allocation_ledger::SerialOf(block);
        if (serial == 0) {
            std::fprintf(stderr, "%s: ", rule.name);
            FUZZ_CHECK(false, "a field points to a block that is not a live array");
        }
        if (serial != watch.serial) watch = Watch{serial, rule.bytes(p)};
        if (allocation_ledger::SizeOf(block) != watch.expectedBytes) {
            std::fprintf(stderr, "%s: %lld bytes, rule gives %lld\n", rule.name,
                         static_cast<long long>(allocation_ledger::SizeOf(block)),
                         static_cast<long long>(watch.expectedBytes));
            FUZZ_CHECK(false, "an array has the size its rule gave when it was built");
        }
    }
    FUZZ_CHECK(allPresent == p.BuffersReady(), "BuffersReady sees every array");
    if (!allPresent) return;

    for (const ArrayRule& rule : Rules) {
        if (allocation_ledger::SizeOf(rule.field(p)) != rule.bytes(p)) {
            std::fprintf(stderr, "%s: %lld bytes, the sizes now give %lld\n", rule.name,
                         static_cast<long long>(allocation_ledger::SizeOf(rule.field(p))),
                         static_cast<long long>(rule.bytes(p)));
            FUZZ_CHECK(false, "every array Process uses matches the sizes it uses");
        }
    }
    FUZZ_CHECK(p.blockLength >= 2, "a block holds two samples");
    FUZZ_CHECK(p.blockFill >= 0 && p.blockFill < p.blockLength, "blockFill lies inside the block");
    // The release reads ramp elements releasePosition onward while it is
    // below releaseLength, so it must not point before the ramps.
    FUZZ_CHECK(p.releasePosition >= 0 || p.releasePosition >= p.releaseLength,
               "a release in progress starts inside the ramps");
}
