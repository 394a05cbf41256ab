// NumPy arrays of samples as the limiter takes them: float32 or float64,
// shape (frames,) for one channel or (frames, channels), any strides (C or
// Fortran order, or a view). Anything else is refused with a TypeError or
// ValueError that says what was expected, before any sample is touched.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace lookahead_limiter {

namespace py = pybind11;

enum class SampleType { Float32, Float64 };

// Where sample (frame i, channel c) of an array lies: data + i * frameStride
// + c * channelStride bytes.
struct SampleView {
    py::array array; // holds the samples alive
    char* data = nullptr;
    SampleType type = SampleType::Float64;
    int64_t frames = 0;
    int channels = 0;
    std::ptrdiff_t frameStride = 0;
    std::ptrdiff_t channelStride = 0;
    bool oneDimensional = false;
};

// The samples of `samples` (an array, or anything np.asarray makes a float
// array of); `channels` > 0 requires that many. `what` names the argument
// in messages.
SampleView ViewSamples(const py::handle& samples, int channels, const char* what);
// A writable array for `like`'s samples (out=): the same shape, float32
// or float64.
SampleView ViewOutput(const py::handle& out, const SampleView& like);
// A new array of `frames` frames shaped as `like` (1-D stays 1-D), of the
// given type, in Fortran order if `like` is Fortran-ordered and not C.
SampleView NewSamples(const SampleView& like, int64_t frames, SampleType type);

// Frames [first, first + count) of every channel, as doubles, to planar
// buffers and back.
void ReadPlanar(const SampleView& view, int64_t first, int64_t count, double* const* planar);
void WritePlanar(const SampleView& view, int64_t first, int64_t count, const double* const* planar);
// The same frames interleaved (frame after frame, channels within).
void ReadInterleaved(const SampleView& view, int64_t first, int64_t count, double* interleaved);
void WriteInterleaved(const SampleView& view, int64_t first, int64_t count, const double* interleaved);

std::string TypeName(SampleType type);

} // namespace lookahead_limiter
