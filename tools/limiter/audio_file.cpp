#include "tools/limiter/audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "simd/instruction_set.h"
#include "tools/limiter/declared_length.h"
#include "tools/limiter/output_quantiser.h"
#include "tools/limiter/pcm_widening.h"
#include "tools/limiter/standard_streams.h"
#include "tools/limiter/tool_error.h"

namespace limiter_tool {
namespace {

constexpr double CeilingTolerance = 1e-9;
// Integer files of these widths are written from whole samples of the
// matching C type, which libsndfile stores without converting them again.
constexpr int ShortBits = 16;
constexpr int IntBits = 32;
// Samples written between two starts of the write-back to the disk: the
// final flush then waits for the last few megabytes only.
constexpr int64_t WritebackSamples = int64_t{1} << 21;

// The nearest whole number to a magnitude, ties to even, as std::nearbyint
// gives it in the default rounding mode, without a library call per sample
// (see NoFractionBits). Only where doubles are rounded to double precision
// at each step (SSE2, not the x87's wider registers). A NaN stays one.
inline double NearestWhole(double magnitude) {
#if defined(__SSE2_MATH__) || defined(__aarch64__)
    const double rounded = (magnitude + NoFractionBits) - NoFractionBits; // worked out always: a select follows
    return magnitude < NoFractionBits ? rounded : magnitude;
#else
    return std::nearbyint(magnitude);
#endif
}

// One sample to the file's steps (scaled so one step is 1): the nearest
// whole number, but toward zero where the nearest lies over the ceiling
// and the sample does not; then clipped at full scale (returned through
// `clipped`), a NaN as 0. QuantiseLanes does the same several at a time.
inline double QuantiseOne(double x, const QuantiseLevels& levels, int64_t& clipped) {
    const double magnitude = std::fabs(x);
    const double nearest = NearestWhole(magnitude);
    const double towardZero = nearest > magnitude ? nearest - 1.0 : nearest;
    const double whole = nearest > levels.ceiling && magnitude <= levels.ceilingReach ? towardZero : nearest;
    const double v = std::copysign(whole, x); // a zero may lose its sign, which no integer sample keeps
    if (v > levels.highest) {
        ++clipped;
        return levels.highest;
    }
    if (v < levels.lowest) {
        ++clipped;
        return levels.lowest;
    }
    return v != v ? 0.0 : v; // not a number: the zero libsndfile has always written for it
}

// The widest form of QuantiseLanes this processor runs on the first
// samples; returns how many it did (none without double-precision vectors).
template <typename Sample>
int64_t QuantiseGroups(const double* in, Sample* out, int64_t count, const QuantiseLevels& levels, int64_t& clipped,
                       int32_t step) {
#if defined(LIMITER_X86_FORMS)
    if (simd::Widest() == simd::Form::Avx2) {
        if constexpr (std::is_same_v<Sample, double>)
            return QuantiseAvx2(in, out, count, levels, clipped);
        else
            return QuantiseAvx2(in, out, count, levels, clipped, step);
    }
#endif
#if defined(__SSE2_MATH__) || defined(__aarch64__)
    return QuantiseLanes<2>(in, out, count, levels, clipped, step);
#else
    (void)in, (void)out, (void)count, (void)levels, (void)clipped, (void)step;
    return 0;
#endif
}

// Floats widened to doubles; whether every one was finite. A sample times
// zero is zero, or NaN where the sample is not finite, and a sum of such
// products is NaN once one is: a test the compiler can run several
// samples an instruction, in lanes of a vector.
bool WidenAllFinite(const float* in, double* out, int64_t count) {
    using Pair = double __attribute__((vector_size(2 * sizeof(double))));
    Pair probe = {0.0, 0.0};
    int64_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const Pair wide = {static_cast<double>(in[i]), static_cast<double>(in[i + 1])};
        std::memcpy(out + i, &wide, sizeof wide);
        probe += wide * 0.0;
    }
    double rest = probe[0] + probe[1];
    for (; i < count; ++i) {
        out[i] = static_cast<double>(in[i]);
        rest += out[i] * 0.0;
    }
    return rest == 0.0;
}

// libsndfile's normalised integer I/O reads with 2^(bits-1) but writes with
// 2^(bits-1) - 1, so a round trip would shrink every sample by one step at
// full scale. Raw values, scaled here, keep the round trip exact.
void UseRawIntegers(SNDFILE* file) {
    sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
}

std::string Lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return Lowercase(path.substr(dot + 1));
}

// Containers chosen by OUTPUT's extension.
struct ContainerName {
    const char* extension;
    int major;
};
constexpr ContainerName Containers[] = {
    {"wav", SF_FORMAT_WAV},   {"aif", SF_FORMAT_AIFF}, {"aiff", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC},
    {"ogg", SF_FORMAT_OGG},   {"oga", SF_FORMAT_OGG},  {"caf", SF_FORMAT_CAF},   {"au", SF_FORMAT_AU},
    {"w64", SF_FORMAT_W64},   {"rf64", SF_FORMAT_RF64},
};

