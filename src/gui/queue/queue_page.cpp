/*
 * Builds the Queue page: a header bar with a title, a count label and six action buttons, above
 * the downloads table backed by DownloadsTableModel. The buttons are made hidden here; a label
 * over the table shows a hint whenever the model has no rows, kept current through the model's
 * reset, insert and remove signals. On every resize and show, _fit_header tries header layouts of
 * one, two and three rows in turn and keeps the first whose minimum width fits the page.
 * header_rows_ records the layout in place, so a row count already in use is not rebuilt.
 */
#include "gui/queue/queue_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableView>

#include <algorithm>

#include "gui/queue/downloads_table_model.h"
#include "gui/foundation/style/size_normalization.h"
#include "gui/queue/queue_row_number_delegate.h"
#include "gui/widgets/empty_view_label.h"
#include "gui/widgets/row_hover_table_view.h"

namespace veltrano {

QueuePage::QueuePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("downloadsView"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setSpacing(10);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("sectionBar"));
    auto* bar = new QGridLayout(header);
    bar->setContentsMargins(10, 7, 10, 7);
    bar->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Queue Status"), header);
    title->setObjectName(QStringLiteral("sectionTitle"));
    // Column 1 holds no widget and takes the spare width, pushing the count and the buttons to the
    // right of the title.
    bar->setColumnStretch(1, 1);
    active_dl_lbl = new QLabel(QStringLiteral("Queue: 0 waiting | 0 active | 0 done"), header);
    active_dl_lbl->setObjectName(QStringLiteral("mutedLabel"));
    active_dl_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    active_dl_lbl->setMinimumWidth(300);
    active_dl_lbl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Each button is parented to the header frame and starts hidden.
    const auto make_button = [header](const char* text, const char* object) {
        auto* button = new QPushButton(QString::fromLatin1(text), header);
        button->setObjectName(QString::fromLatin1(object));
        button->hide();
        return button;
    };
    dl_start_queue_btn = make_button("Start Queue", "successButton");
    dl_pause_queue_btn = make_button("Pause", "warningButton");
    dl_pause_queue_btn->setProperty(ALTERNATE_TEXTS_PROPERTY,
                                    QStringList{QStringLiteral("Pause Queue"), QStringLiteral("Resume Queue")});
    dl_remove_selected_btn = make_button("Remove Selected", "secondaryButton");
    dl_empty_queue_btn = make_button("Empty Queue", "secondaryButton");
    dl_stop_queue_btn = make_button("Stop", "dangerButton");
    dl_retry_failed_btn = make_button("Retry Failed", "secondaryButton");
    // _arrange_header reads these two pointers, so they must be set before the first call below.
    header_grid_ = bar;
    header_title_ = title;
    // Starts with the one-row layout; _fit_header corrects it once the page has a real width.
    _arrange_header(1);
    grid->addWidget(header, 0, 0);

    // The shared data table: whole-row selection and hover, movable columns.
    downloads_table = new RowHoverTableView(this);
    downloads_table->setObjectName(QStringLiteral("downloads_table"));
    _setup_data_table(downloads_table, 36);
    downloads_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    downloads_model = new DownloadsTableModel(this);
    downloads_table->setModel(downloads_model);
    downloads_table->setItemDelegateForColumn(DownloadsTableModel::COL_ID, new QueueRowNumberDelegate(downloads_table));
    // An empty queue says how to fill it, where its rows would be.
    downloads_empty_lbl = new EmptyViewLabel(downloads_table);
    const auto update_empty = [this] {
        downloads_empty_lbl->show_message(
            downloads_model->rowCount() > 0
                ? QString()
                : QStringLiteral("The queue is empty. Queue tracks from the Search page to download them."));
    };
    connect(downloads_model, &QAbstractItemModel::modelReset, this, update_empty);
    connect(downloads_model, &QAbstractItemModel::rowsInserted, this, update_empty);
    connect(downloads_model, &QAbstractItemModel::rowsRemoved, this, update_empty);
    // Called once directly because an empty model emits none of the three signals before its first
    // change.
    update_empty();
    downloads_table->setContextMenuPolicy(Qt::CustomContextMenu);
    downloads_table->setSortingEnabled(false);
    // Uniform heights: the rows change every tick while transfers run.
    downloads_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header_view = downloads_table->horizontalHeader();
    header_view->setSortIndicatorShown(false);
    header_view->setSectionResizeMode(QHeaderView::Interactive);
    header_view->setSectionResizeMode(DownloadsTableModel::COL_TRACK, QHeaderView::Stretch);
    // Starting widths of the interactive columns; the track column stretches to take whatever
    // width is left.
    header_view->resizeSection(DownloadsTableModel::COL_ID, 64);
    header_view->resizeSection(DownloadsTableModel::COL_GENRE, 140);
    header_view->resizeSection(DownloadsTableModel::COL_STATUS, 220);
    grid->addWidget(downloads_table, 1, 0);
    grid->setRowStretch(1, 1);
    describe_controls();
}

