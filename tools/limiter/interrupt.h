// Ctrl-C (and SIGTERM, SIGHUP, SIGPIPE) during a render must not leave a
// half-written file: the temporary files that are being written are
// registered here, and the signal handler removes them, ends an unfinished
// progress line, and lets the signal end the process (restoring its
// default action), so the parent sees death by that signal.
#pragma once

#include <csignal>
#include <string>

namespace limiter_tool {

// The signals that end a render (and standard output closing on it):
// each removes the temporaries and then ends the process.
inline constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Temporaries that can be guarded at once: a few per render, for as many
// renders as run in parallel.
inline constexpr int GuardedFilesAtOnce = 128;

// Installs the handlers once, for the signals not ignored at start;
// called by main before any file is written.
void InstallInterruptHandlers();

// Brackets the creation and guarding of a temporary, with the interrupt
// signals blocked on the calling thread: a handler running on another
// thread waits for the bracket to close before it removes the guarded
// files, and a creation that begins after the handler did never returns.
void BeginCreatingTemporary();
void EndCreatingTemporary();

// Registers a temporary file for removal on a signal; returns its slot, or
// -1 when every slot is taken. Safe to call with the signals blocked.
int GuardTemporaryFile(const std::string& path);
// The file was renamed into place or removed: forget it.
void ReleaseTemporaryFile(int slot);
// Whether standard error's last line is an unfinished progress bar.
void SetProgressLineOpen(bool open);

} // namespace limiter_tool
