#include "tools/limiter/batch.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "tools/limiter/interrupt.h"
#include "tools/limiter/loudness_target.h"
#include "tools/limiter/render.h"
#include "tools/limiter/summary.h"
#include "tools/limiter/tool_error.h"

namespace limiter_tool {
namespace {

// Each render holds up to two temporaries and two lanes of its own; more
// workers than this would only wait on the disk.
constexpr int MaximumJobs = 64;
constexpr int TemporariesPerRender = 2;
static_assert(MaximumJobs * TemporariesPerRender <= GuardedFilesAtOnce, "every worker's files are guarded");

struct Outcome {
    bool done = false;
    std::optional<RenderSummary> summary;
    std::string problem; // when it failed
    int status = ExitOk;
};

std::string Db(double value) {
    if (!std::isfinite(value)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

void PrintLine(std::FILE* out, const std::string& input, const std::string& output, const RenderSummary& s) {
    std::fprintf(out, "%s -> %s: %.2f s, peak %s -> %s dBFS, true peak %s -> %s dBTP, %s -> %s LUFS, "
                      "largest reduction %.2f dB\n",
                 input.c_str(), output.c_str(), static_cast<double>(s.frames) / s.sampleRate,
                 Db(s.before.samplePeakDbfs).c_str(), Db(s.after.samplePeakDbfs).c_str(),
                 Db(s.before.truePeakDbfs).c_str(), Db(s.after.truePeakDbfs).c_str(),
                 Db(s.before.loudnessLufs).c_str(), Db(s.after.loudnessLufs).c_str(), s.maximumReductionDb);
}

RenderSummary RenderOne(const RenderOptions& options) {
    if (!options.loudnessLufs) return Render(options);
    const LoudnessResult result = RenderToLoudness(options);
    if (!result.reached) throw ToolError(options.input + ": " + result.outOfReach + "; " + options.output + " was not written");
    return result.summary;
}

// Identity of an existing file: device and inode.
using FileId = std::pair<dev_t, ino_t>;
std::optional<FileId> IdOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// An output that is one of the inputs (under any name, through a link)
// would be replaced while, or before, it is read: refused before any file
// is rendered, not found out by its own render after others were written.
void RefuseOverwritingAnInput(const BatchOptions& b, const std::vector<std::string>& outputs) {
    std::map<FileId, std::string> inputs;
    for (const std::string& input : b.inputs)
        if (const auto id = IdOf(input)) inputs.emplace(*id, input);
    for (const std::string& output : outputs) {
        const auto id = IdOf(output);
        if (!id) continue;
        const auto input = inputs.find(*id);
        if (input != inputs.end())
            throw UsageError(output + ": is the input " + input->second + "; choose another folder for --out-dir");
    }
}

std::vector<std::string> OutputPaths(const BatchOptions& b) {
    std::vector<std::string> outputs;
    std::map<std::string, std::string> claimed; // output name -> the input that takes it
    for (const std::string& input : b.inputs) {
        if (input == "-") throw UsageError("-: standard input cannot be one of several inputs of --out-dir");
        const std::string name = std::filesystem::path(input).filename().string();
        const std::string output = (std::filesystem::path(b.outDir) / name).string();
        const auto [at, fresh] = claimed.emplace(name, input);
        if (!fresh) throw UsageError(input + ": " + at->second + " writes " + output + " too; rename one of them");
        outputs.push_back(output);
    }
    return outputs;
}

} // namespace

int RenderBatch(const BatchOptions& b, std::FILE* out) {
    if (!b.render.plotPath.empty()) throw UsageError("--plot draws one render; leave it out with --out-dir");
    const std::vector<std::string> outputs = OutputPaths(b);
    RefuseOverwritingAnInput(b, outputs);
    std::error_code error;
    std::filesystem::create_directories(b.outDir, error);
    if (error) throw ToolError(b.outDir + ": cannot create the folder: " + error.message());

    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int jobs = std::clamp(b.jobs > 0 ? b.jobs : processors, 1, std::min<int>(MaximumJobs, static_cast<int>(b.inputs.size())));

    std::vector<Outcome> outcomes(b.inputs.size());
    std::mutex printing;
    size_t printed = 0;
    std::atomic<size_t> next{0};
    std::atomic<bool> settingsNotesTaken{false};
    // Lines come out in the inputs' order, each as soon as every file
    // before it is done.
    const auto report = [&](size_t index, Outcome outcome) {
        std::lock_guard<std::mutex> lock(printing);
        outcomes[index] = std::move(outcome);
        for (; printed < outcomes.size() && outcomes[printed].done; ++printed) {
            const Outcome& o = outcomes[printed];
            if (o.summary) {
                if (!b.render.quiet) PrintLine(out, b.inputs[printed], outputs[printed], *o.summary);
            } else {
                std::fprintf(stderr, "limiter: %s\n", o.problem.c_str());
            }
            std::fflush(out);
        }
    };
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < b.inputs.size();) {
            RenderOptions options = b.render;
            options.input = b.inputs[i];
            options.output = outputs[i];
            options.quiet = true; // one line per file instead of a bar and a summary each
            options.settingsNotesTaken = &settingsNotesTaken;
            Outcome outcome;
            outcome.done = true;
            try {
                outcome.summary = RenderOne(options);
            } catch (const ToolError& e) {
                outcome.problem = e.what();
                outcome.status = e.status();
            } catch (const std::bad_alloc&) {
                outcome.problem = options.input + ": out of memory";
                outcome.status = ExitFailure;
            } catch (const std::exception& e) {
                outcome.problem = options.input + ": " + e.what();
                outcome.status = ExitFailure;
            }
            report(i, std::move(outcome));
        }
    };

    // Ctrl-C goes to this thread alone, whose handler removes every
    // worker's temporaries; the workers (and their lanes) never take it.
    sigset_t signals, previous;
    sigemptyset(&signals);
    for (int s : InterruptSignals) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) workers.emplace_back(work);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    for (std::thread& w : workers) w.join();

    size_t failed = 0;
    int status = ExitOk;
    for (const Outcome& o : outcomes)
        if (!o.summary) {
            ++failed;
            if (status == ExitOk) status = o.status;
        }
    if (!b.render.quiet)
        std::fprintf(out, "%zu file%s: %zu rendered into %s, %zu failed\n", outcomes.size(),
                     outcomes.size() == 1 ? "" : "s", outcomes.size() - failed, b.outDir.c_str(), failed);
    return status;
}

} // namespace limiter_tool
