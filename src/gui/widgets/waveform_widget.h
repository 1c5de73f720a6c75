#pragma once
// WaveformWidget: the preview's amplitude envelope, progress display and
// seek bar in one. The bars are drawn once per size and point list into two
// pixmaps (played and unplayed); a repaint only clips them at the playhead.
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <vector>

namespace veltrano {

class WaveformWidget : public QWidget {
    Q_OBJECT
public:
    explicit WaveformWidget(QWidget* parent = nullptr);

    void clear(const QString& hint = QStringLiteral("No waveform available"));
    // Each point is clamped to 0-1; an empty hint keeps the current one.
    void set_waveform(const std::vector<double>& points, const QString& hint = {});
    void set_progress(double ratio);

    const std::vector<double>& points() const { return points_; }
    double progress() const { return progress_; }
    const QString& hint() const { return hint_; }

    // Seek fraction of a horizontal position: x / (width - 1), within 0-1.
    double _seek_ratio_at(int x) const;

signals:
    void seekRequested(float ratio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _render_layers();

    std::vector<double> points_;
    double progress_ = 0.0;
    QString hint_;
    // Background, frame and bars in the played and the unplayed colour.
    QPixmap played_layer_;
    QPixmap unplayed_layer_;
    bool layers_valid_ = false;
};

}  // namespace veltrano
