/*
 * Replaces the array forms of operator new and delete with malloc and free, and keeps a table of
 * the live blocks. Each request passes through Allocate, which may refuse it before touching the
 * heap; each release passes through Release, which drops the entry and frees the block. The query
 * functions scan that same table.
 */
#include "tests/failure/allocation_ledger.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace allocation_ledger {
namespace {

// Live blocks, unordered; removal moves the last entry into the gap. The
// engine holds a dozen arrays per instance, so a short scan is enough.
constexpr size_t Capacity = 4096;

struct Entry {
    const void* block;
    size_t bytes;
    uint64_t serial;
};

// Static storage, so recording a block never calls new[] and cannot re-enter the allocator.
Entry entries[Capacity];
size_t liveCount = 0;
int64_t requestCount = 0;
uint64_t lastSerial = 0;
int64_t failCountdown = 0;
bool failureFired = false;
size_t largestRequest = 0;

void Record(void* block, size_t bytes) {
    if (liveCount == Capacity) {
        std::fputs("allocation ledger full: new[] blocks are not being released\n", stderr);
        std::abort();
    }
    // The serial is incremented before use, so the first is 1 and 0 stays free to mean not live.
    entries[liveCount++] = Entry{block, bytes, ++lastSerial};
}

void Forget(const void* block) {
    for (size_t i = 0; i < liveCount; ++i) {
        if (entries[i].block == block) {
            entries[i] = entries[--liveCount];
            return;
        }
    }
}

// Decides a request before any memory is taken; nullptr means refused.
void* Allocate(size_t bytes) {
    ++requestCount;
    // Armed with 2, the next request lowers the count to 1 and passes; the one after reaches 0 and
    // fails. The count then stays at 0, so later requests pass again.
    if (failCountdown > 0 && --failCountdown == 0) {
        failureFired = true;
        return nullptr;
    }
    // A refusal by size leaves failureFired unchanged; only the countdown sets it.
    if (largestRequest != 0 && bytes > largestRequest) return nullptr;
    // A zero-byte request still yields a distinct block, as new[] must.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) Record(block, bytes);
    return block;
}

void Release(void* block) {
    if (block == nullptr) return;
    Forget(block);
    std::free(block);
}

} // namespace

int64_t SizeOf(const void* p) {
    for (size_t i = 0; i < liveCount; ++i)
        if (entries[i].block == p) return static_cast<int64_t>(entries[i].bytes);
    return -1;
}

uint64_t SerialOf(const void* p) {
    for (size_t i = 0; i < liveCount; ++i)
        if (entries[i].block == p) return entries[i].serial;
    return 0;
}

size_t LiveCount() { return liveCount; }
int64_t RequestCount() { return requestCount; }

void FailNthRequest(int64_t n) {
    // A negative n disarms just as 0 does.
    failCountdown = n > 0 ? n : 0;
    failureFired = false;
}

bool FailureFired() { return failureFired; }

void SetLargestRequest(size_t bytes) { largestRequest = bytes; }

} // namespace allocation_ledger

void* operator new[](size_t bytes) {
    void* block = allocation_ledger::Allocate(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// Returns nullptr on refusal, where the form above throws.
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return allocation_ledger::Allocate(bytes); }

void operator delete[](void* block) noexcept { allocation_ledger::Release(block); }
void operator delete[](void* block, size_t) noexcept { allocation_ledger::Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { allocation_ledger::Release(block); }
