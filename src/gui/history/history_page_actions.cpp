// The actions on history rows: table clicks, the context menu, remove, clear
// and the artwork check.
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTableView>
#include <QUrl>

#include <algorithm>
#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <system_error>
#include <unordered_set>

#include "downloader/cover_art.h"
#include "gui/history/coalesced_refresh.h"
#include "gui/history/history_page.h"
#include "gui/history/history_statistics.h"
#include "gui/history/history_undo_notice.h"
#include "gui/foundation/background_work.h"
#include "gui/foundation/style/lucide_icon.h"
#include "platform/paths.h"
#include "text.h"

namespace veltrano {

namespace fs = std::filesystem;

namespace {

// Returns the plural suffix for a count: "s" for every count except 1, so 0 gives "0 files" and 1
// gives "1 file".
QString plural(long long n) { return n == 1 ? QString() : QStringLiteral("s"); }

// Gives the record's "file_path" only when the key exists and holds a string; a missing key or
// another JSON type gives an empty path, which every caller treats as "no file".
std::string path_of(const HistoryRow& record) {
    const auto it = record.find("file_path");
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Same lookup as path_of for any key, but trimmed, so a value made only of spaces counts as empty.
QString text_of(const HistoryRow& record, const char* key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed() : QString();
}

// "Artist - Title" of one record, so a question names what it removes.
QString track_line(const HistoryRow& record) {
    const QString title = text_of(record, "title");
    const QString artist = text_of(record, "artist");
    // With no title the artist stands alone and may itself be empty. Artist "A" with title "T"
    // gives "A - T"; artist "A" with no title gives "A"; title "T" with no artist gives "T".
    if (title.isEmpty()) return artist;
    return artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title;
}

}  // namespace

// An injected ask_yes_no callback answers the question without a modal box when set. Otherwise a
// Yes/No box opens with No as the default button, so pressing Enter does not confirm a removal.
bool HistoryPage::ask(const QString& title, const QString& text) {
    if (ask_yes_no) return ask_yes_no(title, text);
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

// --- table ----------------------------------------------------------------------------

void HistoryPage::_on_history_table_hovered(const QModelIndex& index) {
    // Only the open column shows the pointing hand, matching the one column that
    // _on_history_table_clicked acts on.
    history_table->viewport()->setCursor(index.isValid() && index.column() == HistoryTableModel::COL_OPEN
                                             ? Qt::PointingHandCursor
                                             : Qt::ArrowCursor);
}

void HistoryPage::_on_history_table_clicked(const QModelIndex& index) {
    // Invalid indexes and clicks outside COL_OPEN do nothing. A null row from row_at and a row
    // with no stored path are also skipped silently.
    if (!index.isValid() || index.column() != HistoryTableModel::COL_OPEN) return;
    const HistoryTableRow* row = history_model->row_at(index.row());
    if (row && !row->file_path.isEmpty()) _show_in_explorer(row->file_path);
}

void HistoryPage::_show_in_explorer(const QString& file_path) {
    // An injected show_in_explorer replaces everything below, including the existence check and
    // both failure notices.
    if (show_in_explorer) {
        show_in_explorer(file_path);
        return;
    }
    // The status line is hidden: a folder that does not open says so in a notice too.
    const auto fail = [this](const QString& text) {
        report(text);
        toast(QStringLiteral("error"), QStringLiteral("Open Folder"), text);
    };
    // The stored path is expanded and converted from UTF-8 before any disk check. The error_code
    // overload keeps filesystem errors from throwing: an error reads as "does not exist" and gives
    // the not-found notice.
    const fs::path path = path_from_utf8(expand_user(file_path.toStdString()));
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) {
        fail(QStringLiteral("Downloaded file not found on disk"));
        return;
    }
    // A stored directory opens as itself, and a file opens its parent folder. If is_directory
    // fails, it returns false and the parent is used.
    const fs::path folder_path = fs::is_directory(path, ec) ? path : path.parent_path();
    const QString folder = QString::fromStdString(absolute_path(path_to_utf8(folder_path)));
    // An injected open_folder replaces the desktop handler. A false result from either one gives
    // the notice naming the folder.
    const bool opened = open_folder ? open_folder(folder) : QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    if (!opened) fail(QStringLiteral("Could not open %1: no file manager is set up for folders").arg(folder));
}

std::vector<int> HistoryPage::_selected_history_rows() const {
    // A std::set merges the duplicates that come from several selected cells of one row, and it
    // yields the rows in ascending order.
    std::set<int> rows;
    const int count = history_model->rowCount();
    if (QItemSelectionModel* selection = history_table->selectionModel()) {
        // Whole selected rows are tried first, then any single selected cell, then the current
        // index. This way a focused but unselected row still counts as the selection.
        for (const QModelIndex& index : selection->selectedRows()) rows.insert(index.row());
        if (rows.empty())
            for (const QModelIndex& index : selection->selectedIndexes()) rows.insert(index.row());
        if (rows.empty() && selection->currentIndex().isValid()) rows.insert(selection->currentIndex().row());
    }
    std::vector<int> out;
    // Drops row numbers that are no longer inside the model, for example after a listing shrank
    // the table.
    for (int row : rows)
        if (row >= 0 && row < count) out.push_back(row);
    return out;
}

// Returns a copy of the record, so callers keep it after the model replaces its rows. A row that
// row_at does not find gives nullopt.
std::optional<HistoryRow> HistoryPage::_history_payload_at(int row) const {
    const HistoryTableRow* r = history_model->row_at(row);
    if (r == nullptr) return std::nullopt;
    return *r->record;
}

// --- files ----------------------------------------------------------------------------

std::vector<std::string> HistoryPage::_history_file_paths(const std::vector<HistoryRow>& payloads) {
    // Returns the distinct existing files, in payload order, in their expanded spelling. Records
    // with no path or with a missing file add nothing.
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const HistoryRow& record : payloads) {
        const std::string given = path_of(record);
        if (given.empty()) continue;
        const std::string expanded = expand_user(given);
        std::error_code ec;
        // Only files that exist take part: on a case-sensitive disk a missing
        // spelling must not hide the existing file of another record.
        if (!fs::is_regular_file(path_from_utf8(expanded), ec)) continue;
        // Downloads land on case-insensitive disks too: one file, two spellings.
        if (seen.insert(fold_case(absolute_path(expanded))).second) out.push_back(expanded);
    }
    return out;
}

// Deletes each distinct existing file permanently. It returns how many were removed and one "path:
// reason" line for each file that could not be.
std::pair<int, QStringList> HistoryPage::_delete_history_files_from_disk(const std::vector<HistoryRow>& payloads) {
    int deleted = 0;
    QStringList failures;
    for (const std::string& path : _history_file_paths(payloads)) {
        std::error_code ec;
        if (fs::remove(path_from_utf8(path), ec) && !ec) {
            ++deleted;
        } else {
            if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
            failures << QString::fromStdString(path + ": " + ec.message());
        }
    }
    return {deleted, failures};
}

// --- trash ------------------------------------------------------------------------------

QString HistoryPage::trash_name() {
#ifdef _WIN32
    // Fixed at compile time, and used in every question and notice that names the trash.
    return QStringLiteral("the Recycle Bin");
#else
    return QStringLiteral("the Trash");
#endif
}

namespace {

// Qt's freedesktop.org trash falls back to the working folder when it finds
// no trash folder (the data folder missing, say): such a move is undone and
// counts as no trash.
bool undo_stray_trash_move(const QString& original, const QString& in_trash) {
    // An absolute result is a real trash, so it is kept. A relative result means the file went
    // into "files/" under the working folder: the move is reverted and the trash info is removed.
    // rmdir removes only empty folders, so folders that hold other content stay.
    if (!QDir::isRelativePath(in_trash)) return false;
    const QString info = QStringLiteral("info/") + QFileInfo(in_trash).fileName() + QStringLiteral(".trashinfo");
    QFile::rename(in_trash, original);
    QFile::remove(info);
    QDir().rmdir(QStringLiteral("files"));
    QDir().rmdir(QStringLiteral("info"));
    // true tells _trash_history_files that the file was not trashed, even though moveToTrash
    // succeeded.
    return true;
}

}  // namespace

HistoryPage::FilesTrashed HistoryPage::_trash_history_files(const std::vector<HistoryRow>& payloads) {
    // Each file ends in exactly one list: trashed with its place in the trash, no_trash for files
    // left on disk, or failures for files that are gone without being trashed.
    FilesTrashed result;
#if !defined(_WIN32) && !defined(__APPLE__)
    // The home trash lives in the data folder, which a fresh account may not have yet.
    const QString data_home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The result of mkpath is not checked: if the folder cannot be made, moveToTrash fails and the
    // file goes down the no_trash path.
    if (!data_home.isEmpty()) QDir().mkpath(data_home);
#endif
    for (const std::string& path : _history_file_paths(payloads)) {
        const QString original = QString::fromStdString(path);
        QString in_trash;
        // Success needs both a completed move and a real trash. A move reverted by
        // undo_stray_trash_move falls through to the checks below.
        if (QFile::moveToTrash(original, &in_trash) && !undo_stray_trash_move(original, in_trash)) {
            result.trashed.push_back({path, in_trash.toStdString()});
            continue;
        }
        std::error_code ec;
        // A file still on disk had no trash to take it, and trash_files_then may later offer to
        // delete it permanently. A file that is gone is only reported as a failure.
        if (fs::exists(path_from_utf8(path), ec)) {
            result.no_trash.push_back(path);
        } else {
            result.failures << original + QStringLiteral(": could not be moved to ") + trash_name();
        }
    }
    return result;
}

namespace {

// The desktop's record of a trashed file: the freedesktop.org trash keeps
// "info/NAME.trashinfo" beside "files/NAME", the Recycle Bin "$I…" beside "$R…".
void forget_trash_record(const fs::path& in_trash) {
    // Errors are ignored: if the record file cannot be removed, it simply stays beside the trash.
    std::error_code ec;
    const std::string name = path_to_utf8(in_trash.filename());
    // For example, ".../Trash/files/song.mp3" removes ".../Trash/info/song.mp3.trashinfo", and
    // "$Rab12.mp3" removes "$Iab12.mp3" in the same folder. Other layouts remove nothing.
    if (in_trash.parent_path().filename() == "files") {
        fs::remove(in_trash.parent_path().parent_path() / "info" / path_from_utf8(name + ".trashinfo"), ec);
    } else if (name.rfind("$R", 0) == 0) {
        fs::remove(in_trash.parent_path() / path_from_utf8("$I" + name.substr(2)), ec);
    }
}

}  // namespace

// Moves each trashed file back to its original path and returns how many came back. It runs on a
// worker thread, called from undo_removal.
int HistoryPage::_restore_trashed_files(const std::vector<TrashedFile>& files) {
    int restored = 0;
    for (const TrashedFile& file : files) {
        const fs::path from = path_from_utf8(file.in_trash);
        const fs::path to = path_from_utf8(file.original);
        std::error_code ec;
        // A new file of that name (downloaded again since) stays; ours stays in the trash.
        if (file.in_trash.empty() || fs::exists(to, ec) || !fs::exists(from, ec)) continue;
        // Recreates the original folder in case it was removed in the meantime. A failure here
        // shows up as an error from the rename.
        fs::create_directories(to.parent_path(), ec);
        fs::rename(from, to, ec);
        // When the rename fails, both the file and its trash record stay in the trash, and that
        // file is not counted.
        if (ec) continue;
        forget_trash_record(from);
        ++restored;
    }
    return restored;
}

// --- remove and clear --------------------------------------------------------------------

// One removal of history rows that "Undo" can put back.
struct HistoryPage::Removal {
    // The records as they were before removal; undo inserts them back into the store.
    std::vector<HistoryRow> records;
    // The files moved to the trash, filled in by the done callback once trashing ends; undo
    // restores them.
    std::vector<TrashedFile> files;
    QString text;           // what the notice says
    // store_done is set by the store callback, and store_ok tells whether the store change
    // succeeded. offer_undo waits for store_done and files_done together.
    bool store_done = false;
    bool store_ok = false;
    bool files_done = true;  // false while its files are being moved
};

namespace {

// Builds the tail of the report. For example, with_files true, trashed 2, deleted 1 and kept 0
// gives " and moved 2 files to the Trash; deleted 1 file permanently". With with_files false the
// tail is empty.
QString files_part(bool with_files, int trashed, int deleted, int kept) {
    if (!with_files) return {};
    QString text = QStringLiteral(" and moved %1 file%2 to %3").arg(trashed).arg(plural(trashed)).arg(HistoryPage::trash_name());
    if (deleted > 0) text += QStringLiteral("; deleted %1 file%2 permanently").arg(deleted).arg(plural(deleted));
    if (kept > 0) text += QStringLiteral("; kept %1 file%2 on disk").arg(kept).arg(plural(kept));
    return text;
}

}  // namespace

void HistoryPage::_remove_download_history_rows(std::vector<int> rows, bool delete_files) {
    // An empty list means "the current selection".
    if (rows.empty()) rows = _selected_history_rows();
    std::vector<HistoryRow> records;
    for (int row : rows)
        if (std::optional<HistoryRow> record = _history_payload_at(row)) records.push_back(std::move(*record));
    _remove_download_history_records(std::move(records), delete_files);
}

void HistoryPage::_remove_download_history_records(std::vector<HistoryRow> records, bool delete_files) {
    if (records.empty()) {
        report(QStringLiteral("No downloaded rows selected"));
        return;
    }
    // With files, the question waits for the background file count. Whether the count has a value
    // is what puts confirm_removal into file mode.
    if (delete_files) count_files_then(std::move(records), &HistoryPage::confirm_removal);
    else confirm_removal(std::move(records), std::nullopt);
}

void HistoryPage::confirm_removal(std::vector<HistoryRow> records, std::optional<long long> files) {
    // The presence of a count, not its size, selects file mode. A count of 0 still asks to move "0
    // downloaded files".
    const bool delete_files = files.has_value();
    const auto n = static_cast<long long>(records.size());
    QString text = n == 1 ? QStringLiteral("Remove this downloaded history row?")
                          : QStringLiteral("Remove %1 downloaded history rows?").arg(n);
    if (n == 1) {
        // Only a single removal names its track, and only when it has a title or an artist.
        if (const QString line = track_line(records.front()); !line.isEmpty()) text += QStringLiteral("\n\n") + line;
    }
    text += QStringLiteral("\n\nThis removes the history entry.");
    if (delete_files) {
        text += QStringLiteral("\n\nIt will move %1 downloaded file%2 to %3.")
                    .arg(*files)
                    .arg(plural(*files))
                    .arg(trash_name());
    } else {
        text += QStringLiteral(" It does not delete the downloaded audio file.");
    }
    if (!ask(delete_files ? QStringLiteral("Remove Download History And Files")
                          : QStringLiteral("Remove Download History"),
             text))
        return;

    // Rows are matched by uid rather than by position, because a listing may have reordered the
    // table since the records were taken.
    std::unordered_set<std::string> uids;
    for (const HistoryRow& record : records) uids.insert(HistoryDB::_row_uid(record));
    std::vector<HistoryTableRow> kept;
    for (const HistoryTableRow& row : history_model->rows())
        if (uids.count(row.uid) == 0) kept.push_back(row);
    // The rows leave the table at once, before the store or the disk has changed.
    history_model->set_rows(std::move(kept));

    // Shared by both callbacks. Whichever finishes last sets the final flag, and only then does
    // offer_undo show the notice.
    auto removal = std::make_shared<Removal>();
    removal->records = records;
    removal->files_done = !delete_files;
    removal->text = QStringLiteral("Removed %1 history row%2").arg(n).arg(plural(n));
    // Runs on the UI thread after trashing, or immediately when no files are involved. It reports
    // the result, keeps the trashed files for undo, and marks the file half as done.
    const auto done = [n, delete_files, removal](HistoryPage& page, const FilesRemoved& removed) {
        const QString files_text = files_part(delete_files, removed.trashed, removed.deleted, removed.kept);
        page.report(QStringLiteral("Removed %1 history row%2").arg(n).arg(plural(n)) + files_text);
        page.toast(QStringLiteral("done"), QStringLiteral("History updated"),
                   QStringLiteral("Removed %1 row%2").arg(n).arg(plural(n)) + files_text + QLatin1Char('.'));
        if (!removed.failures.isEmpty())
            page.report(QStringLiteral("History updated, but %1 file delete(s) failed").arg(removed.failures.size()));
        removal->files = removed.in_trash;
        removal->files_done = true;
        page.offer_undo(removal);
    };
    // The QPointer keeps a page destroyed before the store finishes from being touched. The
    // Removal still gets updated either way.
    const auto synced = [self = QPointer<HistoryPage>(this), removal](bool ok) {
        removal->store_done = true;
        removal->store_ok = ok;
        if (HistoryPage* page = self.data()) page->offer_undo(removal);
    };
    if (!delete_files) {
        // With no files, files_done is already true and the empty FilesRemoved reports only the
        // rows, so the undo offer waits only on the store.
        done(*this, {});
        sync_store(false, std::move(records), synced);
        return;
    }
    // The records are copied here because trash_files_then needs them too. The store change and
    // the trash move run side by side.
    sync_store(false, records, synced);
    trash_files_then(std::move(records), done);
}

void HistoryPage::_clear_download_history(bool delete_files) {
    std::vector<HistoryRow> records;
    // Copies every row in the table. Under a search filter, that is only the matching rows.
    for (const HistoryTableRow& row : history_model->rows()) records.push_back(*row.record);
    if (records.empty()) {
        report(QStringLiteral("Download history is already empty"));
        return;
    }
    if (delete_files) count_files_then(std::move(records), &HistoryPage::confirm_clear);
    else confirm_clear(std::move(records), std::nullopt);
}

void HistoryPage::confirm_clear(std::vector<HistoryRow> records, std::optional<long long> files) {
    const bool delete_files = files.has_value();
    const auto n = static_cast<long long>(records.size());
    QString text = QStringLiteral("Clear all %1 downloaded history rows?\n\n").arg(n);
    if (delete_files) {
        text += QStringLiteral("This will move %1 downloaded file%2 to %3.")
                    .arg(*files)
                    .arg(plural(*files))
                    .arg(trash_name());
    } else {
        text += QStringLiteral("This does not delete downloaded audio files.");
    }
    if (!ask(delete_files ? QStringLiteral("Clear Download History And Files")
                          : QStringLiteral("Clear Download History"),
             text))
        return;

    // The table empties at once, before the store or the disk has changed.
    history_model->set_rows(std::vector<HistoryTableRow>{});
    auto removal = std::make_shared<Removal>();
    removal->records = records;
    removal->files_done = !delete_files;
    removal->text = QStringLiteral("Cleared %1 history rows").arg(n);
    const auto synced = [self = QPointer<HistoryPage>(this), removal](bool ok) {
        removal->store_done = true;
        removal->store_ok = ok;
        if (HistoryPage* page = self.data()) page->offer_undo(removal);
    };
    // With a search filter the question named only the listed rows: only
    // they go, the rows the filter hides stay in the history.
    const bool filtered = !history_model->filter_text().empty();
    // The copy for file removal is taken before records is moved into sync_store.
    std::vector<HistoryRow> to_delete;
    if (delete_files) to_delete = records;
    // Filtered: only the listed records are removed from the store. Unfiltered: the store is
    // cleared whole with an empty record list.
    if (filtered) sync_store(false, std::move(records), synced);
    else sync_store(true, {}, synced);

    // Same as confirm_removal's done callback, but with the clear wording in the report and the
    // notice.
    const auto done = [n, delete_files, removal](HistoryPage& page, const FilesRemoved& removed) {
        const QString files_text = files_part(delete_files, removed.trashed, removed.deleted, removed.kept);
        page.report(QStringLiteral("Cleared %1 history rows").arg(n) + files_text);
        page.toast(QStringLiteral("done"), QStringLiteral("History cleared"),
                   QStringLiteral("Removed %1 row%2").arg(n).arg(plural(n)) + files_text + QLatin1Char('.'));
        if (!removed.failures.isEmpty())
            page.report(QStringLiteral("History cleared, but %1 file delete(s) failed").arg(removed.failures.size()));
        removal->files = removed.in_trash;
        removal->files_done = true;
        page.offer_undo(removal);
    };
    // With no files, done runs at once with an empty result, and the undo offer waits only on the
    // store.
    if (delete_files) trash_files_then(std::move(to_delete), done);
    else done(*this, {});
}

void HistoryPage::offer_undo(const std::shared_ptr<Removal>& removal) {
    // Called by both halves of a removal. The first one to finish returns here, so the notice
    // appears only after the later one.
    if (!removal->store_done || !removal->files_done) return;
    // When the store change failed, no undo is offered, and any files already moved stay in the
    // trash.
    if (!removal->store_ok) return;  // the next listing shows the store as it is
    QString text = removal->text;
    if (!removal->files.empty())
        text += QStringLiteral("; %1 file%2 in %3")
                    .arg(removal->files.size())
                    .arg(plural(static_cast<long long>(removal->files.size())))
                    .arg(trash_name());
    // The notice runs undo_removal with the same shared Removal, which holds both the records and
    // the trashed files.
    history_undo_notice->offer(text, [this, removal] { undo_removal(removal); });
}

void HistoryPage::undo_removal(const std::shared_ptr<Removal>& removal) {
    // The notice that had the focus is gone: the rows it brings back get it.
    history_table->setFocus();
    // As in sync_store, a listing already running is dropped, and new listings wait until the
    // callback releases them.
    history_refresh->invalidate();
    history_refresh->hold();
    struct Undone {
        int files = 0;
    };
    work_.run_in_background_typed(
        this,
        [db = db_, removal]() mutable {
            // Files first: the records then point at files that are there.
            Undone undone{_restore_trashed_files(removal->files)};
            db.insert_downloads(removal->records);
            return undone;
        },
        [self = QPointer<HistoryPage>(this), removal](const Undone* undone, const QString& error) {
            HistoryPage* page = self.data();
            if (page == nullptr) return;
            page->history_refresh->release();
            if (undone == nullptr) {
                page->report(QStringLiteral("Undo failed: ") + error);
                return;
            }
            const auto n = static_cast<long long>(removal->records.size());
            QString text = QStringLiteral("Restored %1 history row%2").arg(n).arg(plural(n));
            if (undone->files > 0)
                text += QStringLiteral(" and %1 file%2").arg(undone->files).arg(plural(undone->files));
            page->report(text);
            // Both the table and the statistics are listed again, so the restored rows appear.
            page->request_history_refresh(true);
            page->request_stats_refresh(true);
        });
}

// Counts the distinct existing files in the background. It then calls ask_next, which is
// confirm_removal or confirm_clear, on the UI thread with the records and the count.
void HistoryPage::count_files_then(std::vector<HistoryRow> records,
                                   void (HistoryPage::*ask_next)(std::vector<HistoryRow>, std::optional<long long>)) {
    // Each path is a look at the disk, which may be a slow or sleeping drive.
    auto shared = std::make_shared<const std::vector<HistoryRow>>(std::move(records));
    work_.run_in_background_typed(
        this,
        [shared] { return static_cast<long long>(_history_file_paths(*shared).size()); },
        [self = QPointer<HistoryPage>(this), shared, ask_next](const long long* count, const QString& error) {
            HistoryPage* page = self.data();
            if (page == nullptr) return;
            // When the count fails, ask_next is never called, so nothing is asked and nothing is
            // removed.
            if (count == nullptr) {
                page->report(QStringLiteral("History file check failed: ") + error);
                return;
            }
            (page->*ask_next)(*shared, *count);
        });
}

// Moves the files to the trash in the background, then builds a FilesRemoved on the UI thread and
// hands it to done. Files with no trash first go through a question, and possibly a second
// background step.
void HistoryPage::trash_files_then(std::vector<HistoryRow> records,
                                   std::function<void(HistoryPage&, const FilesRemoved&)> done) {
    work_.run_in_background_typed(
        this,
        [records = std::move(records)] { return _trash_history_files(records); },
        [self = QPointer<HistoryPage>(this), done = std::move(done)](const FilesTrashed* trashed,
                                                                     const QString& error) {
            HistoryPage* page = self.data();
            if (page == nullptr) return;
            FilesRemoved removed;
            if (trashed == nullptr) {
                // When the worker fails, every count stays 0 and the error is the only failure.
                // done still runs, so the file half of the Removal completes.
                removed.failures << error;
                done(*page, removed);
                return;
            }
            removed.trashed = static_cast<int>(trashed->trashed.size());
            removed.in_trash = trashed->trashed;
            removed.failures = trashed->failures;
            const auto k = static_cast<long long>(trashed->no_trash.size());
            if (k == 0) {
                done(*page, removed);
                return;
            }
            // No trash here (a drive without one, a desktop without one): the
            // user decides whether the files go for good.
            const QString question =
                QStringLiteral("%1 downloaded file%2 cannot be moved to %3: there is none for %4.\n\n"
                               "Delete %4 permanently? This cannot be undone.")
                    .arg(k)
                    .arg(plural(k))
                    .arg(trash_name())
                    .arg(k == 1 ? QStringLiteral("it") : QStringLiteral("them"));
            if (!page->ask(QStringLiteral("Delete Files Permanently"), question)) {
                // Declining leaves the files on disk; they are counted as kept and reported as
                // such.
                removed.kept = static_cast<int>(k);
                done(*page, removed);
                return;
            }
            // removed is moved into delete_left_files, which calls done once the permanent
            // deletion ends.
            page->delete_left_files(trashed->no_trash, std::move(removed), done);
        });
}

void HistoryPage::delete_left_files(const std::vector<std::string>& paths, FilesRemoved removed,
                                    std::function<void(HistoryPage&, const FilesRemoved&)> done) {
    std::vector<HistoryRow> payloads;
    // Each path is wrapped in a record holding only "file_path", so
    // _delete_history_files_from_disk can reuse the path collector. That collector checks again
    // that each file exists and merges duplicates.
    for (const std::string& path : paths) payloads.push_back(HistoryRow{{"file_path", path}});
    // Shared so the callback can add its results to the trash counts gathered before.
    auto shared = std::make_shared<FilesRemoved>(std::move(removed));
    work_.run_in_background_typed(
        this,
        [payloads = std::move(payloads)] { return _delete_history_files_from_disk(payloads); },
        [self = QPointer<HistoryPage>(this), shared, done = std::move(done)](const std::pair<int, QStringList>* deleted,
                                                                             const QString& error) {
            HistoryPage* page = self.data();
            if (page == nullptr) return;
            if (deleted == nullptr) {
                shared->failures << error;
            } else {
                shared->deleted = deleted->first;
                // Deletion failures are added after the trash failures, and trashed and kept stay
                // as they were.
                shared->failures += deleted->second;
            }
            done(*page, *shared);
        });
}

// Applies the removal, or the whole clear, to the store in the background. It then tells then
// whether the store change succeeded, before any error is reported.
void HistoryPage::sync_store(bool clear_all, std::vector<HistoryRow> records, std::function<void(bool ok)> then) {
    // A listing that started before this change could show the removed rows
    // again: its result is dropped, and listings wait until the store has
    // changed.
    history_refresh->invalidate();
    history_refresh->hold();
    work_.run_in_background_typed(
        this,
        [db = db_, clear_all, records = std::move(records)]() mutable {
            if (clear_all) {
                db.clear_downloads();
            } else {
                db.remove_downloads(records);
            }
        },
        [self = QPointer<HistoryPage>(this), clear_all, then = std::move(then)](const QString& error) {
            HistoryPage* page = self.data();
            if (page == nullptr) return;
            page->history_refresh->release();
            // then also runs on failure, so a Removal learns store_ok is false and offers no undo.
            if (then) then(error.isEmpty());
            if (!error.isEmpty()) {
                page->report((clear_all ? QStringLiteral("History clear sync failed: ")
                                        : QStringLiteral("History remove sync failed: ")) +
                             error);
                return;
            }
            // Statistics are refreshed only after a successful change; a failure returns before
            // this.
            page->request_stats_refresh(true);
        });
}

// --- artwork check --------------------------------------------------------------------------

void HistoryPage::_verify_history_artwork_row(int row) { _verify_history_artwork_record(_history_payload_at(row)); }

// Missing records and records without a path are reported in the status line, and no check runs
// for them.
void HistoryPage::_verify_history_artwork_record(const std::optional<HistoryRow>& record) {
    if (!record) {
        report(QStringLiteral("No history row selected"));
        return;
    }
    const std::string path = path_of(*record);
    if (path.empty()) {
        report(QStringLiteral("No file path available for this row"));
        return;
    }
    // A title that is missing or empty falls back to "Track" for the report, the notice and the
    // box.
    QString title = QString::fromStdString(record->value("title", std::string()));
    if (title.isEmpty()) title = QStringLiteral("Track");
    // TagLib reads the whole file's tags: not on the window's thread.
    work_.run_in_background_typed(
        this,
        [path] { return _verify_artwork_in_file(path); },
        [self = QPointer<HistoryPage>(this), title](const std::pair<bool, std::string>* result, const QString& error) {
            HistoryPage* page = self.data();
            if (page == nullptr) return;
            if (result == nullptr) {
                page->show_artwork_check(title, false, QStringLiteral("Artwork check failed: ") + error);
                return;
            }
            page->show_artwork_check(title, result->first, QString::fromStdString(result->second));
        });
}

// Every result goes to the status line, to a notice and to a box. An injected show_message
// replaces the box, but not the status line or the notice.
void HistoryPage::show_artwork_check(const QString& title, bool ok, const QString& detail) {
    const QString box_title = QStringLiteral("Artwork Verification");
    const QString box_text = title + QStringLiteral("\n\n") + detail;
    if (ok) {
        report(QStringLiteral("Artwork verified for ") + title);
        toast(QStringLiteral("done"), QStringLiteral("Artwork OK"), title + QLatin1Char('\n') + detail);
    } else {
        report(QStringLiteral("Artwork missing for ") + title);
        toast(QStringLiteral("error"), QStringLiteral("Artwork Missing"), title + QLatin1Char('\n') + detail);
    }
    if (show_message) {
        show_message(ok, box_title, box_text);
    } else if (ok) {
        QMessageBox::information(this, box_title, box_text);
    } else {
        QMessageBox::warning(this, box_title, box_text);
    }
}

// --- context menu -------------------------------------------------------------------------------

QMenu* HistoryPage::_build_history_context_menu(const QPoint& pos) {
    const QModelIndex clicked = history_table->indexAt(pos);
    QItemSelectionModel* selection = history_table->selectionModel();
    // A right-click on an unselected row makes that row the only selection. A right-click on an
    // already selected row keeps a multi-row selection, so the menu acts on all of it.
    if (clicked.isValid() && !selection->isRowSelected(clicked.row(), QModelIndex())) {
        selection->clearSelection();
        selection->select(clicked, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // NoUpdate moves the current index without changing the selection that was just made.
        selection->setCurrentIndex(clicked, QItemSelectionModel::NoUpdate);
    }
    // The records, not their row numbers: a listing that arrives while the
    // menu is open moves the rows.
    std::vector<HistoryRow> selected;
    for (int row : _selected_history_rows())
        if (std::optional<HistoryRow> payload = _history_payload_at(row)) selected.push_back(std::move(*payload));
    // Open Folder and Verify Artwork act only on the clicked row, never on the selection. A click
    // on empty space passes -1.
    const std::optional<HistoryRow> record = _history_payload_at(clicked.isValid() ? clicked.row() : -1);
    const QString file_path = record ? QString::fromStdString(path_of(*record)) : QString();

    // The menu is parented to the page and deleted on close by _show_history_context_menu. A new
    // menu is built on every right-click.
    auto* menu = new QMenu(this);
    const auto icon = [](const char* name, const char* color) {
        return lucide_icon(QString::fromLatin1(name), QString::fromLatin1(color), 16);
    };
    QAction* open = menu->addAction(icon("folder-open", "#A0A0A0"), QStringLiteral("Open Folder"), this,
                                    [this, file_path] { _show_in_explorer(file_path); });
    open->setEnabled(!file_path.isEmpty());
    QAction* verify = menu->addAction(icon("list-checks", "#FF8D29"), QStringLiteral("Verify Artwork"), this,
                                      [this, record] { _verify_history_artwork_record(record); });
    verify->setEnabled(record.has_value());
    menu->addSeparator();
    // The label follows the number of selected records: one gives "Remove Row", and zero or
    // several give "Remove Selected".
    const QString remove_label = selected.size() == 1 ? QStringLiteral("Remove Row") : QStringLiteral("Remove Selected");
    QAction* remove = menu->addAction(icon("trash-2", "#EF4444"), remove_label, this,
                                      [this, selected] { _remove_download_history_records(selected, false); });
    QAction* remove_files = menu->addAction(icon("trash-2", "#EF4444"), remove_label + QStringLiteral(" And Delete Files"),
                                            this, [this, selected] { _remove_download_history_records(selected, true); });
    remove->setEnabled(!selected.empty());
    remove_files->setEnabled(!selected.empty());
    // "trash" is not among the icons: these two items show none.
    const bool has_rows = history_model->rowCount() > 0;
    QAction* clear = menu->addAction(icon("trash", "#EF4444"), QStringLiteral("Clear All History"), this,
                                     [this] { _clear_download_history(false); });
    QAction* clear_files = menu->addAction(icon("trash", "#EF4444"), QStringLiteral("Clear All History And Delete Files"),
                                           this, [this] { _clear_download_history(true); });
    clear->setEnabled(has_rows);
    clear_files->setEnabled(has_rows);
    return menu;
}

void HistoryPage::_show_history_context_menu(const QPoint& pos) {
    QMenu* menu = _build_history_context_menu(pos);
    // Deletes the menu once it closes, so menus built on earlier clicks do not pile up under the
    // page.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // pos is in viewport coordinates, as it was for indexAt, so it is mapped to the screen from
    // the viewport.
    menu->popup(history_table->viewport()->mapToGlobal(pos));
}

}  // namespace veltrano
