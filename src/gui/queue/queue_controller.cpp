/*
 * Connects the Queue page's widgets to a QueueDispatcher that this controller creates and parents.
 * It turns the dispatcher's signals into table updates, counter and ring changes, button states
 * and calls to hooks the window sets. User commands pass through here first for a selection check
 * or a confirmation question, then go to the dispatcher, which holds all queue state. Each hook is
 * tested before use, so an unset hook silently drops that output. Several public references alias
 * the dispatcher's collaborator members so the window can set them on the controller.
 */
#include "gui/queue/queue_controller.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QUrl>

#include <algorithm>

#include "config/config_manager.h"
#include "gui/queue/downloads_table_model.h"
#include "gui/queue/queue_page.h"
#include "gui/foundation/file_reveal.h"
#include "gui/foundation/style/lucide_icon.h"
#include "gui/widgets/circular_queue_progress.h"
#include "platform/paths.h"

namespace veltrano {

using nlohmann::json;

QueueController::QueueController(ConfigManager& config, VeltranoAPI& api, HistoryDB& history, QueueEngine& engine,
                                 QueuePage* page, CircularQueueProgress* ring, QObject* parent)
    : QObject(parent),
      dispatcher_(new QueueDispatcher(config, api, history, engine, this)),
      run_history_job(dispatcher_->run_history_job),
      record_sources(dispatcher_->record_sources),
      run_file_job(dispatcher_->run_file_job),
      session_ready(dispatcher_->session_ready),
      schedule_retry(dispatcher_->schedule_retry),
      recover_session(dispatcher_->recover_session),
      page_(page),
      ring_(ring) {
    QTableView* table = page_->downloads_table;
    connect(table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { _show_downloads_context_menu(pos); });
    connect(table, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { _on_download_item_double_clicked(index); });
    // selectionModel() is null until the table has a model, so the page's table must already have
    // its model when this runs.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { _update_queue_buttons(); });
    connect(page_->dl_start_queue_btn, &QPushButton::clicked, this, [this] { on_start_queue(); });
    connect(page_->dl_pause_queue_btn, &QPushButton::clicked, this, [this] { on_pause_queue(); });
    connect(page_->dl_remove_selected_btn, &QPushButton::clicked, this, [this] { _remove_selected_queue_items(); });
    connect(page_->dl_empty_queue_btn, &QPushButton::clicked, this, [this] { _empty_download_queue(); });
    connect(page_->dl_stop_queue_btn, &QPushButton::clicked, this, [this] { on_stop_queue(); });
    connect(page_->dl_retry_failed_btn, &QPushButton::clicked, this, [this] { _retry_failed_downloads(); });

    // The model applies each new row list as insertions, removals, moves and
    // changed cells, so the selection and the current row follow their tracks.
    DownloadsTableModel* model = page_->downloads_model;
    // The model is the connection's context, so the connection ends if the model is destroyed
    // first.
    connect(dispatcher_, &QueueDispatcher::rows_changed, model,
            [model](const std::vector<QueueRow>& rows) { model->set_rows(rows); });
    connect(dispatcher_, &QueueDispatcher::counts_changed, this, &QueueController::show_counts);
    connect(dispatcher_, &QueueDispatcher::state_changed, this, &QueueController::_update_queue_buttons);
    // The hooks are read when a signal comes: the window and tests set them after construction.
    connect(dispatcher_, &QueueDispatcher::status_changed, this, &QueueController::status);
    connect(dispatcher_, &QueueDispatcher::download_notice_changed, this, [this](const QString& text) {
        if (set_download_notice) set_download_notice(text);
    });
    connect(dispatcher_, &QueueDispatcher::toast_raised, this, [this](const QueueToastEvent& event) {
        if (!toast_event) return;
        // toast_kind_and_payload splits the event into the kind string and payload map that the
        // hook takes.
        const auto [kind, payload] = toast_kind_and_payload(event);
        toast_event(kind, payload);
    });
    connect(dispatcher_, &QueueDispatcher::queue_completed, this, [this](int done, int failed) {
        if (notify_complete) notify_complete(done, failed);
    });
    connect(dispatcher_, &QueueDispatcher::notice_raised, this, [this](const QueueNotice& notice) {
        // Where nothing keeps a notice up, it is shown like any other.
        if (notice.lasting() && notify_lasting)
            notify_lasting(notice);
        else if (notify_user)
            notify_user(notice.level_name(), notice.title, notice.detail);
    });
    connect(dispatcher_, &QueueDispatcher::notice_withdrawn, this, [this](const QString& key) {
        if (withdraw_notice) withdraw_notice(key);
    });
    // One history change asks for both the history and the stats refresh, each only if its hook is
    // set.
    connect(dispatcher_, &QueueDispatcher::history_changed, this, [this] {
        if (request_history_refresh) request_history_refresh();
        if (request_stats_refresh) request_stats_refresh();
    });
    connect(dispatcher_, &QueueDispatcher::queue_restored_ids, this, [this](const std::vector<long long>& ids) {
        if (on_queue_restored) on_queue_restored(ids);
    });
}

void QueueController::status(const QString& text, StatusKind kind) const {
    if (set_status) set_status(text, kind);
}

void QueueController::show_counts(const QueueCounts& counts) {
    // With 3 waiting, 1 active, 5 done and 0 failed this reads "Queue: 3 waiting | 1 active | 5
    // done"; the failed part is appended only above zero.
    QString text = QStringLiteral("Queue: %1 waiting | %2 active | %3 done").arg(counts.waiting).arg(counts.active).arg(counts.done);
    if (counts.failed > 0) text += QStringLiteral(" | %1 failed").arg(counts.failed);
    page_->active_dl_lbl->setText(text);
    page_->active_dl_lbl->setToolTip(text);
    // The ring is optional; it shows only while something waits or runs, so 0 waiting and 0 active
    // hides it.
    if (ring_ != nullptr) {
        ring_->set_value(counts.progress);
        ring_->setVisible(counts.waiting + counts.active > 0);
    }
}

// --- commands ------------------------------------------------------------------------------

void QueueController::on_queue_selected() {
    // An unset selected_tracks hook is treated as an empty selection.
    const std::vector<json> tracks = selected_tracks ? selected_tracks() : std::vector<json>{};
    if (tracks.empty()) {
        status(QStringLiteral("No track selected"));
        // The status line is hidden: the button must not look as if it did nothing.
        if (notify_user) notify_user(QStringLiteral("info"), QStringLiteral("Queue Selected"), QStringLiteral("No track selected"));
        return;
    }
    dispatcher_->queue_from_search(tracks);
}

void QueueController::on_queue_all() {
    // No empty check here: the dispatcher receives the page's list as it is, empty when
    // page_tracks is unset.
    dispatcher_->queue_from_search(page_tracks ? page_tracks() : std::vector<json>{});
}

void QueueController::_remove_selected_queue_items() {
    // An unset queue_page_shown hook means the command always runs.
    if (queue_page_shown && !queue_page_shown()) return;
    const std::vector<long long> ids = _selected_download_track_ids();
    if (ids.empty()) {
        status(QStringLiteral("No queue rows selected"));
        return;
    }
    std::vector<long long> removable;
    int active = 0;
    // Ids the dispatcher will not remove are counted rather than dropped silently; that count goes
    // to remove_rows along with the removable ids.
    for (long long id : ids) {
        if (dispatcher_->is_removable(id))
            removable.push_back(id);
        else
            ++active;
    }
    if (removable.empty()) {
        status(QStringLiteral("Selected rows are active and cannot be removed yet"));
        return;
    }
    const int n = static_cast<int>(removable.size());
    // plural_s(n) supplies the suffix after "row" for the count.
    QString question = QStringLiteral("Remove %1 selected queue row%2?").arg(n).arg(plural_s(n));
    // One row: name it, so nobody removes blind.
    if (n == 1) {
        const QString name = dispatcher_->track_name(removable.front());
        if (!name.isEmpty()) question += QStringLiteral("\n\n") + name;
    }
    // Declining returns before the dispatcher is touched, so nothing changes.
    if (!_confirm_queue_action(QStringLiteral("Remove Queue Rows"), question)) return;
    dispatcher_->remove_rows(removable, active);
}

void QueueController::_empty_download_queue() {
    const int waiting = dispatcher_->waiting_count();
    // With nothing waiting no question is asked, and empty_waiting still runs.
    if (waiting > 0 && !_confirm_queue_action(QStringLiteral("Empty Waiting Queue"),
                                              QStringLiteral("Remove all %1 waiting queue item%2?")
                                                  .arg(waiting)
                                                  .arg(plural_s(waiting))))
        return;
    dispatcher_->empty_waiting();
}

void QueueController::_clear_completed_download_rows() {
    // The ids are taken before the question, so clear_completed gets exactly the rows that the
    // question's count was based on.
    const std::vector<long long> finished = dispatcher_->completed_row_ids();
    const int n = static_cast<int>(finished.size());
    if (n > 0 && !_confirm_queue_action(QStringLiteral("Clear Completed Rows"),
                                        QStringLiteral("Clear %1 completed queue row%2?").arg(n).arg(plural_s(n))))
        return;
    dispatcher_->clear_completed(finished);
}

int QueueController::_retry_failed_downloads() {
    // The current selection goes along as it is; which rows get retried is decided by the
    // dispatcher from that list.
    return dispatcher_->_retry_failed_downloads(_selected_download_track_ids());
}

bool QueueController::_confirm_queue_action(const QString& title, const QString& message) {
    // With confirm_queue_destructive_actions off in the configuration, every destructive command
    // proceeds without asking.
    if (!dispatcher_->config().get_bool("confirm_queue_destructive_actions", true)) return true;
    const QString shown_title = title.isEmpty() ? QStringLiteral("Confirm Queue Action") : title;
    const QString shown_message = message.isEmpty() ? QStringLiteral("Continue?") : message;
    // A set ask_question replaces the box entirely; the box's default button is No, so pressing
    // Enter declines.
    if (ask_question) return ask_question(shown_title, shown_message);
    return QMessageBox::question(page_->window(), shown_title, shown_message, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}


void QueueController::_update_queue_buttons() {
    const int waiting = dispatcher_->waiting_count();
    const int active = dispatcher_->_active_download_count();
    const bool paused = dispatcher_->paused();
    const std::vector<long long> selected = _selected_download_track_ids();
    const bool removable = std::any_of(selected.begin(), selected.end(),
                                       [this](long long id) { return dispatcher_->is_removable(id); });
    // Start needs waiting or active work and no pause; Pause stays enabled while paused so it can
    // resume, and so does Stop, which lets a paused queue be cleared.
    page_->dl_start_queue_btn->setEnabled((waiting > 0 || active > 0) && !paused);
    page_->dl_start_queue_btn->setText(QStringLiteral("Start Queue"));
    page_->dl_pause_queue_btn->setEnabled(waiting > 0 || active > 0 || paused);
    // Every tick comes here: touch the icon only when the pause state flips.
    const QString pause_text = paused ? QStringLiteral("Resume Queue") : QStringLiteral("Pause Queue");
    // The null-icon check makes the first call set the icon even when the text already matches.
    if (page_->dl_pause_queue_btn->text() != pause_text || page_->dl_pause_queue_btn->icon().isNull()) {
        page_->dl_pause_queue_btn->setText(pause_text);
        page_->dl_pause_queue_btn->setIcon(
            lucide_icon(paused ? QStringLiteral("play") : QStringLiteral("pause"), QStringLiteral("#ffffff"), 16));
        page_->dl_pause_queue_btn->setIconSize(QSize(16, 16));
    }
    page_->dl_remove_selected_btn->setEnabled(removable);
    page_->dl_empty_queue_btn->setEnabled(waiting > 0);
    page_->dl_stop_queue_btn->setEnabled(waiting > 0 || active > 0 || paused);
    page_->dl_retry_failed_btn->setEnabled(dispatcher_->has_failed_downloads());
    // All six buttons are forced visible on every update, whatever hid them before.
    for (QPushButton* button : {page_->dl_start_queue_btn, page_->dl_pause_queue_btn, page_->dl_retry_failed_btn,
                                page_->dl_remove_selected_btn, page_->dl_empty_queue_btn, page_->dl_stop_queue_btn})
        button->setVisible(true);
}

// --- selection, menu, double click -----------------------------------------------------------

std::vector<long long> QueueController::_selected_download_track_ids() const {
    std::vector<long long> ids;
    QItemSelectionModel* selection = page_->downloads_table->selectionModel();
    if (selection == nullptr) return ids;
    std::vector<int> rows;
    // selectedRows() yields one index per fully selected row; sorting and removing duplicates
    // gives each row once in table order, and rows without a payload are skipped.
    for (const QModelIndex& index : selection->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows)
        if (const auto id = page_->downloads_model->track_id_for_row(row)) ids.push_back(*id);
    return ids;
}

std::optional<long long> QueueController::_selected_download_track_id() const {
    // This follows the current index, not the selection, so with several rows selected it names
    // just the focused one.
    const QModelIndex current = page_->downloads_table->currentIndex();
    if (!current.isValid()) return std::nullopt;
    return page_->downloads_model->track_id_for_row(current.row());
}

void QueueController::_show_downloads_context_menu(const QPoint& pos) {
    QTableView* table = page_->downloads_table;
    const QModelIndex clicked = table->indexAt(pos);
    // Right-clicking a row outside the selection replaces the selection with that row, so the menu
    // acts on what was clicked; a click inside a multi-row selection keeps that selection.
    if (clicked.isValid() && !table->selectionModel()->isRowSelected(clicked.row(), {})) {
        table->selectionModel()->setCurrentIndex(
            clicked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    const std::vector<long long> ids = _selected_download_track_ids();
    const std::optional<long long> current_id = _selected_download_track_id();
    // Only the current row's completed path is used; an empty path leaves Show in Explorer
    // disabled.
    const QString file_path = current_id ? dispatcher_->completed_path(*current_id) : QString();
    const bool removable =
        std::any_of(ids.begin(), ids.end(), [this](long long id) { return dispatcher_->is_removable(id); });

    QMenu menu(table);
    QStyle* style = table->style();
    QAction* start = menu.addAction(style->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Start Queue"));
    // Both labels fill one action slot, so either choice runs on_pause_queue.
    QAction* pause = dispatcher_->paused()
                         ? menu.addAction(style->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Resume Queue"))
                         : menu.addAction(style->standardIcon(QStyle::SP_MediaPause), QStringLiteral("Pause Queue"));
    QAction* stop = menu.addAction(style->standardIcon(QStyle::SP_MediaStop), QStringLiteral("Stop / Clear Waiting"));
    menu.addSeparator();
    QAction* remove = menu.addAction(lucide_icon(QStringLiteral("minus-circle"), QStringLiteral("#ffffff"), 16),
                                     QStringLiteral("Remove Selected Queue Rows"));
    remove->setEnabled(removable);
    QAction* empty = menu.addAction(lucide_icon(QStringLiteral("trash-2"), QStringLiteral("#ffffff"), 16),
                                    QStringLiteral("Empty Waiting Queue"));
    empty->setEnabled(dispatcher_->waiting_count() > 0);
    QAction* retry = menu.addAction(lucide_icon(QStringLiteral("refresh-cw"), QStringLiteral("#ffffff"), 16),
                                    QStringLiteral("Retry Failed"));
    retry->setEnabled(!dispatcher_->_failed_download_ids().empty());
    menu.addSeparator();
    QAction* reveal = menu.addAction(style->standardIcon(QStyle::SP_DirOpenIcon), QStringLiteral("Show in Explorer"));
    reveal->setEnabled(!file_path.isEmpty());
    QAction* clear = menu.addAction(QStringLiteral("Clear Completed Rows"));
    // exec() blocks until the menu closes and returns null when it is dismissed, which matches no
    // branch below.
    QAction* chosen = menu.exec(table->viewport()->mapToGlobal(pos));
    if (chosen == start) on_start_queue();
    else if (chosen == pause) on_pause_queue();
    else if (chosen == stop) on_stop_queue();
    else if (chosen == remove) _remove_selected_queue_items();
    else if (chosen == empty) _empty_download_queue();
    else if (chosen == retry) _retry_failed_downloads();
    else if (chosen == reveal) _show_in_explorer(file_path);
    else if (chosen == clear) _clear_completed_download_rows();
}

void QueueController::_on_download_item_double_clicked(const QModelIndex& index) {
    if (!index.isValid()) return;
    const QString path = page_->downloads_model->file_path_for_row(index.row());
    // A row without a file path ignores the double click and shows no status message.
    if (!path.isEmpty()) _show_in_explorer(path);
}

void QueueController::_show_in_explorer(const QString& file_path) {
    const QString path = QString::fromStdString(expand_user(file_path.toStdString()));
    const QFileInfo info(path);
    // The path is expanded with expand_user first; an empty or missing path only sets a status
    // line.
    if (path.isEmpty() || !info.exists()) {
        status(QStringLiteral("Downloaded file not found on disk"));
        return;
    }
    // A directory is opened as itself, a file through its parent folder.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    // open_folder receives the folder, while the fallback is given the file itself.
    if (open_folder) open_folder(folder);
    else FileReveal::reveal(info.absoluteFilePath());  // the file selected where the desktop can
}

}  // namespace veltrano
