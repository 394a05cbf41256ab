// Test material and what the plug-ins must make of it.
#pragma once

#include <cstdint>
#include <vector>

#include "clap_plugin/tests/clap_host.h"

namespace clap_tests {

using test_host::Channels;

// Triangles, a square bass and noise bursts, peaking about 6 dB over full
// scale, so the defaults limit them; channel c is scaled by 1 / (c + 1)
// and offset in time, so linked and unlinked limiting differ. Made with
// integer steps and exact float arithmetic only, so every platform's build
// makes the same samples.
Channels Material(int channels, int rate, double seconds);

} // namespace clap_tests
