// The host record that a program of ours hands to a CLAP plug-in it drives
// (the test host, the fuzz target, the call-cost bench): its name, the
// extensions it offers and what it does when the plug-in asks for a
// restart. Asked to process or to call back on the main thread it does
// nothing: the program calls the plug-in itself.
#pragma once

#include <clap/clap.h>

namespace test_host {

inline const void* NoExtension(const clap_host_t*, const char*) { return nullptr; }
inline void IgnoreRequest(const clap_host_t*) {}

constexpr clap_host_t HostRecord(const char* name, void* data,
                                 const void* (*getExtension)(const clap_host_t*, const char*) = NoExtension,
                                 void (*requestRestart)(const clap_host_t*) = IgnoreRequest) {
    return {CLAP_VERSION_INIT, data,          name,         "Lookahead Limiter project", "", "1", getExtension,
            requestRestart,    IgnoreRequest, IgnoreRequest};
}

} // namespace test_host
