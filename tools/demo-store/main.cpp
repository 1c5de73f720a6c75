// veltrano-demo-store: serves the demo store on 127.0.0.1 until SIGINT/SIGTERM.
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "config/constants.h"
#include "demo-store/demo_store.h"

namespace {

// Writes to stderr for errors and to stdout for --help.
void usage(std::ostream& out = std::cerr) {
    out << "usage: veltrano-demo-store [--port N] [--username U] [--password P] [--token-lifetime S]\n"
                 "                           [--tracks N] [--seed N] [--media-dir DIR] [--latency-ms N]\n"
                 "                           [--error-rate F] [--invalid-json-rate F] [--window-limit N]\n"
                 "                           [--threads N] [--clips N] [--clip-seconds MIN:MAX]\n"
                 "                           [--media-fault close|partial|reset|503|stall]\n";
}

}  // namespace

int main(int argc, char** argv) {
    veltrano::demo::DemoStoreOptions options;
    try {
        // Every option except --help and --version takes exactly one following value. A missing
        // value, an unknown option, or a value the std::sto* conversions throw on ends with the
        // usage text and exit status 2.
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                usage(std::cout);
                return 0;
            }
            if (arg == "--version") {
                std::cout << "veltrano-demo-store " << veltrano::APP_VERSION << "\n";
                return 0;
            }
            if (i + 1 >= argc) {
                usage();
                return 2;
            }
            const std::string value = argv[++i];
            if (arg == "--port") options.port = std::stoi(value);
            else if (arg == "--username") options.username = value;
            else if (arg == "--password") options.password = value;
            else if (arg == "--token-lifetime") options.token_lifetime = std::stoi(value);
            else if (arg == "--tracks") options.tracks = std::stoi(value);
            else if (arg == "--seed") options.seed = std::stoull(value);
            else if (arg == "--media-dir") options.media_dir = value;
            else if (arg == "--latency-ms") options.latency_ms = std::stoi(value);
            else if (arg == "--error-rate") options.error_rate = std::stod(value);
            else if (arg == "--invalid-json-rate") options.invalid_json_rate = std::stod(value);
            else if (arg == "--window-limit") options.window_limit = std::stoi(value);
            else if (arg == "--threads") options.threads = std::stoi(value);
            else if (arg == "--media-fault") {
                using veltrano::demo::MediaFault;
                // An unknown fault name fails with its own message but without the usage text.
                const std::map<std::string, MediaFault> faults = {{"close", MediaFault::Close},
                                                                  {"partial", MediaFault::Partial},
                                                                  {"reset", MediaFault::Reset},
                                                                  {"503", MediaFault::ServiceUnavailable},
                                                                  {"stall", MediaFault::Stall}};
                const auto found = faults.find(value);
                if (found == faults.end()) {
                    std::cerr << "unknown media fault: " << value << "\n";
                    return 2;
                }
                options.media_fault = found->second;
            }
            else if (arg == "--clips") options.clips = std::stoi(value);
            else if (arg == "--clip-seconds") {
                // MIN:MAX sets both bounds and a lone number sets both to it: "4:12" gives 4..12
                // and "5" gives 5..5.
                const auto colon = value.find(':');
                options.clip_min_seconds = std::stod(value.substr(0, colon));
                options.clip_max_seconds = colon == std::string::npos ? options.clip_min_seconds
                                                                      : std::stod(value.substr(colon + 1));
            } else {
                std::cerr << "unknown option: " << arg << "\n";
                usage();
                return 2;
            }
        }
    } catch (const std::exception&) {
        std::cerr << "invalid option value\n";
        usage();
        return 2;
    }

    // Block the stop signals before any thread starts, then wait for one here.
    sigset_t signals;
    // Threads inherit the signal mask of the thread that creates them, so masking here, before
    // DemoStore starts any thread, routes SIGINT and SIGTERM to sigwait below. Without it the
    // default action would end the process without store.stop().
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    veltrano::demo::DemoStore store(options);
    try {
        // A failing start exits with status 1, which is distinct from status 2 for bad options.
        store.start();
    } catch (const std::exception& e) {
        std::cerr << "veltrano-demo-store: " << e.what() << "\n";
        return 1;
    }
    // std::endl flushes, so a process reading stdout through a pipe gets the address as soon as
    // start has returned.
    std::cout << store.base_url() << std::endl;

    int received = 0;
    // Blocks until SIGINT or SIGTERM is pending. Which signal arrived is ignored: both stop the
    // store and exit 0.
    sigwait(&signals, &received);
    store.stop();
    return 0;
}
