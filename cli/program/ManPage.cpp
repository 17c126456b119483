#include "program/ManPage.h"

#include <cctype>
#include <string>
#include <vector>

#include "output/EncoderList.h"
#include "program/OptionTable.h"

#ifndef ZELQUIN_VERSION
// Both macros must expand to string literals, since manPage() joins them to its .TH line by
// literal concatenation.
#define ZELQUIN_VERSION "unknown"
#endif
#ifndef ZELQUIN_RELEASE_DATE
#define ZELQUIN_RELEASE_DATE "2026-01-01"
#endif

namespace zelquin::cli {

namespace {

// Appends `word` to a list separated by `separator`.
void appendWord(std::string& list, std::string_view word, char separator = ' ') {
    if (!list.empty()) list += separator;
    list.append(word);
}

// ---- man(7) ------------------------------------------------------------------------------

// Text for roff: backslashes and hyphens escaped, and a line never starting with a control
// character.
std::string roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // \e prints a backslash, where a bare one would start an escape, and \- prints a minus
        // that can be pasted into a shell. "--gap" becomes "\-\-gap". Text must pass through once:
        // a second pass would escape the escapes.
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    return out;
}

// Input lines of at most 80 bytes, broken at spaces; none starts with a control character.
std::string wrapped(std::string_view text) {
    // 78 leaves room for the two bytes of \& that may go in front, which makes 80; the newline is
    // not counted.
    constexpr size_t kWidth = 78;
    std::string out;
    while (!text.empty()) {
        size_t cut = text.size();
        if (cut > kWidth) {
            // The last space at or before index 78 keeps the line within 78 bytes. A word too long
            // for that is not split: the line runs on to the next space or the end of the text.
            cut = text.rfind(' ', kWidth);
            if (cut == std::string_view::npos || cut == 0) cut = text.find(' ');
            if (cut == std::string_view::npos) cut = text.size();
        }
        const std::string_view line = text.substr(0, cut);
        if (line[0] == '.' || line[0] == '\'') out += "\\&";
        out.append(line);
        out += '\n';
        text = cut < text.size() ? text.substr(cut + 1) : std::string_view();
    }
    return out;
}

// A paragraph: one sentence a line, as man pages are written (roff then spaces sentence
// ends right), with no line starting with '.' or '\''.
std::string paragraph(std::string_view text) {
    std::string out;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        line += text[i];
        // A full stop ends a sentence if a space and a capital follow, so "etc. files" stays
        // together; ';' and ':' need the space and one more character of any case. "(7): larger"
        // is therefore broken after the colon.
        const bool sentenceEnd = (text[i] == '.' || text[i] == ';' || text[i] == ':') && i + 1 < text.size() &&
                                 text[i + 1] == ' ' && i + 2 < text.size() &&
                                 (std::isupper(static_cast<unsigned char>(text[i + 2])) || text[i] != '.');
        if (sentenceEnd || i + 1 == text.size()) {
            // Escaping comes before wrapping so that the width counts the bytes really written;
            // the escapes hold no spaces, so no break falls inside one.
            out += wrapped(roff(line));
            line.clear();
            // Left in, it would start the next line, and roff breaks the paragraph at a line with
            // a leading space.
            if (sentenceEnd) ++i;  // the space
        }
    }
    return out;
}

// "zelquin [options] INPUT --preview IMAGE" as a synopsis line: the name and the options
// bold, the operands and values italic.
std::string synopsisLine(std::string_view line) {
    std::string out;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        std::string_view word = line.substr(start, end - start);
        start = end + 1;
        std::string open, close;
        // Brackets are peeled off so that they stay roman and do not hide the capital that marks
        // an operand. "[--frame N]" arrives as two words, one with the opening and one with the
        // closing bracket.
        while (!word.empty() && word.front() == '[') {
            open += '[';
            word.remove_prefix(1);
        }
        while (!word.empty() && word.back() == ']') {
            close += ']';
            word.remove_suffix(1);
        }
        const bool operand = !word.empty() && std::isupper(static_cast<unsigned char>(word[0]));
        const bool bold = !operand && word != "options";
        if (!out.empty()) out += ' ';
        out += open + (bold ? "\\fB" : "\\fI") + roff(word) + "\\fR" + close;
    }
    return out + "\n";
}

