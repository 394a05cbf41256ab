// The streaming class: one core limiter with its channels linked, fed
// NumPy blocks of any length. The GIL is let go while the core runs, so
// threads can limit separate instances at once; one instance serves one
// call at a time (a second thread waits for the first).
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/limiter.h"
#include "python/src/sample_arrays.h"

namespace lookahead_limiter {

class StreamLimiter {
public:
    StreamLimiter(const py::handle& sampleRate, const py::handle& channels);

    // The limited block, `latency` samples late; into `out` if given (which
    // may be `block` itself), else a new array of the block's type.
    py::object Process(const py::handle& block, const py::handle& out);
    // The last `latency` frames still held, as the output of that many
    // zeros; the limiter then starts over from silence.
    py::object Flush();
    void Reset();

    void Set(const std::string& symbol, const py::handle& value);
    py::object Get(const std::string& symbol);

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    int latency();
    double gainReductionDb();

private:
    void Run(const SampleView& in, const SampleView& out);

    std::mutex busy_;
    limiter_core::Limiter core_;
    int sampleRate_ = 0;
    int channels_ = 0;
    // Planar staging: the core limits it in place, a slice at a time.
    std::vector<double> planar_;
    std::vector<double*> pointers_;
    // The last block's layout, which the flushed tail takes.
    SampleView lastShape_;
};

} // namespace lookahead_limiter
