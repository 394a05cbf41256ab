// The moving-material half of the comparison: swells, decaying low notes,
// the SMPTE twin tone, isolated fast hits at every alignment to the block,
// a bass under louder high material and a mix at several drives. Each
// limiter's files are aligned to the inputs by cross-correlation, and each
// test gets a table of every limiter.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace transparency {

// The left channel of the tool's own demo (drums, bass and a pad, its hits
// over full scale as they are): program material of another kind than the
// bench's, where the laws' loudness is compared too.
std::vector<double> DemoLeft();

// The input files (name without extension, samples).
std::vector<std::pair<std::string, std::vector<double>>> MovingFixtures(int sampleRate);

// Prints the tables for DIR/NAME/*.wav against DIR/input as Markdown.
void PrintMovingTables(const std::filesystem::path& dir, const std::vector<std::string>& names, int sampleRate);

} // namespace transparency
