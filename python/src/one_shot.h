// Whole signals and files through the tool's own render: `limit` runs a
// NumPy signal through the tool's limiter bank and meters in memory,
// `limit_file` is `limiter render` itself (the same reading, safe write,
// loudness search and summary). Either returns the summary as a dict.
#pragma once

#include <pybind11/pybind11.h>

namespace lookahead_limiter {

namespace py = pybind11;

// settings: symbol -> value (only those the caller gave; the rest keep the
// tool's defaults). loudness: None or a target in LUFS.
py::tuple Limit(const py::handle& audio, const py::handle& sampleRate, const py::dict& settings, bool unlinked,
                const py::handle& loudness);
py::dict LimitFile(const std::string& input, const std::string& output, const py::dict& settings, bool unlinked,
                   const py::handle& loudness);

// Registers the exception a failed render raises.
void RegisterRenderError(py::module_& module);

} // namespace lookahead_limiter
