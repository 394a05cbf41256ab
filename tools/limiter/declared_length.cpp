#include "tools/limiter/declared_length.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace limiter_tool {
namespace {

// Room for the log of any header libsndfile reads.
constexpr int LogCapacity = 1 << 14;

// Where libsndfile's log names the audio data's length: a line "LABEL : N"
// that it extends with "(should be M)" when N does not fit the file.
const char* const DataLengthLabels[] = {"data", "ssnd", "data size"};

// What writers that cannot seek back (a pipe) leave in the length field:
// not a claim about the audio, so no file is short of it.
constexpr unsigned long long UnknownLengths[] = {0ULL, 0xFFFFFFFFULL, 0x7FFFF000ULL, 0xFFFFFFFFFFFFFFFFULL};

std::string Trimmed(const std::string& s) {
    const auto first = std::find_if_not(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
    const auto last = std::find_if_not(s.rbegin(), s.rend(), [](unsigned char c) { return std::isspace(c); }).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string Lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The declared data length over the one the file holds, from one log line;
// 1 when the line says nothing about it.
double ShareOverHeld(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return 1.0;
    const std::string label = Lowercase(Trimmed(line.substr(0, colon)));
    if (std::find(std::begin(DataLengthLabels), std::end(DataLengthLabels), label) == std::end(DataLengthLabels))
        return 1.0;
    unsigned long long declared = 0, held = 0;
    std::istringstream rest(line.substr(colon + 1));
    std::string should, be;
    char open = 0;
    if (!(rest >> declared >> open >> should >> be >> held) || open != '(' || should != "should" || be != "be")
        return 1.0;
    if (std::find(std::begin(UnknownLengths), std::end(UnknownLengths), declared) != std::end(UnknownLengths))
        return 1.0;
    if (held == 0 || declared <= held) return 1.0;
    return static_cast<double>(declared) / static_cast<double>(held);
}

} // namespace

int64_t DeclaredFrames(SNDFILE* file, const SF_INFO& info) {
    std::vector<char> log(LogCapacity, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), LogCapacity);
    std::istringstream lines(std::string(log.data()));
    double share = 1.0;
    for (std::string line; std::getline(lines, line);) share = std::max(share, ShareOverHeld(line));
    return std::max<int64_t>(info.frames, std::llround(static_cast<double>(info.frames) * share));
}

} // namespace limiter_tool