// Gives the tag line that .TP expects, without its newline: for --input it reads -i, --input
// INPUT, the names bold and the value's name italic. A shortName of 0 means no short form.
std::string optionHeading(const OptionSpec& option) {
    std::string out;
    if (option.shortName) {
        out += "\\fB\\-";
        out += option.shortName;
        out += "\\fR, ";
    }
    out += "\\fB" + roff(option.name) + "\\fR";
    if (!option.metavar.empty()) out += " \\fI" + roff(option.metavar) + "\\fR";
    return out;
}

std::string choicesSentence(const OptionSpec& option) {
    std::string out = "One of: ";
    for (size_t c = 0; c < option.choices.size(); ++c) {
        if (c > 0) out += ", ";
        out += "\\fB" + roff(option.choices[c]) + "\\fR";
    }
    return out + ".\n";
}

}  // namespace

std::string manPage() {
    std::string out;
    out += ".TH ZELQUIN 1 " ZELQUIN_RELEASE_DATE " \"zelquin " ZELQUIN_VERSION "\" \"User Commands\"\n";
    out += ".SH NAME\n";
    out += "zelquin \\- remove birds and other one\\-frame artefacts from time\\-lapse footage\n";
    out += ".SH SYNOPSIS\n";
    bool first = true;
    for (const std::string_view line : synopsisLines()) {
        if (!first) out += ".br\n";
        out += synopsisLine(line);
        first = false;
    }
    out += ".SH DESCRIPTION\n";
    out += paragraph(toolDescription());
    out += ".PP\n";
    out += paragraph(
        "It runs the filter through the same module callbacks and frame requests that the VirtualDub host "
        "uses, so that with none of the options beyond the plug-in given, every output byte is what the "
        "plug-in gives in the host.");
    for (const OperandSpec& operand : operandTable()) {
        out += ".TP\n\\fI" + roff(operand.name) + "\\fR\n";
        std::string_view help = operand.help;
        bool firstParagraph = true;
        while (!help.empty()) {
            const size_t end = help.find('\n');
            if (!firstParagraph) out += ".IP\n";
            out += paragraph(help.substr(0, end));
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
            firstParagraph = false;
        }
    }
    out += ".SH OPTIONS\n";
    for (const OptionSection section : optionSections()) {
        out += ".SS " + roff(sectionTitle(section)) + "\n";
        for (const OptionSpec& option : optionTable()) {
            if (option.section != section) continue;
            out += ".TP\n" + optionHeading(option) + "\n";
            out += paragraph(option.help);
            if (option.kind == ValueKind::Choice && !option.choices.empty()) out += choicesSentence(option);
            if (option.name == "--codec") {
                std::string list;
                for (const std::string& name : workingVideoEncoders()) {
                    if (!list.empty()) list += ", ";
                    list += name;
                }
                if (!list.empty()) out += paragraph("Encoders of this build: " + list + ".");
            }
        }
    }
    out += ".SH EXIT STATUS\n";
    out += ".TP\n.B 0\nThe output was written.\n";
    out += ".TP\n.B 1\nThe run failed; nothing was written under the output name.\n";
    out += ".TP\n.B 2\nThe command line was wrong.\n";
    out += ".TP\n.B 128 + N\n" + paragraph("Signal N (Ctrl-C, SIGTERM, SIGHUP) stopped the run; its temporary output was removed.");
    out += ".SH ENVIRONMENT\n";
    out += ".TP\n.B ZELQUIN_ENGINE\n" +
           paragraph("reference or scalar runs the engine at a lower level than the CPU allows, for bug reports "
                     "and comparisons.");
    out += ".TP\n.B ZELQUIN_PROGRESS_INTERVAL\n" +
           paragraph("seconds between progress lines when standard error is not a terminal (10).");
    out += ".TP\n.B OMP_WAIT_POLICY\n" +
           paragraph("the threads of the tool's own frame copies and conversions sleep while they wait (passive) unless this or GOMP_SPINCOUNT is set; the filter's threads always do.");
    out += ".SH EXAMPLES\n";
    struct Example {
        const char* what;
        const char* command;
    };
    const Example examples[] = {
        {"Clean a video into H.264:", "zelquin flight.mp4 flight\\-clean.mp4"},
        {"A folder of photos, in name order, with a lower threshold:",
         "zelquin \\-\\-threshold 5 \\-\\-search\\-radius 9 DCIM/ clean.mov"},
        {"Numbered photos in and out:", "zelquin \\(aqIMG_%04d.JPG\\(aq clean/IMG_%04d.png"},
        {"Look at one frame in the four views before a long render:",
         "zelquin flight.mp4 \\-\\-preview look.png \\-\\-frame 120 \\-\\-view all"},
        {"Keep the repair off the water (white in the mask):", "zelquin \\-\\-protect water.png harbour.mp4 clean.mp4"},
        {"Also catch what stays two frames:", "zelquin \\-\\-gap 2 street.mp4 clean.mp4"},
    };
    bool firstExample = true;
    for (const Example& example : examples) {
        if (!firstExample) out += ".PP\n";
        out += std::string(example.what) + "\n.PP\n.RS 4\n.EX\n" + example.command + "\n.EE\n.RE\n";
        firstExample = false;
    }
    out += ".SH FILES\n";
    out += ".TP\n.I .NAME.zelquin\\-XXXXXX\n" +
           paragraph("the output being written, beside the output NAME (a hidden folder for image sequences); "
                     "renamed to NAME when complete, removed when the run fails.");
    out += ".TP\n.I .NAME.zelquin\\-lock\n" +
           paragraph("holds the lock while a run writes NAME, so that a second run writing it is refused.");
    out += ".TP\n.I /usr/share/doc/zelquin/README.md\n" +
           paragraph("the full description: quality and colour, safety, speed and memory.");
    out += ".SH SEE ALSO\n";
    out += ".BR ffmpeg (1),\n.BR ffprobe (1)\n";
    return out;
}

