// Counts the C allocator's calls (malloc, calloc, realloc, free and the
// aligned forms) that the calling thread makes while its watch is on.
//
// Linking c_allocator_watch.cpp into a binary interposes those functions
// for the whole process: a binary built with ENABLE_EXPORTS exports them,
// so a module or plug-in it loads later binds to them too. Each call is
// passed on to the allocator that follows in the lookup order (the C
// library's, or a sanitizer's), so nothing else changes.
#pragma once

#include <cstddef>

namespace c_allocator_watch {

// Starts counting this thread's calls from zero.
void Start();
// The number of calls since Start, the watch staying on.
long Count();
// Ends the watch; the number of calls since Start.
long Stop();

// The allocator that follows, uncounted: for a binary's own replacement
// of operator new and delete, which counts those calls itself.
void* Allocate(std::size_t bytes);
void* AllocateAligned(std::size_t alignment, std::size_t bytes);
void Release(void* block);

} // namespace c_allocator_watch
