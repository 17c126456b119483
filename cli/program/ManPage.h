#pragma once

// The manual page zelquin(1) and the shell completions, written from the option table by
// the tool itself (hidden options --print-man and --print-completion SHELL, run at build
// time), so that they list exactly what the parser takes.

#include <string>
#include <string_view>

namespace zelquin::cli {

// The manual page in man(7) markup.
std::string manPage();

// The completion script for "bash", "zsh" or "fish"; empty for another shell.
std::string completionScript(std::string_view shell);

}  // namespace zelquin::cli
