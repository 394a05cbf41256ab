// What must hold for a limiter instance between any two host calls, checked
// against the allocation ledger: every array is absent or exactly as large
// as the capacity it was built with, no field points to a
// released block, and when every array is present (so Process will use
// them) they all agree with the sizes now current and the staging counters
// lie inside the block.
#pragma once

#include <cstdint>

#include "effect_module/plug_in.h"

class InstanceInvariants {
public:
    // Aborts with a message when an invariant is broken. An array that was
    // built since the last check takes its expected size from the sizes
    // current now: nothing changes a size after building its arrays within
    // one call.
    void Check(PlugIn& p);

    static constexpr int ArrayCount = 9;

private:
    struct Watch {
        uint64_t serial = 0;
        int64_t expectedBytes = 0;
    };
    Watch watches_[ArrayCount];
};