// The extension libsndfile gives a major format ("wav" for all three WAV
// flavours), so an input in WAVEX written to "x.wav" stays WAVEX.
std::string ExtensionOfMajor(int major) {
    SF_FORMAT_INFO info{};
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.format == major) return info.extension != nullptr ? info.extension : "";
    }
    return "";
}

// An open's outcome, with libsndfile's words for a failure.
struct Opened {
    SNDFILE* file = nullptr;
    int error = SF_ERR_NO_ERROR;
    std::string message;
};

// libsndfile keeps the last failed open's error in one global, and closes
// the descriptor it was given when an open fails, whatever close_desc
// says: a caller's own close would then close whatever file another
// thread (a batch's worker) had opened under that number meanwhile. So
// opens take turns and hand libsndfile a duplicate of its own, which it
// closes with the file.
std::mutex openTurn;

Opened OpenDescriptor(int fd, int mode, SF_INFO* info) {
    std::lock_guard<std::mutex> turn(openTurn);
    Opened opened;
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        opened.error = SF_ERR_SYSTEM;
        opened.message = std::strerror(errno);
        return opened;
    }
    opened.file = sf_open_fd(own, mode, info, SF_TRUE);
    if (opened.file == nullptr) {
        opened.error = sf_error(nullptr);
        opened.message = sf_strerror(nullptr);
    }
    return opened;
}

// A file that keeps nothing, only its length: opening it for writing tells
// whether libsndfile can really encode a format.
struct NullSink {
    sf_count_t position = 0, length = 0;
};
sf_count_t SinkLength(void* sink) { return static_cast<NullSink*>(sink)->length; }
sf_count_t SinkSeek(sf_count_t offset, int whence, void* sink) {
    NullSink& s = *static_cast<NullSink*>(sink);
    s.position = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position : s.length) + offset;
    return s.position;
}
sf_count_t SinkRead(void*, sf_count_t, void*) { return 0; }
sf_count_t SinkWrite(const void*, sf_count_t count, void* sink) {
    NullSink& s = *static_cast<NullSink*>(sink);
    s.position += count;
    s.length = std::max(s.length, s.position);
    return count;
}
sf_count_t SinkTell(void* sink) { return static_cast<NullSink*>(sink)->position; }

// The format check accepts pairs the encoder then refuses (an MP3 stream
// in a WAV container): only an open says.
bool Writable(const SF_INFO& info) {
    SF_INFO copy = info;
    if (sf_format_check(&copy) != SF_TRUE) return false;
    SF_VIRTUAL_IO io{SinkLength, SinkSeek, SinkRead, SinkWrite, SinkTell};
    NullSink sink;
    std::lock_guard<std::mutex> turn(openTurn);
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &copy, &sink);
    if (file == nullptr) return false;
    sf_close(file);
    return true;
}

} // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
    struct stat st;
    int fd = -1;
    if (IsStandardStream(path)) {
        fd = OpenStandardInput();
        fstat(fd, &st);
    } else {
        if (stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) throw ToolError(path + ": no such file");
            throw ToolError(path + ": cannot read: " + std::strerror(errno));
        }
        if (S_ISDIR(st.st_mode)) throw ToolError(path + ": is a folder, not an audio file");
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw ToolError(path + ": cannot read: " + std::strerror(errno));
    }
    const Opened opened = OpenDescriptor(fd, SFM_READ, &info_);
    close(fd);
    file_ = opened.file;
    if (file_ == nullptr) {
        if (st.st_size == 0)
            throw ToolError(path + (IsStandardStream(path) ? ": standard input is empty" : ": the file is empty"));
        throw ToolError(path + ": not an audio file that libsndfile can read (" + opened.message + ")");
    }
    // The constructor's throws skip the destructor: close the file first.
    const auto refuse = [&](const std::string& problem) {
        sf_close(file_);
        file_ = nullptr;
        throw ToolError(path + ": " + problem);
    };
    if (info_.frames <= 0) refuse("the file holds no audio frames");
    if (info_.channels <= 0 || info_.samplerate <= 0) refuse("the file declares no channels or no sample rate");
    declaredFrames_ = DeclaredFrames(file_, info_);
    // libsndfile gives a length it cannot tell as the largest count. An
    // Ogg file's length is its last page's: unknown, that page is missing.
    lengthKnown_ = info_.frames != SF_COUNT_MAX;
    endMissing_ = !lengthKnown_ && (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
    const int bits = PcmBits(info_.format);
    if (bits > 0) {
        UseRawIntegers(file_);
        scale_ = 1.0 / std::ldexp(1.0, bits - 1);
    }
}

