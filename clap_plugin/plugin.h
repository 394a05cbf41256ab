// Creates one instance of the limiter for a host (the factory's part).
#pragma once

#include <clap/clap.h>

#include <cstdint>

namespace clap_limiter {

// Null when memory runs out.
const clap_plugin_t* CreatePlugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor,
                                  int32_t channels);

} // namespace clap_limiter
