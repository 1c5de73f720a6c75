#pragma once
// The download journal: the final path of each finished transfer, recorded
// durably before the file is renamed to it.
//
// A front end writes a history record after the engine reports "Done"; a
// process killed between the rename and that record leaves a file that only
// a name holding "[id]" would let the next start recognise. The journal
// closes that gap whatever the name template: the next start completes each
// entry whose file is there and has no history record, and drops the rest.
// A clean close clears it once every history write has landed.
//
// The file holds one JSON object per line, appended and flushed to disk:
//   {"id": 123, "path": "/music/Artist - Title.flac", "track": {...}}
// A line cut short by a kill is passed over when read.
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "history/history_db.h"

namespace veltrano {

struct DownloadJournalEntry {
    long long id = 0;
    std::string path;
    nlohmann::json track;
};

// "downloads.journal" beside `config_path` ("NAME.downloads.journal" for a
// configuration file named "NAME.json"), like the saved queue.
std::string download_journal_path(const std::string& config_path);

// Appends one entry and flushes it to disk; any thread. A journal that cannot
// be written loses only this safety net, never the download: failures are
// swallowed and reported as false.
bool _append_download_journal(const std::string& journal_path, long long id, const std::string& final_path,
                              const nlohmann::json& track);

// The readable entries in file order; an absent file reads as none.
std::vector<DownloadJournalEntry> read_download_journal(const std::string& journal_path);

// At start, before the saved queue is restored: for each entry whose file
// is there and which `history` holds no record of (same track id and file),
// inserts `make_record(entry)`; then removes the journal. When an insert
// fails the journal stays for the next start. Returns how many records were
// inserted.
std::size_t complete_download_journal(const std::string& journal_path, HistoryDB& history,
                                      const std::function<HistoryRow(const DownloadJournalEntry&)>& make_record);

// After a clean close whose history writes have all landed.
void clear_download_journal(const std::string& journal_path);

}  // namespace veltrano
