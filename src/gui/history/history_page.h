#pragma once
// HistoryPage: page 2, `historyView` — the download history: a search field,
// a sort menu, "Clear All", the download folder label and the table, with
// the actions on history rows (open folder, artwork check, remove, clear).
//
// Store reads and writes run on dedicated background threads; everything
// else on the window's thread. The page talks to the rest of the window
// through the hooks below, which the window sets.
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/history/history_table_model.h"
#include "gui/widgets/empty_view_label.h"
#include "history/history_db.h"

class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;

namespace veltrano {

class BackgroundWork;
class CoalescedRefresh;
class ConfigManager;
class HistoryStatistics;
class HistoryUndoNotice;
class TableSelectionKeeper;
struct GuiServices;

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int HISTORY_REFRESH_DEBOUNCE_MS = 120;
    static constexpr qint64 HISTORY_REFRESH_MIN_INTERVAL_MS = 700;
    static constexpr int FILTER_TYPING_DELAY_MS = 220;
    static constexpr int HISTORY_ART_PREFETCH_ROWS = 40;
    static constexpr int ROW_HEIGHT = 36;

    // `db` is copied: background jobs work on their own copy of the store handle.
    HistoryPage(const HistoryDB& db, ConfigManager& config, BackgroundWork& work, QWidget* parent = nullptr);
    // The page wired to the window's services.
    HistoryPage(const GuiServices& services, QWidget* parent = nullptr);
    // Widgets by member name for the window's size normalisation.
    std::map<QString, QWidget*> members() const;
    ~HistoryPage() override;

    // --- listing ----------------------------------------------------------------
    void request_history_refresh(bool force = false);
    void refresh_history_view();
    int history_refresh_requests() const { return history_refresh_requests_; }
    void _set_history_sort(const QString& sort_key, const QString& label);
    void _set_history_loading(bool active);
    // Statistics of the Settings page (see HistoryStatistics for the signals).
    void request_stats_refresh(bool force = false);

    // --- download folder label ----------------------------------------------------
    void _refresh_history_location_label();
    void _update_history_location_label_elide();
    void _copy_history_folder_path();
    // `download_folder`, else the engine's folder; "~" not yet expanded.
    QString _history_folder() const;

    // --- row actions ------------------------------------------------------------------
    void _on_history_table_clicked(const QModelIndex& index);
    void _on_history_table_hovered(const QModelIndex& index);
    std::vector<int> _selected_history_rows() const;
    std::optional<HistoryRow> _history_payload_at(int row) const;
    // Distinct (ignoring case) existing regular files of the records, "~" expanded.
    static std::vector<std::string> _history_file_paths(const std::vector<HistoryRow>& payloads);
    // (deleted, "{path}: {error}" per failure)
    static std::pair<int, QStringList> _delete_history_files_from_disk(const std::vector<HistoryRow>& payloads);
    // Remove and Clear with files move them to the system's trash.
    struct TrashedFile {
        std::string original;
        std::string in_trash;
    };
    struct FilesTrashed {
        std::vector<TrashedFile> trashed;
        std::vector<std::string> no_trash;  // still on disk: no trash took them
        QStringList failures;               // "{path}: {error}"
    };
    static FilesTrashed _trash_history_files(const std::vector<HistoryRow>& payloads);
    // Puts trashed files back where they were; how many came back.
    static int _restore_trashed_files(const std::vector<TrashedFile>& files);
    // "the Recycle Bin" on Windows, else "the Trash".
    static QString trash_name();
    void _show_history_context_menu(const QPoint& pos);
    // The menu for a right click at `pos` (viewport coordinates); the caller runs it.
    QMenu* _build_history_context_menu(const QPoint& pos);
    // Empty `rows`: the selected rows.
    void _remove_download_history_rows(std::vector<int> rows = {}, bool delete_files = false);
    void _remove_download_history_records(std::vector<HistoryRow> records, bool delete_files = false);
    void _clear_download_history(bool delete_files = false);
    void _verify_history_artwork_row(int row);
    void _verify_history_artwork_record(const std::optional<HistoryRow>& record);
    void _show_in_explorer(const QString& file_path);

