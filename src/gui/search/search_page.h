#pragma once
// SearchPage: page 0, `searchView` — the search bar, the filter strip, the
// results table, the player strip and the store-link strip, and the search
// itself: the background preload, snapshots, filters and sorting on the
// pool, paging, and the rows held back until their covers are in.
//
// Window's thread only. Each search is a SearchRun of its own, which the page
// ends when a newer search or tracks from links replace it; background work
// comes back through the window's UI event queue (BackgroundWork).
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "gui/search/art_gated_page.h"
#include "gui/search/search_filters.h"
#include "gui/search/search_preloader.h"
#include "gui/search/search_row.h"
#include "gui/foundation/background_work.h"
#include "gui/widgets/empty_view_label.h"

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;

namespace veltrano {

class FilterStrip;
class StoreLinks;
struct GuiServices;
class LoadingSpinner;
class PreviewStrip;
class ReactSearchResultsModel;
class SearchRun;
class RowHoverTableView;
class TableSelectionKeeper;
class TrackArtwork;
class VeltranoAPI;

// What the page needs from the window.
struct SearchServices {
    VeltranoAPI* api = nullptr;
    BackgroundWork* work = nullptr;
    TrackArtwork* artwork = nullptr;  // may be null: rows then never wait for art
    std::function<void(const QString&)> set_status;
    // The store as the preload sees it; empty: the store client above.
    SearchSource source;
    // A notice the user sees (level "info", "warn" or "error").
    std::function<void(const QString& level, const QString& title, const QString& detail)> notify;
    // The store refused the session: sign in again, then call back with
    // whether that worked. Empty: a refused session fails the search.
    std::function<void(std::function<void(bool signed_in)>)> recover_session;
};

class SearchPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int RESULTS_ROW_HEIGHT = 44;
    static constexpr int ART_REFRESH_MS = 90;
    static constexpr int ART_PREFETCH_DELAY_MS = 450;
    static constexpr int LOADING_LABEL_DELAY_MS = 150;
    // Below this page width the top bar cannot hold every control at its
    // minimum; the "Per page" caption gives way (the combo keeps a tool tip).
    // Room kept for the loading text when deciding whether the top bar fits one row.
    static constexpr int LOADING_TEXT_MIN_WIDTH = 100;

    explicit SearchPage(QWidget* parent = nullptr);
    // The page wired to the window's services: search, preview and store links.
    SearchPage(const GuiServices& services, QWidget* parent = nullptr);
    ~SearchPage() override;
    // Widgets by member name ("search_btn", ...) for the window's size normalisation.
    std::map<QString, QWidget*> members() const;

    void attach_services(SearchServices services);

    // --- for the other pages ----------------------------------------------------
    std::vector<nlohmann::json> selected_tracks() const;       // selected rows, row order
    std::vector<nlohmann::json> current_page_tracks() const;   // the rows shown, row order
    // Replaces the results with tracks taken from store links.
    void _show_tracks_in_search_results(std::vector<nlohmann::json> tracks,
                                        const QString& status_text = QStringLiteral("Tracks loaded from URL"));

    // --- search flow --------------------------------------------------------------
    void on_search();
    // The newest search's events (those of a replaced search never arrive).
    void _apply_search_snapshot(const SearchSnapshot& snapshot);
    void _on_search_done(const SharedRows& rows);
    void _on_search_error(const QString& error_text);
    // What the results area says about the last search's failure; "" when none.
    const QString& search_failure_text() const { return failure_text_; }
    const QString& search_incomplete_text() const { return incomplete_text_; }
    void _refresh_current_results_page();
    // A cover of the page arrived: shows the rows whose art is now settled;
    // the table is left alone when no row has to come.
    void _refresh_page_after_art();
    void on_prev();
    void on_next();
    void on_results_per_page_changed(const QString& value);
    void _update_page_label();
    int _results_total_count() const { return static_cast<int>(filtered_.size()); }
    void _set_search_loading(bool active);
    bool search_loading() const { return search_loading_; }
    bool search_in_progress() const { return _search_in_progress; }
    // Ends the preload of a running search early (the window is closing).
    void cancel_search();

    // --- filters and sorting ------------------------------------------------------
    void _show_search_filters();
    void _apply_filters_and_refresh();
    FilterState _filter_state() const;
    void on_results_header_clicked(int column);

    // --- results table -------------------------------------------------------------
    void _refresh_results_table();
    void _apply_responsive_table_presets(bool compact);
    void _schedule_art_prefetch();

