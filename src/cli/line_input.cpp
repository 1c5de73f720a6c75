#include "cli/line_input.h"

#include <atomic>
#include <istream>
#include <ostream>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace veltrano::cli {

namespace {
#ifndef _WIN32
termios g_saved_terminal{};
std::atomic<bool> g_echo_off{false};
#endif

std::optional<std::string> next_line(std::istream& in) {
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}
}  // namespace

LineInput::LineInput(std::istream& in, std::ostream& out, bool terminal)
    : in_(in), out_(out), terminal_(terminal) {}

std::optional<std::string> LineInput::read_line(const std::string& prompt) {
    out_ << prompt << std::flush;
    return next_line(in_);
}

std::optional<std::string> LineInput::read_hidden(const std::string& prompt) {
    out_ << prompt << std::flush;
#ifndef _WIN32
    if (terminal_ && tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0) {
        termios hidden = g_saved_terminal;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ECHONL;  // the Enter still moves to the next line
        g_echo_off = true;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
        auto line = next_line(in_);
        restore_terminal();
        return line;
    }
#else
    HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (terminal_ && GetConsoleMode(console, &mode)) {
        SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        auto line = next_line(in_);
        SetConsoleMode(console, mode);
        out_ << '\n' << std::flush;
        return line;
    }
#endif
    return next_line(in_);
}

void restore_terminal() {
#ifndef _WIN32
    if (g_echo_off.exchange(false)) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
#endif
}

}  // namespace veltrano::cli
