// Help text that fits an 80-column terminal: CLI11 prints each option's
// description on one line however long; this formatter wraps it under
// its column.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>

namespace limiter_tool {

std::shared_ptr<CLI::Formatter> EightyColumnFormatter();

} // namespace limiter_tool
