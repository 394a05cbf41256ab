// The params extension: one parameter per row of the settings table, in
// the table's order and with its ranges, defaults and units, and the gain
// reduction as a read-only parameter for the host's meters. Text is
// written and read without the C locale's help, so a host running in a
// locale with a decimal comma gets the same text.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "clap_plugin/extensions.h"
#include "clap_plugin/instance.h"

namespace clap_limiter {
namespace {

constexpr const char* GainReductionLabel = "Gain Reduction";
constexpr std::string_view GainReductionUnit = "dB";
constexpr int DecimalsShown = 2;

using limiter_core::SettingKind;

// Main thread.
uint32_t Count(const clap_plugin_t*) { return static_cast<uint32_t>(ParameterCount) + 1; }

// Main thread.
bool GetInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
    *info = clap_param_info_t{};
    if (index == static_cast<uint32_t>(ParameterCount)) {
        info->id = GainReductionId;
        info->flags = CLAP_PARAM_IS_READONLY;
        std::snprintf(info->name, sizeof info->name, "%s", GainReductionLabel);
        info->min_value = 0.0;
        info->max_value = GainReductionMaximumDb;
        info->default_value = 0.0;
        return true;
    }
    if (index > static_cast<uint32_t>(ParameterCount)) return false;
    const Parameter& p = Parameters[index];
    info->id = IdOf(p);
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    if (p.bypass)
        info->flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS;
    else if (p.info().kind == SettingKind::Choice)
        info->flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
    else if (p.info().kind == SettingKind::Toggle)
        info->flags |= CLAP_PARAM_IS_STEPPED;
    std::snprintf(info->name, sizeof info->name, "%.*s", static_cast<int>(p.label.size()), p.label.data());
    info->min_value = p.minimum();
    info->max_value = p.maximum();
    info->default_value = p.defaultValue();
    return true;
}

// Main thread.
bool GetValue(const clap_plugin_t* plugin, clap_id id, double* value) {
    const Instance& self = From(plugin);
    if (id == GainReductionId) {
        *value = std::min(self.gainReductionDb.load(std::memory_order_relaxed), GainReductionMaximumDb);
        return true;
    }
    const std::optional<int32_t> index = IndexOf(id);
    if (!index) return false;
    *value = self.shown[*index].load(std::memory_order_relaxed);
    return true;
}

bool Write(std::string_view text, char* out, uint32_t capacity) {
    if (capacity == 0 || text.size() >= capacity) return false;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return true;
}

// "-6.50 dB", "15.00:1": a unit that starts with a letter stands apart.
bool WriteNumber(double value, std::string_view unit, char* out, uint32_t capacity) {
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text - 16, value, std::chars_format::fixed, DecimalsShown);
    if (error != std::errc()) return false;
    char* at = end;
    if (!unit.empty() && std::isalpha(static_cast<unsigned char>(unit.front()))) *at++ = ' ';
    if (unit.size() > static_cast<size_t>(text + sizeof text - at)) return false;
    std::memcpy(at, unit.data(), unit.size());
    at += unit.size();
    return Write(std::string_view(text, static_cast<size_t>(at - text)), out, capacity);
}

// Main thread (and any thread for the host's displays; no state is read).
bool ValueToText(const clap_plugin_t*, clap_id id, double value, char* out, uint32_t capacity) {
    if (!std::isfinite(value)) return false;
    if (id == GainReductionId) return WriteNumber(value, GainReductionUnit, out, capacity);
    const std::optional<int32_t> index = IndexOf(id);
    if (!index) return false;
    const Parameter& p = Parameters[*index];
    if (p.info().kind == SettingKind::Continuous) return WriteNumber(value, p.info().unit, out, capacity);
    // The choice the core makes of the value, named.
    limiter_core::Limiter gate;
    Set(gate, p, value);
    const double chosen = Get(gate, p) - p.minimum();
    return Write(p.info().choices[static_cast<size_t>(chosen)], out, capacity);
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A number, then nothing or the unit.
bool ReadNumber(std::string_view text, std::string_view unit, double* value) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double number = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || !std::isfinite(number)) return false;
    const std::string_view rest = Trimmed(std::string_view(end, static_cast<size_t>(text.data() + text.size() - end)));
    if (!rest.empty() && !SameWord(rest, unit)) return false;
    *value = number;
    return true;
}

// Main thread: the plain value for what a user typed.
bool TextToValue(const clap_plugin_t*, clap_id id, const char* text, double* value) {
    if (text == nullptr) return false;
    if (id == GainReductionId) return ReadNumber(text, GainReductionUnit, value);
    const std::optional<int32_t> index = IndexOf(id);
    if (!index) return false;
    const Parameter& p = Parameters[*index];
    const std::span<const std::string_view> choices = p.info().choices;
    for (size_t k = 0; k < choices.size(); ++k)
        if (SameWord(Trimmed(text), choices[k])) {
            *value = p.minimum() + static_cast<double>(k);
            return true;
        }
    return ReadNumber(text, p.info().unit, value);
}

// The audio thread while active, else the main thread: parameter changes
// without audio.
void Flush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t*) {
    Instance& self = From(plugin);
    if (self.active) TakeIncoming(self);
    if (in == nullptr) return;
    const uint32_t count = in->size(in);
    for (uint32_t e = 0; e < count; ++e)
        if (const clap_event_header_t* event = in->get(in, e)) ApplyEvent(self, *event);
}

} // namespace

const clap_plugin_params_t Params{Count, GetInfo, GetValue, ValueToText, TextToValue, Flush};

} // namespace clap_limiter
