#include "gui/search/search_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/preview/preview_strip.h"

namespace veltrano {

SearchPage::SearchPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("searchView"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    top_search_bar = new QFrame(this);
    top_search_bar->setObjectName(QStringLiteral("topSearchBar"));
    auto* top = new QHBoxLayout(top_search_bar);
    top->setContentsMargins(12, 10, 12, 10);
    top->setSpacing(8);
    search_input = new QLineEdit(top_search_bar);
    search_input->setPlaceholderText(QStringLiteral("Search for tracks, artists, labels..."));
    search_input->setClearButtonEnabled(true);
    top->addWidget(search_input, 1, Qt::AlignVCenter);
    search_btn = new QPushButton(top_search_bar);
    search_btn->setObjectName(QStringLiteral("searchIconButton"));
    search_btn->setToolTip(QStringLiteral("Search"));
    search_btn->setAccessibleName(QStringLiteral("Search"));
    top->addWidget(search_btn, 0, Qt::AlignVCenter);
    page_lbl = new QLabel(QStringLiteral("Page: 1"), top_search_bar);
    top->addWidget(page_lbl, 0, Qt::AlignVCenter);
    count_lbl = new QLabel(QStringLiteral("Results: 0"), top_search_bar);
    count_lbl->setObjectName(QStringLiteral("mutedLabel"));
    top->addWidget(count_lbl, 0, Qt::AlignVCenter);
    grid->addWidget(top_search_bar, 0, 0);

    auto* body = new QFrame(this);
    body->setObjectName(QStringLiteral("viewBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    auto* results_bar = new QFrame(body);
    results_bar->setObjectName(QStringLiteral("sectionBar"));
    auto* bar = new QHBoxLayout(results_bar);
    bar->setContentsMargins(10, 7, 10, 7);
    bar->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Search Results"), results_bar);
    title->setObjectName(QStringLiteral("sectionTitle"));
    bar->addWidget(title);
    bar->addStretch(1);
    queue_sel_btn = new QPushButton(QStringLiteral("Queue Selected"), results_bar);
    queue_sel_btn->setObjectName(QStringLiteral("secondaryButton"));
    queue_all_btn = new QPushButton(QStringLiteral("Queue All"), results_bar);
    queue_all_btn->setObjectName(QStringLiteral("secondaryButton"));
    bar->addWidget(queue_sel_btn);
    bar->addWidget(queue_all_btn);
    column->addWidget(results_bar);

    results_table = new QTableView(body);
    results_table->setObjectName(QStringLiteral("results_table"));
    results_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    results_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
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
    add_tracks_url_btn = new QPushButton(QStringLiteral("Add Tracks from URL"), link_strip);
    add_tracks_url_btn->setObjectName(QStringLiteral("secondaryButton"));
    add_playlist_url_btn = new QPushButton(QStringLiteral("Add Playlist from URL"), link_strip);
    add_playlist_url_btn->setObjectName(QStringLiteral("secondaryButton"));
    links->addWidget(add_tracks_url_btn);
    links->addWidget(add_playlist_url_btn);
    column->addWidget(link_strip);

    grid->addWidget(body, 1, 0);
    grid->setRowStretch(1, 1);
}

void SearchPage::_set_search_loading(bool active) { search_loading_ = active; }

}  // namespace veltrano
