// --help, laid out from the option table: each option's names on the left, its help wrapped
// in a column beside them, every line within 80 columns.

#include <string>
#include <string_view>

#include "run/OptionTable.h"
#include "program/ParseOptions.h"

namespace zelquin::cli {

namespace {

constexpr size_t kWidth = 80;
constexpr size_t kHelpColumn = 28;  // where option help starts
constexpr size_t kOperandColumn = 8;

// Appends `text` wrapped at word boundaries into lines from `column` to kWidth; the first
// line continues `out`'s last line, which is padded to `column` (or broken if it is past it).
void appendWrapped(std::string& out, std::string_view text, size_t column) {
    const size_t lineStart = out.rfind('\n') + 1;  // npos + 1 == 0
    size_t length = out.size() - lineStart;
    if (length > 0 && length + 1 > column) {
        out += '\n';
        length = 0;
    }
    out.append(column - length, ' ');
    length = column;
    bool lineEmpty = true;
    while (!text.empty()) {
        const size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        if (word.empty()) continue;
        if (!lineEmpty && length + 1 + word.size() > kWidth) {
            out += '\n';
            out.append(column, ' ');
            length = column;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++length;
        }
        out += word;
        length += word.size();
        lineEmpty = false;
    }
    out += '\n';
}

// "  -y, --overwrite" or "      --threshold PERCENT"
std::string optionLabel(const OptionSpec& option) {
    std::string label = "  ";
    if (option.shortName) {
        label += '-';
        label += option.shortName;
        label += ", ";
    } else {
        label += "    ";
    }
    label += option.name;
    if (!option.metavar.empty()) {
        label += ' ';
        label += option.metavar;
    }
    return label;
}

}  // namespace

std::string usageText() {
    std::string out;
    bool first = true;
    for (const std::string_view line : synopsisLines()) {
        out += first ? "Usage: " : "       ";
        out += line;
        out += '\n';
        first = false;
    }
    out += '\n';
    appendWrapped(out, toolDescription(), 0);
    out += '\n';
    for (const OperandSpec& operand : operandTable()) {
        out += operand.name;
        std::string_view help = operand.help;
        while (!help.empty()) {
            const size_t end = help.find('\n');
            appendWrapped(out, help.substr(0, end), kOperandColumn);
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
        }
    }
    for (const OptionSection section : optionSections()) {
        out += '\n';
        out += sectionTitle(section);
        out += ":\n";
        for (const OptionSpec& option : optionTable()) {
            if (option.section != section) continue;
            out += optionLabel(option);
            appendWrapped(out, option.help, kHelpColumn);
        }
    }
    return out;
}

}  // namespace zelquin::cli
