#pragma once
// QueuePage: page 1, `downloadsView` — the queue's status bar, its buttons and
// the downloads table.
#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;

namespace veltrano {

class QueuePage : public QWidget {
    Q_OBJECT
public:
    explicit QueuePage(QWidget* parent = nullptr);

    // Called by the window's 400 ms tick and after every queue change.
    void _refresh_download_status_table();
    // Removes the selected waiting or finished rows.
    void _remove_selected_queue_items();
    // Dispatched tracks that have not finished.
    int _active_download_count() const;

    bool _download_completion_notified = false;

    QLabel* active_dl_lbl;
    QPushButton* dl_start_queue_btn;
    QPushButton* dl_pause_queue_btn;
    QPushButton* dl_remove_selected_btn;
    QPushButton* dl_empty_queue_btn;
    QPushButton* dl_stop_queue_btn;
    QTableView* downloads_table;
};

}  // namespace veltrano
