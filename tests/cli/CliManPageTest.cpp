// The manual page and the shell completions come from the option table: every option, in
// each of them, with its short form and its closed value lists.

#include <gtest/gtest.h>

#include <string>

#include "program/ManPage.h"
#include "run/OptionTable.h"

namespace zelquin::clitest {
namespace {

using cli::optionTable;
using cli::ValueKind;

// An option name as roff writes it: every hyphen escaped.
std::string inRoff(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '-') out += '\\';
        out += c;
    }
    return out;
}

// `word` in `text` between separators (spaces, quotes, '|', ')'), not inside a longer word.
bool hasWord(const std::string& text, const std::string& word) {
    auto separator = [](char c) { return c == ' ' || c == '\'' || c == '|' || c == ')' || c == '\n'; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || separator(text[at - 1])) && (end == text.size() || separator(text[end]))) return true;
    }
    return false;
}

TEST(CliManPage, EveryOptionOfTheTableIsInTheManualPageAndEveryCompletion) {
    const std::string man = cli::manPage();
    const std::string bash = cli::completionScript("bash");
    const std::string zsh = cli::completionScript("zsh");
    const std::string fish = cli::completionScript("fish");
    ASSERT_FALSE(bash.empty());
    for (const cli::OptionSpec& option : optionTable()) {
        SCOPED_TRACE(std::string(option.name));
        const std::string name(option.name);
        EXPECT_NE(man.find("\\fB" + inRoff(name) + "\\fR"), std::string::npos);
        EXPECT_TRUE(hasWord(bash, name));
        EXPECT_NE(zsh.find(name), std::string::npos);
        EXPECT_NE(fish.find(" -l " + name.substr(2) + " "), std::string::npos);
        if (option.shortName) {
            const std::string shortForm = std::string("-") + option.shortName;
            EXPECT_NE(man.find("\\fB\\" + shortForm + "\\fR"), std::string::npos);
            EXPECT_TRUE(hasWord(bash, shortForm));
            EXPECT_NE(fish.find(" -s " + std::string(1, option.shortName) + " "), std::string::npos);
        }
        if (option.kind == ValueKind::Choice) {
            std::string words;
            for (const std::string_view choice : option.choices) {
                if (!words.empty()) words += ' ';
                words.append(choice);
            }
            EXPECT_NE(bash.find(name + ") COMPREPLY=($(compgen -W '" + words + "'"), std::string::npos) << bash;
            EXPECT_NE(zsh.find("(" + words + ")"), std::string::npos);
            EXPECT_NE(fish.find("-x -a '" + words + "'"), std::string::npos);
        }
    }
    // The sections a manual page has, in order.
    size_t at = 0;
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH EXIT STATUS",
                                ".SH EXAMPLES", ".SH FILES", ".SH SEE ALSO"}) {
        const size_t found = man.find(section, at);
        EXPECT_NE(found, std::string::npos) << section;
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(cli::completionScript("tcsh"), "");
}

}  // namespace
}  // namespace zelquin::clitest
