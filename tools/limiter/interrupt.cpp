#include "tools/limiter/interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <limits.h>


namespace limiter_tool {
namespace {

// Free, being filled by the thread that claimed it, or armed.
enum SlotState : int { SlotFree, SlotClaimed, SlotArmed };

// The handler may only read what is fully written: the path is copied
// first, and the slot is armed after it.
struct Slot {
    char path[PATH_MAX];
    std::atomic<int> state{SlotFree};
};
Slot slots[GuardedFilesAtOnce];

// Creations of guarded files in progress, and whether a handler has begun
// to clean up: between the two, every file created is either seen by the
// handler or never created (see BeginCreatingTemporary).
std::atomic<int> creating{0};
std::atomic<int> cleaningUp{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these");

volatile std::sig_atomic_t progressLineOpen = 0;

// The process dies of the signal itself, not of an exit status that looks
// like it: a shell running a loop of renders stops the loop only when its
// child was killed by SIGINT.
extern "C" void RemoveAndReraise(int signal) {
    cleaningUp.store(1);
    // Other threads may be between creating a file and arming its slot;
    // they finish that in a moment (signals are blocked meanwhile on them).
    while (creating.load() > 0) {
    }
    for (Slot& slot : slots)
        if (slot.state.load() == SlotArmed) unlink(slot.path); // async-signal-safe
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
    for (int signal : InterruptSignals) sigaddset(&action.sa_mask, signal);
    // A signal the user had ignored (nohup, or a job started with
    // `trap '' INT`) stays ignored: they asked for the render to outlive it.
    for (int signal : InterruptSignals) {
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

void BeginCreatingTemporary() {
    creating.fetch_add(1);
    if (cleaningUp.load() == 0) return;
    // Too late: the handler may have looked at the slots already, so the
    // file must not exist. The process ends in a moment.
    creating.fetch_sub(1);
    for (;;) pause();
}

void EndCreatingTemporary() { creating.fetch_sub(1); }

int GuardTemporaryFile(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < GuardedFilesAtOnce; ++i) {
        int expected = SlotFree;
        if (!slots[i].state.compare_exchange_strong(expected, SlotClaimed)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(SlotArmed);
        return i;
    }
    return -1;
}

void SetProgressLineOpen(bool open) { progressLineOpen = open ? 1 : 0; }

void ReleaseTemporaryFile(int slot) {
    if (slot >= 0 && slot < GuardedFilesAtOnce) slots[slot].state.store(SlotFree);
}

} // namespace limiter_tool