InputFile::~InputFile() {
    if (file_ != nullptr) sf_close(file_);
}

// A limiter cannot hold a ceiling over NaN or infinity, nor pass them on:
// silence takes their place, and they are counted.
void InputFile::SilenceNonFinite(double* interleaved, int64_t frames) {
    for (int64_t i = 0; i < frames * info_.channels; ++i) {
        if (std::isfinite(interleaved[i])) continue;
        if (nonFinite_++ == 0) {
            firstNonFiniteFrame_ = framesRead_ + i / info_.channels;
            firstNonFiniteChannel_ = static_cast<int>(i % info_.channels);
        }
        interleaved[i] = 0.0;
    }
}

int64_t InputFile::Read(double* interleaved, int64_t frames) {
    if (stopped_) return 0;
    const size_t count = static_cast<size_t>(frames * info_.channels);
    const int bits = PcmBits(info_.format);
    sf_count_t got = 0;
    // 16-bit and wider integer files are read as the whole numbers they
    // hold (libsndfile puts 24 bits at the top of an int) and scaled here
    // in one pass; the powers of two make it exact either way.
    if (bits == ShortBits) {
        if (shorts_.size() < count) shorts_.resize(count);
        got = sf_readf_short(file_, shorts_.data(), frames);
        const double scale = std::ldexp(1.0, 1 - ShortBits);
        int64_t i = 0;
#if defined(LIMITER_X86_FORMS)
        if (simd::Widest() == simd::Form::Avx2) {
            WidenShortsAvx2(shorts_.data(), interleaved, got * info_.channels, scale);
            i = got * info_.channels;
        }
#endif
        for (; i < got * info_.channels; ++i) interleaved[i] = shorts_[static_cast<size_t>(i)] * scale;
    } else if (bits > ShortBits) {
        if (ints_.size() < count) ints_.resize(count);
        got = sf_readf_int(file_, ints_.data(), frames);
        const double scale = std::ldexp(1.0, 1 - IntBits);
        for (int64_t i = 0; i < got * info_.channels; ++i) interleaved[i] = ints_[static_cast<size_t>(i)] * scale;
    } else if ((info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        // Widened here in one pass that also tells whether any sample is
        // not finite (libsndfile widens the same way, a sample at a time).
        if (floats_.size() < count) floats_.resize(count);
        got = sf_readf_float(file_, floats_.data(), frames);
        if (!WidenAllFinite(floats_.data(), interleaved, got * info_.channels)) SilenceNonFinite(interleaved, got);
    } else {
        got = sf_readf_double(file_, interleaved, frames);
        if (scale_ != 1.0)
            for (int64_t i = 0; i < got * info_.channels; ++i) interleaved[i] *= scale_;
        SilenceNonFinite(interleaved, got);
    }
    framesRead_ += got;
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
        // A FLAC file cut off within a frame loses the decoder's sync at
        // the cut: what decoded before it is the audio the file holds.
        if ((info_.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC)
            throw ToolError(path_ + ": read error: " + sf_strerror(file_));
        endMissing_ = true;
        stopped_ = true;
    }
    return got;
}

OutputFile::OutputFile(const std::string& path, const SF_INFO& format)
    : path_(path), temporary_(path), info_(format) {
    // The descriptor stays the temporary's (it flushes, closes and renames
    // it); libsndfile writes through a duplicate.
    const Opened opened = OpenDescriptor(temporary_.fd(), SFM_WRITE, &info_);
    file_ = opened.file;
    if (file_ == nullptr) {
        // Writing the header can fail for the disk's reasons, not the format's.
        if (opened.error == SF_ERR_SYSTEM) throw ToolError(path + ": write error: " + opened.message);
        throw ToolError(path + ": cannot write this format: " + opened.message);
    }
    bits_ = PcmBits(info_.format);
    if (bits_ > 0) {
        UseRawIntegers(file_);
    } else {
        // Compressed codecs store what they get; clipping at full scale
        // avoids their undefined conversions of larger values.
        const int subtype = info_.format & SF_FORMAT_SUBMASK;
        if (subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE)
            sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        // No peak chunk: it carries a time stamp, and where many samples
        // tie at the ceiling its positions follow how the file was split
        // into writes, so the same render would differ byte for byte from
        // run to run and with the processors it ran on.
        sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    }
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) sf_close(file_);
}

