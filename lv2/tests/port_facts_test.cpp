// Hosts save sessions by port index and symbol and show each control's
// range and default: the Turtle generated from the settings table must
// declare every port as the hand-written Turtle of version 1.1 did.
// ports_1.1.txt holds those facts, read through lilv from that Turtle.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lv2/port_list.h"
#include "lv2/tests/lv2_host.h"

namespace lv2_tests {
namespace {

std::string Text(const LilvNode* node) {
    if (node == nullptr) return "-";
    if (lilv_node_is_float(node) || lilv_node_is_int(node)) {
        std::ostringstream s;
        s << lilv_node_as_float(node);
        return s.str();
    }
    return lilv_node_as_string(node);
}

// The values as one sorted, comma-separated list.
std::string Joined(const LilvNodes* nodes) {
    std::vector<std::string> items;
    LILV_FOREACH(nodes, i, nodes) items.push_back(Text(lilv_nodes_get(nodes, i)));
    std::sort(items.begin(), items.end());
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out.empty() ? "-" : out;
}

std::string Value(const LilvPlugin* plugin, const LilvPort* port, const char* predicate) {
    LilvNode* uri = lilv_new_uri(World(), predicate);
    LilvNodes* values = lilv_port_get_value(plugin, port, uri);
    std::string text = Joined(values);
    lilv_nodes_free(values);
    lilv_node_free(uri);
    return text;
}

// One line per port: what a host reads to save, show and drive it.
std::string PortFacts(const char* uri) {
    const LilvPlugin* plugin = Plugin(uri);
    std::ostringstream out;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        LilvNode* name = lilv_port_get_name(plugin, port);
        std::vector<std::string> points;
        LilvScalePoints* scale = lilv_port_get_scale_points(plugin, port);
        LILV_FOREACH(scale_points, p, scale) {
            const LilvScalePoint* point = lilv_scale_points_get(scale, p);
            points.push_back(Text(lilv_scale_point_get_value(point)) + "=" + Text(lilv_scale_point_get_label(point)));
        }
        std::sort(points.begin(), points.end());
        // The properties are a new collection the caller frees; the classes belong to the port.
        LilvNodes* properties = lilv_port_get_properties(plugin, port);
        out << uri << " " << i << " " << Text(lilv_port_get_symbol(plugin, port)) << " name=" << Text(name)
            << " a=" << Joined(lilv_port_get_classes(plugin, port)) << " default=" << Text(def)
            << " minimum=" << Text(min) << " maximum=" << Text(max)
            << " properties=" << Joined(properties)
            << " designation=" << Value(plugin, port, LV2_CORE_PREFIX "designation")
            << " unit=" << Value(plugin, port, "http://lv2plug.in/ns/extensions/units#unit") << " scale=";
        for (const std::string& p : points) out << p << ";";
        out << "\n";
        lilv_nodes_free(properties);
        lilv_scale_points_free(scale);
        lilv_node_free(name);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
    }
    return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(Lv2Turtle, EveryPortIsDeclaredAsInVersionOneOne) {
    std::ifstream fixture(LIMITER_LV2_PORT_FACTS);
    ASSERT_TRUE(fixture) << LIMITER_LV2_PORT_FACTS;
    std::stringstream expected;
    expected << fixture.rdbuf();
    std::vector<std::string> today = Lines(expected.str());
    // The one change: the gain reduction meter's range now holds what it
    // reports (it declared 60 dB and read up to 96).
    for (std::string& line : today)
        if (line.find(" gain_reduction ") != std::string::npos) {
            const std::string was = " maximum=60 ";
            ASSERT_NE(line.find(was), std::string::npos);
            line.replace(line.find(was), was.size(),
                         " maximum=" + std::to_string(static_cast<int>(limiter_lv2::GainReductionMaximumDb)) + " ");
        }
    std::vector<std::string> generated = Lines(PortFacts(MonoUri));
    for (const std::string& line : Lines(PortFacts(StereoUri))) generated.push_back(line);
    ASSERT_EQ(generated.size(), today.size());
    for (size_t i = 0; i < today.size(); ++i) EXPECT_EQ(generated[i], today[i]);
}

// Hosts tell a changed plug-in by its version, sort it by its class and
// show its licence and maker: all from the project's one version.
TEST(Lv2Turtle, EachPlugInCarriesTheProjectsVersionClassAndLicence) {
    for (const char* uri : {MonoUri, StereoUri}) {
        SCOPED_TRACE(uri);
        const LilvPlugin* plugin = Plugin(uri);
        const auto value = [&](const char* predicate) {
            LilvNode* p = lilv_new_uri(World(), predicate);
            LilvNodes* values = lilv_plugin_get_value(plugin, p);
            std::string text = Joined(values);
            lilv_nodes_free(values);
            lilv_node_free(p);
            return text;
        };
        EXPECT_EQ(value(LV2_CORE_PREFIX "minorVersion"), std::to_string(LIMITER_VERSION_MINOR));
        EXPECT_EQ(value(LV2_CORE_PREFIX "microVersion"), std::to_string(LIMITER_VERSION_PATCH));
        EXPECT_EQ(value("http://usefulinc.com/ns/doap#license"), "https://spdx.org/licenses/MIT");
        // The manifest's lv2:Plugin, which hosts discover by, and the class.
        EXPECT_EQ(value("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"),
                  LV2_CORE_PREFIX "LimiterPlugin," LV2_CORE_PREFIX "Plugin");
        LilvNode* author = lilv_plugin_get_author_name(plugin);
        EXPECT_NE(author, nullptr);
        lilv_node_free(author);
        LilvNode* project = lilv_plugin_get_project(plugin);
        EXPECT_NE(project, nullptr);
        lilv_node_free(project);
    }
}

} // namespace
} // namespace lv2_tests
