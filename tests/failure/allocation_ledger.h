// A test-only stand-in for the global array allocator: it remembers the byte
// size of every live new[] block and fails requests on demand.
//
// Linking allocation_ledger.cpp into a test or fuzz binary replaces
// operator new[] and operator delete[] for that binary alone; the shipped
// module keeps the standard ones. Every array of the engine comes from
// new[], so the ledger sees exactly the engine's arrays (plus any new[] of
// the test itself) and can make any one of them fail with std::bad_alloc,
// as an exhausted heap would.
//
// Not thread-safe: the engine has no threads, and the tests drive it from
// one thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace allocation_ledger {

// The size in bytes requested for the live new[] block at p; -1 when p is
// not the start of one.
int64_t SizeOf(const void* p);

// A number that identifies the allocation of the live block at p, unique
// for the binary's lifetime even when an address is reused; 0 when p is not
// the start of a live block.
uint64_t SerialOf(const void* p);

// Number of new[] blocks allocated and not yet released.
size_t LiveCount();

// Number of new[] requests seen so far, failed ones included.
int64_t RequestCount();

// Makes the n-th new[] request from now (1 = the next) fail; 0 disarms.
// A failing request throws std::bad_alloc and allocates nothing.
void FailNthRequest(int64_t n);

// True once an armed failure has fired; cleared by FailNthRequest.
bool FailureFired();

// Requests above this many bytes fail as if the heap were exhausted;
// 0 lifts the limit.
void SetLargestRequest(size_t bytes);

} // namespace allocation_ledger
