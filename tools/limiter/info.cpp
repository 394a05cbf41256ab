/*
 * Prints a text report on an effect module, from what the module says about itself. RunInfo loads
 * it and asks for its name and defaults before any instance exists, then creates one and passes it
 * to PrintPins and PrintParameters. The parameter table is built from the messages the effect
 * sends while registering, with current values read back through the host. Module errors leave as
 * ToolError.
 */
#include "tools/limiter/info.h"

#include <cstring>
#include <string>

#include "effect/host_protocol.h"
#include "refhost/host_instance.h"
#include "refhost/module.h"
#include "tools/limiter/tool_error.h"

namespace limiter_tool {
namespace {

// The effect copies exactly this many bytes of its name.
constexpr size_t EffectNameBytes = 12;
// Pin names are copied without a size; a generous buffer holds any of them.
constexpr size_t PinNameBuffer = 512;
// GetPinName writes nothing for a pin that does not exist, so pins are
// found by asking for indexes until a name stays empty.
constexpr int32_t PinSearchLimit = 8;

const char* KindName(int32_t kind) {
    switch (kind) {
    case ParamKindContinuous: return "continuous";
    case ParamKindSwitch: return "switch";
    case ParamKindPinType: return "pin type";
    default: return "unknown";
    }
}

const char* FormatName(int32_t format) {
    // The masks are tested in order and the first match wins: 0x42 matches if either of its two
    // bits is set, so 0x60 reads as 64-bit float although its 0x20 bit is set too. Zero falls
    // through to the last line.
    if (format & 0x42) return "64-bit float";
    if (format & 0x20) return "32-bit float";
    if (format & 0x04) return "32-bit integer";
    if (format & 0x08) return "16-bit integer";
    if (format & 0x10) return "8-bit unsigned";
    return "no sample format";
}

// Stops at the terminator or at size, whichever comes first, so a fixed-length field filled to its
// last byte is never read past its end.
std::string Bounded(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

void PrintPins(refhost::HostInstance& host, std::FILE* out) {
    for (int32_t direction : {PinDirectionInput, PinDirectionOutput}) {
        for (int32_t index = 0; index < PinSearchLimit; ++index) {
            // Cleared on each pass: a name left over from the previous index would hide the empty
            // one that ends the search.
            char name[PinNameBuffer] = {};
            host.GetPinName(index, direction, name);
            if (name[0] == '\0') break;
            std::fprintf(out, "  %-6s %d  \"%s\"\n", direction == PinDirectionInput ? "input" : "output", index,
                         Bounded(name, sizeof name).c_str());
        }
    }
    for (int32_t direction : {PinDirectionInput, PinDirectionOutput}) {
        // Zeroed first, so if the call fills nothing in, the line shows format 0x00, "no sample
        // format" and 0 samples. Only index 0 is asked about in each direction.
        PinInfo info{};
        const int32_t result = host.GetPinInfo(0, direction, &info);
        std::fprintf(out, "  GetPinInfo(%s): returns %d (%s), format 0x%02x (%s), %d samples per call\n",
                     direction == PinDirectionInput ? "input" : "output", result,
                     result == direction ? "the direction asked about" : "not the direction asked about",
                     static_cast<unsigned>(info.format), FormatName(info.format), info.length);
    }
}

void PrintParameters(refhost::HostInstance& host, std::FILE* out) {
    // Drops messages collected earlier, so the table holds only what this registration sends.
    host.messages.clear();
    host.RegisterParameters();
    std::fprintf(out, "  %-5s %-26s %-11s %-18s %-8s %s\n", "index", "name", "kind", "range", "enabled", "value");
    for (const refhost::Message& m : host.messages) {
        if (m.code != MsgRegisterParameter) continue;
        const auto d = m.As<ParameterDescriptor>();
        std::string range = "-", value = "-";
        char text[96];
        // The record is copied out only when the message carried enough bytes for it. A shorter
        // one, or another kind of parameter, keeps "-" for both range and value.
        if (d.kind == ParamKindContinuous && m.info.size() >= sizeof(ParameterRange)) {
            ParameterRange r;
            std::memcpy(&r, m.info.data(), sizeof r);
            std::snprintf(text, sizeof text, "%g to %g", r.minimum, r.maximum);
            // The string takes its own copy, which frees the buffer for the value printed next.
            range = text;
            std::snprintf(text, sizeof text, "%g", host.GetDouble(d.index));
            value = text;
        } else if (d.kind == ParamKindSwitch && m.info.size() >= sizeof(ChoiceList)) {
            ChoiceList c;
            std::memcpy(&c, m.info.data(), sizeof c);
            range = "\"" + Bounded(c.labels[0], ChoiceLabelLength) + "\" / \"" +
                    Bounded(c.labels[1], ChoiceLabelLength) + "\"";
            // This is the module's raw int, without the turning over that the settings code
            // applies to bypass.
            value = std::to_string(host.GetInt(d.index));
        }
        std::fprintf(out, "  %-5d %-26s %-11s %-18s %-8s %s\n", d.index,
                     ("\"" + Bounded(d.name, ParameterNameLength) + "\"").c_str(), KindName(d.kind), range.c_str(),
                     d.enabled ? "yes" : "no", value.c_str());
    }
}

} // namespace

void RunInfo(const InfoOptions& options, std::FILE* out) {
    try {
        refhost::Module module(options.modulePath);
        char name[64] = {};
        int32_t number = 0;
        EffectDefaults defaults{};
        module.defProps(name, &number, &defaults);
        std::fprintf(out, "module      %s\n", module.path().c_str());
        std::fprintf(out, "effect      \"%s\", number %d\n", Bounded(name, EffectNameBytes).c_str(), number);
        std::fprintf(out,
                     "defaults    %d %d %d %d %d  (the five ints of the EffectDefaults record, handed to\n"
                     "            QoORVSDefProps as zeros: the effect sets those it claims to 1 for the host)\n",
                     defaults.values[0], defaults.values[1], defaults.values[2], defaults.values[3],
                     defaults.values[4]);

        // Declared after the module, so it is destroyed first, while the module object still
        // exists, also when an exception leaves the block.
        refhost::HostInstance host(module);
        if (host.instance() == nullptr) throw ToolError(module.path() + ": LoadEffect returned no instance");
        std::fprintf(out, "pins\n");
        PrintPins(host, out);
        std::fprintf(out, "parameters, as registered\n");
        PrintParameters(host, out);
    } catch (const refhost::ModuleError& e) {
        throw ToolError(e.what());
    }
}

} // namespace limiter_tool
