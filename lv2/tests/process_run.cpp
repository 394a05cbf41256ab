/*
 * Starts a child program with no input and its output captured, and carries float WAV audio
 * between memory and disk. RunProcess sends the child's two output streams to files in a Scratch
 * folder, waits for the child to end, then reads both files back, so the folder has to live until
 * the last read. The WAV pair converts between libsndfile's interleaved frames and one vector per
 * channel. A folder or WAV file that cannot be opened throws, while a child that cannot start or
 * fails shows in ProcessResult.
 */
#include "lv2/tests/process_run.h"

#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace lv2_tests {
namespace {

// The system's LV2 vocabulary (lv2-dev's core, units and port-property
// bundles) after the build's bundle, so hosts can read the Turtle's terms;
// no installed copy of the plug-ins is on it.
constexpr const char* SystemLv2Vocabulary = "/usr/lib/lv2";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv) {
    Scratch capture;
    const std::string outPath = capture / "stdout", errPath = capture / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input meets end of file at once instead of waiting on the terminal.
    // Output goes to files, not pipes, so the child cannot block on a full pipe while the parent
    // sits in waitpid.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> environment;
    // The inherited LV2_PATH is dropped before the new one is added, as two entries of one name
    // would leave the choice to the child's lookup.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("LV2_PATH=", 0) != 0) environment.push_back(*e);
    environment.push_back(std::string("LV2_PATH=") + LIMITER_LV2_PATH + ":" + SystemLv2Vocabulary);
    std::vector<char*> envp, args;
    // Pointers are taken only once the vector is complete: a later push_back could move the
    // strings and leave them dangling.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> storage = argv;
    for (std::string& a : storage) args.push_back(a.data());
    args.push_back(nullptr);

    ProcessResult result;
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.status = 127;
        result.err = argv[0] + ": cannot start (is it installed? scripts/install-deps.sh installs it)";
        return result;
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    // An exit with 3 gives 3; a death by signal 11 gives 139.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    return result;
}

Scratch::Scratch() {
    // mkdtemp replaces the X's in place, so path_ is taken from the pattern after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "lv2-test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

Scratch::~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFloatWav(const std::string& path, const FloatWav& wav) {
    SF_INFO info{};
    info.samplerate = wav.rate;
    info.channels = static_cast<int>(wav.channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    std::vector<float> interleaved;
    // Stereo is stored as L0 R0 L1 R1. Channel 0 sets the frame count, so there must be one, and
    // the others must be at least as long.
    for (size_t i = 0; i < wav.channels[0].size(); ++i)
        for (const auto& channel : wav.channels) interleaved.push_back(channel[i]);
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(wav.channels[0].size()));
    sf_close(file);
}

FloatWav ReadFloatWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    // libsndfile would convert other sample formats to float silently.
    if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) throw std::runtime_error(path + ": not float32");
    std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    FloatWav wav;
    wav.rate = info.samplerate;
    wav.channels.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(info.frames)));
    for (size_t i = 0; i < static_cast<size_t>(info.frames); ++i)
        for (size_t c = 0; c < wav.channels.size(); ++c) wav.channels[c][i] = interleaved[i * info.channels + c];
    return wav;
}

} // namespace lv2_tests
