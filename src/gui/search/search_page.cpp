/*
 * Builds the search page's widgets and runs its search cycle. A query starts a SearchRun whose
 * snapshots and final rows replace the shared result list; each replacement starts a
 * filter-and-sort pass on the background pool. The pass's output, filtered_, is sliced into the
 * current page. The art gate holds that page back until each row's cover is settled, and
 * page_rows_ is what the table model shows. Timers merge bursts of cover arrivals and delay the
 * loading caption and the art prefetch. A new query, a failure or tracks from store links each end
 * the running search before resetting this state, so a replaced search's events never reach the
 * table.
 */
#include "gui/search/search_page.h"

#include "gui/foundation/store_error_text.h"

#include <QResizeEvent>

#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "api/track_record.h"
#include "api/veltrano_api.h"
#include "gui/search/preview_strip.h"
#include "gui/search/art_gated_page.h"
#include "gui/search/filter_strip.h"
#include "gui/search/search_results_model.h"
#include "gui/search/search_run.h"
#include "gui/search/store_links.h"
#include "gui/services/track_artwork.h"
#include "gui/foundation/style/design_tokens.h"
#include "gui/widgets/empty_view_label.h"
#include "gui/widgets/loading_spinner.h"
#include "gui/widgets/row_hover_table_view.h"
#include "gui/widgets/table_selection_keeper.h"

namespace veltrano {

namespace {

// One shared empty list, so all_results_ never holds null: set_all_results falls back to it, and
// callers dereference all_results_ without a check.
const SharedRows& empty_rows() {
    static const SharedRows rows = std::make_shared<const RowList>();
    return rows;
}

// The object name is what lets the style sheet give these buttons their secondary look.
QPushButton* secondary_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("secondaryButton"));
    return button;
}

}  // namespace

