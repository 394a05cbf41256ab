#include "tools/limiter/interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <limits.h>


namespace limiter_tool {
namespace {

// Two files (output and plot) for each render of a batch's workers.
constexpr int GuardSlots = 160;

// The handler may only read what is fully written: the path is copied
// first, and the slot is armed after a signal fence. A thread takes a slot
// before it writes the path, so two threads never share one.
struct Slot {
    char path[PATH_MAX];
    volatile std::sig_atomic_t armed;
    std::atomic<bool> taken;
};
Slot slots[GuardSlots];

volatile std::sig_atomic_t progressLineOpen = 0;

// The process dies of the signal itself, not of an exit status that looks
// like it: a shell running a loop of renders stops the loop only when its
// child was killed by SIGINT.
extern "C" void RemoveAndReraise(int signal) {
    for (Slot& slot : slots)
        if (slot.armed) unlink(slot.path); // async-signal-safe
    if (progressLineOpen) {
        // The shell's prompt or the next message starts on a line of its own.
        const char newline = '\n';
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, &newline, 1);
    }
    std::signal(signal, SIG_DFL);
    raise(signal); // pending: the handler runs with the signal blocked
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, signal);
    pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
    _exit(128 + signal); // only if the signal did not end the process
}

} // namespace

void InstallInterruptHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveAndReraise;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int GuardTemporaryFile(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < GuardSlots; ++i) {
        bool expected = false;
        if (!slots[i].taken.compare_exchange_strong(expected, true)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slots[i].armed = 1;
        return i;
    }
    return -1;
}

void SetProgressLineOpen(bool open) { progressLineOpen = open ? 1 : 0; }

void ReleaseTemporaryFile(int slot) {
    if (slot < 0 || slot >= GuardSlots) return;
    slots[slot].armed = 0;
    slots[slot].taken.store(false);
}

} // namespace limiter_tool
