/*
 * Builds the CLI11 command tree for render, demo and info, parses into plain structs and hands
 * them to the command that was named. Most render options first land as text or flags in
 * RenderArguments; Finish then checks how they combine and yields the RenderOptions that Render,
 * RunLoudnessRender or RenderBatch receives. CLI11 writes straight into those structs while it
 * parses, so they must stay in place from registration until Finish has run. Bad usage surfaces as
 * a UsageError or as a CLI11 error reworded by ParseProblem, and RunCommandLine turns either into
 * one line on standard error and an exit status.
 */
#include "tools/limiter/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "refhost/pin_stream.h"
#include "tools/limiter/audio_file.h"
#include "tools/limiter/batch.h"
#include "tools/limiter/demo.h"
#include "tools/limiter/help_format.h"
#include "tools/limiter/info.h"
#include "tools/limiter/loudness_target.h"
#include "tools/limiter/nearest_word.h"
#include "tools/limiter/setting_options.h"
#include "tools/limiter/options.h"
#include "tools/limiter/render.h"
#include "tools/limiter/standard_streams.h"
#include "tools/limiter/summary.h"
#include "tools/limiter/tool_error.h"

namespace limiter_tool {

// The build tree's module while the tool runs from the build tree; else the
// module installed with the tool, found from the tool's own folder, so an
// installed tool never loads (or names) a module in some build tree.
std::string DefaultModulePath() {
    std::error_code error;
    // The error_code overload reports failure in `error` instead of throwing. Without a readable
    // link the tool's own folder is unknown, which leaves only the path fixed at build time.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return LIMITER_INSTALLED_MODULE;
    // rfind from position 0 can match only at the very start, so this is a prefix test. The added
    // slash keeps a sibling such as /src/build2 from passing for /src/build.
    if (self.string().rfind(LIMITER_BUILD_TREE "/", 0) == 0) return LIMITER_DEFAULT_MODULE;
    // lexically_normal folds the ".." steps as text, without touching the disk: /opt/bin joined
    // with ../lib/m.so would become /opt/lib/m.so.
    return (self.parent_path() / LIMITER_MODULE_FROM_BINDIR).lexically_normal().string();
}

namespace {

// Samples per Process call; the upper end keeps pin buffers reasonable.
constexpr int32_t MaximumHostBlock = 1 << 20;

// The help's sections: what shapes the sound apart from how the tool
// plays host to the module.
const char* const LimiterGroup = "Limiter";
const char* const HostGroup = "Host simulation (renders through the effect module)";
const char* const OutputGroup = "Output";

const char* const ProgramExamples = R"(Examples:
  limiter render mix.wav master.wav
  limiter render mix.flac master.flac --threshold -0.3 --plot master.png
  limiter demo
Run `limiter COMMAND --help` for a command's options.)";

const char* const RenderExamples = R"(Examples:
  limiter render mix.wav master.wav
  limiter render mix.flac master.flac --threshold -0.3 --plot master.png
  limiter render talk.wav talk-16.wav --loudness -16 --true-peak --threshold -1)";

// The keys must cover the words that --pin-format accepts in AddRenderOptions: Finish looks them
// up with at(), which throws for a missing key.
const std::map<std::string, int32_t> PinFormats{
    {"f64", refhost::PinFloat64}, {"f32", refhost::PinFloat32}, {"s32", refhost::PinInt32},
    {"s16", refhost::PinInt16},   {"u8", refhost::PinUInt8},
};

// An option for a continuous setting: its text is parsed after CLI11, so
// a malformed number or a NaN gets the tool's own message.
struct NumberOption {
    limiter_core::Setting setting;
    std::string flag;
    std::string text;
    // Null until AddRenderOptions registers the option, and owned by the CLI::App. Finish
    // dereferences it, so registration has to come first.
    CLI::Option* option = nullptr;
};

// One option per continuous setting of the table, in the table's order.
std::vector<NumberOption> NumberOptions() {
    std::vector<NumberOption> numbers;
    for (const limiter_core::SettingInfo& info : limiter_core::Settings)
        if (info.kind == limiter_core::SettingKind::Continuous) numbers.push_back({info.setting, OptionFor(info.setting), {}, nullptr});
    return numbers;
}

struct RenderArguments {
    RenderOptions options;
    // Filled before AddRenderOptions binds CLI11 to each element's text. Adding or removing
    // elements after that could move the strings and leave the bindings dangling.
    std::vector<NumberOption> numbers = NumberOptions();
    std::string loudness;
    CLI::Option* loudnessOption = nullptr;
    std::string brickwall;
    bool bypass = false;
    std::string mode;
    // Records only that the flag was given. The choice that counts is made in Finish, because the
    // default depends on the route.
    bool truePeak = false;
    bool samplePeak = false;
    // The initial value is also the default that the help prints, through capture_default_str; the
    // same goes for resolution.
    std::string pinFormat = "f64";
    int32_t resolution = 16;
    // Any of these asks for the module route.
    std::vector<CLI::Option*> moduleRoute;
    // INPUT OUTPUT, or with --out-dir the inputs.
    std::vector<std::string> files;
    std::string outDir;
    // Stays 0 when --jobs is not given. The option's validator starts at 1, so 0 cannot be typed.
    int jobs = 0;
    CLI::Option* jobsOption = nullptr;
};

// A count written as any number the tool reads elsewhere (1000, 1e3,
// 0x3e8), which must be whole and within [minimum, maximum]; CLI11 gets it
// back in digits.
CLI::Validator WholeNumber(int64_t minimum, int64_t maximum, const std::string& unit) {
    // The lambda edits `text` in place, and as a transform it runs before CLI11's own conversion:
    // "1e3" reaches the integer field as "1000". An empty return value means accepted; anything
    // else is the error message.
    return CLI::Validator(
        [minimum, maximum, unit](std::string& text) {
            size_t used = 0;
            double v = 0.0;
            try {
                v = std::stod(text, &used);
            } catch (const std::exception&) {
                // stod throws both for text that is no number and for one out of a double's range,
                // such as 1e999. Zero characters used marks either as malformed.
                used = 0;
            }
            // INT32_MAX counts as "no upper limit" in the wording only. The range check below
            // still applies it, so an accepted value fits an int.
            const std::string range = std::to_string(minimum) + (maximum == INT32_MAX ? std::string(" or more")
                                                                                     : " to " + std::to_string(maximum));
            // Comparing `used` with the length turns away trailing text such as "12k". stod also
            // accepts "inf", which equals its own floor, so finiteness needs a test of its own.
            if (used == 0 || used != text.size() || !std::isfinite(v) || v != std::floor(v))
                return "\"" + text + "\" is not a whole number of " + unit + " (" + range + ")";
            // The bounds are compared as doubles, before the cast below: converting a double that
            // int64_t cannot hold is undefined.
            if (v < static_cast<double>(minimum) || v > static_cast<double>(maximum))
                return text + " " + unit + ": give " + range;
            text = std::to_string(static_cast<int64_t>(v));
            return std::string();
        },
        "", "");
}

// The default path is the build's, too long to show in the help.
CLI::Option* AddModuleOption(CLI::App& command, std::string& path, const std::string& help) {
    // Set at registration, so a command run without --module already has its path. A filled path
    // therefore says nothing about whether the user asked for a module; only the option's count
    // does.
    path = DefaultModulePath();
    // A name without a folder is a file here, as the user typed it, not a
    // library for the loader to look for on its search path.
    const CLI::Validator typedPath(
        [](std::string& p) {
            // "m.so" becomes "./m.so", while "lib/m.so" and "/opt/m.so" pass unchanged.
            if (p.find('/') == std::string::npos) p = "./" + p;
            return std::string();
        },
        "", "");
    return command.add_option("--module", path, help + ". Default: the module built alongside the tool")
        ->transform(typedPath)
        ->type_name("PATH");
}

// Binds the options to fields of `a`, which must neither move nor be destroyed before the parse is
// over. Where it matters that an option was typed, its pointer is kept as well, since a value
// alone cannot tell a default from the same value given by hand.
void AddRenderOptions(CLI::App& render, RenderArguments& a) {
    RenderOptions& o = a.options;
    // Takes any number of names here, because the right count depends on --out-dir. Finish checks
    // it once both are known.
    render.add_option("FILES", a.files,
                      "INPUT OUTPUT: the audio file to limit (any format libsndfile reads) "
                      "and the file to write, with INPUT's container and sample type "
                      "unless --type or OUTPUT's extension names another container; - for standard input or "
                      "output. With --out-dir: one or more INPUTs")
        ->type_name("INPUT [OUTPUT]");
    // The loop variable must be a reference: CLI11 keeps the address of n.text, and n.option has
    // to be stored in the element that Finish reads later.
    for (NumberOption& n : a.numbers)
        n.option = render.add_option(n.flag, n.text, HelpFor(n.setting))
                       ->type_name(ValueNameFor(n.setting))
                       ->group(LimiterGroup);
    a.loudnessOption = render.add_option("--loudness", a.loudness,
                                         "Render to this integrated loudness (EBU R128 gated), the input gain found "
                                         "by rendering again; typical: -14 streaming, -16 podcasts, -23 "
                                         "broadcast, each with --true-peak --threshold -1")
                           ->type_name("LUFS")
                           ->group(LimiterGroup);
    // The emptied description keeps CLI11 from printing the allowed words a second time after the
    // type name. The other IsMember checks below do the same.
    render.add_option("--brickwall", a.brickwall, HelpFor(limiter_core::Setting::Brickwall))
        ->check(CLI::IsMember({"on", "off"}).description(""))
        ->type_name("on|off")
        ->group(LimiterGroup);
    render.add_flag("--bypass", a.bypass, "Bypass: the audio passes unchanged, still delayed by the latency")
        ->group(LimiterGroup);
    render.add_option("--mode", a.mode,
                      "Gain law: transparent holds one gain over each low-frequency cycle, fades it in over the "
                      "lookahead and releases no faster than the release setting; classic is the module's algorithm, exactly "
                      "(default: transparent; the --module route is always classic)")
        ->check(CLI::IsMember({"transparent", "classic"}).description(""))
        ->type_name("transparent|classic")
        ->group(LimiterGroup);
    render.add_flag("--unlinked", o.unlinked,
                    "One limiter per channel, each on its own peaks, as the module's host runs it (default: one "
                    "gain for all channels, so the stereo image holds)")
        ->group(LimiterGroup);
    CLI::Option* truePeak =
        render.add_flag("--true-peak", a.truePeak,
                        "Hold the threshold for the true peak (dBTP, the reconstructed waveform), not only the "
                        "samples; adds 16 samples of latency (default; the --module route judges samples only)")
            ->group(LimiterGroup);
    // excludes makes CLI11 refuse the two flags together during the parse, so Finish never sees
    // both set.
    render.add_flag("--sample-peak", a.samplePeak,
                    "Hold the threshold for the samples only (dBFS), as the module does: no true-peak detector "
                    "and none of its latency")
        ->excludes(truePeak)
        ->group(LimiterGroup);
    // Each option collected in moduleRoute selects the module by being present, whatever its
    // value. A new option that only makes sense with the module belongs in this list too.
    a.moduleRoute.push_back(render.add_option("--host-block", o.stream.hostBlock, "Samples per Process call (1 to 1048576)")
        ->transform(WholeNumber(1, MaximumHostBlock, "samples"))
        ->type_name("N")
        ->capture_default_str()
        ->group(HostGroup));
    a.moduleRoute.push_back(render.add_option("--pin-format", a.pinFormat, "Sample format of the pins")
        ->check(CLI::IsMember({"f64", "f32", "s32", "s16", "u8"}).description(""))
        ->type_name("f64|f32|s32|s16|u8")
        ->capture_default_str()
        ->group(HostGroup));
    a.moduleRoute.push_back(
        render.add_option("--resolution", a.resolution, "Sample resolution the host reports: the host's sample range")
        ->check(CLI::IsMember({16, 32}).description(""))
        ->type_name("16|32")
        ->capture_default_str()
        ->group(HostGroup));
    a.moduleRoute.push_back(AddModuleOption(
        render, o.modulePath,
        "Render through this build of the effect module, one instance per channel, as its host drives it "
        "(also implied by --host-block, --pin-format and --resolution)")
        ->group(HostGroup));
    render.add_flag("--keep-latency", o.keepLatency,
                    "Write the raw delayed stream: the effect's latency of silence first, then every input frame")
        ->group(OutputGroup);
    render.add_option("--out-dir", a.outDir,
                      "Limit every INPUT into this folder (created if missing), each under its own name")
        ->type_name("DIR")
        ->group(OutputGroup);
    // check only tests the text, where transform would rewrite it: "WAV" is accepted but stays in
    // capitals, so readers of outputType must ignore case as well.
    render.add_option("--type,-t", o.outputType,
                      "OUTPUT's container whatever its name, as sox's -t: wav, aiff, flac, ogg, caf, au, w64, rf64 "
                      "(for - the default is INPUT's)")
        ->check(CLI::IsMember(ContainerNames(), CLI::ignore_case).description(""))
        ->type_name("TYPE")
        ->group(OutputGroup);
    a.jobsOption = render.add_option("--jobs,-j", a.jobs, "Files rendered at a time with --out-dir (default: one per processor)")
        ->transform(WholeNumber(1, INT32_MAX, "files at a time"))
        ->type_name("N")
        ->group(OutputGroup);
    render.add_flag("--quiet,-q", o.quiet, "No progress bar and no summary")->group(OutputGroup);
    render.add_option("--plot", o.plotPath, "Also draw envelopes and gain reduction into this PNG")->type_name("FILE.png")->group(OutputGroup);
    render.footer(RenderExamples);
}

// Turns the parsed text into options; a number that is not a finite
// decimal is a usage error naming the option.
double ParseNumber(const char* flag, const std::string& text) {
    size_t used = 0;
    double v = 0.0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // "-0.3dB" fails because stod stops after 4 of its 6 characters. "nan" and "inf" are read in
    // full and fail on finiteness instead.
    if (used == 0 || used != text.size() || !std::isfinite(v))
        throw UsageError(std::string(flag) + ": \"" + text + "\" is not a number");
    return v;
}

// Call only after a successful parse, as it asks the registered options for their counts. It works
// on a copy, so `a` still holds the file list and folder that a batch needs; with --out-dir, input
// and output are not set here. The route has to be settled before the true-peak and gain-law
// checks, which depend on it.
RenderOptions Finish(RenderArguments& a) {
    RenderOptions o = a.options;
    if (a.outDir.empty()) {
        if (a.files.empty()) throw UsageError("INPUT and OUTPUT are required");
        if (a.files.size() == 1) throw UsageError("OUTPUT is required (or --out-dir DIR to name a folder for it)");
        if (a.files.size() > 2)
            throw UsageError(std::to_string(a.files.size()) + " files given: several inputs need --out-dir DIR");
        o.input = a.files[0];
        o.output = a.files[1];
        if (a.jobsOption->count() > 0) throw UsageError("--jobs needs --out-dir DIR");
    } else if (a.files.empty()) {
        throw UsageError("--out-dir needs at least one INPUT");
    }
    if (IsStandardStream(o.plotPath)) throw UsageError("--plot needs a file name; - is not one");
    // Only options that were typed are written. The rest of o.effect stays unset, which the
    // --ratio note below relies on to tell whether a ratio was given.
    for (const NumberOption& n : a.numbers)
        if (n.option->count() > 0) o.effect[n.setting] = ParseNumber(n.flag.c_str(), n.text);
    if (a.loudnessOption->count() > 0) o.loudnessLufs = ParseNumber("--loudness", a.loudness);
    // Empty means the option was not given. Any word other than "on" can only be "off" here, since
    // the parse lets no third one through.
    if (!a.brickwall.empty()) o.effect[limiter_core::Setting::Brickwall] = a.brickwall == "on" ? 1.0 : 0.0;
    // The flag is the inverse of the setting: bypass on means Enabled is 0.
    if (a.bypass) o.effect[limiter_core::Setting::Enabled] = 0.0;
    // An unset brickwall counts as on. So --ratio alone gives 1.0 and prints the note, while
    // adding --brickwall off gives 0.0 and prints nothing. The render goes ahead either way, and
    // standard error keeps the note out of audio sent to standard output.
    if (o.effect[limiter_core::Setting::Ratio] && o.effect[limiter_core::Setting::Brickwall].value_or(1.0) != 0.0)
        std::fprintf(stderr, "limiter: note: --ratio takes effect only with --brickwall off; the limiter is "
                             "brickwall, so peaks go to the threshold\n");
    o.stream.pinFormat = PinFormats.at(a.pinFormat);
    o.stream.resolutionBits = a.resolution;
    // Presence decides, not value: --resolution 16 repeats the default and still selects the
    // module.
    for (const CLI::Option* option : a.moduleRoute) o.useModule = o.useModule || option->count() > 0;
    // The true peak unless the user asked for samples, or the module
    // route, which judges nothing else, was chosen without --true-peak.
    o.truePeak = !a.samplePeak && (a.truePeak || !o.useModule);
    // The assignment above yields true for this pair as well, so it has to be refused here, before
    // the options reach a route that cannot honour it.
    if (a.truePeak && o.useModule)
        throw UsageError("--true-peak: the module judges sample peaks only; --true-peak runs the limiter in-process "
                         "(without --module, --host-block, --pin-format and --resolution)");
    // Without --mode the field keeps what RenderOptions starts with; only a typed word overrides
    // it.
    if (!a.mode.empty())
        o.gainLaw = a.mode == "classic" ? limiter_core::GainLaw::Classic : limiter_core::GainLaw::Transparent;
    if (o.useModule && o.gainLaw == limiter_core::GainLaw::Transparent)
        throw UsageError("--mode transparent: the effect module has only the classic gain law; leave out --module, "
                         "--host-block, --pin-format and --resolution, or use --mode classic");
    return o;
}

int Fail(const std::string& message, int status) {
    std::fprintf(stderr, "limiter: %s\n", message.c_str());
    return status;
}

// Every spelling of the options `command` takes, with their dashes.
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    // Positional arguments such as FILES have neither long nor short names, so they add nothing to
    // the list.
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
        for (const std::string& n : option->get_snames()) names.push_back("-" + n);
    }
    return names;
}

