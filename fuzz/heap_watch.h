// Counts the heap allocations made by the calling thread, for targets that
// check that a call allocates nothing. libFuzzer's own threads (its
// memory-limit watch among them) allocate at any moment, so each thread has
// its own count and only the calling thread's says what the call did.
//
// The count comes from the sanitizer runtime's allocation hook, which sees
// malloc, calloc, realloc and every operator new; without a sanitizer
// runtime the count stays 0 and only the allocation ledger's array count
// is checked.
#pragma once

#include <cstdint>

namespace heap_watch {

// Installs the hook; safe to call on every input.
void Install();

// Allocations made by this thread since it started.
int64_t ThisThreadAllocations();

} // namespace heap_watch
