/*
 * Builds the names of the engine's temporary files and reads the owning process id back out of
 * them, so a later sweep can delete what dead processes left behind. Both name builders embed the
 * current process id. _temporary_owner parses a name with the two take helpers, each of which
 * consumes from the front of a string_view only when it matches. _remove_stale_temporaries lists
 * one folder, asks _temporary_owner about each regular file, and removes a file only when its
 * owner is neither this process nor still running.
 */
#include "downloader/temporaries.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <string_view>

#include "platform/child_process.h"
#include "platform/paths.h"

namespace veltrano {

namespace fs = std::filesystem;

namespace {

// Reads decimal digits at the front of `text`; advances past them.
bool take_number(std::string_view& text, long long& value) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a leading minus for signed types, so the sign check keeps "-12" from
    // counting as a number. A value out of range sets ec and fails too.
    if (ec != std::errc() || ptr == text.data() || value < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(ptr - text.data()));
    return true;
}

bool take(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

}  // namespace

std::string _temporary_output_path(const std::string& final_path, long long track_id) {
    // The process-wide counter gives two calls for the same track and folder distinct names:
    // ".veltrano-42-1234-0.part", then ".veltrano-42-1234-1.part".
    static std::atomic<unsigned long long> counter{0};
    const fs::path folder = path_from_utf8(final_path).parent_path();
    return path_to_utf8(folder / (".veltrano-" + std::to_string(track_id) + "-" + std::to_string(current_process_id()) +
                                  "-" + std::to_string(counter.fetch_add(1)) + ".part"));
}

std::string _temporary_cover_name(const std::string& track_id, const std::string& extension) {
    return ".veltrano-cover-" + track_id + "-" + std::to_string(current_process_id()) + extension;
}

long _temporary_owner(const std::string& file_name) {
    std::string_view name = file_name;
    long long id = 0, pid = 0, n = 0;
    // Only names no user gives a file: the sweep must never take one of theirs.
    if (take(name, ".veltrano-cover-")) {
        // The id is a store id text and may itself hold "-": the pid follows the last one.
        const auto dash = name.rfind('-');
        // Example: ".veltrano-cover-ab-7-4321.png" leaves "ab-7-4321.png", the last dash is at 4,
        // and 4321 is read. A dash at 0 means an empty track id, so the name is not ours.
        if (dash == std::string_view::npos || dash == 0) return 0;
        name.remove_prefix(dash + 1);
        if (take_number(name, pid) && (name == ".jpg" || name == ".png" || name == ".img"))
            return static_cast<long>(pid);
        return 0;
    }
    // The chain stops at the first piece that does not match. starts_with rather than equality
    // also accepts any suffix after ".part" that a rewrite adds.
    if (take(name, ".veltrano-") && take_number(name, id) && take(name, "-") && take_number(name, pid) &&
        take(name, "-") && take_number(name, n) && name.starts_with(".part"))
        return static_cast<long>(pid);
    return 0;
}

int _remove_stale_temporaries(const std::string& folder) {
    int removed = 0;
    std::error_code ec;
    fs::directory_iterator it(path_from_utf8(folder), ec);
    if (ec) return 0;
    const long self = current_process_id();
    for (const fs::directory_entry& entry : it) {
        std::error_code entry_ec;
        if (!entry.is_regular_file(entry_ec)) continue;
        const long owner = _temporary_owner(path_to_utf8(entry.path().filename()));
        // A result of 0 skips foreign names. This process's own files are skipped because it may
        // be writing them right now.
        if (owner <= 0 || owner == self || process_is_running(owner)) continue;
        // A removal that fails is neither counted nor reported, which keeps the promise never to
        // throw.
        if (fs::remove(entry.path(), entry_ec)) ++removed;
    }
    return removed;
}

}  // namespace veltrano