// all_results_ starts at the shared empty list, so a refresh that runs before the first search can
// still dereference it.
SearchPage::SearchPage(QWidget* parent) : QWidget(parent), all_results_(empty_rows()) {
    setObjectName(QStringLiteral("searchView"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // top_search_bar is added to the grid on the next line, so build_top_bar must run before it.
    build_top_bar();
    grid->addWidget(top_search_bar, 0, 0);

    auto* body = new QFrame(this);
    body->setObjectName(QStringLiteral("viewBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    search_stats_lbl = new QLabel(body);
    search_stats_lbl->setObjectName(QStringLiteral("searchStats"));
    search_stats_lbl->hide();
    column->addWidget(search_stats_lbl);

    auto* results_bar = new QFrame(body);
    results_bar->setObjectName(QStringLiteral("sectionBar"));
    auto* bar = new QHBoxLayout(results_bar);
    bar->setContentsMargins(10, 7, 10, 7);
    bar->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Search Results"), results_bar);
    title->setObjectName(QStringLiteral("sectionTitle"));
    bar->addWidget(title);
    bar->addStretch(1);
    queue_sel_btn = secondary_button(QStringLiteral("Queue Selected"), results_bar);
    queue_all_btn = secondary_button(QStringLiteral("Queue All"), results_bar);
    bar->addWidget(queue_sel_btn);
    bar->addWidget(queue_all_btn);
    column->addWidget(results_bar);
    // The queue's run controls live on the Queue page; these stay hidden.
    start_queue_btn = new QPushButton(QStringLiteral("Start Queue"), this);
    start_queue_btn->setObjectName(QStringLiteral("successButton"));
    pause_queue_btn = new QPushButton(QStringLiteral("Pause"), this);
    pause_queue_btn->setObjectName(QStringLiteral("warningButton"));
    stop_queue_btn = new QPushButton(QStringLiteral("Stop"), this);
    stop_queue_btn->setObjectName(QStringLiteral("dangerButton"));
    for (QPushButton* hidden : {start_queue_btn, pause_queue_btn, stop_queue_btn}) hidden->hide();

    filter_panel = new FilterStrip(body);
    column->addWidget(filter_panel);

    // results_table is added to the column right after, so build_results_table must come first.
    build_results_table();
    column->addWidget(results_table, 1);

    preview = new PreviewStrip(body);
    column->addWidget(preview);

    auto* link_strip = new QFrame(body);
    link_strip->setObjectName(QStringLiteral("actionStrip"));
    auto* links = new QHBoxLayout(link_strip);
    links->setContentsMargins(12, 8, 12, 8);
    links->setSpacing(8);
    url_add_input = new QLineEdit(link_strip);
    url_add_input->setPlaceholderText(QStringLiteral("Paste Veltrano URLs (space separated)"));
    url_add_input->setClearButtonEnabled(true);
    links->addWidget(url_add_input, 1);
    add_tracks_url_btn = secondary_button(QStringLiteral("Add Tracks from URL"), link_strip);
    add_playlist_url_btn = secondary_button(QStringLiteral("Add Playlist from URL"), link_strip);
    links->addWidget(add_tracks_url_btn);
    links->addWidget(add_playlist_url_btn);
    column->addWidget(link_strip);

    grid->addWidget(body, 1, 0);
    grid->setRowStretch(1, 1);

    // Single-shot timer: each cover arrival restarts it, so a burst of covers leads to one re-read
    // of the page about 90 ms after the last one, not one per cover.
    _results_art_refresh_timer = new QTimer(this);
    _results_art_refresh_timer->setSingleShot(true);
    _results_art_refresh_timer->setInterval(ART_REFRESH_MS);
    connect(_results_art_refresh_timer, &QTimer::timeout, this, &SearchPage::_refresh_page_after_art);
    // The "Searching..." caption only appears if the search is still loading 150 ms later, so
    // quick searches never flash it.
    loading_label_timer_ = new QTimer(this);
    loading_label_timer_->setSingleShot(true);
    loading_label_timer_->setInterval(LOADING_LABEL_DELAY_MS);
    connect(loading_label_timer_, &QTimer::timeout, this, [this] {
        if (search_loading_) search_loading_lbl->show();
    });

    connect(search_input, &QLineEdit::returnPressed, this, &SearchPage::on_search);
    connect(search_btn, &QPushButton::clicked, this, &SearchPage::on_search);
    connect(prev_btn, &QPushButton::clicked, this, &SearchPage::on_prev);
    connect(next_btn, &QPushButton::clicked, this, &SearchPage::on_next);
    connect(results_per_page_combo, &QComboBox::currentTextChanged, this, &SearchPage::on_results_per_page_changed);
    connect(filter_toggle_btn, &QToolButton::toggled, this, &SearchPage::_show_search_filters);
    // A new key notation only changes how keys are written. The current page is re-set into the
    // model without a new filter pass.
    connect(key_conv_combo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        results_model_->set_key_notation(key_notation_from_text(text));
        _refresh_results_table();
    });
    // Any change in the filter strip runs a new background pass over all loaded results.
    connect(filter_panel, &FilterStrip::filters_changed, this, &SearchPage::_apply_filters_and_refresh);
    connect(results_table, &QAbstractItemView::clicked, this, [this] { emit track_selected(); });
    connect(results_table, &QAbstractItemView::activated, this, [this] { emit track_selected(); });
    // The strip follows a refresh only when it found the row again or has no
    // rows at all: paging or filtering the shown track away must not reset a
    // preview that is still playing.
    connect(this, &SearchPage::track_selected, preview, &PreviewStrip::on_track_selected);
    connect(this, &SearchPage::results_refreshed, preview, [this](bool row_restored) {
        if (results_model_->rowCount() == 0) preview->_clear_preview(QStringLiteral("No track selected"));
        else if (row_restored) preview->_selection_timer->start(1);
    });
    // Header clicks choose the sort key; the sort itself runs in the filter pass.
    connect(results_table->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &SearchPage::on_results_header_clicked);
    // "Page: 1" until the first refresh counts pages.
    prev_btn->setEnabled(false);
    next_btn->setEnabled(false);
    describe_controls();
}

// Ending the run disconnects it from the page, so none of its signals can reach a page that is
// being destroyed.
SearchPage::~SearchPage() { end_search_run(); }

void SearchPage::cancel_search() { end_search_run(); }

// The art gate is detached before services_ is replaced, so it never refers to the artwork service
// of the old bundle. A cover arrival refreshes that track's icon when it loaded. It restarts the
// merge timer only for rows held in the current gated page.
void SearchPage::attach_services(SearchServices services) {
    art_gate_.set_artwork(nullptr);
    services_ = std::move(services);
    // An empty source is derived from the store client, so callers can pass only the API.
    if (!services_.source.fetch_page && services_.api) services_.source = search_source_of(*services_.api);
    if (TrackArtwork* artwork = services_.artwork) {
        art_gate_.set_artwork(artwork);
        results_model_->set_icon_provider([artwork](const SearchRow& row) { return artwork->icon_for_id(row.id); });
        connect(artwork, &TrackArtwork::art_arrived, this, [this](long long id, bool loaded) {
            if (loaded) results_model_->refresh_track_art(id);
            if (art_gate_.contains(id)) _results_art_refresh_timer->start();
        });
    }
}

void SearchPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _arrange_top_bar();
}

void SearchPage::set_status(const QString& text) {
    if (services_.set_status) services_.set_status(text);
}

const RowList& SearchPage::all_results() const { return *all_results_; }

// The combo text is parsed as a number. Text that is not a number gives 25, and numbers below 1
// become 1. For example, "abc" gives 25 and "0" gives 1.
int SearchPage::results_per_page() const {
    bool ok = false;
    const int value = results_per_page_combo->currentText().toInt(&ok);
    return ok ? std::max(1, value) : 25;
}

// --- search flow -------------------------------------------------------------------

void SearchPage::on_search() {
    // Trimmed, so input made only of spaces becomes empty and run_search ignores it.
    const QString text = search_input->text().trimmed();
    // A pasted store link is followed, not searched for as words.
    if (store_links != nullptr && store_links->add_tracks_if_store_links(text)) return;
    run_search(text, false);
}

// A second search is refused with a status message while one runs. An empty query, or missing work
// or source, returns with nothing changed. Otherwise the order matters: loading state on, filter
// strip closed, old run ended, state reset, then the new run is created and started.
void SearchPage::run_search(const QString& query, bool after_sign_in) {
    if (_search_in_progress) {
        set_status(QStringLiteral("Search already running..."));
        return;
    }
    if (query.isEmpty() || !services_.work || !services_.source.fetch_page) return;
    if (services_.work) search_flow_ = services_.work->perf_start(QStringLiteral("search_flow"));
    _set_search_loading(true);
    {
        // The blocker keeps the unchecking from calling _show_search_filters. That would animate
        // the strip, which close_now shuts at once instead.
        const QSignalBlocker block(filter_toggle_btn);
        filter_toggle_btn->setChecked(false);
    }
    filter_toggle_btn->setEnabled(false);
    filter_panel->close_now();
    // The last search's genre and key choices would filter this one's first
    // pages: its menus are built from its own results.
    filter_panel->clear_facets();

    // A search that an earlier one left running (store links stopped it
    // being shown) has no use any more.
    end_search_run();
    // Lets the filter toggle become usable when loading ends, whether the search succeeds or
    // fails.
    search_started_ = true;
    // Cache misses and pending cover fetches belong to the old results, so they are forgotten
    // before the new rows arrive.
    if (services_.artwork) {
        services_.artwork->forget_missing_cache_files();
        services_.artwork->drop_pending_result_fetches();
    }
    _search_in_progress = true;
    failure_text_.clear();
    incomplete_text_.clear();
    // Zero means no window note until a snapshot reports the store's own count.
    result_window_total_ = 0;
    last_query = query;
    current_page = 1;
    _update_page_label();
    set_status(QStringLiteral("Searching..."));
    search_stats_lbl->setText(
        QStringLiteral("Rows this page: loading... | Total results: ... | Background preload: starting"));

    // The run is parented to the page. end_search_run deletes it later, on every path that
    // replaces or finishes a search.
    search_run_ = new SearchRun({services_.work, services_.source, services_.recover_session}, query,
                                results_per_page(), after_sign_in, this);
    connect(search_run_, &SearchRun::results_arrived, this, &SearchPage::_apply_search_snapshot);
    connect(search_run_, &SearchRun::finished, this, &SearchPage::_on_search_done);
    connect(search_run_, &SearchRun::failed, this, &SearchPage::_on_search_error);
    connect(search_run_, &SearchRun::signing_in_again, this, [this] {
        set_status(QStringLiteral("Session expired: signing in again for the search"));
        search_loading_lbl->setText(QStringLiteral("Signing in again..."));
        search_loading_lbl->show();
    });
    // _search_in_progress is cleared first, or run_search would refuse with "already running". The
    // query is read before run_search ends this run, which is also the sender.
    connect(search_run_, &SearchRun::search_again_requested, this, [this] {
        if (!_search_in_progress) return;
        // Ends this search's loading state and runs it again under the new session.
        const QString again = search_run_->query();
        _search_in_progress = false;
        run_search(again, true);
    });
    search_run_->start();
}

// With no run this is a no-op, so every path may call it. After it returns, the old run's queued
// signals no longer reach the page.
void SearchPage::end_search_run() {
    if (!search_run_) return;
    // It may be the sender of the signal being handled: it goes later, silenced now.
    search_run_->stop();
    search_run_->disconnect(this);
    search_run_->deleteLater();
    search_run_ = nullptr;
}

// Snapshots that arrive after the search ended are ignored. A failure text marks the results
// incomplete without ending the search. A window total only replaces the stored one when it is
// positive, so later snapshots without a count keep it.
void SearchPage::_apply_search_snapshot(const SearchSnapshot& snapshot) {
    if (!_search_in_progress) return;
    if (!snapshot.failure.isEmpty()) incomplete_text_ = snapshot.failure;
    if (snapshot.window_total > 0) result_window_total_ = snapshot.window_total;
    set_all_results(snapshot.rows);
    forget_link_listings();
    _show_search_filters();
    // Facet menus are built from the first snapshot that fills them and are left alone during the
    // rest of the preload. _on_search_done rebuilds them from the full list.
    if (filter_panel->genre_menu_empty()) rebuild_facets();
    _apply_filters_and_refresh();
    if (!snapshot.message.isEmpty()) set_status(snapshot.message);
}

// The run is ended first, because it is the sender. _search_in_progress is cleared before the
// refresh, so the window note, the incomplete mark and the empty-view text, which are held back
// while searching, now show.
void SearchPage::_on_search_done(const SharedRows& rows) {
    end_search_run();
    _set_search_loading(false);
    if (search_flow_ && services_.work) services_.work->perf_end(*search_flow_);
    search_flow_.reset();
    _search_in_progress = false;
    results_shown_once_ = true;
    set_all_results(rows);
    forget_link_listings();
    _show_search_filters();
    rebuild_facets();
    _apply_filters_and_refresh();
    _update_page_label();
    if (incomplete_text_.isEmpty()) {
        // For example, 120 loaded rows and no failure give "Search done: 120 total result(s)".
        set_status(QStringLiteral("Search done: %1 total result(s)").arg(all_results_->size()));
    } else {
        // Not a complete result list: the count says so and a notice names what is missing.
        set_status(QStringLiteral("Search incomplete: %1 result(s) loaded; %2")
                       .arg(all_results_->size())
                       .arg(incomplete_text_));
        notify(QStringLiteral("warn"), QStringLiteral("Search Incomplete"), incomplete_text_);
    }
}

// The teardown matches _on_search_done. The status line gets the raw error, while the page and the
// notice get the readable form from store_error_text.
void SearchPage::_on_search_error(const QString& error_text) {
    end_search_run();
    _set_search_loading(false);
    if (search_flow_ && services_.work) services_.work->perf_end(*search_flow_);
    search_flow_.reset();
    _search_in_progress = false;
    // The log keeps the client's own text; the page and the notice word it for the window.
    set_status(QStringLiteral("Search failed: %1").arg(error_text));
    const QString readable = store_error_text(error_text);
    show_search_failure(QStringLiteral("Search failed: %1").arg(readable), readable);
}

// Clears every row list and the gate, so the empty page shows failure_text_ through
// update_empty_label. current_page goes back to 1 before the refresh.
void SearchPage::show_search_failure(const QString& text, const QString& detail) {
    // The previous query's rows must not stand under the new query.
    results_shown_once_ = true;
    // Null becomes the shared empty list.
    set_all_results(nullptr);
    filtered_.clear();
    page_rows_.clear();
    art_gate_.clear();
    failure_text_ = text;
    // Menus are rebuilt from the now empty list, so no earlier genres or keys stay selectable.
    rebuild_facets();
    current_page = 1;
    _refresh_current_results_page();
    notify(QStringLiteral("error"), QStringLiteral("Search Failed"), detail);
}

void SearchPage::notify(const QString& level, const QString& title, const QString& detail) {
    if (services_.notify) services_.notify(level, title, detail);
}

void SearchPage::forget_link_listings() {
    // Search results replaced the link's tracks: what is queued now is no link's batch.
    if (store_links != nullptr && store_links->playlist_files != nullptr) store_links->playlist_files->clear_listings();
}

// Null input falls back to the shared empty list, which keeps all_results_ always non-null.
void SearchPage::set_all_results(SharedRows rows) { all_results_ = rows ? std::move(rows) : empty_rows(); }

// Both menus come from the whole loaded list, not the filtered one, so choosing a genre does not
// hide the others.
void SearchPage::rebuild_facets() {
    filter_panel->_rebuild_genre_menu(*all_results_);
    filter_panel->_rebuild_key_menu(*all_results_);
}

// Example: 53 filtered rows at 25 per page gives pages = (53+24)/25 = 3. Page 3 covers 50 to 53,
// and a current_page of 5 is clamped to 3. With no rows, pages is 1 and begin and end are both 0.
void SearchPage::_refresh_current_results_page() {
    const int page_size = results_per_page();
    const int total = static_cast<int>(filtered_.size());
    const int pages = std::max(1, (total + page_size - 1) / page_size);
    current_page = std::clamp(current_page, 1, pages);
    const auto begin = std::min<std::size_t>(filtered_.size(), static_cast<std::size_t>(current_page - 1) * page_size);
    const auto end = std::min<std::size_t>(filtered_.size(), begin + static_cast<std::size_t>(page_size));
    // The whole slice goes to the art gate. page_rows_ then takes only the rows the gate reports
    // as ready.
    art_gate_.set_rows(RowList(filtered_.begin() + static_cast<std::ptrdiff_t>(begin),
                               filtered_.begin() + static_cast<std::ptrdiff_t>(end)));
    page_rows_ = ready_page_rows();
    _refresh_results_table();
    _update_page_label();
    update_art_loading_text();
}

// Comparing first means the table is only rebuilt, and its selection remembered and restored, when
// a new row became ready.
void SearchPage::_refresh_page_after_art() {
    RowList ready = ready_page_rows();
    if (ready != page_rows_) {
        // Rows whose cover came join the table (inserted, not a new table).
        page_rows_ = std::move(ready);
        _refresh_results_table();
    }
    update_art_loading_text();
}

RowList SearchPage::ready_page_rows() { return art_gate_.ready_rows(); }

void SearchPage::update_art_loading_text() {
    // Rows held back are the gated rows minus the shown ones. For example, 25 gated and 20 ready
    // gives 5 missing and "Loading artwork... 20/25".
    const std::size_t missing = art_gate_.rows().size() - page_rows_.size();
    art_missing_ = missing > 0;
    update_table_loading();
    // While a search runs, the label keeps the search's own text.
    if (!_search_in_progress) {
        if (art_missing_) {
            search_loading_lbl->setText(
                QStringLiteral("Loading artwork... %1/%2").arg(page_rows_.size()).arg(art_gate_.rows().size()));
            search_loading_lbl->show();
        } else {
            search_loading_lbl->hide();
        }
    }
}

void SearchPage::on_prev() {
    if (current_page <= 1) return;
    --current_page;
    _refresh_current_results_page();
    set_status(QStringLiteral("Previous page loaded"));
}

// The page count comes from the filtered rows. For example, 50 rows at 25 per page gives 2 pages,
// so on page 2 nothing happens.
void SearchPage::on_next() {
    const int page_size = results_per_page();
    const int pages = std::max(1, (_results_total_count() + page_size - 1) / page_size);
    if (filtered_.empty() || current_page >= pages) return;
    ++current_page;
    _refresh_current_results_page();
    set_status(QStringLiteral("Next page loaded"));
}

// Back to page 1, since the old page number may not exist at the new page size.
void SearchPage::on_results_per_page_changed(const QString&) {
    current_page = 1;
    _refresh_current_results_page();
    set_status(_search_in_progress ? QStringLiteral("Page size updated; search preload continues in background")
                                   : QStringLiteral("Page size updated"));
}

// Also clamps current_page. With no filtered rows there is 1 page: the label reads "Page: 1/1" and
// both pager buttons are off.
void SearchPage::_update_page_label() {
    const int total = _results_total_count();
    const int page_size = results_per_page();
    const int pages = std::max(1, (total + page_size - 1) / page_size);
    current_page = std::min(std::max(1, current_page), pages);
    page_lbl->setText(QStringLiteral("Page: %1/%2").arg(current_page).arg(pages));
    next_btn->setEnabled(current_page < pages);
    prev_btn->setEnabled(current_page > 1);
}

// While active, the search button, filter toggle, per-page combo and pager are disabled. Stopping
// the caption timer on the way out keeps a pending timeout from showing the label, and
// _update_page_label then re-enables the pager from the counts.
void SearchPage::_set_search_loading(bool active) {
    search_loading_ = active;
    update_table_loading();
    for (QWidget* control : std::initializer_list<QWidget*>{search_btn, filter_toggle_btn, results_per_page_combo})
        control->setEnabled(!active);
    if (active) {
        prev_btn->setEnabled(false);
        next_btn->setEnabled(false);
        search_loading_spinner->start();
        search_loading_lbl->setText(QStringLiteral("Searching..."));
        loading_label_timer_->start();
    } else {
        loading_label_timer_->stop();
        search_loading_lbl->hide();
        search_loading_spinner->stop();
        // Off only until the first search or link load, whatever its outcome.
        filter_toggle_btn->setEnabled(search_started_ || results_shown_once_);
        _update_page_label();
    }
}

// The table shows loading rows while a search loads or any gated row still waits for its cover.
void SearchPage::update_table_loading() { results_table->set_loading_rows(search_loading_ || art_missing_); }

// --- filters and sorting -------------------------------------------------------------

void SearchPage::_show_search_filters() {
    // The strip follows the toggle's checked state, so a strip the user closed stays closed when
    // results arrive.
    filter_toggle_btn->show();
    filter_toggle_btn->setEnabled(true);
    filter_panel->animate_to(filter_toggle_btn->isChecked());
}

// The strip fills its own fields, and the header sort is added here. The time is stamped on the
// window's thread when the pass is requested, and the date window counts back from it.
FilterState SearchPage::_filter_state() const {
    FilterState state;
    filter_panel->fill_state(state);
    state.header_sort_col = _header_sort_col;
    state.header_sort_desc = _header_sort_desc;
    state.now_ms = QDateTime::currentMSecsSinceEpoch();
    return state;
}

// Taking a new ticket first makes every older pass lose. The worker holds its own reference to the
// const rows and a copy of the state. The defer flag delays the art prefetch that the resulting
// refresh would trigger. Without work the pass is skipped and the table keeps its rows.
void SearchPage::_apply_filters_and_refresh() {
    const LatestOnly::Ticket pass = filter_passes_.next();
    const SharedRows rows = all_results_;
    const FilterState state = _filter_state();
    _defer_art_prefetch = true;
    if (!services_.work) return;
    // A pass overtaken before it starts (typing in the filter) skips the work.
    services_.work->submit_typed(
        Receiver(this, pass), [rows, state] { return _compute_filtered_tracks(*rows, state); },
        [this](const RowList& filtered) {
            // The result replaces filtered_ and re-slices the current page.
            filtered_ = filtered;
            _refresh_current_results_page();
        },
        QStringLiteral("Filter failed"));
}

// A column with no sort key hides the indicator and keeps the current sort. Clicking the same
// column flips the direction, and a new column starts ascending: clicking Bpm twice sorts it
// descending. The page goes back to 1.
void SearchPage::on_results_header_clicked(int column) {
    QHeaderView* header = results_table->horizontalHeader();
    const auto key = sort_key_for_column(column);
    if (!key) {
        header->setSortIndicatorShown(false);
        return;
    }
    if (_header_sort_visual_col == column) {
        _header_sort_desc = !_header_sort_desc;
    } else {
        _header_sort_visual_col = column;
        _header_sort_desc = false;
    }
    _header_sort_col = key;
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, _header_sort_desc ? Qt::DescendingOrder : Qt::AscendingOrder);
    current_page = 1;
    _apply_filters_and_refresh();
}

// --- results table ---------------------------------------------------------------------

void SearchPage::_refresh_results_table() {
    // The selection is remembered before the model is reset and restored after it, while the
    // table's own signals are blocked.
    results_selection_->remember();
    // Loading rows are turned on, and off again afterwards, only when they were off, so a loading
    // state set by update_table_loading survives the refresh.
    const bool entered_loading = !results_table->property("loadingRows").toBool();
    if (entered_loading) results_table->set_loading_rows(true);
    int restored = -1;
    {
        const QSignalBlocker block(results_table);
        // Offset of the page's first row within the filtered list. For example, page 3 at 25 per
        // page gives 50.
        const int base = (std::max(1, current_page) - 1) * results_per_page();
        results_model_->set_rows(page_rows_, base);
        restored = results_selection_->restore();
    }
    if (entered_loading) results_table->set_loading_rows(false);

    const int shown = static_cast<int>(page_rows_.size());
    // With no filtered rows, the page's own row count is shown as the total.
    const int total = _results_total_count() > 0 ? _results_total_count() : shown;
    QString count = QStringLiteral("Results: %1/%2").arg(shown).arg(total);
    QString details = QStringLiteral("Rows this page: %1 | Filtered total: %2 | Loaded all pages: %3")
                          .arg(shown)
                          .arg(total)
                          .arg(all_results_->size());
    // The count is what the store gave, not what it counted: say so.
    const QString window_note = result_window_note(static_cast<long long>(all_results_->size()), result_window_total_);
    // The window note and the incomplete mark are only added once the search has finished.
    if (!window_note.isEmpty() && !_search_in_progress) {
        count += QStringLiteral(" \u2014 ") + window_note;
        details = window_note + QStringLiteral("\n") + details;
    }
    if (!incomplete_text_.isEmpty() && !_search_in_progress) {
        count += QStringLiteral(" (incomplete)");
        details = QStringLiteral("Incomplete: ") + incomplete_text_ + QStringLiteral("\n") + details;
    }
    count_lbl->setText(count);
    _arrange_top_bar();
    search_stats_lbl->setText(details);
    search_stats_lbl->setToolTip(details);
    count_lbl->setToolTip(details);
    update_empty_label();
    _schedule_art_prefetch();
    // restore returns -1 when the row was not found on the rebuilt page, and the preview strip
    // relies on that.
    emit results_refreshed(restored >= 0);
}

// Text only shows when nothing is shown or waiting for art and no search runs. The order is: the
// failure, then rows filtered away, then no results for the query. Nothing is shown before the
// first result or link load.
void SearchPage::update_empty_label() {
    QString text;
    if (page_rows_.empty() && art_gate_.rows().empty() && !_search_in_progress) {
        if (!failure_text_.isEmpty())
            text = failure_text_;
        else if (!all_results_->empty())
            text = QStringLiteral("No tracks match the current filters.");
        else if (results_shown_once_ && !last_query.isEmpty())
            text = QStringLiteral("No results found for \"%1\".").arg(last_query);
        else if (results_shown_once_)
            text = QStringLiteral("No tracks to show.");
    }
    results_empty_lbl->show_message(text, !failure_text_.isEmpty() && text == failure_text_);
}

// While a search runs, or right after a filter pass, the prefetch waits. One 450 ms timer at a
// time re-enters this method, and it keeps re-arming until the search is done. The defer flag is
// used up by the first call.
void SearchPage::_schedule_art_prefetch() {
    TrackArtwork* artwork = services_.artwork;
    if (!artwork) return;
    if (_search_in_progress || _defer_art_prefetch) {
        _defer_art_prefetch = false;
        if (_art_prefetch_timer_pending) return;
        _art_prefetch_timer_pending = true;
        QTimer::singleShot(ART_PREFETCH_DELAY_MS, this, [this] {
            _art_prefetch_timer_pending = false;
            _schedule_art_prefetch();
        });
        return;
    }
    // The first rows of the page; only those that still need art are read back.
    std::vector<nlohmann::json> wanted;
    // Only the first RESULTS_PREFETCH_COUNT page rows are considered. Rows without an id, or whose
    // icon is loaded, in flight or settled, are skipped.
    const std::size_t count = std::min<std::size_t>(page_rows_.size(), TrackArtwork::RESULTS_PREFETCH_COUNT);
    for (std::size_t i = 0; i < count; ++i) {
        const SearchRow& row = *page_rows_[i];
        if (!row.id || artwork->icon_loaded(*row.id) || artwork->in_flight(*row.id) ||
            artwork->art_settled(row.id, row.has_art_source))
            continue;
        wanted.push_back(row.track());
    }
    artwork->prefetch_icons(wanted);
}

// Each preset maps column numbers to widths from the design tokens.
void SearchPage::_apply_responsive_table_presets(bool compact) {
    const ColumnWidths& widths = compact ? DESIGN_TOKENS.search_table_compact : DESIGN_TOKENS.search_table_normal;
    for (const auto& [column, width] : widths) results_table->setColumnWidth(column, width);
}

// --- for the other pages ------------------------------------------------------------------

std::vector<nlohmann::json> SearchPage::selected_tracks() const {
    // View rows are sorted so the tracks come in table order, not the order they were selected in.
    // Rows the model cannot map are skipped.
    std::vector<int> rows;
    if (const QItemSelectionModel* selection = results_table->selectionModel())
        for (const QModelIndex& index : selection->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::vector<nlohmann::json> out;
    for (int row : rows)
        if (const RowPtr item = results_model_->row_at(row)) out.push_back(item->track());
    return out;
}

// Only the rows on show: gated rows still waiting for art are left out.
std::vector<nlohmann::json> SearchPage::current_page_tracks() const { return tracks_of(page_rows_); }

// Non-object entries and tracks without an id are dropped, and a repeated id keeps its first
// track. For example, ids 7, 9, 7 give 7, 9.
void SearchPage::_show_tracks_in_search_results(std::vector<nlohmann::json> tracks, const QString& status_text) {
    std::vector<nlohmann::json> kept;
    std::set<long long> seen;
    for (auto& track : tracks) {
        if (!track.is_object()) continue;
        const auto id = track::id(track);
        if (!id || !seen.insert(*id).second) continue;
        kept.push_back(std::move(track));
    }
    // A search still running has no use any more: its results would replace these.
    if (_search_in_progress) _set_search_loading(false);
    end_search_run();
    _search_in_progress = false;
    last_query.clear();
    failure_text_.clear();
    incomplete_text_.clear();
    result_window_total_ = 0;
    current_page = 1;
    results_shown_once_ = true;
    // The old filtered list, page and gate are cleared, so nothing of the previous results shows
    // before the filter pass returns.
    set_all_results(std::make_shared<const RowList>(build_search_rows(kept)));
    filtered_.clear();
    page_rows_.clear();
    art_gate_.clear();
    if (services_.api) services_.api->_register_tracks(kept);
    rebuild_facets();
    _apply_filters_and_refresh();
    _show_search_filters();
    // Asks the window to bring this page forward with the loaded tracks.
    emit show_requested();
    set_status(QStringLiteral("%1: %2 track(s). Use Queue Selected or Queue All when ready.")
                   .arg(status_text)
                   .arg(kept.size()));
}

}  // namespace veltrano
