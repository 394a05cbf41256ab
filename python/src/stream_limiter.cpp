/*
 * Streams NumPy blocks through one core limiter. Each block is cut into slices that are copied to
 * planar doubles, limited in place and written out, and the core carries its state from one slice
 * and block to the next. The mutex busy_ guards the core and the staging buffers once the object
 * is built; lastShape_ is written with the GIL held and tells Flush what kind of array to return.
 */
#include "python/src/stream_limiter.h"

#include <algorithm>

#include "python/src/setting_table.h"
#include "python/src/setting_values.h"

namespace lookahead_limiter {
namespace {

// Frames staged per core call: a slice of every channel stays in cache.
constexpr int64_t SliceFrames = 1024;
// More channels than any surround or ambisonic layout in use.
constexpr int MostChannels = 1024;
// Audio files and NumPy arrays hold full scale at 1.0.
constexpr double ArrayFullScale = 1.0;

int CheckedChannels(const py::handle& channels) {
    if (py::isinstance<py::bool_>(channels) || !py::hasattr(channels, "__index__"))
        throw py::type_error("channels is a whole number, not " +
                             py::str(py::type::handle_of(channels).attr("__name__")).cast<std::string>());
    const py::int_ n = channels.attr("__index__")();
    // Compared before the cast, so that an integer of any size gets this message.
    if (n < py::int_(1) || n > py::int_(MostChannels))
        throw py::value_error("channels = " + py::str(py::handle(n)).cast<std::string>() + " is outside 1 to " +
                              std::to_string(MostChannels));
    return n.cast<int>();
}

} // namespace

StreamLimiter::StreamLimiter(const py::handle& sampleRate, const py::handle& channels)
    : sampleRate_(CheckedSampleRate(sampleRate)), channels_(CheckedChannels(channels)) {
    core_.setSampleRate(sampleRate_);
    core_.setFullScale(ArrayFullScale);
    // Reserved for every setting's full range, so that no change made
    // between blocks allocates.
    core_.prepare(sampleRate_, limiter_core::FullReservation(channels_));
    planar_.assign(static_cast<size_t>(channels_ * SliceFrames), 0.0);
    // The pointers aim into planar_, which must not be resized after this. With two channels it
    // holds 2048 doubles and the second channel starts at 1024.
    for (int c = 0; c < channels_; ++c) pointers_.push_back(planar_.data() + c * SliceFrames);
    lastShape_.channels = channels_;
    lastShape_.oneDimensional = false;
}

void StreamLimiter::Run(const SampleView& in, const SampleView& out) {
    // Slices go in time order, since the core's state runs on: 2500 frames are taken as 1024, 1024
    // and 452.
    for (int64_t first = 0; first < in.frames; first += SliceFrames) {
        const int64_t n = std::min(SliceFrames, in.frames - first);
        // A slice is read whole before any of it is written, which lets `out` be the input array
        // itself.
        ReadPlanar(in, first, n, pointers_.data());
        core_.process(pointers_.data(), pointers_.data(), static_cast<int32_t>(n));
        WritePlanar(out, first, n, pointers_.data());
    }
}

py::object StreamLimiter::Process(const py::handle& block, const py::handle& out) {
    const SampleView in = ViewSamples(block, channels_, "block");
    const SampleView to = out.is_none() ? NewSamples(in, in.frames, in.type) : ViewOutput(out, in);
    {
        py::gil_scoped_release released;
        // Declared after the GIL release, so it is unlocked before the GIL is taken back. The
        // other way round, this thread could wait for the GIL while one holding it waits for
        // busy_.
        std::lock_guard<std::mutex> lock(busy_);
        Run(in, to);
    }
    lastShape_.oneDimensional = in.oneDimensional;
    lastShape_.type = in.type;
    return to.array;
}

py::object StreamLimiter::Flush() {
    // Read before the lock below: latency() takes busy_ itself, and a std::mutex cannot be locked
    // twice by one thread.
    const int64_t frames = latency();
    SampleView tail = NewSamples(lastShape_, frames, lastShape_.type);
    {
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> lock(busy_);
        for (int64_t first = 0; first < frames; first += SliceFrames) {
            const int64_t n = std::min(SliceFrames, frames - first);
            // Zeroed for each slice, because the core has just left its output in the same buffer.
            std::fill(planar_.begin(), planar_.end(), 0.0);
            core_.process(pointers_.data(), pointers_.data(), static_cast<int32_t>(n));
            WritePlanar(tail, first, n, pointers_.data());
        }
        core_.reset();
    }
    return tail.array;
}

void StreamLimiter::Reset() {
    std::lock_guard<std::mutex> lock(busy_);
    core_.reset();
}

void StreamLimiter::Set(const std::string& symbol, const py::handle& value) {
    const limiter_core::SettingInfo& info = SettingNamed(symbol);
    std::lock_guard<std::mutex> lock(busy_);
    // The block time's minimum comes from the core, so the check is made under the lock. A refused
    // value throws before the core is changed.
    core_.set(info.setting, CheckedSetting(info, value, core_.minimumBlockTimeMs()));
}

py::object StreamLimiter::Get(const std::string& symbol) {
    const limiter_core::SettingInfo& info = SettingNamed(symbol);
    std::lock_guard<std::mutex> lock(busy_);
    return SettingObject(info, core_.get(info.setting));
}

int StreamLimiter::latency() {
    std::lock_guard<std::mutex> lock(busy_);
    return core_.latencySamples();
}

double StreamLimiter::gainReductionDb() {
    std::lock_guard<std::mutex> lock(busy_);
    return core_.gainReductionDb();
}

} // namespace lookahead_limiter
