/*
 * Builds the Downloaded page and drives its listing. Every refresh request goes through a
 * CoalescedRefresh whose on_run is refresh_history_view. That takes a ticket, lists rows on a
 * background copy of the store, and passes them to apply_listing only when finish() says the
 * ticket is still current. Damage found by a listing is reported once per change through the
 * window's hooks, and the same state picks the empty-table message. The folder label keeps the
 * full text apart from the shown one, re-elides it on every resize and copies the path on a left
 * click.
 */
#include "gui/history/history_page.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <any>

#include "config/config_manager.h"
#include "config/settings_keys.h"
#include "gui/history/coalesced_refresh.h"
#include "gui/history/history_statistics.h"
#include "gui/history/history_undo_notice.h"
#include "gui/foundation/background_work.h"
#include "gui/foundation/style/design_tokens.h"
#include "gui/foundation/style/lucide_icon.h"
#include "gui/widgets/row_hover_table_view.h"
#include "gui/widgets/table_selection_keeper.h"
#include "platform/paths.h"
#include "text.h"

namespace veltrano {

HistoryPage::HistoryPage(const HistoryDB& db, ConfigManager& config, BackgroundWork& work, QWidget* parent)
    : QWidget(parent), db_(db), config_(config), work_(work) {
    setObjectName(QStringLiteral("historyView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("sectionBar"));
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(10, 7, 10, 7);
    rows->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(DESIGN_TOKENS.control_gap);
    auto* title = new QLabel(QStringLiteral("Download History"), header);
    title->setObjectName(QStringLiteral("sectionTitle"));
    top->addWidget(title, 0, Qt::AlignVCenter);
    top->addStretch(1);

    history_search_input = new QLineEdit(header);
    history_search_input->setObjectName(QStringLiteral("history_search_input"));
    history_search_input->setPlaceholderText(QStringLiteral("Search history..."));
    history_search_input->setClearButtonEnabled(true);
    history_search_input->setToolTip(QStringLiteral("Filter history by title, artist, genre, key, or label"));
    history_search_input->setMinimumWidth(DESIGN_TOKENS.history_header_search_min_w);
    history_search_input->setMaximumWidth(DESIGN_TOKENS.history_header_search_max_w);
    top->addWidget(history_search_input, 0, Qt::AlignVCenter);

    history_sort_btn = new QToolButton(header);
    history_sort_btn->setObjectName(QStringLiteral("history_sort_btn"));
    history_sort_btn->setText(QStringLiteral("Sort: Date"));
    history_sort_btn->setIcon(lucide_icon(QStringLiteral("list-checks"), QStringLiteral("#ffffff"), 16));
    history_sort_btn->setIconSize(QSize(16, 16));
    history_sort_btn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    history_sort_btn->setPopupMode(QToolButton::InstantPopup);
    auto* sort_menu = new QMenu(history_sort_btn);
    // Each item captures its own key and label; picking one renames the button and re-sorts the
    // model through _set_history_sort.
    for (const auto& [label, key] : {std::pair{"Date", "date"}, {"BPM", "bpm"}, {"Genre", "genre"},
                                     {"Title", "title"}, {"Label", "label"}}) {
        const QString text = QString::fromLatin1(label);
        const QString sort_key = QString::fromLatin1(key);
        sort_menu->addAction(text, this, [this, sort_key, text] { _set_history_sort(sort_key, text); });
    }
    history_sort_btn->setMenu(sort_menu);
    top->addWidget(history_sort_btn, 0, Qt::AlignVCenter);

    history_clear_all_btn = new QPushButton(QStringLiteral("Clear All"), header);
    history_clear_all_btn->setObjectName(QStringLiteral("dangerOutlineButton"));
    history_clear_all_btn->setIcon(lucide_icon(QStringLiteral("trash-2"), QStringLiteral("#EF4444"), 16));
    history_clear_all_btn->setIconSize(QSize(16, 16));
    // The button passes false, so the files stay on disk.
    connect(history_clear_all_btn, &QPushButton::clicked, this, [this] { _clear_download_history(false); });
    top->addWidget(history_clear_all_btn, 0, Qt::AlignVCenter);
    rows->addLayout(top);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    history_location_lbl = new QLabel(header);
    history_location_lbl->setObjectName(QStringLiteral("mutedLabel"));
    history_location_lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    history_location_lbl->setMinimumWidth(0);
    history_location_lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    history_location_lbl->setCursor(Qt::PointingHandCursor);
    // An ignored horizontal policy lets the label shrink below its text;
    // _update_history_location_label_elide then fits the text to the width it gets.
    history_location_lbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // eventFilter watches this label for resizes and left clicks.
    history_location_lbl->installEventFilter(this);
    bottom->addWidget(history_location_lbl, 1, Qt::AlignVCenter);
    rows->addLayout(bottom);
    column->addWidget(header);

    history_model = new HistoryTableModel(this);
    // The shared data table: whole-row selection and hover, movable columns.
    history_table = new RowHoverTableView(this);
    history_table->setObjectName(QStringLiteral("history_table"));
    history_table->setModel(history_model);
    // The keeper finds rows again by uid; a row with no data gives an empty key.
    history_selection_ = std::make_unique<TableSelectionKeeper>(history_table, [this](int row) {
        const HistoryTableRow* listed = history_model->row_at(row);
        return listed ? QString::fromStdString(listed->uid) : QString();
    });
    history_empty_lbl = new EmptyViewLabel(history_table);
    _setup_data_table(history_table, ROW_HEIGHT);
    history_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    history_table->setContextMenuPolicy(Qt::CustomContextMenu);
    history_table->setIconSize(QSize(28, 28));
    history_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* columns = history_table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // Only the title column stretches; the others start at the token widths and stay resizable.
    columns->setSectionResizeMode(HistoryTableModel::COL_TITLE, QHeaderView::Stretch);
    columns->setHighlightSections(false);
    for (const auto& [index, width] : DESIGN_TOKENS.history_table_normal) history_table->setColumnWidth(index, width);
    connect(history_table, &QTableView::clicked, this, &HistoryPage::_on_history_table_clicked);
    connect(history_table, &QTableView::entered, this, &HistoryPage::_on_history_table_hovered);
    connect(history_table, &QWidget::customContextMenuRequested, this, &HistoryPage::_show_history_context_menu);
    column->addWidget(history_table, 1);
    history_undo_notice = new HistoryUndoNotice(this);
    column->addWidget(history_undo_notice);

    // 120 ms debounce and at least 700 ms between unforced runs.
    history_refresh = new CoalescedRefresh(HISTORY_REFRESH_DEBOUNCE_MS, HISTORY_REFRESH_MIN_INTERVAL_MS, this);
    history_refresh->on_run = [this] { refresh_history_view(); };
    // Routed through request_history_refresh so the request counter and the debounce apply to
    // model requests too.
    connect(history_model, &HistoryTableModel::refresh_requested, this, [this] { request_history_refresh(); });
    // Whatever empties the table (a listing, Remove, Clear All) says so where the rows were.
    connect(history_model, &QAbstractItemModel::modelReset, this, &HistoryPage::update_empty_label);
    connect(history_model, &QAbstractItemModel::rowsRemoved, this, &HistoryPage::update_empty_label);
    connect(history_model, &QAbstractItemModel::rowsInserted, this, &HistoryPage::update_empty_label);

    history_filter_timer = new QTimer(this);
    history_filter_timer->setSingleShot(true);
    history_filter_timer->setInterval(FILTER_TYPING_DELAY_MS);
    // Every keystroke restarts the single-shot timer, so the filter is applied only after 220 ms
    // without typing.
    connect(history_search_input, &QLineEdit::textChanged, history_filter_timer, qOverload<>(&QTimer::start));
    connect(history_filter_timer, &QTimer::timeout, this,
            [this] { history_model->set_filter_text(history_search_input->text()); });

    statistics = new HistoryStatistics(db_, work_, this);
    // Statistics messages share the page's status hook.
    statistics->set_status = [this](const QString& text) { report(text); };

    _refresh_history_location_label();
    // Posted, then debounced, so the first listing runs only after the constructor has returned.
    QTimer::singleShot(0, this, [this] { request_history_refresh(); });
    describe_controls();
}

void HistoryPage::describe_controls() {
    history_search_input->setAccessibleName(QStringLiteral("Search history"));
    history_sort_btn->setAccessibleDescription(QStringLiteral("Chooses the order of the downloaded tracks"));
    history_clear_all_btn->setToolTip(QStringLiteral("Clears the download history; downloaded files stay on disk"));
    history_table->setAccessibleName(QStringLiteral("Downloaded tracks"));
    history_table->setAccessibleDescription(
        QStringLiteral("One row per download; the last column opens the file's folder"));
}

HistoryPage::~HistoryPage() = default;

void HistoryPage::report(const QString& text) {
    // Each hook may be unset; the message is then dropped.
    if (set_status) set_status(text);
}

void HistoryPage::toast(const QString& kind, const QString& title, const QString& detail) {
    if (toast_queue_event)
        toast_queue_event(kind, {{QStringLiteral("title"), title}, {QStringLiteral("detail"), detail}});
}

// --- listing ------------------------------------------------------------------------

void HistoryPage::request_history_refresh(bool force) {
    // Counts every request, including those a debounce merges into one run.
    ++history_refresh_requests_;
    history_refresh->request(force);
}

void HistoryPage::request_stats_refresh(bool force) { statistics->request_stats_refresh(force); }

void HistoryPage::refresh_history_view() {
    const std::optional<LatestOnly::Ticket> ticket = history_refresh->begin();
    // No ticket: a run is in flight or held, and begin() marked another one pending.
    if (!ticket) return;
    // Disables the sort button until a current result arrives.
    _set_history_loading(true);
    const PerfToken perf = work_.perf_start(QStringLiteral("history_refresh"));
    struct Listed {
        std::vector<HistoryTableRow> rows;
        HistoryDamage damage = HistoryDamage::None;
        std::size_t unreadable = 0;
        std::string kept_as;  // where the next write keeps a damaged file
    };
    using Listing = std::shared_ptr<Listed>;
    work_.run_in_background_typed(
        this,
        [db = db_, sort_key = history_model->sort_key(), query = history_model->filter_text()] {
            auto listed = std::make_shared<Listed>();
            listed->rows = list_history_table_rows(db, sort_key, query);
            // Damage and unreadable count are read from the same copy after the listing, so they
            // describe the reading that produced these rows.
            listed->damage = db.damage();  // of the same kept reading
            listed->unreadable = db.unreadable_records();
            // The damaged-copy path is looked up only when there is something to report.
            if (listed->damage != HistoryDamage::None || listed->unreadable > 0)
                listed->kept_as = db.damaged_copy_path();
            return listed;
        },
        [self = QPointer<HistoryPage>(this), ticket = *ticket, perf](const Listing* result, const QString& error) {
            HistoryPage* page = self.data();
            if (page == nullptr) return;
            const bool ok = result != nullptr;
            // finish() runs for every result, clearing the in-flight state and starting any
            // pending run. A stale result then returns before the loading state, notices, rows and
            // perf end are touched.
            if (!page->history_refresh->finish(ticket, ok)) return;
            page->_set_history_loading(false);
            if (!ok) {
                page->report(QStringLiteral("History refresh warning: ") +
                             (error.isEmpty() ? QStringLiteral("no result") : error));
            } else {
                // Damage is recorded before the rows go in, so update_empty_label inside
                // apply_listing already sees the new state.
                page->note_history_damage((*result)->damage, (*result)->unreadable, (*result)->kept_as);
                page->apply_listing(std::move((*result)->rows));
            }
            page->work_.perf_end(perf);
        });
}

void HistoryPage::apply_listing(std::vector<HistoryTableRow> rows) {
    {
        // A listing that shares no row with the shown one resets the model.
        const TableSelectionKeeper::Scope keep(*history_selection_);
        // The keeper's scope ends after set_rows, so the selection is put back by uid on the new
        // rows.
        history_model->set_rows(std::move(rows));
    }
    // An unchanged listing emits nothing, while the filter it was made for may be new.
    update_empty_label();
    if (schedule_history_art_prefetch) {
        std::vector<nlohmann::json> payloads;
        for (const HistoryTableRow& row : history_model->rows()) {
            // Only the first 40 rows, in the model's current order, are prefetched.
            if (payloads.size() >= static_cast<std::size_t>(HISTORY_ART_PREFETCH_ROWS)) break;
            payloads.push_back(_history_track_payload(*row.record));
        }
        schedule_history_art_prefetch(payloads);
    }
}

void HistoryPage::note_history_damage(HistoryDamage damage, std::size_t unreadable, const std::string& kept_as) {
    // Notices show file names only, not full paths.
    const auto name = [](const std::string& path) {
        return QFileInfo(QString::fromStdString(path)).fileName();
    };
    // A notice that stays until read where the window offers one, else a plain warning.
    const auto tell = [this](const QString& key, const QString& title, const QString& body) {
        if (warn_lasting)
            warn_lasting(key, title, body);
        else
            toast(QStringLiteral("warn"), title, body);
    };
    // Told only when the count changes: a repeat count stays silent, and a drop to 0 resets
    // silently, so a later recurrence is told again. Example n=1: "1 record of X could not be read
    // and is not listed"; n=3: "3 records … are not listed".
    if (unreadable != unreadable_records_) {
        unreadable_records_ = unreadable;
        if (unreadable > 0) {
            const int n = static_cast<int>(unreadable);
            tell(QStringLiteral("history-partly-read"), QStringLiteral("History Partly Read"),
                 QStringLiteral("%1 record%2 of %3 could not be read and %4 not listed. The file is kept as %5 when "
                                "the next download is recorded.")
                     .arg(n)
                     .arg(n == 1 ? QString() : QStringLiteral("s"), name(db_.cache_path()),
                          n == 1 ? QStringLiteral("is") : QStringLiteral("are"), name(kept_as)));
        }
    }
    // Likewise once per change of damage kind; a change back to None only records it.
    if (damage == history_damage_) return;
    history_damage_ = damage;
    if (damage == HistoryDamage::None) return;
    tell(QStringLiteral("history-damaged"), QStringLiteral("History Damaged"),
         QStringLiteral("%1 could not be read (%2); the Downloaded page starts empty. It is kept as %3 when the next "
                        "download is recorded.")
             .arg(name(db_.cache_path()), QString::fromStdString(HistoryDB::damage_reason(damage)), name(kept_as)));
}

void HistoryPage::update_empty_label() {
    QString text;
    bool fault = false;
    // With rows shown the message text stays empty.
    if (history_model->rows().empty()) {
        const QString filter = QString::fromStdString(history_model->filter_text());
        // An active filter wins over damage: a damaged store searched for text says nothing
        // matches.
        if (!filter.isEmpty()) {
            text = QStringLiteral("No downloads match \"%1\".").arg(filter);
        } else if (history_damage_ != HistoryDamage::None) {
            fault = true;
            text = QStringLiteral("The download history could not be read (%1). Downloads finished from now on are "
                                  "listed here.")
                       .arg(QString::fromStdString(HistoryDB::damage_reason(history_damage_)));
        } else {
            text = QStringLiteral("No downloads yet.");
        }
    }
    history_empty_lbl->show_message(text, fault);
}

void HistoryPage::_set_history_sort(const QString& sort_key, const QString& label) {
    // The button text changes at once; re-sorting is left to the model.
    history_sort_btn->setText(QStringLiteral("Sort: ") + label);
    history_model->set_sort_key(sort_key);
}

void HistoryPage::_set_history_loading(bool active) {
    // The search field stays editable: disabling it would take the keyboard
    // focus away from a user who is still typing.
    history_sort_btn->setEnabled(!active);
}

// --- download folder label --------------------------------------------------------------

QString HistoryPage::_history_folder() const {
    QString folder = QString::fromStdString(trim(config_.get_string(settings::DOWNLOAD_FOLDER)));
    // The engine's folder is asked only when the setting is empty or blank.
    if (folder.isEmpty() && engine_folder) folder = QString::fromStdString(trim(engine_folder()));
    return folder;
}

void HistoryPage::_refresh_history_location_label() {
    const QString folder = _history_folder();
    // The not-set text needs no expansion; it goes straight to the label.
    if (folder.isEmpty()) {
        history_location_full_text_ = QStringLiteral("Downloads Folder: not set");
        history_location_lbl->setText(history_location_full_text_);
        history_location_lbl->setToolTip(QStringLiteral("No download folder set"));
    } else {
        // The label text itself is set by the posted elide below, from this full text with "~"
        // expanded.
        const QString path = QString::fromStdString(expand_user(folder.toStdString()));
        history_location_full_text_ = QStringLiteral("Downloads Folder: ") + path;
        history_location_lbl->setToolTip(path);
    }
    // Posted at zero delay, so the elide reads the label's width once the layout has run.
    QTimer::singleShot(0, this, [this] { _update_history_location_label_elide(); });
}

void HistoryPage::_update_history_location_label_elide() {
    if (history_location_full_text_.isEmpty()) return;
    int width = history_location_lbl->width();
    // Before the first layout the width can be 0; the maximum width stands in for it.
    if (width <= 0) width = history_location_lbl->maximumWidth();
    // Below 160 px the label goes blank; the full path remains in the tooltip.
    if (width < 160) {
        history_location_lbl->setText(QString());
        return;
    }
    const QFontMetrics metrics(history_location_lbl->font());
    history_location_lbl->setText(
        metrics.elidedText(history_location_full_text_, Qt::ElideMiddle, std::max(80, width - 6)));
}

void HistoryPage::_copy_history_folder_path() {
    const QString folder = _history_folder();
    // Uses the same folder choice as the label, so the copied path matches what is shown.
    if (folder.isEmpty()) {
        report(QStringLiteral("No download folder set"));
        return;
    }
    // The clipboard gets the path with "~" expanded, without the label's prefix.
    const QString path = QString::fromStdString(expand_user(folder.toStdString()));
    QApplication::clipboard()->setText(path);
    report(QStringLiteral("Download folder path copied"));
    toast(QStringLiteral("info"), QStringLiteral("Path copied"), path);
}

bool HistoryPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == history_location_lbl) {
        if (event->type() == QEvent::Resize) {
            // Every resize re-elides, since the ignored size policy lets the width change freely.
            _update_history_location_label_elide();
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            _copy_history_folder_path();
            // The left click is consumed; every other event goes on to the base filter.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace veltrano
