/*
 * Lets the limiter read and write the samples of NumPy arrays in place, whatever their memory
 * order. ViewSamples and ViewOutput check a Python object and have Describe reduce it to a
 * SampleView: a base pointer, byte strides, sizes and a reference that keeps the array alive.
 * NewSamples makes a fresh array with a view to match. The four copy functions then choose float
 * or double by the view's type and move a range of frames to or from doubles. Making a view needs
 * the GIL, while copying uses just the pointer and strides. Ranges are not checked, so callers
 * must keep first + count within frames.
 */
#include "python/src/sample_arrays.h"

#include <bit>
#include <cstring>

namespace lookahead_limiter {
namespace {

// NumPy's type number, and the machine's byte order ('=' native, '|' not
// applicable; '<' is native on the little-endian machines this builds for).
static_assert(std::endian::native == std::endian::little, "'<' is taken as the machine's byte order");
bool IsType(const py::dtype& type, int number) {
    // A float64 array in the other byte order has the same type number, so the number alone would
    // let through samples whose bytes are reversed.
    const char order = type.byteorder();
    return type.num() == number && (order == '=' || order == '|' || order == '<');
}

std::string DescribeType(const py::array& array) { return py::str(array.dtype()).cast<std::string>(); }

// Writes shapes as Python does: (480,) for one dimension, with its comma, and (480, 2) for two.
std::string DescribeShape(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t d = 0; d < array.ndim(); ++d)
        text += std::to_string(array.shape(d)) + (array.ndim() == 1 ? "," : d + 1 < array.ndim() ? ", " : "");
    return text + ")";
}

// A channels value of 0 accepts any channel count; a positive one must match. The argument's name
// in what opens the error messages.
SampleView Describe(py::array array, int channels, const char* what) {
    SampleView view;
    const py::dtype type = array.dtype();
    if (IsType(type, py::detail::npy_api::NPY_DOUBLE_)) {
        view.type = SampleType::Float64;
    } else if (IsType(type, py::detail::npy_api::NPY_FLOAT_)) {
        view.type = SampleType::Float32;
    } else {
        // Integers get advice on scaling, since a bare conversion would leave 16-bit samples as
        // large as 32767. Other floats, such as float16 or swapped bytes, need just a conversion.
        // Remaining kinds get no hint.
        std::string hint;
        if (type.kind() == 'i' || type.kind() == 'u')
            hint = "; integer samples have no one full scale: divide by it (for 16-bit PCM, "
                   "samples.astype(np.float32) / 32768)";
        else if (type.kind() == 'f')
            hint = "; convert with .astype(np.float64)";
        throw py::type_error(std::string(what) + " must hold float32 or float64 samples in the machine's byte order, not " +
                             DescribeType(array) + hint);
    }
    if (array.ndim() == 1) {
        view.oneDimensional = true;
        view.channels = 1;
        // The channel index is 0 for such arrays, so the stride is multiplied by 0 anyway; the 0
        // here marks that there is no second axis.
        view.channelStride = 0;
    } else if (array.ndim() == 2) {
        view.channels = static_cast<int>(array.shape(1));
        view.channelStride = array.strides(1);
        // Refuses a shape such as (480, 0), and a width too large for the int it was cast to
        // above.
        if (array.shape(1) < 1 || array.shape(1) > INT32_MAX)
            throw py::value_error(std::string(what) + " has shape " + DescribeShape(array) +
                                  ": (frames, channels) needs at least one channel");
    } else {
        throw py::value_error(std::string(what) + " has shape " + DescribeShape(array) +
                              ": expected (frames,) for one channel or (frames, channels)");
    }
    // A limiter of one channel takes both (480,) and (480, 1). The 1-D case has its own message
    // because the cure there is another shape, not another channel count.
    if (channels > 0 && view.channels != channels) {
        if (view.oneDimensional)
            throw py::value_error(std::string(what) + " has shape " + DescribeShape(array) + ": a 1-D block is one channel, and this limiter has " +
                                  std::to_string(channels) + "; pass shape (frames, " + std::to_string(channels) + ")");
        throw py::value_error(std::string(what) + " has shape " + DescribeShape(array) + ": this limiter has " +
                              std::to_string(channels) + (channels == 1 ? " channel" : " channels") +
                              ", so blocks are (frames, " + std::to_string(channels) + ")" +
                              (channels == 1 ? " or (frames,)" : ""));
    }
    // Zero frames are allowed at this point; a caller that cannot use an empty array has to refuse
    // it itself.
    view.frames = array.shape(0);
    // Strides count bytes and may be negative: a reversed float64 array has -8, with data at its
    // first element in index order. That is why addresses are worked out on a char pointer and not
    // by sample index.
    view.frameStride = array.strides(0);
    // Read-only arrays are fine to read; out= is checked for writing apart.
    view.data = static_cast<char*>(const_cast<void*>(array.data()));
    // Moved last, since the lines above still read from array. The data pointer stays valid
    // because the same NumPy array lives on in the view.
    view.array = std::move(array);
    return view;
}

template <typename Sample>
void ReadPlanarAs(const SampleView& v, int64_t first, int64_t count, double* const* planar) {
    for (int c = 0; c < v.channels; ++c) {
        // Byte address of the first sample: in interleaved float32 stereo the strides are 8 and 4,
        // so frame 100 of channel 1 lies at 100 * 8 + 4 = 804.
        const char* base = v.data + first * v.frameStride + c * v.channelStride;
        double* to = planar[c];
        // A channel whose samples lie side by side, as in 1-D or Fortran-ordered arrays, can be
        // indexed directly, which gives the compiler a simple loop. The other branch gives the
        // same result for any stride.
        if (v.frameStride == static_cast<std::ptrdiff_t>(sizeof(Sample))) {
            const auto* from = reinterpret_cast<const Sample*>(base);
            for (int64_t i = 0; i < count; ++i) to[i] = from[i];
        } else {
            for (int64_t i = 0; i < count; ++i) to[i] = *reinterpret_cast<const Sample*>(base + i * v.frameStride);
        }
    }
}

// The mirror of ReadPlanarAs with the same addressing. For float32 arrays the cast rounds the
// doubles to the nearest float.
template <typename Sample>
void WritePlanarAs(const SampleView& v, int64_t first, int64_t count, const double* const* planar) {
    for (int c = 0; c < v.channels; ++c) {
        char* base = v.data + first * v.frameStride + c * v.channelStride;
        const double* from = planar[c];
        if (v.frameStride == static_cast<std::ptrdiff_t>(sizeof(Sample))) {
            auto* to = reinterpret_cast<Sample*>(base);
            for (int64_t i = 0; i < count; ++i) to[i] = static_cast<Sample>(from[i]);
        } else {
            for (int64_t i = 0; i < count; ++i)
                *reinterpret_cast<Sample*>(base + i * v.frameStride) = static_cast<Sample>(from[i]);
        }
    }
}

template <typename Sample>
void ReadInterleavedAs(const SampleView& v, int64_t first, int64_t count, double* to) {
    const int channels = v.channels;
    // Packed means the frames form one unbroken run: for float32 stereo, strides of 4 and 8. With
    // one channel the channel stride is left out of the test, as it is 0 for 1-D arrays and never
    // used to step in (frames, 1) ones.
    const bool packed = v.channels == 1 ? v.frameStride == static_cast<std::ptrdiff_t>(sizeof(Sample))
                                        : v.channelStride == static_cast<std::ptrdiff_t>(sizeof(Sample)) &&
                                              v.frameStride == static_cast<std::ptrdiff_t>(channels * sizeof(Sample));
    if (packed) {
        const auto* from = reinterpret_cast<const Sample*>(v.data + first * v.frameStride);
        const int64_t n = count * channels;
        // Doubles need no conversion and are copied as bytes, so source and target must not
        // overlap. Floats are widened one at a time, which is exact.
        if constexpr (sizeof(Sample) == sizeof(double))
            std::memcpy(to, from, static_cast<size_t>(n) * sizeof(double));
        else
            for (int64_t k = 0; k < n; ++k) to[k] = from[k];
        return;
    }
    // Any other layout, such as Fortran order or a slice with steps, is gathered sample by sample
    // through both strides.
    for (int64_t i = 0; i < count; ++i) {
        const char* frame = v.data + (first + i) * v.frameStride;
        for (int c = 0; c < channels; ++c)
            to[i * channels + c] = *reinterpret_cast<const Sample*>(frame + c * v.channelStride);
    }
}

// Writes through the view's pointer without asking whether the array allows it, so the view should
// come from NewSamples or ViewOutput; one from ViewSamples may belong to a read-only array.
template <typename Sample>
void WriteInterleavedAs(const SampleView& v, int64_t first, int64_t count, const double* from) {
    const int channels = v.channels;
    const bool packed = v.channels == 1 ? v.frameStride == static_cast<std::ptrdiff_t>(sizeof(Sample))
                                        : v.channelStride == static_cast<std::ptrdiff_t>(sizeof(Sample)) &&
                                              v.frameStride == static_cast<std::ptrdiff_t>(channels * sizeof(Sample));
    if (packed) {
        auto* to = reinterpret_cast<Sample*>(v.data + first * v.frameStride);
        const int64_t n = count * channels;
        if constexpr (sizeof(Sample) == sizeof(double))
            std::memcpy(to, from, static_cast<size_t>(n) * sizeof(double));
        else
            for (int64_t k = 0; k < n; ++k) to[k] = static_cast<Sample>(from[k]);
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        char* frame = v.data + (first + i) * v.frameStride;
        for (int c = 0; c < channels; ++c)
            *reinterpret_cast<Sample*>(frame + c * v.channelStride) = static_cast<Sample>(from[i * channels + c]);
    }
}

} // namespace

