// Loading history_cache.json. Property: reading the history never changes
// the file, whatever it holds.
#include <cstdint>
#include <string>

#include "errors.h"
#include "fuzz_support.h"
#include "history/history_db.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrano;
    namespace fs = std::filesystem;
    const fs::path dir = fuzz::scratch() / "history";
    std::error_code ec;
    // Each run starts from an empty folder, so no cache left by an earlier input is read.
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    HistoryDB db(dir.string());
    fuzz::write_bytes(db.cache_path(), bytes);

    // One listing without a filter and two with one, one of them a non-ASCII needle; a
    // VeltranoError is an accepted way to refuse the file.
    try {
        (void)db.list_rows();
        (void)db.list_rows("artist", "a");
        (void)db.list_rows("title", "Ž");
    } catch (const VeltranoError&) {
    }
    // The file must match byte for byte, whether or not the listings threw.
    if (fuzz::read_bytes(db.cache_path()) != bytes) fuzz::violated("loading leaves the file as it was", bytes);
    return 0;
}
