// What a partner channel does to a channel's output: our two laws only
// (the peers run mono), on material with hits, each channel rendered alone
// and beside a partner that is silent, identical or a constant.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace transparency {

// Prints the table for each (name, samples) material as Markdown.
void PrintPartnerTable(const std::vector<std::pair<std::string, std::vector<double>>>& materials, int sampleRate);

} // namespace transparency
