#include "tools/limiter/help_format.h"

#include <sstream>
#include <string>

namespace limiter_tool {
namespace {

constexpr size_t TerminalColumns = 80;
// Where descriptions start: room for the longest usual option and value.
constexpr size_t NameColumns = 26;
// --help-all indents each command's help by this much more.
constexpr size_t NestedIndent = 2;
constexpr size_t DescriptionColumns = TerminalColumns - NameColumns - NestedIndent;

// Breaks `text` at spaces into lines of at most `width` characters (a word
// longer than that keeps a line of its own).
std::string Wrapped(const std::string& text, size_t width) {
    std::istringstream words(text);
    std::string result, line, word;
    while (words >> word) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            result += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return result + line;
}

class WrappingFormatter : public CLI::Formatter {
public:
    WrappingFormatter() { column_width(NameColumns); }

    std::string make_option_desc(const CLI::Option* option) const override {
        return Wrapped(CLI::Formatter::make_option_desc(option), DescriptionColumns);
    }

    std::string make_subcommand(const CLI::App* sub) const override {
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(true), Wrapped(sub->get_description(),
                                 DescriptionColumns), NameColumns);
        return out.str();
    }

    std::string make_description(const CLI::App* app) const override {
        return Wrapped(CLI::Formatter::make_description(app), TerminalColumns - NestedIndent) + "\n";
    }
};

} // namespace

std::shared_ptr<CLI::Formatter> EightyColumnFormatter() { return std::make_shared<WrappingFormatter>(); }

} // namespace limiter_tool
