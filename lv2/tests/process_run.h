// Runs a host program (ffmpeg, lv2info, the limiter tool) as a child
// process with LV2_PATH at the built bundle, and reads and writes the
// float WAV files they exchange.
#pragma once

#include <string>
#include <vector>

#include "lv2/tests/lv2_host.h"

namespace lv2_tests {

struct ProcessResult {
    int status = -1; // exit status, or 128 + signal; 127 when it cannot start
    std::string out;
    std::string err;
};

// argv[0] is looked up on PATH; the child's LV2_PATH names only the build's
// bundle folder and the system's LV2 vocabulary.
ProcessResult RunProcess(const std::vector<std::string>& argv);

// A fresh folder, removed with its contents at the end.
class Scratch {
public:
    Scratch();
    ~Scratch();
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct FloatWav {
    int rate = 0;
    Channels channels;
};
void WriteFloatWav(const std::string& path, const FloatWav& wav);
FloatWav ReadFloatWav(const std::string& path);

} // namespace lv2_tests