// Lets ParseProblem tell a negative value such as -0.3 from an option. strtod has to stop exactly
// at the end of the text; empty text would satisfy that without holding a number, hence the
// separate test.
bool IsNumber(const std::string& text) {
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
}

// A parse failure in the user's words: an unknown command or option gets
// the nearest known one; anything else keeps CLI11's message.
std::string ParseProblem(const CLI::ParseError& error, const CLI::App& app, const CLI::App* command,
                         const std::vector<std::string>& arguments) {
    // With an empty filter, get_subcommands lists every registered command. The overload without
    // arguments would give only those that were parsed.
    std::vector<std::string> commands;
    for (const CLI::App* sub : app.get_subcommands({})) commands.push_back(sub->get_name());
    if (command == nullptr) {
        // No command was recognised, so the first word without a leading dash is taken as the
        // attempt at one: in `limiter rendr a.wav` that is "rendr". An empty word counts too.
        const auto word = std::find_if(arguments.begin(), arguments.end(),
                                       [](const std::string& a) { return a.empty() || a[0] != '-'; });
        if (word != arguments.end() && std::find(commands.begin(), commands.end(), *word) == commands.end()) {
            const std::string nearest = NearestWord(*word, commands);
            return "no command \"" + *word + "\"" + (nearest.empty() ? "" : "; did you mean \"" + nearest + "\"?");
        }
    }
    // Options are looked up where they would have to stand: in the command that was reached, or in
    // the top level when there was none.
    const CLI::App& scope = command != nullptr ? *command : app;
    const std::vector<std::string> known = OptionNames(scope);
    for (const std::string& a : arguments) {
        // Skips plain words, a lone "-" for a standard stream, and negative numbers, which are
        // values of the option before them.
        if (a.size() < 2 || a[0] != '-' || IsNumber(a)) continue;
        // "--treshold=-1" is looked up as "--treshold". Without a "=" find returns npos, and
        // substr then keeps the whole argument.
        const std::string name = a.substr(0, a.find('='));
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        const std::string nearest = NearestWord(name, known);
        return "no option " + name + (nearest.empty() ? "" : "; did you mean " + nearest + "?");
    }
    // Reached with no command when neither search above found an unknown word, as for a bare
    // `limiter`. The error arrives as its base class, so the cast is what tells a missing command
    // from other failures.
    if (command == nullptr && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr)
        return "a command is required: render, demo or info";
    return error.what();
}

} // namespace

