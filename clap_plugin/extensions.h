// The extensions an instance offers, each in the file named for it.
#pragma once

#include <clap/clap.h>

namespace clap_limiter {

extern const clap_plugin_audio_ports_t AudioPorts; // plugin.cpp
extern const clap_plugin_latency_t Latency;        // plugin.cpp
extern const clap_plugin_tail_t Tail;              // plugin.cpp
extern const clap_plugin_params_t Params;          // params.cpp
extern const clap_plugin_state_t State;            // state.cpp

// The meter parameter's range: as far as a meter shows, as the LV2
// plug-in's gain reduction port.
inline constexpr double GainReductionMaximumDb = 60.0;

} // namespace clap_limiter
