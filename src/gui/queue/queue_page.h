#pragma once
// QueuePage: page 1, `downloadsView` — the queue's status bar, its buttons and
// the downloads table.
#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;
class QTableView;

namespace veltrano {

class DownloadsTableModel;
class EmptyViewLabel;

class QueuePage : public QWidget {
    Q_OBJECT
public:
    // Below this page width the buttons take a row of their own under the
    // title and count: one row cannot hold them all unclipped.
    static constexpr int ONE_ROW_HEADER_MIN_WIDTH = 1100;

    explicit QueuePage(QWidget* parent = nullptr);

    // The page only holds widgets; QueueController fills and drives them.
    QLabel* active_dl_lbl;
    QPushButton* dl_start_queue_btn;
    QPushButton* dl_pause_queue_btn;
    QPushButton* dl_remove_selected_btn;
    QPushButton* dl_empty_queue_btn;
    QPushButton* dl_stop_queue_btn;
    QPushButton* dl_retry_failed_btn;
    QTableView* downloads_table;
    DownloadsTableModel* downloads_model;
    EmptyViewLabel* downloads_empty_lbl;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _arrange_header(bool two_rows);
    void describe_controls();

    QGridLayout* header_grid_ = nullptr;
    QLabel* header_title_ = nullptr;
    bool two_row_header_ = false;
};

}  // namespace veltrano
