// What a plug-in instance must give: the core itself, driven in pieces
// with each change applied at its sample, its output rounded to float.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "clap_plugin/parameters.h"
#include "clap_plugin/tests/clap_host.h"
#include "clap_plugin/tests/material.h"

namespace clap_tests {

inline constexpr const char* MonoId = "org.lookahead-limiter.mono";
inline constexpr const char* StereoId = "org.lookahead-limiter.stereo";

// The built .clap, loaded once for the test program.
const test_host::Library& Plugins();
// A fresh instance of the plug-in; fails the test if there is none.
std::unique_ptr<test_host::Instance> NewInstance(const std::string& id);

using clap_limiter::IdOf;
// A change of the parameter that offers the setting; the enabled setting
// is offered as the host's bypass, so its value there is 1 to bypass.
test_host::Change At(uint32_t time, clap_limiter::Setting setting, double value);
inline constexpr clap_limiter::Setting Bypass = clap_limiter::Setting::Enabled;

// The core with `initial` applied before it is prepared and `automation`
// at its samples, output time-aligned like test_host::Render's.
Channels CoreRender(int rate, const std::vector<test_host::Change>& initial, const Channels& input,
                    const std::vector<test_host::Change>& automation = {});

} // namespace clap_tests
