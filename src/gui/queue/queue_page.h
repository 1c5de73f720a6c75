#pragma once
// QueuePage: page 1, `downloadsView` — the queue's status bar, its buttons and
// the downloads table.
#include <QString>
#include <QWidget>

#include <map>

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
    explicit QueuePage(QWidget* parent = nullptr);
    // Widgets by member name for the window's size normalisation.
    std::map<QString, QWidget*> members() const;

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
    void showEvent(QShowEvent* event) override;

private:
    // The header takes as many rows as its page width needs so that no
    // button is clipped: title, count and buttons in one row; the buttons in
    // a row of their own under title and count; or the buttons in two rows.
    void _arrange_header(int rows);
    void _fit_header();
    void describe_controls();

    QGridLayout* header_grid_ = nullptr;
    QLabel* header_title_ = nullptr;
    int header_rows_ = 0;
};

}  // namespace veltrano