    // --- hooks, set by the window ----------------------------------------------------
    std::function<void(const QString&)> set_status;
    std::function<void(const QString& kind, const QVariantMap& payload)> toast_queue_event;
    // The download engine's current folder.
    std::function<std::string()> engine_folder;
    // Artwork of the first rows after each refresh (payloads of _history_track_payload).
    std::function<void(const std::vector<nlohmann::json>& payloads)> schedule_history_art_prefetch;
    // Empty: the page's own (opens the folder with the desktop's handler).
    std::function<void(const QString& file_path)> show_in_explorer;
    // The page's own way of opening a folder; false when no handler took it.
    std::function<bool(const QString& folder)> open_folder;
    // Yes/No question, No being the default; true on Yes.
    std::function<bool(const QString& title, const QString& text)> ask_yes_no;
    // The artwork check's box: information when ok, else warning.
    std::function<void(bool ok, const QString& title, const QString& text)> show_message;
    // A warning that stays until read (a damaged history file); empty: a plain notice.
    std::function<void(const QString& key, const QString& title, const QString& body)> warn_lasting;

    QLineEdit* history_search_input;
    QToolButton* history_sort_btn;
    QPushButton* history_clear_all_btn;
    QLabel* history_location_lbl;
    QTableView* history_table;
    EmptyViewLabel* history_empty_lbl;  // where the rows would be: none yet, or none match
    HistoryTableModel* history_model;
    HistoryStatistics* statistics;
    CoalescedRefresh* history_refresh;
    QTimer* history_filter_timer;
    HistoryUndoNotice* history_undo_notice;  // "Undo" after rows were removed

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report(const QString& text);
    void toast(const QString& kind, const QString& title, const QString& detail);
    bool ask(const QString& title, const QString& text);
    void apply_listing(std::vector<HistoryTableRow> rows);
    // Told once per kind of damage the listings meet.
    // `unreadable`: records of a readable file left out of the listing.
    void note_history_damage(HistoryDamage damage, std::size_t unreadable, const std::string& kept_as);
    void update_empty_label();
    void describe_controls();
    // `then` gets whether the store changed.
    void sync_store(bool clear_all, std::vector<HistoryRow> records, std::function<void(bool ok)> then = {});
    struct Removal;
    // Offers "Undo" once the store and the files are done with a removal.
    void offer_undo(const std::shared_ptr<Removal>& removal);
    void undo_removal(const std::shared_ptr<Removal>& removal);
    // Remove and Clear: the question, and what follows a Yes. `files` is the
    // count of files to delete, none when the files stay.
    void confirm_removal(std::vector<HistoryRow> records, std::optional<long long> files);
    void confirm_clear(std::vector<HistoryRow> records, std::optional<long long> files);
    // The disk work of Remove and Clear with files, each a job that reports
    // back to the page while it lives.
    struct FilesRemoved {
        int trashed = 0;
        int deleted = 0;  // for good, where no trash was and the user said so
        int kept = 0;     // no trash, and the user kept them
        std::vector<TrashedFile> in_trash;
        QStringList failures;
    };
    void count_files_then(std::vector<HistoryRow> records,
                          void (HistoryPage::*ask_next)(std::vector<HistoryRow>, std::optional<long long>));
    // Trashes the files; where there is no trash, asks before deleting for good.
    void trash_files_then(std::vector<HistoryRow> records,
                          std::function<void(HistoryPage&, const FilesRemoved&)> done);
    void delete_left_files(const std::vector<std::string>& paths, FilesRemoved removed,
                           std::function<void(HistoryPage&, const FilesRemoved&)> done);
    void show_artwork_check(const QString& title, bool ok, const QString& detail);

    std::unique_ptr<TableSelectionKeeper> history_selection_;
    HistoryDB db_;
    ConfigManager& config_;
    BackgroundWork& work_;
    QString history_location_full_text_;
    HistoryDamage history_damage_ = HistoryDamage::None;
    std::size_t unreadable_records_ = 0;
    int history_refresh_requests_ = 0;
};

}  // namespace veltrano
