#pragma once
// HistoryPage: page 2, `historyView` — the download history table with its
// search field.
#include <QWidget>

class QLabel;
class QLineEdit;
class QTableView;

namespace veltrano {

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(QWidget* parent = nullptr);

    // Coalesced refresh of the table from the history store.
    void request_history_refresh(bool force = false);
    int history_refresh_requests() const { return history_refresh_requests_; }
    void _refresh_history_location_label();

    QLineEdit* history_search_input;
    QLabel* history_location_lbl;
    QTableView* history_table;

private:
    int history_refresh_requests_ = 0;
};

}  // namespace veltrano