int RunCommandLine(int argc, char** argv) {
    CLI::App app("Limits audio files with the lookahead limiter.", "limiter");
    // Has to precede add_subcommand: a CLI11 subcommand takes over its parent's formatter and
    // footer at the moment it is created.
    app.formatter(EightyColumnFormatter());
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Help for every command");
    app.set_version_flag("--version", std::string("limiter ") + LIMITER_VERSION);
    app.footer(ProgramExamples);

    RenderArguments renderArguments;
    CLI::App* render = app.add_subcommand("render", "Limit INPUT into OUTPUT (or INPUT... into DIR), time-aligned, "
                                                    "same length");
    AddRenderOptions(*render, renderArguments);

    DemoOptions demo;
    CLI::App* demoCommand = app.add_subcommand("demo", "Generate program material, limit it, write input, output and "
                                                       "plot into DIR and print the summary");
    // Drops the footer taken over from `app`, whose examples are about the whole tool. render
    // replaces it with its own instead.
    demoCommand->footer("");
    demoCommand->add_option("DIR", demo.directory, "Folder for input.wav, output.wav and plot.png")
        ->type_name("DIR")
        ->capture_default_str();
    const CLI::Option* demoModule =
        AddModuleOption(*demoCommand, demo.modulePath, "Limit through this build of the effect module");
    demoCommand->add_flag("--quiet,-q", demo.quiet, "No progress bar and no summary");

    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand("info", "What a host sees of the module: name, pins, parameters");
    infoCommand->footer("");
    AddModuleOption(*infoCommand, info.modulePath, "Build of the effect module to load");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also reports --help, --help-all and --version by throwing, with exit code 0.
        // exit() prints the requested text and returns that code.
        if (e.get_exit_code() == 0) return app.exit(e); // --help
        // A command is marked as parsed as soon as its name is reached, so the mark holds even
        // though the parse then threw. Null means that no command was recognised.
        const CLI::App* command = render->parsed() ? render : demoCommand->parsed() ? demoCommand
                                                          : infoCommand->parsed() ? infoCommand
                                                                                  : nullptr;
        const std::string help = command ? "limiter " + command->get_name() + " --help" : "limiter --help";
        // Leaves out the program's name; the min keeps the range valid when argc is 0.
        const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
        return Fail(ParseProblem(e, app, command, arguments) + " (see " + help + ")", ExitUsage);
    }

    try {
        if (render->parsed()) {
            RenderOptions options = Finish(renderArguments);
            if (!renderArguments.outDir.empty()) {
                BatchOptions batch;
                batch.render = options;
                batch.inputs = renderArguments.files;
                batch.outDir = renderArguments.outDir;
                batch.jobs = renderArguments.jobs;
                return RenderBatch(batch, stdout);
            }
            // Standard output may carry nothing but the audio.
            std::FILE* report = IsStandardStream(options.output) ? stderr : stdout;
            if (options.loudnessLufs) {
                RunLoudnessRender(options, report);
            } else {
                options.measureLevels = !options.quiet; // nothing prints them
                const RenderSummary summary = Render(options);
                if (!options.quiet) PrintSummary(report, summary);
            }
        } else if (demoCommand->parsed()) {
            // demo.modulePath holds the default path even when nothing was typed, so the option's
            // count has to decide the route.
            demo.useModule = demoModule->count() > 0;
            RunDemo(demo, stdout);
        } else {
            RunInfo(info, stdout);
        }
    } catch (const ToolError& e) {
        // A ToolError brings its own exit status. The two handlers after it have none to ask for
        // and use ExitFailure.
        return Fail(e.what(), e.status());
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so this handler must stand before the general one
        // to be reached.
        return Fail("out of memory", ExitFailure);
    } catch (const std::exception& e) {
        return Fail(e.what(), ExitFailure);
    }
    return ExitOk;
}

} // namespace limiter_tool
