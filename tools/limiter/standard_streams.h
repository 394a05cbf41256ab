// `-` as INPUT or OUTPUT: the render's standard input or standard output.
// Both pass through an unnamed temporary file: standard input is copied
// into one before it is read, so every format libsndfile reads works from
// a pipe (FLAC and CAF need to seek) and a render can read it more than
// once; the output is written into one and copied to standard output once
// it is complete, so any container gets its true lengths in its header and
// a failed render writes nothing there.
#pragma once

#include <string>

namespace limiter_tool {

// The name that stands for standard input or output.
inline constexpr const char* StandardStreamName = "-";
inline bool IsStandardStream(const std::string& path) { return path == StandardStreamName; }

// A descriptor of standard input's contents at offset 0, for the caller to
// close: standard input itself when it is a regular file, otherwise its
// copy, made on the first call. Throws ToolError.
int OpenStandardInput();

// A new temporary file without a name, removed by the system when its
// descriptor closes (so no signal can leave it behind); `purpose` names it
// in errors. Throws ToolError.
int OpenUnnamedTemporary(const std::string& purpose);

// Refuses a terminal as standard output (binary audio would garble it, as
// compressors refuse to write there too). Throws ToolError.
void CheckStandardOutputTakesAudio();

// Copies the whole of `fd` to standard output. Throws ToolError.
void CopyToStandardOutput(int fd);
// Copies the whole of `fd` to `to`, an open stream (a FIFO or a device);
// `name` names it in errors. Throws ToolError.
void CopyToStream(int fd, int to, const std::string& name);

} // namespace limiter_tool