void OutputFile::Write(const double* interleaved, int64_t frames) {
    const int64_t count = frames * info_.channels;
    sf_count_t written = 0;
    if (bits_ == 0 && (info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        // Narrowed here in a loop the compiler runs several samples an
        // instruction, as libsndfile would narrow them one at a time.
        if (floats_.size() < static_cast<size_t>(count)) floats_.resize(static_cast<size_t>(count));
        float* narrow = floats_.data();
        for (int64_t i = 0; i < count; ++i) narrow[i] = static_cast<float>(interleaved[i]);
        written = sf_writef_float(file_, narrow, frames);
    } else if (bits_ == 0) {
        written = sf_writef_double(file_, interleaved, frames);
    } else if (bits_ == ShortBits) {
        if (shorts_.size() < static_cast<size_t>(count)) shorts_.resize(static_cast<size_t>(count));
        Quantise(interleaved, shorts_.data(), count, 1);
        written = sf_writef_short(file_, shorts_.data(), frames);
    } else if (bits_ > ShortBits) {
        // libsndfile keeps the top `bits_` of each int.
        if (ints_.size() < static_cast<size_t>(count)) ints_.resize(static_cast<size_t>(count));
        Quantise(interleaved, ints_.data(), count, int32_t{1} << (IntBits - bits_));
        written = sf_writef_int(file_, ints_.data(), frames);
    } else {
        if (raw_.size() < static_cast<size_t>(count)) raw_.resize(static_cast<size_t>(count));
        Quantise(interleaved, raw_.data(), count, 1);
        written = sf_writef_double(file_, raw_.data(), frames);
    }
    if (written != frames) throw ToolError(path_ + ": write error: " + sf_strerror(file_));
    unflushed_ += count;
    if (unflushed_ >= WritebackSamples) {
        temporary_.StartWriteback();
        unflushed_ = 0;
    }
}

template <typename Sample>
void OutputFile::Quantise(const double* interleaved, Sample* out, int64_t count, int32_t step) {
    const double full = std::ldexp(1.0, bits_ - 1);
    QuantiseLevels levels;
    levels.full = full;
    levels.ceiling = ceiling_ * full;
    // Tolerates the last-bit error of the scaling, not a real excess.
    levels.ceilingReach = levels.ceiling * (1.0 + CeilingTolerance);
    levels.highest = full - 1.0;
    levels.lowest = -full;
    // One pass from the limited samples to the file's: the vector form's
    // groups, then what remains one at a time.
    const int64_t grouped = QuantiseGroups(interleaved, out, count, levels, clipped_, step);
    for (int64_t i = grouped; i < count; ++i)
        out[i] = static_cast<Sample>(static_cast<Sample>(QuantiseOne(interleaved[i] * full, levels, clipped_)) * step);
}

void OutputFile::Finish() {
    if (file_ != nullptr) {
        const int closed = sf_close(file_);
        file_ = nullptr;
        if (closed != 0) throw ToolError(path_ + ": cannot finish writing: " + sf_error_number(closed));
    }
    temporary_.Finish();
}

void OutputFile::Commit() {
    Finish();
    temporary_.Commit();
}

std::vector<std::string> ContainerNames() {
    std::vector<std::string> names;
    for (const ContainerName& c : Containers) names.push_back(c.extension);
    return names;
}

SF_INFO OutputFormatFor(const SF_INFO& input, const std::string& outputPath, const std::string& container) {
    SF_INFO out{};
    out.samplerate = input.samplerate;
    out.channels = input.channels;
    out.format = input.format;
    const std::string extension = container.empty() ? ExtensionOf(outputPath) : Lowercase(container);
    const int inputMajor = input.format & SF_FORMAT_TYPEMASK;
    for (const ContainerName& c : Containers) {
        if (extension != c.extension || ExtensionOfMajor(inputMajor) == extension || c.major == inputMajor) continue;
        const int subtype = input.format & SF_FORMAT_SUBMASK;
        out.format = c.major | subtype;
        if (Writable(out)) break;
        // The container cannot hold the input's sample type: the nearest it can.
        const int bits = PcmBits(input.format);
        const int fallbacks[] = {bits > 16 || bits == 0 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16, SF_FORMAT_FLOAT,
                                 SF_FORMAT_PCM_16, SF_FORMAT_VORBIS};
        for (int f : fallbacks) {
            out.format = c.major | f;
            if (Writable(out)) break;
        }
        break;
    }
    if (!Writable(out)) throw ToolError(outputPath + ": libsndfile cannot write this container and sample type");
    return out;
}

void CheckOutputIsNotInput(const std::string& input, const std::string& output) {
    // A stream is never a file of the folder, whatever "-" names there.
    if (IsStandardStream(input) || IsStandardStream(output)) return;
    struct stat in, out;
    if (stat(output.c_str(), &out) != 0) return; // a new file cannot be the input
    if (S_ISDIR(out.st_mode)) throw ToolError(output + ": is a folder; name the output file");
    if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        throw ToolError(output + ": is the input file itself; choose another output");
}

int PcmBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
    }
}

} // namespace limiter_tool