SampleView ViewSamples(const py::handle& samples, int channels, const char* what) {
    // asarray would turn None into an object array, and the complaint would then be about its
    // dtype and not about the missing argument.
    if (samples.is_none()) throw py::type_error(std::string(what) + " must be a NumPy array of samples, not None");
    py::array array;
    if (py::isinstance<py::array>(samples)) {
        array = py::reinterpret_borrow<py::array>(samples);
    } else {
        try {
            // Lists and the like become a new array, which the view keeps alive. A list of floats
            // arrives as float64; a list of integers converts too but is then refused by Describe.
            array = py::module_::import("numpy").attr("asarray")(samples);
        } catch (const py::error_already_set&) {
            throw py::type_error(std::string(what) + " must be a NumPy array of samples, not " +
                                 py::str(py::type::handle_of(samples).attr("__name__")).cast<std::string>());
        }
    }
    return Describe(std::move(array), channels, what);
}

SampleView ViewOutput(const py::handle& out, const SampleView& like) {
    // Nothing is converted here, unlike in ViewSamples: the result would land in a temporary array
    // that the caller never sees.
    if (!py::isinstance<py::array>(out))
        throw py::type_error("out must be a NumPy array, not " +
                             py::str(py::type::handle_of(out).attr("__name__")).cast<std::string>());
    auto array = py::reinterpret_borrow<py::array>(out);
    if (!array.writeable()) throw py::value_error("out is read-only");
    SampleView view = Describe(array, like.channels, "out");
    // The dtype may differ from the block's, but the shape may not: (480, 1) and (480,) hold the
    // same number of samples and are still refused as a pair.
    if (view.frames != like.frames || view.oneDimensional != like.oneDimensional)
        throw py::value_error("out has shape " + DescribeShape(view.array) + ", the block " +
                              DescribeShape(like.array) + ": they must match");
    return view;
}

