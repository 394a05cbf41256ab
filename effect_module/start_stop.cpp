// Start and Stop: the limiter's arrays are built for the stream settings
// the host has given, and released.
#include "effect/host_boundary.h"
#include "effect_module/plug_in.h"

// Table entry 2, from the host: prepares the instance for streaming. The
// arrays are sized for the current settings only; a later change that
// needs larger ones rebuilds them, as the host has always seen.
void PlugIn::Start() {
    ForgetShortCalls();
    AtHostBoundary([this] { core_.prepare(sampleRate, limiter_core::Reservation{}); });
}

// Table entry 4, from the host: releases every array. Safe to repeat.
void PlugIn::Stop() {
    ForgetShortCalls();
    core_.release();
}
