// Replaces every form of the global operator new and delete for this test
// binary, counting the calls made while the watch is on, and counts the C
// allocator's calls (c_allocator_watch) with them. The plug-in's library,
// loaded later, binds to these (the binary exports them), so an allocation
// in run() shows up in the count.
#include <cstdlib>
#include <new>

#include "lv2/tests/allocation_watch.h"
#include "tests/common/c_allocator_watch.h"

namespace allocation_watch {
namespace {
bool watching = false;
long calls = 0;
} // namespace

void Start() {
    calls = 0;
    watching = true;
    c_allocator_watch::Start();
}

long Stop() {
    watching = false;
    return calls + c_allocator_watch::Stop();
}

} // namespace allocation_watch

namespace {

void Note() {
    if (allocation_watch::watching) ++allocation_watch::calls;
}

void* Take(std::size_t bytes) {
    Note();
    void* block = c_allocator_watch::Allocate(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* TakeAligned(std::size_t bytes, std::align_val_t alignment) {
    Note();
    const std::size_t a = static_cast<std::size_t>(alignment);
    void* block = c_allocator_watch::AllocateAligned(a, (bytes + a - 1) / a * a);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void Give(void* block) {
    if (block == nullptr) return;
    Note();
    c_allocator_watch::Release(block);
}

} // namespace

void* operator new(std::size_t n) { return Take(n); }
void* operator new[](std::size_t n) { return Take(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Take(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) { return TakeAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return TakeAligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return TakeAligned(n, a);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept {
    return operator new(n, a, t);
}
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete(void* p, std::align_val_t) noexcept { Give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Give(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Give(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Give(p); }
