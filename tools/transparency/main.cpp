// transparency: the side-by-side measurements of scripts/transparency.sh.
//
//   transparency fixtures DIR         writes the test signals to DIR/input
//   transparency ours DIR             renders them through both gain laws
//                                     into DIR/classic and DIR/transparent
//   transparency report DIR PLOT NAME...
//                                     measures DIR/NAME/*.wav against the
//                                     inputs, prints a Markdown table, one
//                                     per moving-material test after it
//                                     (moving_report.h) and the partner
//                                     channel's (partner_report.h), and
//                                     plots the drum test's gain curves
//   transparency cost classic|transparent SECONDS
//                                     streams the program material through
//                                     one law for callgrind and prints the
//                                     sample count: the difference of two
//                                     runs' instruction totals over that of
//                                     their counts is the cost per sample
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/gain_curve.h"
#include "analysis/sine_fit.h"
#include "analysis/test_signals.h"
#include "analysis/program_fixtures.h"
#include "bench/program_material.h"
#include "tools/transparency/core_render.h"
#include "tools/transparency/figure_format.h"
#include "tools/transparency/gain_plot.h"
#include "tools/transparency/integrated_loudness.h"
#include "tools/transparency/moving_report.h"
#include "tools/transparency/partner_report.h"
#include "tools/transparency/wav_io.h"

