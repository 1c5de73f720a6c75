#pragma once
// RowHoverTableView and RowHoverTableWidget: tables that highlight the whole
// row under the pointer (row 0 included), never while their rows are
// loading, and keep the highlight right when rows move under a still
// pointer (a 40 ms sync while the pointer is over the viewport). Both share
// RowHoverTracker and paint through RowHoverDelegate.
#include <QObject>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

namespace veltrano {

class RowHoverTracker : public QObject {
    Q_OBJECT
public:
    static constexpr int SYNC_INTERVAL_MS = 40;

    explicit RowHoverTracker(QTableView* view);

    int row_at(const QPoint& viewport_pos) const;
    void set_hover_from(const QPoint& viewport_pos);
    void clear_hover();
    void set_loading_rows(bool active);
    void sync_tick();
    bool sync_running() const { return sync_timer_.isActive(); }

    // Event hooks of the view.
    void on_view_mouse(const QPoint& viewport_pos) { set_hover_from(viewport_pos); }
    void on_view_enter();
    void on_view_leave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool loading() const;
    void repaint_rows(std::initializer_list<int> rows);

    QTableView* view_;
    QTimer sync_timer_;
};

// The shared table set-up: whole rows, extended selection, alternating
// colours, no grid, per-pixel scrolling, elided texts, hidden vertical header
// with `row_height` sections, clickable movable interactive header sections,
// and the first column painting each row's running number (RowNumberDelegate).
void _setup_data_table(QTableView* table, int row_height = 36);

class RowHoverTableView : public QTableView {
    Q_OBJECT
public:
    explicit RowHoverTableView(QWidget* parent = nullptr);
    void set_loading_rows(bool active) { tracker_->set_loading_rows(active); }
    RowHoverTracker* hover_tracker() const { return tracker_; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    RowHoverTracker* tracker_;
};

class RowHoverTableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit RowHoverTableWidget(int rows = 0, int columns = 0, QWidget* parent = nullptr);
    void set_loading_rows(bool active) { tracker_->set_loading_rows(active); }
    RowHoverTracker* hover_tracker() const { return tracker_; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    RowHoverTracker* tracker_;
};

}  // namespace veltrano
