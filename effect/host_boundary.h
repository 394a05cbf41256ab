// What an allocation failure becomes where control returns to the host.
//
// The engine raises std::bad_alloc when an array cannot be had and leaves
// the instance in a defined state (absent arrays, running false, the new
// value stored). On Linux the exception travels on to the host. A 32-bit
// Windows DLL built with MinGW cannot unwind into a host built by another
// compiler: the host process would end. There the failure stops at the
// table entry, with the same instance state and without the messages that
// would have followed.
#pragma once

#include <new>

#if defined(_WIN32)
inline constexpr bool AllocationFailureReachesHost = false;
#else
inline constexpr bool AllocationFailureReachesHost = true;
#endif

// Runs body at a table entry or export; called on the host's thread.
template <typename Body>
void AtHostBoundary(Body&& body) {
    if constexpr (AllocationFailureReachesHost) {
        body();
    } else {
        try {
            body();
        } catch (const std::bad_alloc&) {
            // The instance is already consistent; the host just sees no effect.
        }
    }
}
