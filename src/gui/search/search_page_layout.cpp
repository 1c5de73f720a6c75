// The Search page's layout: the top bar and its arrangement on a narrow
// window, the results table, and what a screen reader reads.
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/foundation/style/design_tokens.h"
#include "gui/foundation/style/lucide_icon.h"
#include "gui/search/search_page.h"
#include "gui/search/search_results_model.h"
#include "gui/widgets/elided_label.h"
#include "gui/widgets/empty_view_label.h"
#include "gui/widgets/loading_spinner.h"
#include "gui/widgets/row_hover_table_view.h"
#include "gui/widgets/table_selection_keeper.h"

namespace veltrano {

// Builds the bar as a vertical layout of two horizontal rows. Every control is first added to the
// top row, and the second row holds only a stretch until _arrange_top_bar moves the paging group
// into it. This must run before one_row_top_bar_width or _arrange_top_bar, since both dereference
// the controls set here.
void SearchPage::build_top_bar() {
    top_search_bar = new QFrame(this);
    top_search_bar->setObjectName(QStringLiteral("topSearchBar"));
    // One row; on a window too narrow for it the paging group (separator
    // to loading text) moves to a second row, order unchanged.
    auto* rows = new QVBoxLayout(top_search_bar);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(8);
    top_row_ = new QHBoxLayout;
    top_row_->setSpacing(8);
    rows->addLayout(top_row_);
    pager_row_ = new QHBoxLayout;
    pager_row_->setSpacing(8);
    // The paging group is inserted at indexes 0, 1, ... so this stretch stays last, which puts the
    // group at the left edge of the second row.
    pager_row_->addStretch(1);
    rows->addLayout(pager_row_);
    QHBoxLayout* top = top_row_;
    // Each control is centred vertically. Only the search input is added with stretch 1, so it
    // alone takes the spare width of the row.
    const auto add = [top](QWidget* widget, int stretch = 0) { top->addWidget(widget, stretch, Qt::AlignVCenter); };

    search_input = new QLineEdit(top_search_bar);
    search_input->setPlaceholderText(QStringLiteral("Search for tracks, artists, labels..."));
    search_input->setClearButtonEnabled(true);
    // one_row_top_bar_width counts the input at this minimum, so raising it makes the bar switch
    // to two rows at a wider window.
    search_input->setMinimumWidth(160);
    add(search_input, 1);
    search_btn = new QPushButton(top_search_bar);
    search_btn->setObjectName(QStringLiteral("searchIconButton"));
    search_btn->setToolTip(QStringLiteral("Search"));
    search_btn->setAccessibleName(QStringLiteral("Search"));
    add(search_btn);
    filter_toggle_btn = new QToolButton(top_search_bar);
    filter_toggle_btn->setObjectName(QStringLiteral("filterToggleButton"));
    filter_toggle_btn->setIcon(lucide_icon(QStringLiteral("filter"), QStringLiteral("#ffffff"), 16));
    filter_toggle_btn->setIconSize(QSize(16, 16));
    filter_toggle_btn->setCheckable(true);
    filter_toggle_btn->setEnabled(false);
    filter_toggle_btn->setToolTip(QStringLiteral("Search first to enable filters"));
    filter_toggle_btn->setAccessibleName(QStringLiteral("Filters"));
    add(filter_toggle_btn);
    per_page_lbl = new QLabel(QStringLiteral("Per page"), top_search_bar);
    add(per_page_lbl);
    results_per_page_combo = new QComboBox(top_search_bar);
    results_per_page_combo->setToolTip(QStringLiteral("Results per page"));
    results_per_page_combo->addItems({QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("100"),
                                      QStringLiteral("150")});
    results_per_page_combo->setToolTip(QStringLiteral("Results per page"));
    results_per_page_combo->setFixedHeight(ACTION_BUTTON_HEIGHT);
    add(results_per_page_combo);
    key_conv_combo = new QComboBox(top_search_bar);
    key_conv_combo->addItems({QStringLiteral("Original"), QStringLiteral("Camelot"), QStringLiteral("Open Key")});
    key_conv_combo->setToolTip(QStringLiteral("Key display format"));
    // Combos never shrink below their longest item.
    for (QComboBox* combo : {results_per_page_combo, key_conv_combo})
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    add(key_conv_combo);
    top_bar_separator_ = new QFrame(top_search_bar);
    top_bar_separator_->setObjectName(QStringLiteral("topBarSeparator"));
    top_bar_separator_->setFrameShape(QFrame::VLine);
    add(top_bar_separator_);
    prev_btn = new QPushButton(QStringLiteral("Prev"), top_search_bar);
    prev_btn->setFixedHeight(ACTION_BUTTON_HEIGHT);
    add(prev_btn);
    next_btn = new QPushButton(QStringLiteral("Next"), top_search_bar);
    next_btn->setFixedHeight(ACTION_BUTTON_HEIGHT);
    add(next_btn);
    page_lbl = new QLabel(QStringLiteral("Page: 1"), top_search_bar);
    add(page_lbl);
    // Elided: the note on the store's result window may not fit a narrow bar.
    count_lbl = new ElidedLabel(QStringLiteral("Results: 0"), top_search_bar);
    count_lbl->setObjectName(QStringLiteral("mutedLabel"));
    add(count_lbl);
    search_loading_spinner = new LoadingSpinner(top_search_bar);
    search_loading_spinner->setAccessibleName(QStringLiteral("Search loading"));
    search_loading_spinner->setToolTip(QStringLiteral("Search in progress"));
    add(search_loading_spinner);
    // The loading text is the one control that gives way on a narrow bar.
    search_loading_lbl = new ElidedLabel(QStringLiteral("Searching..."), top_search_bar);
    search_loading_lbl->setObjectName(QStringLiteral("mutedLabel"));
    // Starts hidden, but one_row_top_bar_width always counts LOADING_TEXT_MIN_WIDTH for it, so
    // showing it does not change the arrangement.
    search_loading_lbl->hide();
    add(search_loading_lbl);
    // _arrange_top_bar re-adds these in this order, so it must match their order on the top row.
    // The separator comes first so that, on one row, it parts the paging controls from the search
    // controls.
    pager_group_ = {top_bar_separator_, prev_btn,  next_btn, page_lbl, count_lbl, search_loading_spinner,
                    search_loading_lbl};
}

// Sums the room one row needs: the sample texts, nine size hints, the input's minimum and the
// loading text's minimum, plus gaps. With spacing 8 and side margins of 12, the 13 controls add 12
// × 8 + 24 = 120 pixels.
int SearchPage::one_row_top_bar_width() const {
    // The longest texts a search can give them (10,000 results, 25 a page, 150
    // shown at most), so the arrangement does not change as a search fills them.
    const QFontMetrics metrics = page_lbl->fontMetrics();
    // A count with the note on the store's result window may be longer.
    const int paging_texts = metrics.horizontalAdvance(QStringLiteral("Page: 400/400")) +
                             std::max(metrics.horizontalAdvance(QStringLiteral("Results: 150/10000")),
                                      metrics.horizontalAdvance(count_lbl->text()));
    const QWidget* const at_size_hint[] = {search_btn, filter_toggle_btn, per_page_lbl, results_per_page_combo,
                                           key_conv_combo, top_bar_separator_, prev_btn, next_btn,
                                           search_loading_spinner};
    // Besides those: the input at its minimum, the page and count labels, the loading text.
    constexpr int OTHER_CONTROLS = 4;
    // The count term takes the wider of the sample text and the label's current text, so a long
    // window note widens the estimate.
    int width = search_input->minimumWidth() + paging_texts + LOADING_TEXT_MIN_WIDTH;
    // max(0, ...) drops a negative width, such as an invalid size hint gives.
    for (const QWidget* widget : at_size_hint) width += std::max(0, widget->sizeHint().width());
    const QMargins margins = top_search_bar->layout()->contentsMargins();
    const int controls = static_cast<int>(std::size(at_size_hint)) + OTHER_CONTROLS;
    // n controls on one row have n - 1 gaps between them.
    return width + (controls - 1) * top_row_->spacing() + margins.left() + margins.right();
}

// Measures the bar against one_row_top_bar_width. It moves the paging group between the rows only
// when the one-row or two-row choice differs from the last one.
void SearchPage::_arrange_top_bar() {
    // The page and count labels keep the room of their longest usual texts, so the
    // search field does not shrink and grow with every page or count a search shows.
    page_lbl->setMinimumWidth(page_lbl->fontMetrics().horizontalAdvance(QStringLiteral("Page: 400/400")));
    count_lbl->setMinimumWidth(count_lbl->fontMetrics().horizontalAdvance(QStringLiteral("Results: 150/10000")));
    const bool two_rows = top_search_bar->width() < one_row_top_bar_width();
    // When the arrangement is unchanged there is no relayout, but the minimum widths above are
    // still refreshed on each call.
    if (two_rows == two_row_top_bar_) return;
    // Each widget is removed from both rows, because it sits in only one of them and removeWidget
    // on the other does nothing.
    for (QWidget* widget : pager_group_) {
        top_row_->removeWidget(widget);
        pager_row_->removeWidget(widget);
    }
    int at = 0;
    for (QWidget* widget : pager_group_) {
        // On two rows the separator is left out of both layouts. It stays a child of the bar and
        // is hidden below.
        if (two_rows && widget == top_bar_separator_) continue;
        // On two rows each widget goes before the stretch at the next index. On one row it is
        // appended after the key combo, which gives back the order build_top_bar made.
        if (two_rows) pager_row_->insertWidget(at++, widget, 0, Qt::AlignVCenter);
        else top_row_->addWidget(widget, 0, Qt::AlignVCenter);
    }
    // The separator parts the paging group from the search controls on one row only.
    top_bar_separator_->setVisible(!two_rows);
    two_row_top_bar_ = two_rows;
}

// The ID column stays fixed at its token width and the title column stretches to take the spare
// width. The other columns can be resized by the user.
void SearchPage::build_results_table() {
    results_model_ = new ReactSearchResultsModel(this);
    results_table = new RowHoverTableView(this);
    results_table->setObjectName(QStringLiteral("results_table"));
    results_table->setModel(results_model_);
    // The keeper knows a row by its id as text. A missing row, a row without an id, or an id of 0
    // gives an empty string.
    results_selection_ = std::make_unique<TableSelectionKeeper>(results_table, [this](int row) {
        const RowPtr item = results_model_->row_at(row);
        return item && item->id && *item->id != 0 ? QString::number(*item->id) : QString();
    });
    results_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    results_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _setup_data_table(results_table, RESULTS_ROW_HEIGHT);
    QHeaderView* header = results_table->horizontalHeader();
    header->setSortIndicatorShown(false);
    // The minimum of 64 holds while the presets run and is lowered to 0 afterwards.
    header->setMinimumSectionSize(64);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(SearchResultsModel::ID, QHeaderView::Fixed);
    header->setSectionResizeMode(SearchResultsModel::TITLE, QHeaderView::Stretch);
    results_table->setColumnWidth(SearchResultsModel::ID, DESIGN_TOKENS.search_id_column_w);
    _apply_responsive_table_presets(false);
    results_table->setIconSize(QSize(32, 32));
    results_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // The ID column's mode and width are set again after _apply_responsive_table_presets, so they
    // hold whatever that call changed.
    header->setMinimumSectionSize(0);
    header->setSectionResizeMode(SearchResultsModel::ID, QHeaderView::Fixed);
    header->resizeSection(SearchResultsModel::ID, DESIGN_TOKENS.search_id_column_w);
    header->setSortIndicatorShown(false);

    // Said where the rows would be: a search that found nothing, or filters
    // that keep nothing.
    results_empty_lbl = new EmptyViewLabel(results_table);
}

// --- what a screen reader reads ---------------------------------------------------------

void SearchPage::describe_controls() {
    // Sets what a screen reader reads. Besides the top bar, this dereferences the queue buttons,
    // the link input and its buttons, and the queue-control buttons, so all of them must exist
    // before it runs.
    const auto describe = [](QWidget* control, const QString& name, const QString& description) {
        control->setAccessibleName(name);
        control->setAccessibleDescription(description);
    };
    describe(search_input, QStringLiteral("Search query"),
             QStringLiteral("Tracks, artists or labels to search the store for; Return starts the search"));
    // The accessible names of this button and the filter toggle are already set in build_top_bar,
    // so only descriptions are added here.
    search_btn->setAccessibleDescription(QStringLiteral("Starts a search for the query"));
    filter_toggle_btn->setAccessibleDescription(QStringLiteral("Shows or hides the result filters"));
    describe(results_per_page_combo, QStringLiteral("Results per page"),
             QStringLiteral("How many results one page of the table shows"));
    describe(key_conv_combo, QStringLiteral("Key notation"),
             QStringLiteral("Shows keys by name, as Camelot codes or in Open Key notation"));
    prev_btn->setToolTip(QStringLiteral("Previous page of results"));
    next_btn->setToolTip(QStringLiteral("Next page of results"));
    queue_sel_btn->setToolTip(QStringLiteral("Adds the selected results to the download queue"));
    queue_all_btn->setToolTip(QStringLiteral("Adds every result of this page to the download queue"));
    describe(results_table, QStringLiteral("Search results"),
             QStringLiteral("One row per track; select rows to queue or preview them"));
    describe(url_add_input, QStringLiteral("Store links"),
             QStringLiteral("Store addresses of tracks or a playlist, separated by spaces"));
    add_tracks_url_btn->setToolTip(QStringLiteral("Lists the tracks of the pasted links in the results"));
    add_playlist_url_btn->setToolTip(QStringLiteral("Opens the pasted playlist to choose its tracks"));
    start_queue_btn->setToolTip(QStringLiteral("Starts downloading the waiting tracks"));
    pause_queue_btn->setToolTip(QStringLiteral("Pauses the queue, or resumes a paused one"));
    stop_queue_btn->setToolTip(QStringLiteral("Stops the queue and clears the waiting tracks"));
}

}  // namespace veltrano
