#pragma once
// QueuePage: page 1, `downloadsView` — the queue's status bar, its buttons and
// the downloads table.
#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;

namespace veltrano {

class DownloadsTableModel;

class QueuePage : public QWidget {
    Q_OBJECT
public:
    explicit QueuePage(QWidget* parent = nullptr);

    // The page only holds widgets; QueueController fills and drives them.
    QLabel* active_dl_lbl;
    QPushButton* dl_start_queue_btn;
    QPushButton* dl_pause_queue_btn;
    QPushButton* dl_remove_selected_btn;
    QPushButton* dl_empty_queue_btn;
    QPushButton* dl_stop_queue_btn;
    QTableView* downloads_table;
    DownloadsTableModel* downloads_model;
};

}  // namespace veltrano
