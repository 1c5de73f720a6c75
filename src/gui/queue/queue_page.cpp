#include "gui/queue/queue_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "gui/queue/downloads_table_model.h"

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
    bar->addWidget(title, 0, 0);
    bar->setColumnStretch(1, 1);
    active_dl_lbl = new QLabel(QStringLiteral("Queue: 0 waiting | 0 active | 0 done"), header);
    active_dl_lbl->setObjectName(QStringLiteral("mutedLabel"));
    active_dl_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    active_dl_lbl->setMinimumWidth(300);
    active_dl_lbl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(active_dl_lbl, 0, 2, 1, 2);
    const auto make_button = [header, bar](const char* text, const char* object, int column) {
        auto* button = new QPushButton(QString::fromLatin1(text), header);
        button->setObjectName(QString::fromLatin1(object));
        button->hide();
        bar->addWidget(button, 0, column);
        return button;
    };
    dl_start_queue_btn = make_button("Start Queue", "successButton", 4);
    dl_pause_queue_btn = make_button("Pause", "warningButton", 5);
    dl_remove_selected_btn = make_button("Remove Selected", "secondaryButton", 6);
    dl_empty_queue_btn = make_button("Empty Queue", "secondaryButton", 7);
    dl_stop_queue_btn = make_button("Stop", "dangerButton", 8);
    grid->addWidget(header, 0, 0);

    downloads_table = new QTableView(this);
    downloads_table->setObjectName(QStringLiteral("downloads_table"));
    downloads_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    downloads_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    downloads_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    downloads_model = new DownloadsTableModel(this);
    downloads_table->setModel(downloads_model);
    downloads_table->setContextMenuPolicy(Qt::CustomContextMenu);
    downloads_table->setSortingEnabled(false);
    downloads_table->setWordWrap(false);
    downloads_table->setShowGrid(false);
    downloads_table->setAlternatingRowColors(false);
    downloads_table->verticalHeader()->hide();
    // Uniform heights: the rows change every tick while transfers run.
    downloads_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    downloads_table->verticalHeader()->setDefaultSectionSize(36);
    QHeaderView* header_view = downloads_table->horizontalHeader();
    header_view->setSortIndicatorShown(false);
    header_view->setSectionResizeMode(QHeaderView::Interactive);
    header_view->setSectionResizeMode(DownloadsTableModel::COL_TRACK, QHeaderView::Stretch);
    header_view->resizeSection(DownloadsTableModel::COL_ID, 64);
    header_view->resizeSection(DownloadsTableModel::COL_GENRE, 140);
    header_view->resizeSection(DownloadsTableModel::COL_STATUS, 220);
    grid->addWidget(downloads_table, 1, 0);
    grid->setRowStretch(1, 1);
}

}  // namespace veltrano
