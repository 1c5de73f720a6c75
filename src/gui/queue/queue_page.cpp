#include "gui/queue/queue_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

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
    grid->addWidget(downloads_table, 1, 0);
    grid->setRowStretch(1, 1);
}

void QueuePage::_refresh_download_status_table() {}

void QueuePage::_remove_selected_queue_items() {}

int QueuePage::_active_download_count() const { return 0; }

}  // namespace veltrano