namespace {

using namespace transparency;
namespace fs = std::filesystem;

constexpr int SampleRate = 48000;
// SineHz and SineNames run in parallel: the sine at SineHz[k] is stored under SineNames[k], so an
// entry added to one needs its partner in the other.
constexpr double SineHz[] = {50.0, 100.0, 1000.0, 5000.0};
const char* const SineNames[] = {"sine50", "sine100", "sine1k", "sine5k"};
// Must stay the frequency of "sine1k", the file that the ripple is measured on.
constexpr double RippleHz = 1000.0;
// The program material driven this far over full scale, so that the
// limiter works on every hit and burst.
constexpr double ProgramDriveDb = 6.0;
constexpr double ProgramSeconds = 10.0;
// The dense mix and the sparse drum loop: four bars each.
constexpr double FixtureSeconds = 8.0;
constexpr double MsPerSecond = 1000.0;
// The partner test's mix: the dense mix of the moving tests at +6 dB.
constexpr const char* PartnerMix = "mix_6";
// The plot: from before the fade to past every release.
constexpr double PlotBeforeMs = 20.0, PlotAfterMs = 160.0;

// One factor both brings the material from 16-bit scale to full scale 1.0 and drives it: 6 dB is a
// factor of about 1.995, so a sample at 16-bit full scale comes out near 1.995.
std::vector<double> Program() {
    std::vector<double> p = bench::ProgramMaterial(SampleRate, ProgramSeconds);
    const double scale = analysis::DbToAmplitude(ProgramDriveDb) / bench::HostFullScale16Bit;
    for (double& v : p) v *= scale;
    return p;
}

// The names become file names, and Measure and Report ask for several of them literally
// ("impulse", "drum", "sine1k"), so a rename here has to be made there too. Both the fixtures and
// the ours command build the signals from here; ours does not read DIR/input back.
std::vector<std::pair<std::string, std::vector<double>>> Fixtures() {
    std::vector<std::pair<std::string, std::vector<double>>> f;
    for (size_t k = 0; k < std::size(SineHz); ++k) f.emplace_back(SineNames[k], analysis::SineOverCeiling(SampleRate, SineHz[k]));
    f.emplace_back("drum", analysis::DrumBurst(SampleRate));
    f.emplace_back("program", Program());
    f.emplace_back("demo", DemoLeft());
    f.emplace_back("dense", analysis::DenseMix(SampleRate, FixtureSeconds));
    f.emplace_back("sparse", analysis::SparseDrums(SampleRate, FixtureSeconds));
    f.emplace_back("impulse", analysis::Impulse(SampleRate));
    for (auto& m : MovingFixtures(SampleRate)) f.push_back(std::move(m));
    return f;
}

// The largest magnitude of either sign, in dB: 0.5 gives about -6.02. Silence or an empty signal
// gives minus infinity, and a NaN sample is passed over because it never compares greater.
double PeakDbfs(const std::vector<double>& s) {
    double peak = 0.0;
    for (double v : s) peak = std::fabs(v) > peak ? std::fabs(v) : peak;
    return 20.0 * std::log10(peak);
}

// DIR/NAME/settings.txt: one line saying how that limiter was set, which
// the table prints above its figures.
constexpr const char* SettingsFile = "settings.txt";

// Reads the first line alone. A missing file, an empty one and a blank first line fail alike, so a
// table is not printed without saying how a limiter was set.
std::string ReadSettings(const fs::path& dir) {
    std::ifstream f(dir / SettingsFile);
    std::string line;
    if (!f || !std::getline(f, line) || line.empty())
        throw std::runtime_error((dir / SettingsFile).string() + ": no settings line");
    return line;
}

// A stream that failed to open stays failed through the write, so the one check afterwards covers
// the opening as well.
void WriteSettings(const fs::path& dir, const std::string& line) {
    std::ofstream f(dir / SettingsFile);
    f << line << "\n";
    if (!f) throw std::runtime_error((dir / SettingsFile).string() + ": cannot write");
}

// One limiter's figures, a column of the main table. The plain numbers have no defaults: Measure
// sets each of them, and a field added here must be set there before Report prints it.
struct Column {
    std::string name;
    std::string settings;
    double latencyMs;
    double thd[std::size(SineHz)];
    double rippleDb;
    analysis::DrumFigures drum;
    double programPeakDbfs, programLufs;
    double demoPeakDbfs, demoLufs;
    double densePeakDbfs, denseLufs;
    double sparsePeakDbfs, sparseLufs;
    std::vector<double> drumGain;
};

// Fills a column from DIR/NAME, with DIR/input needed just for the drum, whose gain is found by
// comparing output with input. Each call of in or out reads its file anew, which is why signals
// used more than once are kept in a variable. A missing or unreadable settings line stops the
// measurement before the audio is read.
Column Measure(const fs::path& dir, const std::string& name) {
    auto in = [&](const char* f) { return ReadWav((dir / "input" / (std::string(f) + ".wav")).string()); };
    auto out = [&](const char* f) { return ReadWav((dir / name / (std::string(f) + ".wav")).string()); };
    Column c;
    c.name = name;
    c.settings = ReadSettings(dir / name);
    // Taken from the impulse's output rather than from what a limiter declares, so peers and our
    // own are treated alike. It comes before the drum figures, which need it to line output up
    // with input.
    const size_t latency = analysis::LatencyFromImpulse(out("impulse"), SampleRate);
    c.latencyMs = static_cast<double>(latency) / SampleRate * MsPerSecond;
    // The sines are measured after a settling time, so that the limiter's onset does not count as
    // distortion. The same window serves the ripple below.
    const size_t begin = static_cast<size_t>(analysis::SineSettleSeconds * SampleRate);
    const size_t end = begin + static_cast<size_t>(analysis::SineMeasureSeconds * SampleRate);
    for (size_t k = 0; k < std::size(SineHz); ++k) c.thd[k] = analysis::ThdPlusNoiseDb(out(SineNames[k]), begin, end, SampleRate, SineHz[k]);
    c.rippleDb = analysis::AmplitudeRippleDb(out("sine1k"), begin, end, SampleRate, RippleHz);
    const std::vector<double> drumIn = in("drum");
    const std::vector<double> drumOut = out("drum");
    c.drum = analysis::MeasureDrum(drumIn, drumOut, latency, SampleRate);
    c.drumGain = analysis::GainCurve(drumIn, drumOut, latency, analysis::DrumProbe * 0.5);
    const std::vector<double> program = out("program");
    c.programPeakDbfs = PeakDbfs(program);
    c.programLufs = IntegratedLufs(program, SampleRate);
    const std::vector<double> demo = out("demo");
    c.demoPeakDbfs = PeakDbfs(demo);
    c.demoLufs = IntegratedLufs(demo, SampleRate);
    const std::vector<double> dense = out("dense");
    c.densePeakDbfs = PeakDbfs(dense);
    c.denseLufs = IntegratedLufs(dense, SampleRate);
    const std::vector<double> sparse = out("sparse");
    c.sparsePeakDbfs = PeakDbfs(sparse);
    c.sparseLufs = IntegratedLufs(sparse, SampleRate);
    return c;
}

// Prints one table line, calling cell once a column for its text. cell must return a std::string:
// the temporary lives until printf is done with its characters.
void Row(const std::vector<Column>& cols, const char* label, auto&& cell) {
    std::printf("| %s |", label);
    for (const Column& c : cols) std::printf(" %s |", cell(c).c_str());
    std::printf("\n");
}

// Prints the main table, then writes the plot, then prints the moving and partner tables. The
// columns are measured before the first line is printed, so a missing file among them leaves no
// half table on standard output; a failure in a later step comes after the main table is out.
int Report(const fs::path& dir, const std::string& plot, const std::vector<std::string>& names) {
    std::vector<Column> cols;
    for (const std::string& n : names) cols.push_back(Measure(dir, n));
    // The corner cell stays empty because the first column holds the row labels. The rule below it
    // needs one cell more than there are limiters, hence the separate first one.
    std::printf("| |");
    for (const Column& c : cols) std::printf(" %s |", c.name.c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < cols.size(); ++i) std::printf("---|");
    std::printf("\n");
    Row(cols, "settings", [](const Column& c) { return c.settings; });
    for (size_t k = 0; k < std::size(SineHz); ++k) {
        const std::string label = "THD+N, " + Fmt("%.0f", SineHz[k]) + " Hz sine 6 dB over (dB)";
        Row(cols, label.c_str(), [&](const Column& c) { return FmtDb(c.thd[k]); });
    }
    // Four decimals, where FmtDb would round a small ripple to a tenth and hide it.
    Row(cols, "gain ripple, 1 kHz sine 6 dB over (dB)", [](const Column& c) { return Fmt("%.4f", c.rippleDb); });
    Row(cols, "drum: gain reduction 6 ms before the hit (dB)", [](const Column& c) { return Fmt("%.2f", c.drum.preDuckDb); });
    Row(cols, "drum: H3 re the fundamental (dB)", [](const Column& c) { return FmtDb(c.drum.h3Db); });
    Row(cols, "drum: back within 1 dB of unity (ms after the hit)", [](const Column& c) { return Fmt("%.1f", c.drum.recoveryMs); });
    Row(cols, "program: sample peak (dBFS)", [](const Column& c) { return Fmt("%.3f", c.programPeakDbfs); });
    Row(cols, "program: integrated loudness (LUFS)", [](const Column& c) { return Fmt("%.2f", c.programLufs); });
    Row(cols, "demo: sample peak (dBFS)", [](const Column& c) { return Fmt("%.3f", c.demoPeakDbfs); });
    Row(cols, "demo: integrated loudness (LUFS)", [](const Column& c) { return Fmt("%.2f", c.demoLufs); });
    Row(cols, "dense mix: sample peak (dBFS)", [](const Column& c) { return Fmt("%.3f", c.densePeakDbfs); });
    Row(cols, "dense mix: integrated loudness (LUFS)", [](const Column& c) { return Fmt("%.2f", c.denseLufs); });
    Row(cols, "sparse drums: sample peak (dBFS)", [](const Column& c) { return Fmt("%.3f", c.sparsePeakDbfs); });
    Row(cols, "sparse drums: integrated loudness (LUFS)", [](const Column& c) { return Fmt("%.2f", c.sparseLufs); });
    Row(cols, "latency (ms)", [](const Column& c) { return Fmt("%.2f", c.latencyMs); });

    std::vector<GainTrace> traces;
    for (const Column& c : cols) traces.push_back({c.name, c.drumGain});
    const size_t hit = analysis::DrumHitSample(SampleRate);
    // At 48000 Hz the plot runs from 960 samples before the hit to 7680 after it. The hit is also
    // the zero of the time axis, which therefore reads from -20 to 160 ms.
    PlotGainCurves(plot, traces, SampleRate, hit, hit - static_cast<size_t>(PlotBeforeMs / MsPerSecond * SampleRate),
                   hit + static_cast<size_t>(PlotAfterMs / MsPerSecond * SampleRate));
    PrintMovingTables(dir, names, SampleRate);
    // Material with hits, where a partner that pins the hold would show.
    const auto input = [&](const char* f) { return ReadWav((dir / "input" / (std::string(f) + ".wav")).string()); };
    // This table is given input signals and no limiter names, so it does not depend on the folders
    // named on the command line.
    PrintPartnerTable({{"dense mix +6 dB", input(PartnerMix)}, {"sparse drums", input("sparse")}, {"demo", input("demo")}}, SampleRate);
    return 0;
}

// The program material in host-sized buffers, looped, in place: nothing
// but the limiter's work grows with the length.
int Cost(limiter_core::GainLaw law, double seconds) {
    constexpr int32_t HostBuffer = 512;
    const std::vector<double> material = Program();
    limiter_core::Limiter limiter;
    limiter.setThresholdDb(analysis::CeilingDb);
    limiter.setReleaseMs(analysis::ReleaseMs);
    limiter.setGainLaw(law);
    limiter.prepare(SampleRate, limiter_core::Reservation{});
    std::vector<double> buffer(HostBuffer);
    // Rounded to the nearest whole buffer: 1 second is 93.75 buffers, plus 0.5 and cut to 94.
    const long calls = static_cast<long>(seconds * SampleRate / HostBuffer + 0.5);
    size_t at = 0;
    for (long i = 0; i < calls; ++i) {
        // Starts over when no full buffer is left, skipping a shorter tail: 480000 samples would
        // give 937 buffers and leave 256 unused.
        if (at + HostBuffer > material.size()) at = 0;
        // A fresh copy each round, because the limiter writes its output over the buffer; without
        // it the next round would limit material already limited.
        std::copy(material.begin() + static_cast<std::ptrdiff_t>(at),
                  material.begin() + static_cast<std::ptrdiff_t>(at + HostBuffer), buffer.begin());
        at += HostBuffer;
        const double* in[] = {buffer.data()};
        double* out[] = {buffer.data()};
        limiter.process(in, out, HostBuffer);
    }
    // The count actually processed, not seconds times rate: 1 second prints 94 * 512 = 48128.
    // Dividing by the requested length instead would skew the cost per sample.
    std::printf("%ld\n", calls * HostBuffer);
    return 0;
}

// Status 2 keeps a wrong command line apart from a failed run, which returns 1. The text goes to
// standard error, leaving standard output to tables and counts.
int Usage() {
    std::fprintf(stderr, "usage: transparency fixtures DIR | ours DIR | report DIR PLOT.png NAME... |"
                         " cost classic|transparent SECONDS\n");
    return 2;
}

} // namespace

