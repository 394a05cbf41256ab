#include "tools/limiter/interrupt.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <limits.h>


namespace limiter_tool {
namespace {

constexpr int GuardSlots = 4;

// The handler may only read what is fully written: the path is copied
// first, and the slot is armed after a signal fence.
struct Slot {
    char path[PATH_MAX];
    volatile std::sig_atomic_t armed;
};
Slot slots[GuardSlots];

extern "C" void RemoveAndExit(int signal) {
    for (Slot& slot : slots)
        if (slot.armed) unlink(slot.path); // async-signal-safe
    _exit(128 + signal);
}

} // namespace

void InstallInterruptHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveAndExit;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int GuardTemporaryFile(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < GuardSlots; ++i) {
        if (slots[i].armed) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slots[i].armed = 1;
        return i;
    }
    return -1;
}

void ReleaseTemporaryFile(int slot) {
    if (slot >= 0 && slot < GuardSlots) slots[slot].armed = 0;
}

} // namespace limiter_tool
