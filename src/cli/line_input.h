#pragma once
// LineInput: the console's line reading. On a terminal the hidden read turns
// the terminal's echo off for the one line; on any other input (a pipe, a
// file, a test's stream) the line is read as it is.
#include <iosfwd>
#include <optional>
#include <string>

namespace veltrano::cli {

class LineInput {
public:
    // `terminal`: `in` is the process's standard input and that is a terminal.
    LineInput(std::istream& in, std::ostream& out, bool terminal);

    // Prints the prompt and reads one line (without its line end); nothing at end of input.
    std::optional<std::string> read_line(const std::string& prompt);
    // Like read_line, with the typed text not echoed.
    std::optional<std::string> read_hidden(const std::string& prompt);

private:
    std::istream& in_;
    std::ostream& out_;
    bool terminal_;
};

// Puts back the terminal settings a hidden read changed, if one is under way.
// Used by the interrupt path, which ends the process without unwinding.
void restore_terminal();

}  // namespace veltrano::cli
