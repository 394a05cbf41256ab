// Audio files through libsndfile. Samples cross this boundary as doubles in
// which full scale is 1.0: integer PCM is read and written at its exact
// scale (2^(bits-1)), so a file that goes in and comes out unchanged keeps
// every sample bit for bit.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/limiter/temporary_file.h"

namespace limiter_tool {

// Bits of an integer PCM subtype (libsndfile format code), 0 for any other.
int PcmBits(int format);

// "-" as INPUT is standard input and as OUTPUT standard output, so the
// tool sits in a pipe. libsndfile reads WAV, AIFF, AU, W64 and Ogg from a
// pipe (not FLAC or CAF) and writes AU and Ogg to one.
bool IsStandardStream(const std::string& path);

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
    int64_t frames() const { return info_.frames; }
    // The frames to expect, or 0 when not known: a header read from a pipe
    // often holds a placeholder length.
    int64_t expectedFrames() const { return streamed_ ? 0 : info_.frames; }
    // What the header declares; more than frames() for a cut-off file
    // whose header libsndfile overrules, and more than Read returns in
    // all for one whose end is missing.
    int64_t declaredFrames() const { return declaredFrames_; }

    // Reads up to `frames` interleaved frames; returns the number read
    // (0 at the end). Throws ToolError on a read error.
    int64_t Read(double* interleaved, int64_t frames);

private:
    void OpenStandardInput();

    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    double scale_ = 1.0; // file value to full-scale 1.0
    int64_t declaredFrames_ = 0;
    bool streamed_ = false; // standard input
};

class OutputFile {
public:
    // Starts writing a temporary file beside `path` with the given format,
    // or to standard output for "-" (which has no temporary: what is
    // written is gone down the pipe).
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
    // Where the file is until Commit; empty for standard output.
    std::string temporaryPath() const { return temporary_ ? temporary_->path() : std::string(); }

    int64_t clippedSamples() const { return clipped_; }

private:
    std::string path_;
    std::optional<TemporaryFile> temporary_; // none for standard output
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    int bits_ = 0; // integer PCM bits; 0 for float and compressed formats
    int64_t clipped_ = 0;
    double ceiling_ = HUGE_VAL;
    // Rounds to the file's steps, clips at its full scale (counting what it
    // clipped) and scales each whole step by `step`.
    template <typename Sample>
    void Quantise(const double* interleaved, Sample* out, int64_t count, int32_t step);

    // Integer files: the samples as written.
    std::vector<int16_t> shorts_;
    std::vector<int32_t> ints_;
    std::vector<double> raw_;
    int64_t unflushed_ = 0;    // samples written since the last write-back began
};

// The format OUTPUT gets: the input's, unless OUTPUT's extension names
// another container, which then keeps the input's sample type if it can
// hold it. Standard output gets Ogg for an Ogg input and AU otherwise (the
// containers libsndfile can write to a pipe), keeping the sample type when
// AU holds it. Throws ToolError when libsndfile cannot write it.
SF_INFO OutputFormatFor(const SF_INFO& input, const std::string& outputPath);

// Refuses an OUTPUT that is the INPUT under any name (same device and
// inode), or a folder.
void CheckOutputIsNotInput(const std::string& input, const std::string& output);

} // namespace limiter_tool
