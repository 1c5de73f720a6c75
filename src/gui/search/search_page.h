#pragma once
// SearchPage: page 0, `searchView` — the search bar, the results table, the
// player strip and the store-link strip.
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace veltrano {

class PreviewStrip;

class SearchPage : public QWidget {
    Q_OBJECT
public:
    explicit SearchPage(QWidget* parent = nullptr);

    // The search-loading state; status texts switch it (see StatusReporter).
    void _set_search_loading(bool active);
    bool search_loading() const { return search_loading_; }

    QFrame* top_search_bar;
    QLineEdit* search_input;
    QPushButton* search_btn;
    QLabel* page_lbl;
    QLabel* count_lbl;
    QPushButton* queue_sel_btn;
    QPushButton* queue_all_btn;
    QTableView* results_table;
    PreviewStrip* preview;
    QLineEdit* url_add_input;
    QPushButton* add_tracks_url_btn;
    QPushButton* add_playlist_url_btn;

private:
    bool search_loading_ = false;
};

}  // namespace veltrano
