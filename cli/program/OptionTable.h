#pragma once

// The tool's options, one entry each. The parser, --help, the man page, the shell
// completions and the options fuzzer all read this one list, so they cannot drift apart.

#include <span>
#include <string>
#include <string_view>

namespace zelquin::cli {

struct Options;

// Where an option is listed in --help and the man page, in this order.
enum class OptionSection { Filter, BeyondPlugin, Tuning, Split, Output, General };

// What an option's value is: how it is read, and what a shell completes for it.
enum class ValueKind {
    None,        // a flag: no value
    Number,      // a decimal number
    WholeNumber,
    Frame,       // a frame number, or a time: 00:01:12.5, 72.5s
    FrameRange,  // A-B, A- or -B of frames
    Rate,        // a frame rate: 25, 29.97 or 30000/1001
    Size,        // an amount of memory: 2G, 512M
    Choice,      // one of `choices`, checked before `apply` runs
    Name,        // free text, such as an encoder's name
    InputFile,   // a file that is read (a mask)
    OutputFile,  // a file that is written
};

// Whether an option can change a byte of what a run writes. The options that can go into a
// split run's parts (the settings --join compares) and into the report's settings; an entry
// that does not say is taken to shape the output, so that a new option is compared unless
// it is declared neutral.
enum class OutputEffect { Shapes, Neutral };

struct OptionSpec {
    std::string_view name;      // the long form, "--threshold"
    char shortName;             // the short form's letter ('y' for -y), or 0
    std::string_view metavar;   // the value's name in help ("PERCENT"); empty for flags
    ValueKind kind;
    std::span<const std::string_view> choices;  // the closed list of a Choice, in help order
    OptionSection section;
    std::string_view help;      // one paragraph, wrapped where it is shown
    // Stores the value (empty for a flag); UsageError names `name`.
    void (*apply)(Options& options, std::string_view name, const std::string& value);
    OutputEffect effect = OutputEffect::Shapes;
};

// Every option, in help order within each section.
std::span<const OptionSpec> optionTable();

// The option named `name` ("--threshold" or "-y"), or nullptr.
const OptionSpec* findOption(std::string_view name);

// The sections in the order they are listed, and the heading of each.
std::span<const OptionSection> optionSections();
std::string_view sectionTitle(OptionSection section);

// The operands and the tool's description, for --help and the man page.
struct OperandSpec {
    std::string_view name;  // "INPUT"
    std::string_view help;  // paragraphs separated by "\n"
};
std::span<const OperandSpec> operandTable();
std::span<const std::string_view> synopsisLines();  // "zelquin [options] INPUT OUTPUT", ...
std::string_view toolDescription();

// The closest long option to a name the tool does not know, for "did you mean", or empty.
std::string_view closestOption(std::string_view unknown);

}  // namespace zelquin::cli
