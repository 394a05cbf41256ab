/*
 * Starts a built tool as a child process and gathers its exit status, output and memory use, and
 * makes and reads back the audio and text files a test compares. Each launch builds an argument
 * array and an environment array that point into strings held by the caller, redirects the child's
 * streams, and spawns. The blocking runs send both streams to files in a scratch folder and read
 * them after the child has ended. The non-blocking start hands back a pid, which one of the two
 * waiting functions must then collect. Audio passes through memory as doubles with full scale at
 * 1.0, whatever the file's sample type.
 */
#include "tools/limiter/tests/tool_harness.h"

#include "tools/limiter/audio_file.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tool_tests {

using limiter_tool::PcmBits;
namespace {

// The pointers lead into `storage`, so the caller must keep it alive and unchanged until the
// spawn. They are taken after the last insertion, since a later one could move the strings and
// leave them dangling.
std::vector<char*> Argv(const std::vector<std::string>& arguments, std::vector<std::string>& storage) {
    storage.clear();
    storage.push_back(LIMITER_TOOL_PATH);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

// Folds the two ways to end into one number, as a shell does: exit 2 gives 2, and a kill by signal
// 9 gives 137.
int StatusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// The test's own environment with `extra` entries in place of any of the
// same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string e = *entry;
        bool replaced = false;
        // The names are compared with their "=" included, so an extra LIMITER= replaces LIMITER=
        // but leaves LIMITER_FAULT_PATH= alone.
        for (const std::string& x : extra)
            if (e.substr(0, e.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
        if (!replaced) result.push_back(e);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// A null-terminated array of the entries, as exec takes them.
std::vector<char*> Pointers(std::vector<std::string>& entries) {
    // As with Argv, the result borrows the strings' own buffers, so `entries` must outlive the
    // spawn and not change before it.
    std::vector<char*> result;
    for (std::string& e : entries) result.push_back(e.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

std::vector<std::string> FailingCall(const std::string& call, const std::string& pathText) {
    // A sanitizer runtime insists on coming first; the shim is plain code
    // and does not need it to.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // EnvironmentWith replaces the whole variable, so options already set are carried over here
    // and the new one is joined with a colon: detect_leaks=0 becomes
    // detect_leaks=0:verify_asan_link_order=0.
    const std::string asanOptions = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    return {std::string("LD_PRELOAD=") + LIMITER_FAULT_SHIM_PATH, "LIMITER_FAULT_CALL=" + call,
            "LIMITER_FAULT_PATH=" + pathText, "ASAN_OPTIONS=" + asanOptions};
}

namespace {

// Output goes to files and not pipes, so a tool that prints a lot cannot fill a pipe and block
// while this function waits for it to end.
RunResult RunArgv(std::vector<char*> argv, const std::vector<std::string>& environment) {
    ScratchFolder capture;
    // The folder goes with `capture` on return, so both files must be read into the result before
    // then.
    const std::string outPath = capture / "stdout", errPath = capture / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    std::vector<std::string> environmentStorage = EnvironmentWith(environment);
    std::vector<char*> envp = Pointers(environmentStorage);
    // posix_spawn returns an error number and not -1, hence the test against zero. It does not
    // search the PATH, so argv[0] must be a path to the program.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start the tool");
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    int raw = 0;
    rusage usage{};
    // A wait interrupted by a signal returns -1 and is tried again. wait4 is used because it
    // reports the resource use of this one child.
    while (wait4(pid, &raw, 0, &usage) < 0) {
    }
    result.status = StatusOf(raw);
    result.peakKilobytes = usage.ru_maxrss;
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

} // namespace

RunResult RunTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<std::string> storage;
    return RunArgv(Argv(arguments, storage), environment);
}

RunResult RunToolUnprivileged(const std::vector<std::string>& arguments) {
    std::vector<std::string> storage;
    std::vector<char*> argv = Argv(arguments, storage);
    // Any other user is already bound by file permissions, so the tool can run directly.
    if (geteuid() != 0) return RunArgv(argv, {});
    // util-linux's setpriv (essential in Debian) runs the tool in its place
    // without the capabilities that let root past file permissions; it
    // stays root, so it still reaches a build under root's own folder.
    std::vector<std::string> drop{"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
    std::vector<char*> wrapped;
    for (std::string& d : drop) wrapped.push_back(d.data());
    // The copied range includes argv's closing null pointer, so the wrapped array ends properly
    // without another. `drop` and `storage` both have to live until RunArgv returns.
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return RunArgv(wrapped, {});
}

RunResult RunShell(const std::string& script) {
    ScratchFolder capture;
    const std::string outPath = capture / "stdout", errPath = capture / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The script travels as a single argument after -c, so its spaces and quotes reach bash
    // untouched.
    std::vector<std::string> storage{"/bin/bash", "-o", "pipefail", "-c", script};
    std::vector<char*> argv = Pointers(storage);
    std::vector<std::string> environmentStorage = EnvironmentWith({std::string("LIMITER=") + LIMITER_TOOL_PATH});
    std::vector<char*> envp = Pointers(environmentStorage);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start bash");
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    // WaitTool gives no resource figures, so peakKilobytes keeps its default of 0 for shell runs.
    result.status = WaitTool(pid);
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

// The name is pasted into a script unquoted, so it must be a plain word. The status is 0 when bash
// can resolve it.
bool HasProgram(const std::string& name) { return RunShell("command -v " + name).status == 0; }

// Returns while the tool is still running. The caller owns the pid and has to wait for it, or the
// ended child stays behind as a zombie.
pid_t StartTool(const std::vector<std::string>& arguments, int standardError,
                const std::vector<std::string>& environment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Any negative descriptor means discard. A given one is duplicated in the child, so the caller
    // still owns its copy and must close it.
    if (standardError >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardError, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> storage;
    std::vector<char*> argv = Argv(arguments, storage);
    std::vector<std::string> environmentStorage = EnvironmentWith(environment);
    std::vector<char*> envp = Pointers(environmentStorage);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start the tool");
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waiting reaps the child, so a pid may be waited for once, either here or in WaitToolEnding.
int WaitTool(pid_t pid) {
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
    }
    return StatusOf(raw);
}

// Keeps apart what StatusOf merges: a tool that exits with 137 sets exitStatus, while one killed
// by signal 9 sets signal and leaves exitStatus at -1.
Ending WaitToolEnding(pid_t pid) {
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
    }
    Ending ending;
    if (WIFEXITED(raw)) ending.exitStatus = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) ending.signal = WTERMSIG(raw);
    return ending;
}

PseudoTerminal::PseudoTerminal() {
    // O_NOCTTY keeps the new terminal from becoming the test process's own controlling terminal.
    // The other side can be opened only after grantpt and unlockpt.
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    terminal_ = open(ptsname(controller_), O_RDWR | O_NOCTTY);
    if (terminal_ < 0) throw std::runtime_error("cannot open a pseudo-terminal");
}

PseudoTerminal::~PseudoTerminal() {
    CloseTerminalSide();
    close(controller_);
}

// The -1 makes a second call harmless, which matters because the destructor calls this again after
// a test may have done so.
void PseudoTerminal::CloseTerminalSide() {
    if (terminal_ >= 0) close(terminal_);
    terminal_ = -1;
}

// Returns everything gathered since construction, not just the new part. With a patience of 500 it
// waits up to 500 ms for the first piece, then drains what is ready without waiting.
std::string PseudoTerminal::Read(int patienceMs) {
    pollfd ready{controller_, POLLIN, 0};
    while (poll(&ready, 1, patienceMs) > 0 && (ready.revents & POLLIN) != 0) {
        char buffer[4096];
        const ssize_t n = read(controller_, buffer, sizeof buffer);
        if (n <= 0) break; // the tool's side is closed everywhere
        text_.append(buffer, static_cast<size_t>(n));
        patienceMs = 0; // take what is there, then return
    }
    return text_;
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "limiter-tool-test-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so `pattern` holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // Calls given this report failure in it instead of throwing, which a destructor must not do;
    // the error itself is ignored.
    std::error_code error;
    // Folders a test made unwritable must be writable again to be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, error))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path_, error);
}

std::vector<std::string> ScratchFolder::Entries() const { return EntriesOf(path_); }

// Lists one level only, in whatever order the file system gives, so a caller that compares lists
// should sort them.
std::vector<std::string> ScratchFolder::EntriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

void WriteAudio(const std::string& path, const Audio& audio) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.sampleRate;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    const int bits = PcmBits(audio.format);
    std::vector<double> data = audio.samples;
    // With normalising off, libsndfile takes the doubles as integer sample values, so the scaling,
    // rounding and clamping happen here.
    if (bits > 0) {
        sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
        const double full = std::ldexp(1.0, bits - 1);
        // For 16 bits `full` is 32768: 0.5 becomes 16384, -1.0 becomes -32768, and 1.0 is held to
        // 32767, the largest value that fits. A NaN ends up at -32768, since fmax returns its
        // other argument.
        for (double& v : data) v = std::fmin(std::fmax(std::nearbyint(v * full), -full), full - 1.0);
    }
    sf_writef_double(file, data.data(), static_cast<sf_count_t>(audio.frames()));
    sf_close(file);
}

void WriteSilence(const std::string& path, int sampleRate, int format, int64_t frames) {
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = sampleRate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    const std::vector<short> zeros(1 << 16, 0);
    // The file is mono, so one short is one frame: 100000 frames go out as 65536 and then 34464,
    // without holding the whole length in memory.
    for (int64_t left = frames; left > 0;) {
        const sf_count_t n = std::min<int64_t>(left, static_cast<int64_t>(zeros.size()));
        if (sf_writef_short(file, zeros.data(), n) != n) throw std::runtime_error(path + ": cannot write");
        left -= n;
    }
    sf_close(file);
}

Audio ReadAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    Audio audio;
    audio.channels = info.channels;
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    const int bits = PcmBits(info.format);
    if (bits > 0) sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    audio.samples.resize(static_cast<size_t>(info.frames * info.channels));
    // The second resize trims the buffer to the frames really read, should the file deliver fewer
    // than its header announces.
    audio.samples.resize(static_cast<size_t>(sf_readf_double(file, audio.samples.data(), info.frames) * info.channels));
    sf_close(file);
    // Undoes WriteAudio's scaling: a 16-bit 32767 reads as 32767/32768, just under 1.0. Dividing
    // by a power of two adds no rounding error here.
    if (bits > 0)
        for (double& v : audio.samples) v /= std::ldexp(1.0, bits - 1);
    return audio;
}

// Samples must be equal with no tolerance, and a NaN in either makes the result false, even
// against itself.
bool SameAudio(const Audio& a, const Audio& b) {
    return a.channels == b.channels && a.sampleRate == b.sampleRate && a.format == b.format && a.samples == b.samples;
}

// Tests compare with what this returns because quantising changes the samples: 1.0 written as 16
// bits comes back as 32767/32768.
Audio WriteAndReread(const std::string& path, const Audio& audio) {
    WriteAudio(path, audio);
    return ReadAudio(path);
}

Audio LoudMaterial(int channels, int sampleRate, int format, double seconds) {
    Audio audio;
    audio.channels = channels;
    audio.sampleRate = sampleRate;
    audio.format = format;
    // A fractional frame is dropped, so the length rounds down.
    const size_t frames = static_cast<size_t>(seconds * sampleRate);
    audio.samples.resize(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // A bed at about -12 dBFS with a burst to full scale every quarter second.
        const double burst = std::fmod(t, 0.25) < 0.03 ? 1.0 : 0.25;
        for (int c = 0; c < channels; ++c) {
            // Each channel has its own pitch and phase, 220 Hz for the first and 330 Hz for the
            // second, so swapped or mixed channels would show.
            const double v = burst * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * t + 0.3 * c);
            audio.samples[i * channels + c] = std::fmax(-1.0, std::fmin(1.0, v));
        }
    }
    return audio;
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool FileExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// text can be read back at once.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A file that is missing or cannot be opened reads as an empty string, not an error.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace tool_tests