SampleView NewSamples(const SampleView& like, int64_t frames, SampleType type) {
    // Column order is taken over when the model array has that order alone; one that counts as
    // both, such as a contiguous (480, 1), gets row order.
    const bool fortran = like.array && !like.oneDimensional &&
                         (like.array.flags() & py::array::f_style) && !(like.array.flags() & py::array::c_style);
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(frames)};
    if (!like.oneDimensional) shape.push_back(like.channels);
    const py::ssize_t size = type == SampleType::Float64 ? sizeof(double) : sizeof(float);
    // Byte strides for 480 frames of float32 stereo are 8 and 4 in row order, 4 and 4 * 480 = 1920
    // in column order.
    std::vector<py::ssize_t> strides{size * (fortran || like.oneDimensional ? 1 : like.channels)};
    if (!like.oneDimensional) strides.push_back(fortran ? size * frames : size);
    py::array array = type == SampleType::Float64 ? py::array(py::dtype::of<double>(), shape, strides)
                                                  : py::array(py::dtype::of<float>(), shape, strides);
    // Starts from the model for its channel count and dimensions and replaces the rest. The
    // samples are not set here, so the caller has to write all frames before handing the array
    // out.
    SampleView view = like;
    view.array = array;
    view.data = static_cast<char*>(array.mutable_data());
    view.type = type;
    view.frames = frames;
    view.frameStride = strides[0];
    view.channelStride = like.oneDimensional ? 0 : strides[1];
    return view;
}

// The type is chosen once per call, outside the sample loops. planar needs one pointer per
// channel, each with room for count doubles.
void ReadPlanar(const SampleView& v, int64_t first, int64_t count, double* const* planar) {
    if (v.type == SampleType::Float64) ReadPlanarAs<double>(v, first, count, planar);
    else ReadPlanarAs<float>(v, first, count, planar);
}

void WritePlanar(const SampleView& v, int64_t first, int64_t count, const double* const* planar) {
    if (v.type == SampleType::Float64) WritePlanarAs<double>(v, first, count, planar);
    else WritePlanarAs<float>(v, first, count, planar);
}

// The target needs room for count * channels doubles, with the channels of a frame side by side
// whatever the array's own order.
void ReadInterleaved(const SampleView& v, int64_t first, int64_t count, double* interleaved) {
    if (v.type == SampleType::Float64) ReadInterleavedAs<double>(v, first, count, interleaved);
    else ReadInterleavedAs<float>(v, first, count, interleaved);
}

void WriteInterleaved(const SampleView& v, int64_t first, int64_t count, const double* interleaved) {
    if (v.type == SampleType::Float64) WriteInterleavedAs<double>(v, first, count, interleaved);
    else WriteInterleavedAs<float>(v, first, count, interleaved);
}

std::string TypeName(SampleType type) { return type == SampleType::Float64 ? "float64" : "float32"; }

} // namespace lookahead_limiter
