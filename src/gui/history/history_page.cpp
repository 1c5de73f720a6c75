#include "gui/history/history_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

namespace veltrano {

HistoryPage::HistoryPage(QWidget* parent) : QWidget(parent) {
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
    top->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Download History"), header);
    title->setObjectName(QStringLiteral("sectionTitle"));
    top->addWidget(title, 0, Qt::AlignVCenter);
    top->addStretch(1);
    history_search_input = new QLineEdit(header);
    history_search_input->setPlaceholderText(QStringLiteral("Search history..."));
    history_search_input->setClearButtonEnabled(true);
    top->addWidget(history_search_input, 0, Qt::AlignVCenter);
    rows->addLayout(top);
    history_location_lbl = new QLabel(header);
    history_location_lbl->setObjectName(QStringLiteral("mutedLabel"));
    history_location_lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(history_location_lbl);
    column->addWidget(header);

    history_table = new QTableView(this);
    history_table->setObjectName(QStringLiteral("history_table"));
    history_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    history_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    history_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(history_table, 1);
}

void HistoryPage::request_history_refresh(bool /*force*/) { ++history_refresh_requests_; }

void HistoryPage::_refresh_history_location_label() {}

}  // namespace veltrano