    int results_per_page() const;
    const RowList& all_results() const;
    const RowList& filtered_results() const { return filtered_; }
    const RowList& art_gated_page() const { return art_gate_.rows(); }
    ReactSearchResultsModel* results_model() const { return results_model_; }

    QString last_query;
    int current_page = 1;

    QFrame* top_search_bar;
    QLineEdit* search_input;
    QPushButton* search_btn;
    QToolButton* filter_toggle_btn;
    QLabel* per_page_lbl;
    QComboBox* results_per_page_combo;
    QComboBox* key_conv_combo;
    QPushButton* prev_btn;
    QPushButton* next_btn;
    QLabel* page_lbl;
    QLabel* count_lbl;
    LoadingSpinner* search_loading_spinner;
    QLabel* search_loading_lbl;
    QLabel* search_stats_lbl;
    QPushButton* queue_sel_btn;
    QPushButton* queue_all_btn;
    QPushButton* start_queue_btn;
    QPushButton* pause_queue_btn;
    QPushButton* stop_queue_btn;
    FilterStrip* filter_panel;
    RowHoverTableView* results_table;
    EmptyViewLabel* results_empty_lbl;
    PreviewStrip* preview;
    StoreLinks* store_links = nullptr;
    QLineEdit* url_add_input;
    QPushButton* add_tracks_url_btn;
    QPushButton* add_playlist_url_btn;

    // Whether the queue is paused, for the context menu's Pause / Resume entry.
    std::function<bool()> queue_paused;
    // The results table's context menu at `pos` (viewport coordinates).
    void show_results_menu(const QPoint& pos);
    // The results menu (the caller owns and runs it); entries named "add_selected",
    // "add_page", "start", "pause" and "stop".
    QMenu* _build_results_menu();

    // Whether the paging group sits on a second row of the top bar.
    bool two_row_top_bar() const { return two_row_top_bar_; }

signals:
    // The current row was clicked or activated.
    void track_selected();
    // End of every results-table refresh; `row_restored` when the selected or
    // current row was found again on the rebuilt page.
    void results_refreshed(bool row_restored);
    // The page asks to be shown (tracks from store links arrived).
    void show_requested();
    // Queue Selected / Queue All, and the queue's run controls in the
    // results table's context menu.
    void queue_selected_requested();
    void queue_all_requested();
    void queue_start_requested();
    void queue_pause_requested();
    void queue_stop_requested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _attach_preview(const GuiServices& services);
    void _attach_store_links(const GuiServices& services);
    void run_search(const QString& query, bool after_sign_in);
    void end_search_run();
    void show_search_failure(const QString& text, const QString& detail);
    void notify(const QString& level, const QString& title, const QString& detail);
    void build_top_bar();
    int one_row_top_bar_width() const;
    void _arrange_top_bar();
    void build_results_table();
    void set_status(const QString& text);
    void set_all_results(SharedRows rows);
    void forget_link_listings();
    void rebuild_facets();
    void update_table_loading();
    void update_empty_label();
    void describe_controls();
    // The page's rows whose art is settled; asks for the covers still missing.
    RowList ready_page_rows();
    void update_art_loading_text();

    SearchServices services_;
    ReactSearchResultsModel* results_model_ = nullptr;
    std::unique_ptr<TableSelectionKeeper> results_selection_;

    SharedRows all_results_;
    RowList filtered_;
    ArtGatedPage art_gate_;  // the page on show, held until its art is in
    RowList page_rows_;  // the current page list

    bool _search_in_progress = false;
    bool search_loading_ = false;
    bool art_missing_ = false;
    bool results_shown_once_ = false;
    QString failure_text_;
    QString incomplete_text_;
    long long result_window_total_ = 0;  // the store's count when its result window kept results back
    bool search_started_ = false;
    // The search running now; a replaced one stops and its results never come.
    SearchRun* search_run_ = nullptr;
    std::optional<PerfToken> search_flow_;
    // Only the newest filter pass reaches the table.
    LatestOnly filter_passes_;

    std::optional<SortKey> _header_sort_col;
    bool _header_sort_desc = false;
    std::optional<int> _header_sort_visual_col;

    bool _defer_art_prefetch = false;
    bool _art_prefetch_timer_pending = false;
    QTimer* _results_art_refresh_timer;
    QTimer* loading_label_timer_;

    QHBoxLayout* top_row_ = nullptr;
    QHBoxLayout* pager_row_ = nullptr;
    QFrame* top_bar_separator_ = nullptr;
    std::vector<QWidget*> pager_group_;
    bool two_row_top_bar_ = false;
};

}  // namespace veltrano
