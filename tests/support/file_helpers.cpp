/*
 * Reads and writes whole files in binary mode. Also gives the id of a process known to have ended,
 * by starting a shell that exits at once and waiting for it.
 */
#include "support/file_helpers.h"

#include "platform/child_process.h"

#include <fstream>
#include <sstream>

namespace veltrano::testing {

// A file that cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_all(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

long ended_process_id() {
#ifdef _WIN32
    ChildProcess child({"cmd.exe", "/c", "exit 0"});
#else
    ChildProcess child({"/bin/sh", "-c", "exit 0"});
#endif
    const long pid = child.pid();
    child.wait();
    return pid;
}

}  // namespace veltrano::testing
