// The command line: parses with CLI11, runs the chosen command and turns
// every failure into one line on standard error and an exit status.
#pragma once

namespace limiter_tool {

int RunCommandLine(int argc, char** argv);

} // namespace limiter_tool
