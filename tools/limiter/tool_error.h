// Failures the tool reports: one line on standard error and an exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace limiter_tool {

enum ExitStatus : int {
    ExitOk = 0,
    ExitFailure = 1,      // bad input, unusable module, I/O trouble
    ExitUsage = 2,        // the command line itself is wrong
    ExitInterrupted = 130 // 128 + SIGINT, as shells report it
};

// The message already names the problem and the file it concerns.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message, int status = ExitFailure)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

inline ToolError UsageError(const std::string& message) { return ToolError(message, ExitUsage); }

} // namespace limiter_tool