// Picks the command from the first argument; a known command with the wrong number of arguments
// falls through to the usage text at the end. Failures below are thrown as exceptions and end in
// the one handler here.
int main(int argc, char** argv) {
    try {
        if (argc < 3) return Usage();
        const std::string command = argv[1];
        // For cost this argument is the law's name, not a folder; building a path from it touches
        // no file.
        const fs::path dir = argv[2];
        if (command == "fixtures") {
            fs::create_directories(dir / "input");
            for (const auto& [name, s] : Fixtures()) WriteWav((dir / "input" / (name + ".wav")).string(), s, SampleRate);
            return 0;
        }
        if (command == "ours") {
            const std::pair<const char*, limiter_core::GainLaw> laws[] = {
                {"classic", limiter_core::GainLaw::Classic}, {"transparent", limiter_core::GainLaw::Transparent}};
            // Built once, outside the loop, so both laws render the very same samples.
            const auto fixtures = Fixtures();
            for (const auto& [label, law] : laws) {
                fs::create_directories(dir / label);
                // Report refuses a folder without this line, so it is written along with the
                // audio.
                WriteSettings(dir / label, std::string(label) + " law, " + CoreSettings);
                for (const auto& [name, s] : fixtures) {
                    // The output still starts with the limiter's delay, and the cut below drops as
                    // many samples from its end. Measure finds that delay again from the "impulse"
                    // file.
                    std::vector<double> out = RenderCore(s, SampleRate, law);
                    // As long as the input, like the peers' files.
                    out.resize(s.size());
                    WriteWav((dir / label / (name + ".wav")).string(), out, SampleRate);
                }
            }
            return 0;
        }
        if (command == "cost" && argc == 4) {
            const std::string law = argv[2];
            // Checked first, since the choice below would take an unknown name for the transparent
            // law.
            if (law != "classic" && law != "transparent") return Usage();
            return Cost(law == "classic" ? limiter_core::GainLaw::Classic : limiter_core::GainLaw::Transparent,
                        std::stod(argv[3]));
        }
        // Five arguments mean at least one limiter name; the names start after the plot's path.
        if (command == "report" && argc >= 5) {
            std::vector<std::string> names(argv + 4, argv + argc);
            return Report(dir, argv[3], names);
        }
        return Usage();
    } catch (const std::exception& e) {
        // Text that is not a number for SECONDS ends here too, as std::stod throws.
        std::fprintf(stderr, "transparency: %s\n", e.what());
        return 1;
    }
}
