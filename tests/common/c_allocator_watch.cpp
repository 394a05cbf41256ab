/*
 * Replaces the C allocation functions with wrappers that count the calling thread's calls while
 * its watch is on, then forward them to the next definition in lookup order. The forwarding
 * pointers are looked up on first use and shared by the whole process, whereas the watch flag and
 * the count belong to each thread. Requests that arrive during the lookup itself can be served
 * from a small static area, whose blocks are later recognised by address. Allocate,
 * AllocateAligned and Release forward in the same way but skip the count.
 */
#include "tests/common/c_allocator_watch.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

// The interposed functions run before a sanitizer runtime has set itself
// up (its own start-up allocates): nothing on their path may be
// instrumented.
#define LIMITER_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined")))

namespace {

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);
using AlignedAllocFn = void* (*)(size_t, size_t);
using PosixMemalignFn = int (*)(void**, size_t, size_t);
using MemalignFn = void* (*)(size_t, size_t);

// Per thread: only the thread under watch is counted.
thread_local bool watching = false;
thread_local long calls = 0;

// Called before the request is forwarded, so an allocation that fails is counted too.
LIMITER_UNINSTRUMENTED void Note() {
    if (watching) ++calls;
}

// dlsym may itself ask for memory before the next allocator is known: such
// requests are served from here and never released.
alignas(std::max_align_t) unsigned char bootstrap[4096];
// Only grows: no block is handed out again after use, which is what keeps fresh ones zero.
size_t bootstrapUsed = 0;
// Set while ResolveNext runs, so that an allocation made inside dlsym does not start the lookup
// again.
bool resolving = false;

LIMITER_UNINSTRUMENTED bool FromBootstrap(const void* p) {
    return p >= static_cast<const void*>(bootstrap) && p < static_cast<const void*>(bootstrap + sizeof bootstrap);
}

LIMITER_UNINSTRUMENTED void* BootstrapBlock(size_t bytes) {
    // Rounds up to keep the next block aligned: with an alignment of 16, a request for 20 bytes
    // takes 32.
    const size_t rounded =
        (bytes + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
    if (bootstrapUsed + rounded > sizeof bootstrap) return nullptr;
    void* block = bootstrap + bootstrapUsed;
    bootstrapUsed += rounded;
    return block; // static storage: already zero, as calloc's must be
}

struct Next {
    MallocFn malloc = nullptr;
    CallocFn calloc = nullptr;
    ReallocFn realloc = nullptr;
    FreeFn free = nullptr;
    AlignedAllocFn alignedAlloc = nullptr;
    PosixMemalignFn posixMemalign = nullptr;
    MemalignFn memalign = nullptr;
};
Next next;

// RTLD_NEXT searches after the object that holds this code, so the lookup does not find the
// wrappers below.
template <typename Fn>
LIMITER_UNINSTRUMENTED Fn Resolve(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

LIMITER_UNINSTRUMENTED void ResolveNext() {
    if (next.free != nullptr || resolving) return;
    resolving = true;
    next.malloc = Resolve<MallocFn>("malloc");
    next.calloc = Resolve<CallocFn>("calloc");
    next.realloc = Resolve<ReallocFn>("realloc");
    next.alignedAlloc = Resolve<AlignedAllocFn>("aligned_alloc");
    next.posixMemalign = Resolve<PosixMemalignFn>("posix_memalign");
    next.memalign = Resolve<MemalignFn>("memalign");
    // Assigned last because a non-null next.free is the mark of a finished lookup; set earlier, it
    // would stand for pointers that are still null.
    next.free = Resolve<FreeFn>("free");
    resolving = false;
}

} // namespace

namespace c_allocator_watch {

// A second Start on the same thread discards the count so far.
void Start() {
    calls = 0;
    watching = true;
}

long Count() { return calls; }

long Stop() {
    watching = false;
    return calls;
}

LIMITER_UNINSTRUMENTED void* Allocate(std::size_t bytes) {
    ResolveNext();
    return next.malloc(bytes);
}

LIMITER_UNINSTRUMENTED void* AllocateAligned(std::size_t alignment, std::size_t bytes) {
    ResolveNext();
    return next.alignedAlloc(alignment, bytes);
}

LIMITER_UNINSTRUMENTED void Release(void* block) {
    // The next allocator does not know bootstrap blocks, so they must not reach its free.
    if (block == nullptr || FromBootstrap(block)) return;
    ResolveNext();
    next.free(block);
}

} // namespace c_allocator_watch

extern "C" {

LIMITER_UNINSTRUMENTED void* malloc(size_t bytes) {
    Note();
    ResolveNext();
    if (next.malloc == nullptr) return BootstrapBlock(bytes);
    return next.malloc(bytes);
}

LIMITER_UNINSTRUMENTED void* calloc(size_t count, size_t bytes) {
    Note();
    ResolveNext();
    // Rejects a product that would overflow: with count 2, bytes above SIZE_MAX / 2 gives null.
    // Testing count first avoids a division by zero.
    if (next.calloc == nullptr) return count != 0 && bytes > SIZE_MAX / count ? nullptr : BootstrapBlock(count * bytes);
    return next.calloc(count, bytes);
}

LIMITER_UNINSTRUMENTED void* realloc(void* block, size_t bytes) {
    Note();
    ResolveNext();
    if (FromBootstrap(block)) {
        // Its size is not kept: copy what the bootstrap area holds from
        // there on, which covers the block.
        void* moved = next.malloc != nullptr ? next.malloc(bytes) : BootstrapBlock(bytes);
        // Keeps the read inside the area: a block at offset 32 has 4064 bytes available, so
        // growing it to 5000 copies 4064.
        const size_t available = static_cast<size_t>(bootstrap + sizeof bootstrap - static_cast<unsigned char*>(block));
        if (moved != nullptr) std::memcpy(moved, block, bytes < available ? bytes : available);
        return moved;
    }
    return next.realloc(block, bytes);
}

LIMITER_UNINSTRUMENTED void free(void* block) {
    // Returns ahead of Note, so free(nullptr) is not counted, whereas freeing a bootstrap block is
    // counted and then dropped.
    if (block == nullptr) return;
    Note();
    if (FromBootstrap(block)) return;
    ResolveNext();
    next.free(block);
}

LIMITER_UNINSTRUMENTED void* aligned_alloc(size_t alignment, size_t bytes) {
    Note();
    ResolveNext();
    return next.alignedAlloc(alignment, bytes);
}

LIMITER_UNINSTRUMENTED int posix_memalign(void** block, size_t alignment, size_t bytes) {
    Note();
    ResolveNext();
    return next.posixMemalign(block, alignment, bytes);
}

LIMITER_UNINSTRUMENTED void* memalign(size_t alignment, size_t bytes) {
    Note();
    ResolveNext();
    return next.memalign(alignment, bytes);
}

} // extern "C"
