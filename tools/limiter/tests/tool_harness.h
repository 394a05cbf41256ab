// Runs the built `limiter` program and makes and reads the files it works on.
#pragma once

#include <sndfile.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tool_tests {

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
    long peakKilobytes = 0; // the tool's largest resident set
};

// Runs the tool with these arguments and waits for it; `environment` adds
// NAME=VALUE entries to the tool's environment.
RunResult RunTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
// As RunTool, but where the test runs as root, without the capabilities
// that let root past file permissions, so that they bind the tool.
RunResult RunToolUnprivileged(const std::vector<std::string>& arguments);
// Runs a bash script (with pipefail: a pipe fails when any part does) in
// which $LIMITER is the tool, the way a user's pipeline runs it.
RunResult RunShell(const std::string& script);
// Whether a program is on the PATH.
bool HasProgram(const std::string& name);
// Entries that preload the fault shim (io_fault_shim.c) to fail `call`
// (write, fsync or close) on the files whose path contains `pathText`, or
// (slow-write) to slow every write to them down, or (short-write) to take
// only part of each write.
std::vector<std::string> FailingCall(const std::string& call, const std::string& pathText);
// Starts the tool with standard output discarded and standard error
// discarded or, given a descriptor, on it; returns its pid.
pid_t StartTool(const std::vector<std::string>& arguments, int standardError = -1,
                const std::vector<std::string>& environment = {});
// Waits for a started tool; returns its exit status or 128 + signal.
int WaitTool(pid_t pid);
// How a started tool ended: by exit (its status) or by a signal.
struct Ending {
    int exitStatus = -1; // -1 when a signal ended it
    int signal = 0;      // 0 when it exited
};
Ending WaitToolEnding(pid_t pid);

// A pseudo-terminal to give the tool as standard error, the way an
// interactive shell does.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    int terminal() const { return terminal_; } // the tool's side
    // Closes the tool's side in this process, so a read ends with the tool.
    void CloseTerminalSide();
    // What the tool has written so far, waiting up to `patience` for more.
    std::string Read(int patienceMs);

private:
    int controller_ = -1, terminal_ = -1;
    std::string text_;
};

// A fresh folder for one test, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    std::vector<std::string> Entries() const; // names of what the folder holds
    static std::vector<std::string> EntriesOf(const std::string& folder);

private:
    std::string path_;
};

struct Audio {
    int channels = 0;
    int sampleRate = 0;
    int format = 0;
    std::vector<double> samples; // interleaved, full scale 1.0
    size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

// Same format, shape and samples (files may differ in a header's time
// stamp, as float WAV's PEAK chunk has one).
bool SameAudio(const Audio& a, const Audio& b);

// Integer PCM is written and read at its exact scale, as the tool does.
void WriteAudio(const std::string& path, const Audio& audio);
Audio ReadAudio(const std::string& path);
// A long mono file of digital silence, written a piece at a time.
void WriteSilence(const std::string& path, int sampleRate, int format, int64_t frames);
// Writes the audio and returns what the file holds (quantised to its type).
Audio WriteAndReread(const std::string& path, const Audio& audio);

// Program-like test material: a few seconds of sines and bursts whose peaks
// reach full scale, so the defaults limit them.
Audio LoudMaterial(int channels, int sampleRate, int format, double seconds);

bool FileExists(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

} // namespace tool_tests
