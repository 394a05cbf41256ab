// lookahead_limiter._native: the compiled half of the package. The Python
// half (__init__.py) gives it the settings as keyword arguments and
// properties, from the table exported here.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sndfile.h>

#include <set>

#include "python/src/one_shot.h"
#include "python/src/setting_table.h"
#include "python/src/setting_values.h"
#include "python/src/stream_limiter.h"

namespace py = pybind11;
using namespace lookahead_limiter;

namespace {

// Walks limiter_core::Settings in its own order and makes new Python objects on each call, so a
// caller may change the list or its dicts without touching the compiled table.
py::list SettingsAsDicts() {
    py::list table;
    for (const limiter_core::SettingInfo& info : limiter_core::Settings) {
        py::dict d;
        d["symbol"] = std::string(info.symbol);
        d["label"] = std::string(info.label);
        d["unit"] = std::string(info.unit);
        d["description"] = std::string(info.description);
        // Whatever is neither Continuous nor Toggle is reported as "choice", so a further kind
        // added to the enum would need a branch here, or Python would take it for a choice with an
        // empty choices list.
        d["kind"] = info.kind == limiter_core::SettingKind::Continuous ? "number"
                    : info.kind == limiter_core::SettingKind::Toggle   ? "switch"
                                                                        : "choice";
        d["minimum"] = info.minimum;
        d["maximum"] = info.maximum;
        // The limits go out as the table stores them, while the default passes through
        // SettingObject together with its info, so its Python form is settled there.
        d["default"] = SettingObject(info, info.defaultValue);
        // Settings of other kinds keep this list empty, so the "choices" key is there for all of
        // them and Python needs no test for it.
        py::list choices;
        if (info.kind == limiter_core::SettingKind::Choice)
            for (size_t i = 0; i < info.choices.size(); ++i) choices.append(ChoiceName(info, i));
        d["choices"] = choices;
        d["restarts_queue"] = info.restartsQueue;
        table.append(d);
    }
    return table;
}

// The file name extensions of the containers libsndfile reads, as it
// names them, and the other names in use for the same containers.
std::set<std::string> ReadableExtensions() {
    std::set<std::string> extensions{"aif", "aiff", "oga", "ogg", "opus", "mp3"};
    int count = 0;
    // These queries concern the library and not an open file, hence the null handle. If the call
    // leaves count at 0, the loop below does not run and the names seeded above are still
    // returned.
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The field is used both ways: it goes in as the index of the format asked about and comes
        // back as libsndfile's own code for it, with the extension filled in beside it.
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        // Headerless samples say nothing of their rate or channels.
        if (info.extension != nullptr && std::string(info.extension) != "raw") extensions.insert(info.extension);
    }
    return extensions;
}

} // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "The lookahead limiter's core and renderer, for the lookahead_limiter package.";
    // Must come before any render can fail: limit and limit_file raise the type that this call
    // stores.
    RegisterRenderError(m);
    m.def("readable_extensions", &ReadableExtensions, "File name extensions of the audio files limit_file reads.");
    m.def("settings", &SettingsAsDicts, "The settings, one dict each: symbol, label, unit, kind, range, default.");

    // The constructor takes sample_rate and channels as plain handles, so pybind11 lets any object
    // through and their checking is left to the class.
    py::class_<StreamLimiter>(m, "StreamLimiter")
        .def(py::init<const py::handle&, const py::handle&>(), py::arg("sample_rate"), py::arg("channels") = 1)
        .def("process", &StreamLimiter::Process, py::arg("block"), py::arg("out") = py::none(),
             "Limits block and returns it latency samples late.\n\n"
             "block: float32 or float64, shape (frames,) for one channel or (frames, channels),\n"
             "any order. The result has the block's dtype and shape, in a new array or in out\n"
             "(the same shape, float32 or float64, writable; out=block limits in place).")
        .def("flush", &StreamLimiter::Flush,
             "Returns the last latency frames still held (the output of as many zeros), shaped\n"
             "and typed as the last block; the limiter then starts over from silence.")
        .def("reset", &StreamLimiter::Reset, "Drops all held audio: the next block starts from silence.")
        .def("_set", &StreamLimiter::Set)
        .def("_get", &StreamLimiter::Get)
        .def_property_readonly("sample_rate", &StreamLimiter::sampleRate, "Samples per second, as given.")
        .def_property_readonly("channels", &StreamLimiter::channels, "Channels per frame, as given.")
        .def_property_readonly("latency", &StreamLimiter::latency,
                               "Output sample i is input sample i - latency (in samples); follows the settings.")
        .def_property_readonly("gain_reduction_db", &StreamLimiter::gainReductionDb,
                               "Reduction of the block last handed out, in dB (0 or more), for a meter.");

    // No argument has a default, so the caller must pass all five, with None as loudness when
    // there is no target. Anything but a dict as settings is turned down by pybind11 before Limit
    // runs.
    m.def("limit", &Limit, py::arg("audio"), py::arg("sample_rate"), py::arg("settings"), py::arg("unlinked"),
          py::arg("loudness"));
    // The paths are std::string, which pybind11 fills from str or bytes but not from a
    // pathlib.Path; the caller has to convert those.
    m.def("limit_file", &LimitFile, py::arg("input"), py::arg("output"), py::arg("settings"), py::arg("unlinked"),
          py::arg("loudness"));
}
