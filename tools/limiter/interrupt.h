// Ctrl-C (and SIGTERM, SIGHUP) during a render must not leave a half-written
// file: the temporary files that are being written are registered here, and
// the signal handler removes them, ends an unfinished progress line, and
// lets the signal end the process (restoring its default action), so the
// parent sees death by that signal.
#pragma once

#include <string>

namespace limiter_tool {

// Installs the handlers once; called by main before any file is written.
void InstallInterruptHandlers();

// Registers a temporary file for removal on a signal; returns its slot, or
// -1 when every slot is taken (at most a few files are written at a time).
// Safe to call with the signals blocked.
int GuardTemporaryFile(const std::string& path);
// The file was renamed into place or removed: forget it.
void ReleaseTemporaryFile(int slot);
// Whether standard error's last line is an unfinished progress bar.
void SetProgressLineOpen(bool open);

} // namespace limiter_tool
