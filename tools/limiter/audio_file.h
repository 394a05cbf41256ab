// Audio files through libsndfile. Samples cross this boundary as doubles in
// which full scale is 1.0: integer PCM is read and written at its exact
// scale (2^(bits-1)), so a file that goes in and comes out unchanged keeps
// every sample bit for bit.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/limiter/standard_streams.h"
#include "tools/limiter/temporary_file.h"

namespace limiter_tool {

// Bits of an integer PCM subtype (libsndfile format code), 0 for any other.
int PcmBits(int format);

class InputFile {
public:
    // Opens and checks the file; throws ToolError naming the file when it is
    // missing, unreadable, not audio or empty.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const SF_INFO& info() const { return info_; }
    int channels() const { return info_.channels; }
    int sampleRate() const { return info_.samplerate; }
    // The frames to expect: the header's length as checked against the
    // file (standard input, too, is read from a file: its copy); 0 when
    // the file does not tell (a FLAC stream written to a pipe).
    int64_t expectedFrames() const { return lengthKnown_ ? info_.frames : 0; }
    // What the header declares; more than expectedFrames() for a cut-off
    // file whose header libsndfile overrules, and more than Read returns
    // in all for one whose end is missing; 0 when it declares nothing.
    int64_t declaredFrames() const { return lengthKnown_ ? declaredFrames_ : 0; }
    // Whether the audio stopped short of the stream's own end: an Ogg
    // stream without its last page, or a FLAC stream that stops decoding
    // (cut off in a frame). Known for certain once Read has returned 0.
    bool endMissing() const { return endMissing_; }

    // Reads up to `frames` interleaved frames; returns the number read
    // (0 at the end). Samples that are not finite numbers (NaN, infinity:
    // a float file can hold them) are read as silence, and counted.
    // Throws ToolError on a read error.
    int64_t Read(double* interleaved, int64_t frames);

    // The samples read so far that were not finite, and where the first
    // was (frame from the start, channel from 0).
    int64_t nonFiniteSamples() const { return nonFinite_; }
    int64_t firstNonFiniteFrame() const { return firstNonFiniteFrame_; }
    int firstNonFiniteChannel() const { return firstNonFiniteChannel_; }

private:
    void SilenceNonFinite(double* interleaved, int64_t frames);

    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    double scale_ = 1.0; // file value to full-scale 1.0
    // Integer and float files: the samples as read.
    std::vector<int16_t> shorts_;
    std::vector<int32_t> ints_;
    std::vector<float> floats_;
    int64_t declaredFrames_ = 0;
    bool lengthKnown_ = true;
    bool endMissing_ = false;
    bool stopped_ = false; // decoding failed: nothing more to read
    int64_t framesRead_ = 0;
    int64_t nonFinite_ = 0;
    int64_t firstNonFiniteFrame_ = -1;
    int firstNonFiniteChannel_ = -1;
};

class OutputFile {
public:
    // Starts writing a temporary file beside `path` with the given format.
    OutputFile(const std::string& path, const SF_INFO& format);
    ~OutputFile(); // an uncommitted file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes interleaved frames; integer files clip at full scale rather
    // than wrap, and count what they clipped.
    void Write(const double* interleaved, int64_t frames);
    // A level (full scale 1.0) that rounding to an integer file's steps
    // must not lift a sample across: a sample at or under it is rounded
    // toward zero when the nearest step lies above it. Limited audio that
    // reaches the threshold exactly would otherwise round half a step over.
    void SetCeiling(double ceiling) { ceiling_ = ceiling; }
    // Completes the file (header, flush to the disk) under its temporary
    // name; throws ToolError when that fails.
    void Finish();
    // Finishes (if not done yet) and moves the file to its name.
    void Commit();
    // Where the file is until Commit, and the name it then takes.
    const std::string& temporaryPath() const { return temporary_.path(); }
    const std::string& path() const { return path_; }

    int64_t clippedSamples() const { return clipped_; }

private:
    std::string path_;
    TemporaryFile temporary_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    int bits_ = 0; // integer PCM bits; 0 for float and compressed formats
    int64_t clipped_ = 0;
    double ceiling_ = HUGE_VAL;
    // Rounds to the file's steps, clips at its full scale (counting what it
    // clipped) and scales each whole step by `step`.
    template <typename Sample>
    void Quantise(const double* interleaved, Sample* out, int64_t count, int32_t step);

    // Integer and float files: the samples as written.
    std::vector<int16_t> shorts_;
    std::vector<int32_t> ints_;
    std::vector<double> raw_;
    std::vector<float> floats_;
    int64_t unflushed_ = 0;    // samples written since the last write-back began
};

// The format OUTPUT gets: the input's, unless OUTPUT's extension names
// another container, which then keeps the input's sample type if it can
// hold it. A `container` name (one of ContainerNames) stands in for the
// extension. Throws ToolError when libsndfile cannot write it.
SF_INFO OutputFormatFor(const SF_INFO& input, const std::string& outputPath, const std::string& container = "");
// The container names OUTPUT's extension or --type may give.
std::vector<std::string> ContainerNames();

// Refuses an OUTPUT that is the INPUT under any name (same device and
// inode), or a folder.
void CheckOutputIsNotInput(const std::string& input, const std::string& output);

} // namespace limiter_tool
