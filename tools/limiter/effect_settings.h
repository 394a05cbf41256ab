// The limiter's settings as a render applies and reads them, by the
// settings table: in this process through Limiter::set()/get(), on the
// module route through the module's parameters, by index through the
// table as its host does. The limiter clamps; the tool only reports what
// it made of a request.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "refhost/host_instance.h"
#include "tools/limiter/options.h"

namespace limiter_tool {

// The values an instance holds, by the settings table.
struct EffectSettings {
    std::array<double, limiter_core::SettingCount> values{};

    double operator[](limiter_core::Setting s) const { return values[static_cast<size_t>(s)]; }
    double& operator[](limiter_core::Setting s) { return values[static_cast<size_t>(s)]; }
    bool bypass() const { return (*this)[limiter_core::Setting::Enabled] == 0.0; }
};

// Sets every value the options carry through `set` and returns one note per
// continuous value that `get` then reads back differently (clamped).
std::vector<std::string> ApplySettings(const EffectOptions& options,
                                       const std::function<void(limiter_core::Setting, double)>& set,
                                       const std::function<double(limiter_core::Setting)>& get);

// The module route: its parameters read back through GetParameter, and
// every value the options carry set through SetParameter, with the notes.
EffectSettings ReadSettings(refhost::HostInstance& host);
std::vector<std::string> ApplyOptions(refhost::HostInstance& host, const EffectOptions& options);

} // namespace limiter_tool
