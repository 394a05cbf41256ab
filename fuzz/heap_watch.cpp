/*
 * Install() registers a hook that adds one to a thread-local counter, so each allocation counts
 * for the thread that made it. A caller reads ThisThreadAllocations() before and after a call and
 * compares.
 */
#include "fuzz/heap_watch.h"

#include <cstddef>

// Present when a sanitizer runtime is linked.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*)) __attribute__((weak));

namespace heap_watch {
namespace {

thread_local int64_t allocations = 0;
void CountAllocation(const volatile void*, size_t) { ++allocations; }
void IgnoreRelease(const volatile void*) {}

} // namespace

void Install() {
    // The static initialiser registers the hooks once, however often Install() runs; the weak
    // symbol must be tested first because it may be null.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(&CountAllocation, &IgnoreRelease) != 0;
    (void)installed;
}

int64_t ThisThreadAllocations() { return allocations; }

} // namespace heap_watch
