#include "cli/line_input.h"

#include <atomic>
#include <filesystem>
#include <istream>
#include <ostream>

#ifdef _WIN32
#include <windows.h>

#include "platform/paths.h"
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace veltrano::cli {

namespace {
#ifndef _WIN32
termios g_saved_terminal{};
std::atomic<bool> g_echo_off{false};
#else
DWORD g_saved_mode = 0;
std::atomic<bool> g_echo_off{false};

// A console hands out typed text as UTF-16 only: a narrow read goes through
// the input code page and loses every letter outside it.
std::optional<std::string> read_console_line() {
    HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line;
    for (;;) {
        wchar_t chunk[256];
        DWORD n = 0;
        if (!ReadConsoleW(console, chunk, 256, &n, nullptr) || n == 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        line.append(chunk, n);
        if (line.back() == L'\n') break;
    }
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    if (!line.empty() && line.front() == L'\x1a') return std::nullopt;  // Ctrl+Z: end of input
    return path_to_utf8(std::filesystem::path(line));
}

bool stdin_is_console() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}
#endif

std::optional<std::string> next_line(std::istream& in, [[maybe_unused]] bool terminal) {
#ifdef _WIN32
    if (terminal && stdin_is_console()) return read_console_line();
#endif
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
    return next_line(in_, terminal_);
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
        auto line = next_line(in_, terminal_);
        restore_terminal();
        return line;
    }
#else
    HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (terminal_ && GetConsoleMode(console, &mode)) {
        // Remembered for restore_terminal: the console keeps its mode after
        // we exit, so Ctrl+C at this prompt would leave the shell without echo.
        g_saved_mode = mode;
        g_echo_off = true;
        SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        auto line = next_line(in_, terminal_);
        restore_terminal();
        out_ << '\n' << std::flush;
        return line;
    }
#endif
    return next_line(in_, terminal_);
}

void restore_terminal() {
#ifndef _WIN32
    if (g_echo_off.exchange(false)) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
#else
    if (g_echo_off.exchange(false)) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_saved_mode);
#endif
}

}  // namespace veltrano::cli
