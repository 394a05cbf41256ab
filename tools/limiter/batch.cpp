#include "tools/limiter/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <utility>

#include "tools/limiter/interrupt.h"
#include "tools/limiter/loudness_target.h"
#include "tools/limiter/render.h"
#include "tools/limiter/standard_streams.h"
#include "tools/limiter/summary.h"
#include "tools/limiter/tool_error.h"

namespace limiter_tool {
namespace {

std::string Db(double value, const char* unit) {
    if (!std::isfinite(value)) return std::string("-inf ") + unit;
    char text[48];
    std::snprintf(text, sizeof text, "%.2f %s", value, unit);
    return text;
}

std::string NameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string OutputPathFor(const std::string& folder, const std::string& input) {
    return (std::filesystem::path(folder) / NameOf(input)).string();
}

// The before and after of one render, on one line.
void PrintLine(std::FILE* out, const std::string& input, const std::string& output, const RenderSummary& s,
               const std::string& more) {
    std::fprintf(out, "%s -> %s: %.2f s, peak %s -> %s, true peak %s -> %s, loudness %s -> %s, reduction up to %.2f dB",
                 input.c_str(), output.c_str(), static_cast<double>(s.frames) / s.sampleRate,
                 Db(s.before.samplePeakDbfs, "dBFS").c_str(), Db(s.after.samplePeakDbfs, "dBFS").c_str(),
                 Db(s.before.truePeakDbfs, "dBTP").c_str(), Db(s.after.truePeakDbfs, "dBTP").c_str(),
                 Db(s.before.loudnessLufs, "LUFS").c_str(), Db(s.after.loudnessLufs, "LUFS").c_str(),
                 s.maximumReductionDb);
    if (s.clippedSamples > 0) std::fprintf(out, ", %lld samples clipped", static_cast<long long>(s.clippedSamples));
    std::fprintf(out, "%s\n", more.c_str());
}

// Identity of an existing file: device and inode.
using FileId = std::pair<dev_t, ino_t>;
bool IdOf(const std::string& path, FileId& id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

void CheckBatch(const RenderOptions& common, const BatchOptions& batch) {
    if (!common.plotPath.empty()) throw UsageError("--plot draws one render; it cannot be used with --out-dir");
    struct stat st;
    if (stat(batch.outputFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw ToolError(batch.outputFolder + ": the folder for --out-dir does not exist");
    std::map<FileId, std::string> inputIds;
    for (const std::string& input : batch.inputs) {
        if (IsStandardStream(input))
            throw UsageError("-: standard input cannot be one of several inputs; name the files");
        FileId id;
        if (IdOf(input, id)) inputIds.emplace(id, input);
    }
    std::map<std::string, std::string> byName;
    for (const std::string& input : batch.inputs) {
        const auto [earlier, fresh] = byName.emplace(NameOf(input), input);
        if (!fresh)
            throw UsageError(earlier->second + " and " + input + " would both be written to " +
                             OutputPathFor(batch.outputFolder, input) + "; render them into different folders");
    }
    for (const std::string& input : batch.inputs) {
        const std::string output = OutputPathFor(batch.outputFolder, input);
        FileId id;
        if (!IdOf(output, id)) continue;
        const auto overwritten = inputIds.find(id);
        if (overwritten != inputIds.end())
            throw UsageError(output + ": is the input file " + overwritten->second +
                             "; choose another folder for --out-dir");
    }
}

} // namespace

int DefaultJobs() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, MaximumJobs);
}

int RunBatch(const RenderOptions& common, const BatchOptions& batch, std::FILE* report) {
    CheckBatch(common, batch);
    const int jobs = std::min(std::clamp(batch.jobs > 0 ? batch.jobs : DefaultJobs(), 1, MaximumJobs),
                              static_cast<int>(batch.inputs.size()));
    std::atomic<size_t> next{0};
    std::mutex reporting;
    int failed = 0;
    double audioSeconds = 0.0;
    const auto started = std::chrono::steady_clock::now();

    const auto work = [&] {
        // The main thread takes the signals, while it waits for the workers.
        BlockInterrupts();
        for (size_t i = next++; i < batch.inputs.size(); i = next++) {
            RenderOptions options = common;
            options.input = batch.inputs[i];
            options.output = OutputPathFor(batch.outputFolder, options.input);
            // Progress bars of renders side by side would overwrite each
            // other; the line per finished file stands in for them.
            options.quiet = true;
            std::string problem, loudness;
            RenderSummary summary;
            try {
                if (options.loudnessLufs) {
                    const LoudnessResult result = RenderToLoudness(options);
                    summary = result.summary;
                    if (!result.reached)
                        problem = options.input + ": " + result.outOfReach + "; " + options.output + " was not written";
                    else
                        loudness = ", " + std::to_string(result.passes.size()) +
                                   (result.passes.size() == 1 ? " pass" : " passes") + " to the loudness target";
                } else {
                    summary = Render(options);
                }
            } catch (const ToolError& e) {
                problem = e.what();
            } catch (const std::bad_alloc&) {
                problem = options.input + ": out of memory";
            } catch (const std::exception& e) {
                problem = options.input + ": " + e.what();
            }
            const std::lock_guard<std::mutex> lock(reporting);
            if (!problem.empty()) {
                ++failed;
                std::fprintf(stderr, "limiter: %s\n", problem.c_str());
                std::fflush(stderr);
                continue;
            }
            audioSeconds += static_cast<double>(summary.frames) / summary.sampleRate;
            if (common.quiet) continue;
            PrintLine(report, options.input, options.output, summary, loudness);
            std::fflush(report);
        }
    };
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();

    if (!common.quiet) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const size_t total = batch.inputs.size();
        std::fprintf(report, "%zu file%s: %zu rendered, %d failed; %.2f s of audio in %.2f s on %d thread%s\n", total,
                     total == 1 ? "" : "s", total - static_cast<size_t>(failed), failed, audioSeconds, elapsed, jobs,
                     jobs == 1 ? "" : "s");
    }
    return failed > 0 ? ExitFailure : ExitOk;
}

} // namespace limiter_tool
