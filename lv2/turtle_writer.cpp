// Writes the bundle's manifest.ttl and limiter.ttl at build time, from the
// settings table and the port list: each control's range, default, unit
// and choices come from where the core takes them.
//
//   lv2_turtle BUNDLE_DIR BINARY_NAME VERSION
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/limiter.h"
#include "lv2/port_list.h"

namespace {

using limiter_core::Setting;
using limiter_core::SettingInfo;
using limiter_core::SettingKind;
using limiter_lv2::Port;
using limiter_lv2::PortRole;

// PluginsTurtle defines this unit in the bundle itself and UnitOf points ports to it; both must
// use the same URI or the port's unit has no definition.
constexpr std::string_view RatioUnitUri = "urn:lookahead-limiter:ratio";
constexpr std::string_view ProjectUri = "urn:lookahead-limiter:project";
constexpr std::string_view LicenseUri = "https://spdx.org/licenses/MIT";
constexpr std::string_view Maintainer = "The Lookahead Limiter developers";

// A continuous value always with a decimal point, as Turtle reads it as a
// decimal; toggles and choices as integers.
std::string Number(double v, bool integer) {
    // 4 becomes "4.0" as a continuous value and "4" as an integer. A fraction gets 17 significant
    // digits, enough to read back the same double: 0.3 is written as 0.29999999999999999.
    char text[64];
    if (integer)
        std::snprintf(text, sizeof text, "%.0f", v);
    else if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(text, sizeof text, "%.1f", v);
    else
        std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Wraps the text as a Turtle string, with a backslash before each quote or backslash so that
// neither ends the string early or starts an escape. Line breaks pass through unchanged and are
// not allowed in this kind of string, so the text must be a single line.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Maps the settings table's unit text to a Turtle term. Text not listed here gives an empty
// string, and WriteControl then leaves the unit out without an error, so a new unit in the table
// needs a line here too.
std::string UnitOf(std::string_view unit) {
    if (unit == "dB") return "units:db";
    if (unit == "ms") return "units:ms";
    if (unit == ":1") return "<" + std::string(RatioUnitUri) + ">";
    return "";
}

// The largest latency the plug-in reports: the longest lookahead at the
// highest rate, the true-peak detector's delay included.
int32_t LatencyMaximum() {
    // The figure is asked of a real limiter, not worked out here, so it follows the core when its
    // latency changes. It is taken before and after true peak is switched on, and the larger one
    // wins.
    limiter_core::Limiter l;
    l.setSampleRate(static_cast<int32_t>(limiter_lv2::MaximumSampleRate));
    l.set(Setting::Lookahead, limiter_core::settingInfo(Setting::Lookahead).maximum);
    int32_t most = l.latencySamples();
    l.set(Setting::TruePeak, 1.0);
    return std::max(most, l.latencySamples());
}

// Writes the inside of one port's brackets; PluginsTurtle writes the brackets. Statements in
// Turtle are parted by semicolons, so the fixed ones end with one up to the maximum, and each
// optional one after it brings its own in front. That way the last statement has none, whichever
// options apply.
void WriteControl(std::ostream& out, uint32_t index, const SettingInfo& info) {
    const bool integer = info.kind != SettingKind::Continuous;
    out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << Quoted(info.symbol) << " ;\n"
        << "\t\tlv2:name " << Quoted(info.label) << " ;\n"
        << "\t\trdfs:comment " << Quoted(info.description) << " ;\n";
    // The host's bypass switch.
    if (info.setting == Setting::Enabled) out << "\t\tlv2:designation lv2:enabled ;\n";
    out << "\t\tlv2:default " << Number(info.defaultValue, integer) << " ;\n"
        << "\t\tlv2:minimum " << Number(info.minimum, integer) << " ;\n"
        << "\t\tlv2:maximum " << Number(info.maximum, integer);
    if (const std::string unit = UnitOf(info.unit); !unit.empty()) out << " ;\n\t\tunits:unit " << unit;
    std::string properties;
    // Joins the properties into one comma-separated list: a choice that restarts the queue gets
    // "lv2:integer , lv2:enumeration , pprops:causesArtifacts". An empty list writes no
    // portProperty at all.
    const auto add = [&](const char* p) { properties += (properties.empty() ? "" : " , ") + std::string(p); };
    if (info.kind == SettingKind::Toggle) add("lv2:toggled");
    if (info.kind == SettingKind::Choice) {
        add("lv2:integer");
        add("lv2:enumeration");
    }
    if (info.restartsQueue) add("pprops:causesArtifacts");
    if (!properties.empty()) out << " ;\n\t\tlv2:portProperty " << properties;
    // Each choice's value is its position in the table, so the order of the choices is part of
    // what a host stores: swapping two would change the meaning of saved values.
    if (info.kind == SettingKind::Choice) {
        out << " ;\n\t\tlv2:scalePoint ";
        for (size_t k = 0; k < info.choices.size(); ++k)
            out << (k == 0 ? "" : " , ") << "[ rdfs:label " << Quoted(info.choices[k]) << " ; rdf:value " << k << " ]";
    }
    out << "\n";
}

// One channel gives "in" and "out", two give "in_l", "in_r", "out_l" and "out_r". With other
// counts the channels would share a symbol, which has to be unique within a plug-in.
std::string AudioSymbol(bool input, int32_t channel, int32_t channels) {
    std::string symbol = input ? "in" : "out";
    if (channels == 2) symbol += channel == 0 ? "_l" : "_r";
    return symbol;
}

std::string AudioName(bool input, int32_t channel, int32_t channels) {
    std::string name = input ? "In" : "Out";
    if (channels == 2) name += channel == 0 ? " Left" : " Right";
    return name;
}

// Writes the body of one port by its role. Controls take their facts from the settings table; the
// other roles are spelled out here. Each case writes a complete body with no semicolon at its end,
// and a new role needs its own case, or its brackets stay empty.
void WritePort(std::ostream& out, uint32_t index, const Port& port, int32_t channels) {
    switch (port.role) {
    case PortRole::Control: WriteControl(out, index, limiter_core::settingInfo(port.setting)); return;
    case PortRole::Latency:
        out << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
            << "\t\tlv2:index " << index << " ;\n"
            << "\t\tlv2:symbol \"latency\" ;\n"
            << "\t\tlv2:name \"Latency\" ;\n"
            << "\t\trdfs:comment \"The delay of the output behind the input. The maximum is the longest lookahead "
               "with the true-peak detector at the highest rate.\" ;\n"
            << "\t\tlv2:designation lv2:latency ;\n"
            << "\t\tlv2:minimum 0 ;\n"
            << "\t\tlv2:maximum " << LatencyMaximum() << " ;\n"
            << "\t\tunits:unit units:frame ;\n"
            << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer\n";
        return;
    case PortRole::GainReduction:
        out << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
            << "\t\tlv2:index " << index << " ;\n"
            << "\t\tlv2:symbol \"gain_reduction\" ;\n"
            << "\t\tlv2:name \"Gain Reduction\" ;\n"
            << "\t\trdfs:comment \"Reduction of the block last output, for meters; a deeper one reads as the "
               "maximum.\" ;\n"
            << "\t\tlv2:minimum 0.0 ;\n"
            << "\t\tlv2:maximum " << Number(limiter_lv2::GainReductionMaximumDb, false) << " ;\n"
            << "\t\tunits:unit units:db\n";
        return;
    case PortRole::AudioIn:
    case PortRole::AudioOut: {
        const bool input = port.role == PortRole::AudioIn;
        out << "\t\ta " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " , lv2:AudioPort ;\n"
            << "\t\tlv2:index " << index << " ;\n"
            << "\t\tlv2:symbol " << Quoted(AudioSymbol(input, port.channel, channels)) << " ;\n"
            << "\t\tlv2:name " << Quoted(AudioName(input, port.channel, channels)) << "\n";
        return;
    }
    }
}

// One plug-in's own facts; the channel count decides which ports PortCount and PortAt give it. The
// views do not own their text, so it must be constants that last as long as the program.
struct PlugInText {
    std::string_view uri;
    int32_t channels;
    std::string_view name;
    std::string_view comment;
};

// Both Turtle files are written from this table, so each URI that the manifest announces is also
// described in limiter.ttl.
constexpr PlugInText PlugIns[] = {
    {limiter_lv2::MonoUri, 1, "Lookahead Limiter (mono)", "A lookahead peak limiter for one channel."},
    {limiter_lv2::StereoUri, 2, "Lookahead Limiter (stereo)",
     "A lookahead peak limiter for two channels with one gain for both, so the stereo image holds still while "
     "limiting."},
};

// LV2's versions: an even minor version is a release, as here.
struct Version {
    // PluginsTurtle writes only minor and micro, the two numbers LV2 has properties for: 1.2.3 is
    // declared as minorVersion 2 and microVersion 3.
    int major = 0, minor = 0, micro = 0;
};

// All three numbers must be read: "1.2" yields two and throws. Text after the third number is not
// looked at.
Version ParseVersion(const std::string& text) {
    Version v;
    if (std::sscanf(text.c_str(), "%d.%d.%d", &v.major, &v.minor, &v.micro) != 3)
        throw std::runtime_error("version " + text + " is not MAJOR.MINOR.MICRO");
    return v;
}

std::string PluginsTurtle(const Version& version) {
    std::ostringstream out;
    // The prefixes come first because Turtle needs each one declared before its use. The ratio
    // unit and the project follow as subjects of their own, which lets both plug-ins refer to them
    // by URI.
    out << "# Generated from the limiter's settings table (core/settings.h) and the\n"
           "# port list (lv2/port_list.h) by lv2/turtle_writer.cpp: edit those.\n"
           "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
           "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
           "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
           "@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix units:  <http://lv2plug.in/ns/extensions/units#> .\n\n";
    out << "<" << RatioUnitUri << ">\n"
        << "\ta units:Unit ;\n"
        << "\trdfs:label \"ratio\" ;\n"
        << "\tunits:symbol \":1\" ;\n"
        << "\tunits:render \"%f:1\" .\n\n";
    out << "<" << ProjectUri << ">\n"
        << "\ta doap:Project ;\n"
        << "\tdoap:name \"Lookahead Limiter\" .\n";
    for (const PlugInText& p : PlugIns) {
        out << "\n<" << p.uri << ">\n"
            << "\ta lv2:LimiterPlugin ;\n"
            << "\tdoap:name " << Quoted(p.name) << " ;\n"
            << "\trdfs:comment " << Quoted(p.comment) << " ;\n"
            << "\tlv2:project <" << ProjectUri << "> ;\n"
            << "\tdoap:license <" << LicenseUri << "> ;\n"
            << "\tdoap:maintainer [ a foaf:Person ; foaf:name " << Quoted(Maintainer) << " ] ;\n"
            << "\tlv2:minorVersion " << version.minor << " ;\n"
            << "\tlv2:microVersion " << version.micro << " ;\n"
            << "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
            << "\tlv2:port";
        const uint32_t ports = limiter_lv2::PortCount(p.channels);
        // The loop's index goes to both PortAt and WritePort, so the declared lv2:index is the
        // port list's own. All ports are objects of a single lv2:port, parted by commas: two ports
        // come out as "[ ... ] , [ ... ] ." with the full stop ending the plug-in.
        for (uint32_t i = 0; i < ports; ++i) {
            out << (i == 0 ? " [\n" : " , [\n");
            WritePort(out, i, limiter_lv2::PortAt(i, p.channels), p.channels);
            out << "\t]";
        }
        out << " .\n";
    }
    return out.str();
}

// The manifest holds just enough to find a plug-in: its type, its binary and where the rest is
// described. The binary and limiter.ttl are relative references, resolved against the manifest's
// own place, so the bundle folder can be moved as a whole.
std::string ManifestTurtle(const std::string& binary) {
    std::ostringstream out;
    out << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    for (const PlugInText& p : PlugIns)
        out << "\n<" << p.uri << ">\n"
            << "\ta lv2:Plugin ;\n"
            << "\tlv2:binary <" << binary << "> ;\n"
            << "\trdfs:seeAlso <limiter.ttl> .\n";
    return out.str();
}

// Written whole or not at all: a build stopped half-way leaves no file
// that a host would read.
void WriteFile(const std::string& path, const std::string& text) {
    // The part file lies beside its target, so the rename stays within one file system and can
    // replace an older file in one step.
    const std::string part = path + ".part";
    {
        // The inner block closes the file before the rename. The explicit flush brings out errors,
        // such as a full disk, that buffered output would not have shown yet.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw std::runtime_error("cannot write " + part);
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + part);
}

} // namespace

// Returns 2 for a wrong number of arguments, 1 when the version or a file fails, and 0 when both
// files are in place.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: lv2_turtle BUNDLE_DIR BINARY_NAME VERSION\n";
        return 2;
    }
    try {
        const std::string dir = argv[1];
        // The version is parsed before anything is written, so a bad one leaves the folder
        // untouched. The manifest comes last because it points to limiter.ttl: if the first write
        // fails, no new manifest announces a description that is not there.
        WriteFile(dir + "/limiter.ttl", PluginsTurtle(ParseVersion(argv[3])));
        WriteFile(dir + "/manifest.ttl", ManifestTurtle(argv[2]));
    } catch (const std::exception& e) {
        std::cerr << "lv2_turtle: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