// ---- shell completions -------------------------------------------------------------------

namespace {

// Joined with spaces, which the shells split on, so a choice must not contain one.
std::string wordList(std::span<const std::string_view> words) {
    std::string out;
    for (const std::string_view word : words) appendWord(out, word);
    return out;
}

std::string encoderWords() {
    std::string out;
    for (const std::string& name : workingVideoEncoders()) appendWord(out, name);
    return out;
}

bool takesFile(ValueKind kind) { return kind == ValueKind::InputFile || kind == ValueKind::OutputFile; }

// The first clause of an option's help, for the one-line descriptions of zsh and fish.
std::string summary(std::string_view help) {
    size_t end = help.size();
    // The earliest mark wins, whatever its place in this list. One first found at index 8 or less
    // is passed over, to keep the summary from shrinking to a word. For --depth, "8, 16 or auto:
    // auto keeps" is cut at index 13.
    for (const char stop : {';', ':', '(', '.'}) {
        const size_t at = help.find(stop);
        if (at != std::string_view::npos && at > 8 && at < end) end = at;
    }
    std::string text(help.substr(0, end));
    while (!text.empty() && (text.back() == ' ' || text.back() == ',')) text.pop_back();
    if (text.size() > 70) {
        // The --gap clause has 72 bytes; the last space up to index 67 is at 64, so it ends in
        // "from their ...". The result is at most 71 bytes.
        const size_t cut = text.rfind(' ', 67);
        text = text.substr(0, cut == std::string::npos ? 67 : cut) + " ...";
    }
    return text;
}

// Inside single quotes of a shell word.
std::string singleQuoted(std::string_view text) {
    // A single-quoted string cannot hold its own quote, so each one closes the string, adds \' and
    // opens it again.
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// The script goes by the word before the cursor. Each arm of its case returns, so what follows the
// case is reached when no arm matched: option names for a word starting with '-', files for the
// rest.
std::string bashScript() {
    std::string names;
    std::string fileOptions, wordOptions;
    for (const OptionSpec& option : optionTable()) {
        appendWord(names, option.name);
        if (option.shortName) {
            names += " -";
            names += option.shortName;
        }
        if (option.kind == ValueKind::None) continue;
        if (takesFile(option.kind)) appendWord(fileOptions, option.name, '|');
    }
    std::string out;
    out += "# bash completion for zelquin, written from its option table by zelquin --print-completion bash\n";
    out += "_zelquin() {\n";
    // For --view=de bash passes the words --view, = and de: prev is '=', so the option is taken
    // from two words back. For --view= the current word is '=' itself and is emptied, so that
    // every value matches.
    out += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    out += "    # --name=value: bash splits the word at '='\n";
    out += "    if [[ $cur == = ]]; then\n";
    out += "        cur=\n";
    out += "    elif [[ $prev == = ]]; then\n";
    out += "        prev=${COMP_WORDS[COMP_CWORD-2]}\n";
    out += "    fi\n";
    out += "    COMPREPLY=()\n";
    out += "    case $prev in\n";
    for (const OptionSpec& option : optionTable()) {
        if (option.kind == ValueKind::None) continue;
        std::string labels = std::string(option.name);
        if (option.shortName) labels += std::string("|-") + option.shortName;
        if (option.kind == ValueKind::Choice) {
            out += "        " + labels + ") COMPREPLY=($(compgen -W " + singleQuoted(wordList(option.choices)) +
                   " -- \"$cur\")); return ;;\n";
        } else if (option.name == "--codec") {
            out += "        " + labels + ") COMPREPLY=($(compgen -W " + singleQuoted(encoderWords()) +
                   " -- \"$cur\")); return ;;\n";
        } else if (!takesFile(option.kind)) {
            out += "        " + labels + ") return ;;  # a value to type\n";
        }
    }
    // Without a file option the pattern would be empty and the arm a syntax error.
    if (!fileOptions.empty())
        out += "        " + fileOptions +
               ") compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    out += "    esac\n";
    out += "    if [[ $cur == -* ]]; then\n";
    out += "        COMPREPLY=($(compgen -W " + singleQuoted(names) + " -- \"$cur\"))\n";
    out += "        return\n";
    out += "    fi\n";
    out += "    # INPUT and OUTPUT: files and folders\n";
    out += "    compopt -o filenames 2>/dev/null\n";
    out += "    COMPREPLY=($(compgen -f -- \"$cur\"))\n";
    out += "}\n";
    out += "complete -F _zelquin zelquin\n";
    return out;
}

// Inside [...] of a zsh _arguments option description.
std::string zshDescription(std::string_view text) {
    // summary() runs before the escaping, so its cut cannot split an escape. Brackets and colons
    // delimit the parts of a spec, hence the backslashes.
    std::string out;
    for (const char c : summary(text)) {
        if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out;
}

std::string zshScript() {
    std::string out = "#compdef zelquin\n";
    out += "# zsh completion for zelquin, written from its option table by zelquin --print-completion zsh\n";
    out += "_arguments -s -S \\\n";
    for (const OptionSpec& option : optionTable()) {
        std::string action;
        // An action reads :name:what. Parentheses list the words, _files completes paths, and a
        // lone space asks for a value without suggesting one. metavar goes in unescaped, so it
        // must hold no colon or quote.
        if (option.kind == ValueKind::Choice) action = ":" + std::string(option.metavar) + ":(" + wordList(option.choices) + ")";
        else if (option.name == "--codec") action = ":" + std::string(option.metavar) + ":(" + encoderWords() + ")";
        else if (takesFile(option.kind)) action = ":" + std::string(option.metavar) + ":_files";
        else if (option.kind != ValueKind::None) action = ":" + std::string(option.metavar) + ": ";
        std::string description = "[";
        description += zshDescription(option.help);
        description += ']';
        const std::string equals = option.kind == ValueKind::None ? "" : "=";
        if (option.shortName) {
            const std::string shortForm = std::string("-") + option.shortName;
            // The parentheses rule out one form once the other is given; the braces stay outside
            // the quotes so that the shell expands them to one spec for each form.
            out += "  '(" + shortForm + " " + std::string(option.name) + ")'{" + shortForm + "," +
                   std::string(option.name) + "}'" + description + action + "' \\\n";
        } else {
            out += "  '" + std::string(option.name) + equals + description + action + "' \\\n";
        }
    }
    out += "  '1:input (video, photo pattern or folder):_files' \\\n";
    out += "  '2:output (video, image pattern or folder):_files'\n";
    return out;
}

std::string fishScript() {
    std::string out = "# fish completion for zelquin, written from its option table by zelquin --print-completion fish\n";
    for (const OptionSpec& option : optionTable()) {
        out += "complete -c zelquin";
        if (option.shortName) out += std::string(" -s ") + option.shortName;
        // fish takes the long name without its dashes. Below, -x requires a value and offers no
        // files, while -r -F requires one and offers them.
        out += " -l " + std::string(option.name.substr(2));
        if (option.kind == ValueKind::Choice) out += " -x -a " + singleQuoted(wordList(option.choices));
        else if (option.name == "--codec") out += " -x -a " + singleQuoted(encoderWords());
        else if (takesFile(option.kind)) out += " -r -F";
        else if (option.kind != ValueKind::None) out += " -x";
        out += " -d " + singleQuoted(summary(option.help)) + "\n";
    }
    return out;
}

}  // namespace

std::string completionScript(std::string_view shell) {
    if (shell == "bash") return bashScript();
    if (shell == "zsh") return zshScript();
    if (shell == "fish") return fishScript();
    return {};
}

}  // namespace zelquin::cli
