// veltrano-cli: the interactive console.
//   veltrano-cli [--color=auto|always|never] | --help | --version
// Colours are used on a terminal unless NO_COLOR is set; --color forces them.
// VELTRANO_USERNAME and VELTRANO_PASSWORD sign in without prompting when the
// stored token is not accepted. VELTRANO_DISABLE_VLC=1 runs without libVLC.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "cli/line_input.h"
#include "cli/simple_veltrano_cli.h"
#include "config/constants.h"
#include "platform/paths.h"

namespace {

using veltrano::cli::CliOptions;
using veltrano::cli::SimpleVeltranoCLI;

// Read through the core's env_text: on Windows the narrow environment holds
// the ANSI code page's rendering, and a password "geslo-čšž" would arrive as "geslo-???".
std::optional<std::string> env_value(const char* name) {
    std::string value = veltrano::env_text(name);
    if (value.empty()) return std::nullopt;
    return value;
}

#ifndef _WIN32
// Ctrl+C: SIGINT is blocked in every thread (the mask is set in main before
// any thread exists, and threads inherit it) and taken by one watcher thread
// with sigwait. No code runs in signal context, and a thread sitting in a
// restarted read can never swallow the interrupt.
sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

void block_interrupts() {
    const sigset_t set = interrupt_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

class InterruptWatcher {
public:
    explicit InterruptWatcher(SimpleVeltranoCLI& cli) {
        thread_ = std::thread([this, &cli] {
            const sigset_t set = interrupt_set();
            int signal_number = 0;
            while (sigwait(&set, &signal_number) != 0) {
            }
            if (leaving_) return;
            cli.silence();
            veltrano::cli::restore_terminal();
            const char text[] = "\nIzhod...\n";
            [[maybe_unused]] const auto written = write(STDOUT_FILENO, text, sizeof text - 1);
            // Running transfers are abandoned; their ffmpeg children end with them.
            cli.abandon_downloads(std::chrono::milliseconds(1000));
            std::_Exit(0);
        });
    }
    ~InterruptWatcher() {
        leaving_ = true;
        pthread_kill(thread_.native_handle(), SIGINT);
        thread_.join();
    }
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

private:
    std::atomic<bool> leaving_{false};
    std::thread thread_;
};
#else
// The console control handler runs on a thread of its own.
SimpleVeltranoCLI* g_cli = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT || g_cli == nullptr) return FALSE;
    g_cli->silence();
    veltrano::cli::restore_terminal();
    std::fputs("\nIzhod...\n", stdout);
    std::fflush(stdout);
    g_cli->abandon_downloads(std::chrono::milliseconds(1000));
    std::_Exit(0);
}
#endif

bool is_terminal(int fd) {
#ifndef _WIN32
    return isatty(fd) == 1;
#else
    // _isatty is true for any character device, the NUL device too; only a
    // console has a console mode.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(fd == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE), &mode) != 0;
#endif
}

#ifdef _WIN32
// The console shows our UTF-8 text as such, and colours need its virtual
// terminal mode (false when the console has none: no colours then).
bool prepare_windows_console() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(out, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    block_interrupts();
#endif
    std::string color_mode = "auto";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << "Uporaba: veltrano-cli [--color=auto|always|never]\n"
                         "Interaktivna konzola Veltrano Downloader PRO: iskanje, predogled in prenos pesmi.\n"
                         "Po prijavi vpišite 'help' za seznam ukazov; več v man veltrano-cli.\n";
            return 0;
        }
        if (arg == "--version") {
            std::cout << "veltrano-cli " << veltrano::APP_VERSION << "\n";
            return 0;
        }
        if (arg.rfind("--color=", 0) == 0) {
            color_mode = arg.substr(8);
        } else if (arg == "--color") {
            color_mode = "always";
        } else {
            color_mode.clear();
        }
        if (color_mode != "auto" && color_mode != "always" && color_mode != "never") {
            std::cerr << "Uporaba: veltrano-cli [--color=auto|always|never]\n";
            return 2;
        }
    }

    CliOptions options;
    options.input_is_terminal = is_terminal(0);
#ifdef _WIN32
    const bool console_has_colours = prepare_windows_console();
#else
    const bool console_has_colours = true;
#endif
    options.color = color_mode == "always" ||
                    (color_mode == "auto" && is_terminal(1) && console_has_colours && !env_value("NO_COLOR"));
    options.username = env_value("VELTRANO_USERNAME");
    options.password = env_value("VELTRANO_PASSWORD");
    if (env_value("VELTRANO_DISABLE_VLC") == std::optional<std::string>("1")) {
        options.vlc_loader = [] { return std::shared_ptr<const veltrano::cli::VlcApi>(); };
    }

    const bool color = options.color;
    const std::string options_config_path =
        options.config_path.empty() ? veltrano::DEFAULT_CONFIG_PATH() : options.config_path;
    std::unique_ptr<SimpleVeltranoCLI> cli;
    try {
        cli = std::make_unique<SimpleVeltranoCLI>(std::cin, std::cout, std::move(options));
    } catch (const veltrano::DownloadFolderError& error) {
        // An unplugged drive, a folder without rights: the user must know which setting to mend.
        const veltrano::cli::Palette palette(color);
        std::cout << palette.paint(veltrano::cli::RED,
                                   "Napaka: mape za prenose " + veltrano::cli::printable(error.folder()) +
                                       " ni mogoče ustvariti (" + veltrano::cli::printable(error.reason()) +
                                       "). Popravi download_folder v " +
                                       veltrano::cli::printable(options_config_path) + ".")
                  << std::endl;
        return 1;
    } catch (const std::exception& error) {
        const veltrano::cli::Palette palette(color);
        std::cout << palette.paint(veltrano::cli::RED, std::string("Napaka: ") + error.what()) << std::endl;
        return 1;
    }
#ifndef _WIN32
    InterruptWatcher watcher(*cli);
#else
    g_cli = cli.get();
    SetConsoleCtrlHandler(on_console_event, TRUE);
#endif
    return cli->run();
}