void QueuePage::describe_controls() {
    dl_start_queue_btn->setToolTip(QStringLiteral("Starts downloading the waiting tracks"));
    dl_pause_queue_btn->setToolTip(QStringLiteral("Pauses the queue, or resumes a paused one"));
    dl_remove_selected_btn->setToolTip(QStringLiteral("Removes the selected waiting or finished rows"));
    dl_empty_queue_btn->setToolTip(QStringLiteral("Removes every waiting track from the queue"));
    dl_stop_queue_btn->setToolTip(QStringLiteral("Stops the queue and clears the waiting tracks; running downloads finish"));
    dl_retry_failed_btn->setToolTip(
        QStringLiteral("Queues the failed downloads again: the selected ones, or all when none is selected"));
    downloads_table->setAccessibleName(QStringLiteral("Download queue"));
    downloads_table->setAccessibleDescription(QStringLiteral("One row per queued, running or finished download"));
}

void QueuePage::_arrange_header(int rows) {
    QGridLayout* bar = header_grid_;
    // The array's order is the buttons' left-to-right order, placed from grid column 4 onward.
    QWidget* const buttons[] = {dl_start_queue_btn, dl_pause_queue_btn, dl_retry_failed_btn, dl_remove_selected_btn,
                                dl_empty_queue_btn, dl_stop_queue_btn};
    // Every widget is taken out before being placed again, so a change of layout leaves none of
    // them in its old cell.
    bar->removeWidget(header_title_);
    bar->removeWidget(active_dl_lbl);
    for (QWidget* button : buttons) bar->removeWidget(button);
    // Wide: title, count and buttons in one row (the count at least 300 wide).
    // Narrower: title and count share the first row across the whole width, so
    // neither adds to the width the buttons need below them, in one row or two.
    active_dl_lbl->setMinimumWidth(rows == 1 ? 300 : 0);
    if (rows > 1) {
        // Title and count both span columns 0 to 9 of row 0; the title sits left and the count is
        // right-aligned, so they share the row without pushing the width out.
        bar->addWidget(header_title_, 0, 0, 1, 10, Qt::AlignLeft | Qt::AlignVCenter);
        bar->addWidget(active_dl_lbl, 0, 0, 1, 10);
    } else {
        bar->addWidget(header_title_, 0, 0);
        // One row: title in column 0, the stretching gap in column 1, the count over columns 2 and
        // 3, buttons from column 4.
        bar->addWidget(active_dl_lbl, 0, 2, 1, 2);
    }
    // With three rows, three buttons per row; otherwise six. For rows 2, row is 1 + i/6, so all
    // six go on row 1 in columns 4 to 9; for rows 3, buttons 0 to 2 go on row 1 and 3 to 5 on row
    // 2, both in columns 4 to 6.
    const int per_row = rows == 3 ? 3 : 6;
    for (int i = 0; i < 6; ++i) {
        const int row = rows == 1 ? 0 : 1 + i / per_row;
        bar->addWidget(buttons[i], row, 4 + i % per_row);
    }
    header_rows_ = rows;
}

void QueuePage::_fit_header() {
    // The fewest rows whose layout fits the page's width; the layout itself
    // says what each arrangement needs.
    const QMargins page = layout()->contentsMargins();
    // The page's own margins (14 on each side) are subtracted, so the header bar must fit inside
    // them.
    const int available = width() - page.left() - page.right();
    // Always starts again at one row, so a page that widens goes back to fewer rows.
    for (int rows = 1; rows <= 3; ++rows) {
        if (rows != header_rows_) _arrange_header(rows);
        // The minimum width is read after rearranging, so it reflects that layout; three rows are
        // kept even when they still do not fit.
        if (rows == 3 || header_grid_->minimumSize().width() <= available) break;
    }
}

void QueuePage::resizeEvent(QResizeEvent* event) {
    // The base handler runs first, then the header is refitted to the new width.
    QWidget::resizeEvent(event);
    _fit_header();
}

void QueuePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window fixes the buttons' widths when the page is switched to.
    _fit_header();
}

}  // namespace veltrano
